// tests/platform/system_test.cpp
#include "platform/system/system_info.h"
#include "platform/process/time.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(TickCount, WrapsAtThirtyTwoBits)
{
    PlatformSetTickOffsetForTesting(0);
    DWORD base = GetTickCount();
    // Now reads two seconds below 2^32 (the clock moves on while the test runs).
    PlatformSetTickOffsetForTesting(0xFFFFFFFFu - 2000 - base);
    DWORD before = GetTickCount();
    PlatformSetTickOffsetForTesting(0xFFFFFFFFu - 2000 - base + 3000);
    DWORD after = GetTickCount();
    PlatformSetTickOffsetForTesting(0);
    EXPECT_GE(before, 0xFFFFFFFFu - 2000);
    EXPECT_LT(after, 60000u) << "the count wrapped to a small value";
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
    info.dwOSVersionInfoSize = 4;
    EXPECT_FALSE(GetVersionExA(&info)) << "a short structure is refused";
}

TEST(SystemInfo, LanguageComesFromTheLocaleEnvironment)
{
    struct Case { char const* lang; LANGID id; };
    static constexpr Case cases[] = {
        { "de_DE.UTF-8", 0x0407 }, { "en_GB.UTF-8", 0x0809 }, { "fr", 0x040C },
        { "C", 0x0409 }, { "", 0x0409 }, { "xx_YY", 0x0409 }, { "ja_JP.eucJP", 0x0411 },
    };
    std::string saved_all = getenv("LC_ALL") ? getenv("LC_ALL") : "";
    std::string saved_messages = getenv("LC_MESSAGES") ? getenv("LC_MESSAGES") : "";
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
