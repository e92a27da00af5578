// tests/services/command_line_test.cpp
#include "platform/system/command_line.h"
#include "platform/system/system_info.h"
#include "runtime/windows_helpers.h"
#include "services/system/system_command_line.h"
#include "tests/support/string_bytes.h"
#include "text/encodings/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how a list of arguments becomes one Windows command line and how that line is given back
// as wide, ANSI and runtime strings. The quoting test passes arguments in directly, while the
// others read the line of the process or one set for testing. The override, the reported Windows
// family and the cached NT answer outlive a single test, so the fixture resets all three
// afterwards.
class CommandLineTest : public testing::Test {
protected:
    void TearDown() override
    {
        PlatformSetCommandLineForTesting(nullptr);
        PlatformReportWindows9xForTesting(false);
        SystemResetWindowsNTCacheForTesting();
    }
};

} // namespace

TEST(CommandLineForm, QuotesByTheWindowsRules)
{
    struct Case { std::vector<std::string> arguments; char const* line; char const* why; };
    Case const cases[] = {
        { { "/home/x/app" }, "C:\\home\\x\\app", "absolute path on drive C:" },
        { { "/opt/my app/run" }, "\"C:\\opt\\my app\\run\"", "a path with a blank is enclosed" },
        { { "bin/app" }, "bin\\app", "a relative path keeps no drive" },
        { { "/a", "x", "-v" }, "C:\\a x -v", "plain arguments after one blank each" },
        { { "/a", "two words", "tab\there" }, "C:\\a \"two words\" \"tab\there\"",
          "blanks and tabs are quoted" },
        { { "/a", "" }, "C:\\a \"\"", "an empty argument stays an argument" },
        { { "/a", "say \"hi\"" }, "C:\\a \"say \\\"hi\\\"\"", "inner quotes are escaped" },
        { { "/a", "back\\slash" }, "C:\\a back\\slash", "backslashes alone are literal" },
        { { "/a", "a\\\"b" }, "C:\\a \"a\\\\\\\"b\"", "backslash before a quote is doubled" },
        { { "/a", "dir\\ x\\" }, "C:\\a \"dir\\ x\\\\\"",
          "a trailing backslash before the closing quote is doubled" },
        { {}, "", "no arguments at all" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PlatformFormCommandLine(c.arguments), c.line);
    }
}

TEST_F(CommandLineTest, ProcessLineStartsWithTheProgramInWindowsForm)
{
    std::u16string wide = GetCommandLineW();
    std::string ansi = GetCommandLineA();
    EXPECT_NE(ansi.find("services_tests"), std::string::npos) << ansi;
    EXPECT_EQ(ansi.find('/'), std::string::npos) << ansi;
    EXPECT_EQ(wide.size(), ansi.size()) << "the test's path is plain ASCII";
    // This compares addresses, not texts: both calls must return the same buffer, so a caller's
    // pointer is not replaced by a second call.
    EXPECT_EQ(GetCommandLineW(), GetCommandLineW()) << "formed once";
}

TEST_F(CommandLineTest, AnsiAndWideForms)
{
    // The line is set as UTF-8: C3 A9 is U+00E9 and E4 B8 AD is U+4E2D. In the ANSI form the first
    // becomes the single byte E9, and the second, which has no place there, becomes a question
    // mark.
    PlatformSetCommandLineForTesting("C:\\app caf\xC3\xA9 \xE4\xB8\xAD");
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"C:\\app caf\u00E9 \u4E2D");
    EXPECT_STREQ(GetCommandLineA(), "C:\\app caf\xE9 ?") << "1252 lacks the last character";
}

TEST_F(CommandLineTest, SystemGetCommandLineByPlatformFamily)
{
    PlatformSetCommandLineForTesting("\"C:\\my app\" caf\xC3\xA9");
    struct Case { bool windows9x; std::string bytes; uint32_t encoding; char const* why; };
    Case const cases[] = {
        { false, "\"C:\\my app\" caf\xC3\xA9", kEncodingUTF8, "wide line as UTF-8" },
        { true, "\"C:\\my app\" caf\xE9", GetSystemEncoding(), "ANSI line in the system encoding" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        PlatformReportWindows9xForTesting(c.windows9x);
        // The reset must follow the change of family, otherwise the second case could still be
        // answered from the result cached for the first.
        SystemResetWindowsNTCacheForTesting();
        TALVstring line = TALVstring::adopt(SystemGetCommandLine(nullptr));
        EXPECT_EQ(bytes_of(line), c.bytes);
        EXPECT_EQ(line.Encoding(), c.encoding);
    }
    PlatformSetCommandLineForTesting("");
    EXPECT_EQ(SystemGetCommandLine(nullptr), nullptr) << "an empty line is nil";
}
