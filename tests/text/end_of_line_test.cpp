// tests/text/end_of_line_test.cpp
#include "text/end_of_line.h"

#include "runtime/strings/string_record.h"

#include <gtest/gtest.h>

#include <string>

// Checks that two calls give two separate CR LF strings marked as ASCII; adopt takes over each
// call's reference without adding one, so the expected count is 1.
TEST(EndOfLine, IsAFreshAsciiCarriageReturnLineFeed)
{
    TALVstring first = TALVstring::adopt(RuntimeEndOfLine());
    TALVstring second = TALVstring::adopt(RuntimeEndOfLine());
    EXPECT_EQ(std::string(first.CString(), first.Length()), "\r\n");
    EXPECT_EQ(first.Encoding(), kEncodingASCII);
    EXPECT_NE(first.record(), second.record()) << "each call makes a new string";
    EXPECT_EQ(first.record()->refCount, 1) << "the caller owns the only reference";
}
