// tests/platform/command_line_test.cpp
#include "platform/system/command_line.h"

#include "platform/process/modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Splits command lines with CommandLineToArgvW and compares the words with a table, then checks
// the lookup by name and the edge inputs. split copies the words into strings of its own before it
// frees the result, and also checks that a null pointer follows the last word.
std::vector<std::u16string> split(char16_t const* line)
{
    int count = -1;
    LPWSTR* words = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(line), &count);
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(reinterpret_cast<char16_t const*>(words[i]));
    EXPECT_EQ(words[count], nullptr);
    LocalFree(words);
    return out;
}

} // namespace

TEST(CommandLineToArgvW, SplitsByTheWindowsRules)
{
    struct Case { char16_t const* line; std::vector<std::u16string> words; char const* why; };
    // In C++ source each backslash is doubled. Three before a quote give one backslash and a
    // literal quote (n = 1); two give one backslash, and the quote then closes the word. The last
    // case shows that the program path ignores these rules.
    Case const cases[] = {
        { u"C:\\app.exe a \"b c\"", { u"C:\\app.exe", u"a", u"b c" }, "a quoted word keeps its blank" },
        { u"\"C:\\my app\\x.exe\"  one\ttwo", { u"C:\\my app\\x.exe", u"one", u"two" },
          "a quoted program path; runs of blanks and tabs" },
        { u"p a\\\\\\\"b", { u"p", u"a\\\"b" }, "2n+1 backslashes and a quote: n and a literal quote" },
        { u"p \"a\\\\\" b", { u"p", u"a\\", u"b" }, "2n backslashes and a quote: n, quote closes" },
        { u"p a\\b\\", { u"p", u"a\\b\\" }, "backslashes not before a quote are literal" },
        { u"p \"\"", { u"p", u"" }, "an empty quoted word" },
        { u"p \"say \"\"hi\"\"\"", { u"p", u"say \"hi\"" }, "a doubled quote inside quotes" },
        { u"C:\\a\\\"x y", { u"C:\\a\\\"x", u"y" }, "an unquoted program path ends at a blank only" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(split(c.line), c.words);
    }
}

TEST(CommandLineToArgvW, ReachableByNameFromShell32)
{
    HMODULE shell = LoadLibraryA("Shell32");
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(GetProcAddress(shell, "CommandLineToArgvW"), nullptr);
    // This handle is only looked up, not loaded, so it isn't freed as the other one is.
    EXPECT_NE(GetProcAddress(GetModuleHandleA("Kernel32"), "GetCommandLineW"), nullptr);
    FreeLibrary(shell);
    int count = 0;
    // Without a place for the count the call returns null, leaving nothing to free.
    EXPECT_EQ(CommandLineToArgvW(reinterpret_cast<LPCWSTR>(u"x"), nullptr), nullptr);
    LPWSTR* words = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(u""), &count);
    EXPECT_EQ(count, 1);   // the module's own path
    LocalFree(words);
}
