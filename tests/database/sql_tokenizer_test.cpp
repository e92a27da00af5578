// tests/database/sql_tokenizer_test.cpp: the SQL tokenizer, putting a token
// back, the identifier and digit tests and trailing semicolons.
#include "database/sql/sql_tokenizer.h"

#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each SQLTokenizer call moves source on by one token, so calling it repeatedly walks the whole
// statement. The end token stops the walk and is not part of the result, so blank text gives an
// empty vector.
std::vector<std::string> tokens(std::string const& sql)
{
    SqlText source(TALVstring::FromBytes(sql.data(), uint32_t(sql.size()), kEncodingASCII));
    std::vector<std::string> result;
    // The bound turns a tokenizer that stops advancing into a failed comparison rather than an
    // endless loop; every case here has far fewer than 100 tokens.
    for (int guard = 0; guard < 100; ++guard) {
        TALVstring token = SQLTokenizer(source);
        if (IsEndToken(token))
            break;
        result.push_back(bytes_of(token));
    }
    return result;
}

using Tokens = std::vector<std::string>;

TEST(SqlTokenizer, CutsTextIntoTokens)
{
    struct Case {
        char const* sql;
        Tokens expected;
    };
    // Longest operators win, so "<=" is one token, but "=<" is two. A minus joins a number only
    // when a digit follows. Quoted tokens keep their outer quotes, with doubled ones halved and a
    // missing closing quote added; bracketed names lose their brackets. A "*" inside a word stays
    // in it, as in "a+b*c", but stands alone after "(".
    Case const cases[] = {
        { "  select", { "select" } },
        { " \t\r\n ", {} },
        { "a<=b", { "a", "<=", "b" } },
        { "a<>b", { "a", "<>", "b" } },
        { "a<b", { "a", "<", "b" } },
        { "a>=b>c", { "a", ">=", "b", ">", "c" } },
        { "=<", { "=", "<" } },
        { "[my table]", { "my table" } },
        { "[a]b", { "a", "b" } },
        { "[abc", { "abc" } },
        { "[a 'b\" <]", { "a 'b\" <" } },
        { "'it''s'", { "'it's'" } },
        { "\"say \"\"hi\"\"\"", { "\"say \"hi\"\"" } },
        { "'a\"b'", { "'a\"b'" } },
        { "'abc", { "'abc'" } },
        { "-12.5x", { "-12.5", "x" } },
        { "-x", { "-", "x" } },
        { ".5", { ".", "5" } },
        { "1.2.3", { "1.2.3" } },
        { "12abc", { "12", "abc" } },
        { "count(*)", { "count", "(", "*", ")" } },
        { "t.c", { "t", ".", "c" } },
        { "a+b*c", { "a+b*c" } },
        { "x!=1", { "x!", "=", "1" } },
        { "a;b", { "a;b" } },
        { "caf\xc3\xa9 \xa0x", { "caf\xc3\xa9", "\xa0x" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(tokens(c.sql), c.expected);
    }
}

TEST(SqlTokenizer, TagsLiteralTokensAsciiAndBuiltStringsByTheirBytes)
{
    // The checks below share this source and read one token each, so their order must follow the
    // text.
    SqlText source(TALVstring::FromCString("word ( 'x\xe9' [y]", kEncodingUTF8));
    EXPECT_EQ(SQLTokenizer(source).Encoding(), kEncodingUTF8);     // cut from the text
    EXPECT_EQ(SQLTokenizer(source).Encoding(), kEncodingASCII);    // punctuation
    EXPECT_EQ(SQLTokenizer(source).Encoding(), kEncodingUnknown);  // built, a byte >= 128
    EXPECT_EQ(SQLTokenizer(source).Encoding(), kEncodingASCII);    // built, ASCII bytes
    EXPECT_EQ(SQLTokenizer(source).Encoding(), kEncodingASCII);    // the end token
}

TEST(SqlTokenizer, PutBackRereadsTheSameTokenExceptBracketedNames)
{
    struct Case {
        char const* sql;
        Tokens expected;   // first token, put back, then everything
    };
    // The token's text goes back, not its original spelling. Without brackets, "my table" splits
    // at the space. With its doubled quote already halved, 'it's' ends at the second quote,
    // leaving s' as a word.
    Case const cases[] = {
        { "abc(d", { "abc", "abc", "(", "d" } },
        { "12x", { "12", "12", "x" } },
        { "<= 3", { "<=", "<=", "3" } },
        { "[my table] x", { "my table", "my", "table", "x" } },
        { "'it''s' x", { "'it's'", "'it'", "s'", "x" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        SqlText source(TALVstring::FromCString(c.sql));
        Tokens seen;
        TALVstring first = SQLTokenizer(source);
        seen.push_back(bytes_of(first));
        PutBackToken(source, first);
        for (TALVstring token = SQLTokenizer(source); !IsEndToken(token); token = SQLTokenizer(source))
            seen.push_back(bytes_of(token));
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(SqlTokenizer, IdentifierAndDigitTests)
{
    // A name must begin with a letter, while digits, "_", "#" and spaces may follow. Bytes above
    // 127 differ: 0xC8 can start a name, 0x80 is refused in either position.
    for (char const* valid : { "Name_1", "A#", "my table", "\xc8x", "z" })
        EXPECT_TRUE(IsValidSQLIdentifier(TALVstring::FromCString(valid))) << valid;
    for (char const* invalid : { "1abc", "_x", "#x", "", "a-b", "a.b", "\x80x", "a\x80" })
        EXPECT_FALSE(IsValidSQLIdentifier(TALVstring::FromCString(invalid))) << invalid;
    EXPECT_TRUE(IsAllDigits(TALVstring::FromCString("007")));
    for (char const* not_digits : { "", "-1", "1.0", "1a" })
        EXPECT_FALSE(IsAllDigits(TALVstring::FromCString(not_digits))) << not_digits;
    // Case is ignored but the whole word must match, so neither a longer word nor a mere prefix
    // passes.
    EXPECT_TRUE(IsKeyword(TALVstring::FromCString("SeLeCt"), "select"));
    EXPECT_FALSE(IsKeyword(TALVstring::FromCString("selects"), "select"));
    EXPECT_FALSE(IsKeyword(TALVstring::FromCString("sel"), "select"));
}

TEST(SqlTokenizer, StripsOnlyTheSemicolonsAtTheVeryEnd)
{
    EXPECT_EQ(bytes_of(StripTrailingSemicolons(TALVstring::FromCString("select * from t;;"))),
              "select * from t");
    // The space after the semicolon ends the text, so nothing is stripped.
    EXPECT_EQ(bytes_of(StripTrailingSemicolons(TALVstring::FromCString("select * from t; "))),
              "select * from t; ");
    // Text made only of semicolons shrinks to empty.
    EXPECT_EQ(bytes_of(StripTrailingSemicolons(TALVstring::FromCString(";;;"))), "");
}

}
