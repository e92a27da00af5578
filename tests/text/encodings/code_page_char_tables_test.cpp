// tests/text/encodings/code_page_char_tables_test.cpp
#include "text/encodings/code_page_char_tables.h"
#include "text/encodings/text_encoding.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kShiftJisCode = 0x0A01;


} // namespace

TEST(CodePageCharTables, BuiltOnceAndSelectedByEachLookup)
{
    // The call does two things: it returns whether the encoding has lead bytes, and it makes that
    // encoding's tables the current ones. The address kept on the next line shows later whether
    // the same block is selected again.
    EXPECT_TRUE(GetCodePageCharTables(kShiftJisCode));
    CodePageCharTables const* shiftJis = &CurrentCodePageCharTables();
    EXPECT_EQ(shiftJis->leadBytes[0x82], 1);
    EXPECT_EQ(shiftJis->leadBytes[0xB1], 0) << "half-width katakana is one byte";
    EXPECT_EQ(shiftJis->upper['a'], 0) << "no case maps in a double-byte block";

    EXPECT_FALSE(GetCodePageCharTables(kEncodingWindowsLatin1));
    CodePageCharTables const* latin = &CurrentCodePageCharTables();
    EXPECT_NE(latin, shiftJis);
    EXPECT_EQ(latin->upper[0xE9], 0xC9);
    EXPECT_EQ(latin->lower['Q'], 'q');
    EXPECT_EQ(latin->doubleByte, 0);

    EXPECT_TRUE(GetCodePageCharTables(kShiftJisCode));
    EXPECT_EQ(&CurrentCodePageCharTables(), shiftJis) << "the same block again";

    // No particular encoding stands for the system encoding.
    EXPECT_FALSE(GetCodePageCharTables(kEncodingUnknown));
    CodePageCharTables const* system = &CurrentCodePageCharTables();
    EXPECT_FALSE(GetSystemCodePageCharTables());
    EXPECT_EQ(&CurrentCodePageCharTables(), system);

    // An encoding without a code page keeps the selection.
    GetCodePageCharTables(kShiftJisCode);
    EXPECT_FALSE(GetCodePageCharTables(0x0A02));
    EXPECT_EQ(&CurrentCodePageCharTables(), shiftJis);
    EXPECT_FALSE(GetCodePageCharTables(kEncodingUTF8)) << "UTF-8 has no lead bytes";
}

TEST(DBCSWalks, ShiftJISPositions)
{
    GetCodePageCharTables(kShiftJisCode);
    // The literal is split because a hex escape takes as many hex digits as follow, and a, b and c
    // are hex digits. Positions count bytes from 1: the first character fills bytes 1 and 2, so
    // the second starts at 3. Asking for a fifth character, one past the last, gives 6, the length
    // plus 1.
    TALVstring s = text("\x82\xA0" "abc", kShiftJisCode);
    int const starts[] = { 0, 1, 3, 4, 5, 6 };
    int const ends[] = { 0, 2, 3, 4, 5, 6 };
    for (int n = 0; n <= 5; ++n) {
        EXPECT_EQ(DBCSCharStartPosition(s, n), starts[n]) << n;
        EXPECT_EQ(DBCSCharEndPosition(s, n), ends[n]) << n;
    }
    // A lead byte at the very end counts as one truncated character; the
    // walk never reads past the text.
    TALVstring cut = text("a\x82", kShiftJisCode);
    EXPECT_EQ(DBCSCharStartPosition(cut, 2), 2);
    EXPECT_EQ(DBCSCharEndPosition(cut, 2), 3);
    EXPECT_EQ(DBCSCharStartPosition(cut, 3), 4) << "length + 2 after a lead byte at the end";
    TALVstring anyTrail = text("\x82" "a", kShiftJisCode);
    EXPECT_EQ(DBCSCharStartPosition(anyTrail, 2), 3) << "0x82 takes any next byte";
    EXPECT_EQ(DBCSCharStartPosition(TALVstring(), 1), 0);
    EXPECT_EQ(DBCSCharEndPosition(s, -1), 0);
}
