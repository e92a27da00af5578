// tests/runtime/windows_helpers_test.cpp
#include "runtime/windows_helpers.h"

#include "platform/process/last_error.h"
#include "platform/system/command_line.h"
#include "platform/system/system_info.h"
#include "platform/text/nls.h"
#include "runtime/memory/memory.h"
#include "services/system/system_command_line.h"
#include "tests/support/string_bytes.h"
#include "text/encodings/text_encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Sets the platform family and forgets the cached answer; the NT family again
// at the end.
class PlatformFamily : public testing::Test {
protected:
    // Both steps belong together: SystemIsWindowsNT remembers its first answer, so changing the
    // family alone would leave the old one in force.
    void use(bool windows9x)
    {
        PlatformReportWindows9xForTesting(windows9x);
        SystemResetWindowsNTCacheForTesting();
    }
    // Runs after each test of the fixture, even one that a fatal assertion cut short. The family
    // and the command line are state of the process and would otherwise reach later tests.
    void TearDown() override
    {
        use(false);
        PlatformSetCommandLineForTesting(nullptr);
    }
};

} // namespace

TEST_F(PlatformFamily, WindowsNTTestIsCachedAfterTheFirstCall)
{
    use(true);
    EXPECT_FALSE(SystemIsWindowsNT());
    // Changes the family without clearing the cache, which is why the answer below must still be
    // the old one.
    PlatformReportWindows9xForTesting(false);
    EXPECT_FALSE(SystemIsWindowsNT()) << "the first answer stays";
    use(false);
    EXPECT_TRUE(SystemIsWindowsNT());
}

TEST(MultiByteToNewWideString, ClearsEveryUnitAfterTheConvertedText)
{
    struct Case {
        char const* bytes; int32_t count; UINT codePage;
        std::u16string expected; char const* why;
    };
    static Case const cases[] = {
        { "\xC3\xA9\xE2\x82\xAC!", 6, CP_UTF8, u"\u00E9\u20AC!",
          "six UTF-8 bytes give three units: units 3 to 6 are cleared" },
        { "\xE9\x80", 2, CP_WINDOWS_1252, u"\u00E9\u20AC", "one unit per byte of 1252" },
        { "abc", 0, CP_UTF8, u"", "no bytes: nothing converted" },
        { "abc", 3, 54321, u"", "an unknown code page converts nothing" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The pool hands back the block released last: fill one of the same
        // size with garbage first, so that stale units would show.
        uint32_t bytes = uint32_t(c.count + 1) * 2;
        // The size must match what the function asks for: one 16-bit unit per input byte and one
        // more for the end, so six bytes need 14.
        void* stale = RuntimeAllocateBlock(bytes);
        memset(stale, 0xA5, bytes);
        RuntimeFreeBlock(stale);

        // Starts at a value no conversion gives, so a row that converts nothing shows that 0 was
        // really written.
        int32_t converted = -1;
        char16_t* wide = MultiByteToNewWideString(c.bytes, c.count, &converted, c.codePage);
        // If another block came back, it would not hold the garbage, and the zeros found below
        // would prove nothing.
        EXPECT_EQ(wide, stale) << "the fixture relies on reuse of the block";
        EXPECT_EQ(std::u16string(wide, size_t(converted)), c.expected);
        // The bound includes unit c.count, the extra one at the end, so the text is terminated
        // even when each byte gave a unit.
        for (int32_t i = converted; i <= c.count; ++i)
            EXPECT_EQ(wide[i], 0) << "unit " << i;
        RuntimeFreeBlock(wide);
    }
}

TEST_F(PlatformFamily, SetWindowLongStoresNothingWithoutWindows)
{
    for (bool windows9x : { false, true }) {
        SCOPED_TRACE(windows9x ? "ANSI form" : "wide form");
        use(windows9x);
        // Clears any earlier error, so the code read below must come from this call.
        SetLastError(ERROR_SUCCESS);
        // A return of 0 alone could also be a previous value of 0; the last error is what marks
        // the failure.
        EXPECT_EQ(SystemSetWindowLong(nullptr, 0, 0x1234), 0);
        EXPECT_EQ(GetLastError(), 1400u) << "ERROR_INVALID_WINDOW_HANDLE";
    }
}

TEST(TextEncodingToWin32Charset, MapsEachScriptCode)
{
    // Different codes may share a set: both Chinese codes give 136, and codes without a set of
    // their own fall back to 1, the same as Roman.
    struct Case { int32_t script; uint16_t charset; char const* why; };
    static constexpr Case cases[] = {
        { 0, 1, "Roman: the default set" },
        { 13, 128, "Japanese" },
        { 20, 136, "simplified Chinese" },
        { 21, 136, "traditional Chinese" },
        { 12, 177, "Hebrew" },
        { 14, 178, "Arabic" },
        { 16, 161, "Greek" },
        { 19, 162, "Turkish" },
        { 24, 222, "Thai" },
        { 34, 204, "Cyrillic" },
        { 3, 1, "Korean has no set of its own here" },
        { -1, 1, "any other value" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(TextEncodingToWin32Charset(c.script), c.charset);
    }
}

TEST(WideToSystemString, ConvertsToTheAnsiCodePage)
{
    TALVstring text = WideToSystemString(u"caf\u00E9 \u20AC\u4E2D");
    // Each character becomes one byte: U+00E9 turns into 0xE9 and U+20AC into 0x80.
    EXPECT_EQ(bytes_of(text), "caf\xE9 \x80?") << "a character the page lacks becomes ?";
    EXPECT_EQ(text.Encoding(), GetSystemEncoding());
    // The text has seven bytes after conversion, so the length byte in front of it must be 7.
    EXPECT_EQ(text.record()->data[0], text.Length()) << "length byte follows the length";
    EXPECT_EQ(text.CString()[text.Length()], 0);

    // Empty and null input both give the nil string, not an allocated one of length 0.
    EXPECT_TRUE(WideToSystemString(u"").IsNil());
    EXPECT_TRUE(WideToSystemString(nullptr).IsNil());
}

TEST_F(PlatformFamily, CommandLineArgumentsDropsTheProgramPath)
{
    // A quoted path ends at its closing quote, so the blank inside "C:\my app.exe" does not split
    // it. When no end of the path is found, the line comes back whole instead of empty.
    struct Case { char const* line; char const* arguments; char const* why; };
    static constexpr Case cases[] = {
        { "\"C:\\my app.exe\" x", "x", "quoted path, one blank" },
        { "\"C:\\my app.exe\"  x y", " x y", "only the first blank goes with the path" },
        { "C:\\app.exe", "C:\\app.exe", "unquoted path alone: the whole line" },
        { "C:\\app.exe -v \"a b\"", "-v \"a b\"", "unquoted path: up to the first blank" },
        { "\"C:\\app.exe", "\"C:\\app.exe", "no closing quote: the whole line" },
        { "\"C:\\app.exe\"", "", "quoted path alone" },
        { "", "", "no command line" },
    };
    // Each line is tried under both families, since the wide and the ANSI form must split it
    // alike.
    for (bool windows9x : { false, true }) {
        use(windows9x);
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (windows9x ? " (ANSI)" : " (wide)"));
            // Replaces the line of the previous row; TearDown removes the last one.
            PlatformSetCommandLineForTesting(c.line);
            EXPECT_EQ(bytes_of(CommandLineArguments()), c.arguments);
        }
    }
}
