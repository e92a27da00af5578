// tests/platform/system_test.cpp
#include "platform/system/system_info.h"
#include "platform/process/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

// Tests the tick count, the reported Windows family and the user's language, each steered by
// something the test sets: an offset, a flag or environment variables. The offset and the flag
// outlast the call that sets them, so the tests put them back to 0 and false after use.
TEST(TickCount, WrapsAtThirtyTwoBits)
{
    // The offsets put the count 1000 ms below 2^32, then 2000 ms past it, at
    // the moment `base` was read; the test's own clock bounds how far the
    // count moved on meanwhile, so a stalled machine cannot fail it.
    auto const start = std::chrono::steady_clock::now();
    PlatformSetTickOffsetForTesting(0);
    DWORD const base = GetTickCount();
    // With a base of 5000 the offset is 4294961296 and the count 4294966296; the later offset,
    // 3000 higher, takes the sum past 2^32 to 2000.
    PlatformSetTickOffsetForTesting(0u - 1000u - base);
    DWORD const before = GetTickCount();
    PlatformSetTickOffsetForTesting(0u - 1000u - base + 3000u);
    DWORD const after = GetTickCount();
    PlatformSetTickOffsetForTesting(0);
    auto const gone = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    DWORD const bound = DWORD(gone.count()) + 1;   // + 1: both clocks cut to whole milliseconds
    // Subtracting the expected count leaves the milliseconds gone by since the base was read. A
    // count below the expected one would wrap to a huge DWORD, so this one comparison catches
    // errors in both directions.
    EXPECT_LE(DWORD(before - (0u - 1000u)), bound) << "the count is the clock plus the offset";
    EXPECT_LE(DWORD(after - 2000u), bound) << "the count wrapped to a small value";
    EXPECT_GE(DWORD(after - before), 3000u) << "differences stay right across the wrap";
}

TEST(SystemInfo, ReportsTheNTFamilyUnlessAskedOtherwise)
{
    OSVERSIONINFOA info {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    PlatformReportWindows9xForTesting(true);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_WINDOWS));
    PlatformReportWindows9xForTesting(false);
    // Four bytes cover the size field alone, leaving no room for the answer.
    info.dwOSVersionInfoSize = 4;
    EXPECT_FALSE(GetVersionExA(&info)) << "a short structure is refused";
}

TEST(SystemInfo, LanguageComesFromTheLocaleEnvironment)
{
    struct Case { char const* lang; LANGID id; };
    // A language without a country still gets an id, as fr does, while the C locale and the
    // unknown xx_YY fall back to 0x0409.
    static constexpr Case cases[] = {
        { "de_DE.UTF-8", 0x0407 }, { "en_GB.UTF-8", 0x0809 }, { "fr", 0x040C },
        { "C", 0x0409 }, { "", 0x0409 }, { "xx_YY", 0x0409 }, { "ja_JP.eucJP", 0x0411 },
    };
    // Copied into strings because later setenv and unsetenv calls may invalidate what getenv
    // returned.
    std::string saved_all = getenv("LC_ALL") ? getenv("LC_ALL") : "";
    std::string saved_messages = getenv("LC_MESSAGES") ? getenv("LC_MESSAGES") : "";
    // Both variables outrank LANG in the usual locale order, so a value from the surrounding
    // environment would hide the cases below.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.lang);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(GetUserDefaultLangID(), c.id);
    }
    setenv("LC_ALL", "it_IT", 1);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0410) << "LC_ALL comes first";
    if (!saved_all.empty()) setenv("LC_ALL", saved_all.c_str(), 1); else unsetenv("LC_ALL");
    if (!saved_messages.empty()) setenv("LC_MESSAGES", saved_messages.c_str(), 1);
}
