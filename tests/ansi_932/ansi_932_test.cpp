// tests/ansi_932/ansi_932_test.cpp
//
// A process whose ANSI code page is 932: the system encoding is computed
// once a process, so these cases run in a program of their own, with the
// code page set before anything reads it.
#include "platform/text/nls.h"
#include "arrays/array_object.h"
#include "text/encodings/code_page_char_tables.h"
#include "text/strings/string_case.h"
#include "text/strings/len_asc_chr.h"
#include "text/strings/left_right_mid.h"
#include "text/strings/string_replace.h"
#include "text/strings/string_search.h"
#include "text/strings/string_split_join.h"
#include "text/encodings/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SetAnsiCodePage {
    SetAnsiCodePage() { PlatformSetAnsiCodePageForTesting(932); }
} const g_set_before_main;

} // namespace

TEST(AnsiCodePage932, SystemEncodingAndTables)
{
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(GetSystemEncoding(), kEncodingCodePageBase + 932);
    EXPECT_TRUE(GetCodePageCharTables(kEncodingUnknown));
    EXPECT_TRUE(GetSystemCodePageCharTables());
    EXPECT_TRUE(IsDBCSLeadByteEx(CP_ACP, 0x82));
    // A single-byte encoding gets the system's case maps: ASCII only here.
    EXPECT_FALSE(GetCodePageCharTables(kEncodingWindowsLatin1));
    EXPECT_EQ(CurrentCodePageCharTables().upper['a'], 'A');
    EXPECT_EQ(CurrentCodePageCharTables().upper[0xE9], 0xE9);
}

TEST(AnsiCodePage932, CaseLeavesTrailBytesAlone)
{
    // 0x82 0x61 is a full-width letter A; its trail byte is in 'a'..'z'.
    char text[] = "a\x82\x61z\x83\x7A\xB1";
    CharUpperBuffA(text, 7);
    EXPECT_EQ(std::string(text), "A\x82\x61Z\x83\x7A\xB1");
    char upper[] = "A\x82\x41";
    CharLowerBuffA(upper, 3);
    EXPECT_EQ(std::string(upper), "a\x82\x41");
}

TEST(AnsiCodePage932, TypesAndComparisons)
{
    WORD types[4] = {};
    ASSERT_TRUE(GetStringTypeExA(LOCALE_USER_DEFAULT, CT_CTYPE1, "\x82\x60" "a ", 4, types));
    EXPECT_TRUE(types[0] & C1_UPPER) << "full-width A";
    EXPECT_EQ(types[0], types[1]) << "both bytes of the character";
    EXPECT_TRUE(types[2] & C1_LOWER);
    EXPECT_TRUE(types[3] & C1_BLANK);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "\x82\xA0", 2, "\x82\xA2", 2),
              CSTR_LESS_THAN);
    // Text of no particular encoding converts as Shift_JIS now.
    TALVstring unknown = TALVstring::FromBytes("\x82\xA0", 2, kEncodingCodePageBase + 932);
    EXPECT_EQ(std::string(RuntimeConvertStringEncoding(unknown, kEncodingUTF8).CString()), "\xE3\x81\x82");
}

TEST(AnsiCodePage932, CharacterFormsOfUnknownEncodingText)
{
    // Two double-byte characters, then a, then a full-width A (0x82 0x60).
    TALVstring s = TALVstring::FromBytes("\x82\xA0\x82\xA2" "a\x82\x60", 7, kEncodingUnknown);
    TALVstring a = TALVstring::FromCString("a");
    EXPECT_EQ(StringInStr(1, s.record(), a.record()), 5) << "InStr gives a byte position";
    EXPECT_EQ(StringDBCSInStr(1, s.record(), a.record()), 3) << "a character number";
    EXPECT_EQ(StringDBCSInStr(4, s.record(), a.record()), 0);
    EXPECT_EQ(StringDBCSLen(s.record()), 4);
    EXPECT_EQ(StringDBCSAsc(s.record()), 0x82A0);
    TALVstring mid = TALVstring::adopt(StringDBCSMid3(s.record(), 2, 2));
    EXPECT_EQ(std::string(mid.CString(), mid.Length()), "\x82\xA2" "a");
    // Titlecase walks characters: the trail byte 0x60 is not a letter.
    TALVstring lower = TALVstring::FromBytes("ab \x82\x81z", 6, kEncodingUnknown);
    TALVstring title = TALVstring::adopt(StringTitleCase(lower.record()));
    EXPECT_EQ(std::string(title.CString(), title.Length()), "Ab \x82\x81z");
}

TEST(AnsiCodePage932, SplitAndReplaceByCharacters)
{
    // No particular encoding reads as Shift_JIS here, in text and byte mode.
    TALVstring s = TALVstring::FromBytes("\x82\xA0" "a\x82\x61", 5, kEncodingUnknown);
    for (ArrayObject* fields : { StringSplit(s.record(), nullptr), StringSplitB(s.record(), nullptr) }) {
        ASSERT_EQ(fields->upperBounds[0], 2);
        auto* items = static_cast<StringRecord* const*>(fields->buffer);
        EXPECT_EQ(std::string(StringRecordCString(items[0]), items[0]->length), "\x82\xA0");
        EXPECT_EQ(std::string(StringRecordCString(items[2]), items[2]->length), "\x82\x61");
        RuntimeUnlockArray(fields);
    }
    TALVstring a = TALVstring::FromCString("a");
    TALVstring x = TALVstring::FromBytes("\x82\xA2", 2, kEncodingUnknown);
    TALVstring replaced = TALVstring::adopt(StringReplaceAll(s.record(), a.record(), x.record()));
    EXPECT_EQ(std::string(replaced.CString(), replaced.Length()), "\x82\xA0\x82\xA2\x82\x61")
        << "the trail byte 0x61 is not an a";
}

TEST(AnsiCodePage932, ReplaceAllInOneWalkGivesWhatTheSplicesGive)
{
    // Upper-casing reads characters from the text's start here, so a
    // replacement or substring that ends in a lone lead byte changes how the
    // bytes after it are read: ReplaceAll keeps to the splices there.
    auto unknown = [](std::string const& b) { return TALVstring::FromBytes(b.data(), uint32_t(b.size()), kEncodingUnknown); };
    auto ascii = [](char const* b) { return TALVstring::FromCString(b); };
    std::string many;
    for (int i = 0; i < 500; ++i)
        many += i % 2 ? "\x82\xA0" "a" : "\x82\x61" "a";
    struct Case { TALVstring s, sub, rep; char const* all; char const* why; };
    Case const cases[] = {
        { unknown(many), ascii("a"), unknown("\x82\xA2"), nullptr, "whole characters: one walk" },
        { unknown("aa"), ascii("a"), unknown("\x82"), "\x82" "a",
          "the lead byte takes the next a as its trail byte, which then is no match" },
        { unknown("\x82\xA0\x82\xA0"), unknown("\x82"), ascii("a"), "a\xA0" "a\xA0", "a lone lead byte searched" },
        { TALVstring::FromBytes("\x81\x61" "a", 3, kEncodingCodePageBase + 936), ascii("a"),
          TALVstring::FromBytes("\x81\x40", 2, kEncodingCodePageBase + 936), "\x81\x61\x81\x40",
          "another double-byte page than the system's" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring got = TALVstring::adopt(StringReplaceAll(c.s.record(), c.sub.record(), c.rep.record()));
        TALVstring plain = ReplaceDoubleByteBySplices(c.s, c.sub, c.rep, true);
        EXPECT_EQ(std::string(got.CString(), got.Length()), std::string(plain.CString(), plain.Length()));
        EXPECT_EQ(got.Encoding(), c.s.Encoding());
        if (c.all) {
            EXPECT_EQ(std::string(got.CString(), got.Length()), c.all);
        }
    }
}
