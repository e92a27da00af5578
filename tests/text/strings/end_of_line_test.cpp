// tests/text/strings/end_of_line_test.cpp
#include "text/strings/end_of_line.h"

#include "runtime/strings/string_record.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "tests/support/string_builtins_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace string_test;

// Checks the line-ending strings, the EndOfLine object and the replacement of line endings.
// RuntimeEndOfLine makes a new string on each call, while the object's Mac ending is made once and
// shared. The results carry a reference, which TALVstring::adopt takes over without adding
// another.
TEST(EndOfLine, IsAFreshAsciiCarriageReturnLineFeed)
{
    TALVstring first = TALVstring::adopt(RuntimeEndOfLine());
    TALVstring second = TALVstring::adopt(RuntimeEndOfLine());
    EXPECT_EQ(std::string(first.CString(), first.Length()), "\r\n");
    EXPECT_EQ(first.Encoding(), kEncodingASCII);
    EXPECT_NE(first.record(), second.record()) << "each call makes a new string";
    EXPECT_EQ(first.record()->refCount, 1) << "the caller owns the only reference";
}

TEST(EndOfLine, ObjectPropertiesAndOperators)
{
    // The object comes with a reference that the unlock at the end gives back, so it must stay
    // held through all the calls between.
    RuntimeObject* eol = RuntimeGetEndOfLineObject();
    ASSERT_NE(eol, nullptr);
    TALVstring mac = TALVstring::adopt(getMacEndOfLine(eol, 0));
    TALVstring mac2 = TALVstring::adopt(getMacEndOfLine(eol, 0));
    EXPECT_EQ(bytes_of(mac), "\r");
    EXPECT_EQ(mac.record(), mac2.record()) << "made once, handed out shared";
    EXPECT_EQ(bytes_of(getWin32EndOfLine(eol, 0)), "\r\n");
    EXPECT_EQ(bytes_of(getUNIXEndOfLine(eol, 0)), "\n");
    TALVstring x = text("x");
    // Add puts the ending before the text and AddRight puts it after.
    EXPECT_EQ(bytes_of(RuntimeEndOfLineAdd(eol, x.record())), "\r\nx");
    EXPECT_EQ(bytes_of(RuntimeEndOfLineAddRight(eol, x.record())), "x\r\n");
    EXPECT_EQ(RuntimeEndOfLineCompare(eol, text("\r\n").record()), 0);
    EXPECT_NE(RuntimeEndOfLineCompare(eol, text("\n").record()), 0);
    EXPECT_STREQ(EndOfLineDefinition()->className.CString(), "EndOfLine");
    RuntimeUnlockObject(eol);
}

TEST(ReplaceLineEndings, EveryEndingOnce)
{
    // A carriage return with a line feed behind it counts as one ending, so "\r\r\n\n" splits into
    // \r, \r\n and \n and gives three marks. An empty replacement removes the endings.
    struct Case { std::string in, with, want; };
    Case const cases[] = {
        { "a\r\nb\rc\nd", "\n", "a\nb\nc\nd" },
        { "a\r\nb\rc\nd", "\r\n", "a\r\nb\r\nc\r\nd" },
        { "\r\r\n\n", "|", "|||" },
        { "plain", "\n", "plain" },
        { "", "\n", "" },
        { "x\n", "", "x" },
    };
    for (auto const& c : cases) {
        TALVstring s = text(c.in), w = text(c.with);
        EXPECT_EQ(bytes_of(RuntimeReplaceLineEndings(s.record(), w.record())), c.want) << c.in;
    }
    // A UTF-16 source: the replacement is brought to UTF-16 too.
    TALVstring wideText = wide(u"a\r\nb");
    EXPECT_EQ(bytes_of(RuntimeReplaceLineEndings(wideText.record(), text("\n").record())),
              utf16_bytes(u"a\nb"));
}
