// tests/text/strings/string_case_trim_test.cpp
#include "text/strings/string_case.h"
#include "text/strings/string_trimming.h"
#include "tests/support/string_builtins_support.h"

#include <gtest/gtest.h>

using namespace string_test;

TEST(StringCase, KeepsEncodingAndMapsByForm)
{
    // In UTF-8 the accented letter is two bytes: C3 A9 must become C3 89, so a mapping that
    // touched only ASCII bytes would leave it lower case and fail here.
    TALVstring utf8 = text("h\xC3\xA9llo", kEncodingUTF8);
    TALVstring up = TALVstring::adopt(StringUCase(utf8.record()));
    EXPECT_EQ(bytes_of(up), "H\xC3\x89LLO");
    EXPECT_EQ(up.Encoding(), kEncodingUTF8);

    // The same letter is one byte on this page, C9 in upper case and E9 in lower, so the bytes
    // have to be read by the record's encoding tag.
    TALVstring latin = text("Caf\xC9", kEncodingWindowsLatin1);
    TALVstring low = TALVstring::adopt(StringLCase(latin.record()));
    EXPECT_EQ(bytes_of(low), "caf\xE9");
    EXPECT_EQ(low.Encoding(), kEncodingWindowsLatin1);
    EXPECT_EQ(bytes_of(latin), "Caf\xC9") << "the source is untouched";

    TALVstring utf16 = wide(u"\u00E9t\u00E9");
    EXPECT_EQ(bytes_of(StringUCase(utf16.record())), utf16_bytes(u"\u00C9T\u00C9"));
    // A null record stands for an empty string and has to come back as null.
    EXPECT_EQ(StringUCase(nullptr), nullptr);
}

// A word starts at the beginning of the text or after white space, and its remaining letters are
// lowered. An apostrophe starts no word, so "o'neil" gives "O'neil" and not "O'Neil".
TEST(StringCase, TitlecaseOverWordBoundaries)
{
    struct Case { std::string in, want; uint32_t encoding; };
    Case const cases[] = {
        { "hello WORLD", "Hello World", kEncodingWindowsLatin1 },
        { "o'neil", "O'neil", kEncodingASCII },
        { "  two\tWORDS\nhere", "  Two\tWords\nHere", kEncodingUnknown },
        { "\xE9t\xC9", "\xC9t\xE9", kEncodingWindowsLatin1 },
        { "hello WORLD", "Hello World", kEncodingUTF8 },
    };
    for (auto const& c : cases) {
        TALVstring s = text(c.in, c.encoding);
        TALVstring t = TALVstring::adopt(StringTitleCase(s.record()));
        EXPECT_EQ(bytes_of(t), c.want) << c.in;
        EXPECT_EQ(t.Encoding(), c.encoding);
    }
}

TEST(StringTrim, ThreeFormsAndBothEnds)
{
    struct Case { TALVstring s; std::string both, left, right; char const* why; };
    // Rows with embedded zero bytes pass an explicit length, since a plain literal would end at
    // the first zero. In the seven-byte UTF-16 row the units are 20 00, 61 00, 20 00 and a lone
    // 78: the left trim drops the first unit, while the right trim stops at the lone byte and so
    // keeps the space before it.
    Case const cases[] = {
        { text("  a b  "), "a b", "a b  ", "  a b", "ASCII" },
        { text("   "), "", "", "", "all white" },
        { text("\t\r\nx\v\f"), "x", "x\v\f", "\t\r\nx", "control white" },
        { text("\xA0x\xA0", kEncodingUnknown), "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0",
          "no particular encoding leaves 0xA0" },
        { text("\xC2\xA0 x \xE3\x80\x80", kEncodingUTF8), "x", "x \xE3\x80\x80", "\xC2\xA0 x",
          "UTF-8 Unicode spaces" },
        { wide(u"\u3000\u00A0ab\u3000"), utf16_bytes(u"ab"), utf16_bytes(u"ab\u3000"),
          utf16_bytes(u"\u3000\u00A0ab"), "UTF-16 Unicode spaces" },
        { text("\xA0 caf\xE9 ", kEncodingWindowsLatin1), "caf\xE9", "caf\xE9 ", "\xA0 caf\xE9",
          "Windows-1252 through UTF-16: 0xA0 is a no-break space" },
        { text("  \xE1\xE2 ", kKOI8R), "\xE1\xE2", "\xE1\xE2 ", "  \xE1\xE2",
          "no code page: the bytes are trimmed as ASCII" },
        { text(std::string(" \0a\0 \0x", 7), kEncodingUTF16), std::string("a\0 \0x", 5),
          std::string("a\0 \0x", 5), std::string(" \0a\0 \0x", 7),
          "UTF-16 of odd length: the odd byte is kept and ends the text" },
        { text(std::string(" \0 \0x", 5), kEncodingUTF16), "x", "x", std::string(" \0 \0x", 5),
          "UTF-16 of odd length, white units only" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring both = TALVstring::adopt(runTrim(c.s.record()));
        EXPECT_EQ(bytes_of(both), c.both);
        // Both one-sided trims start again from the source record, so each expected text still has
        // the white space of the other end.
        EXPECT_EQ(bytes_of(runLTrim(c.s.record())), c.left);
        EXPECT_EQ(bytes_of(runRTrim(c.s.record())), c.right);
        // A text trimmed to nothing may come back nil, and then there is no encoding to compare.
        if (!both.IsNil()) {
            EXPECT_EQ(both.Encoding(), c.s.Encoding());
        }
    }
}

TEST(StringTrim, NothingToTrimIsTheSameRecord)
{
    // The test compares record addresses, not contents. Since t adopts the returned pointer while
    // s still holds the record, runTrim has to return it with a reference of its own for t to
    // release.
    TALVstring s = text("abc");
    TALVstring t = TALVstring::adopt(runTrim(s.record()));
    EXPECT_EQ(t.record(), s.record());
    EXPECT_EQ(runTrim(nullptr), nullptr);
}
