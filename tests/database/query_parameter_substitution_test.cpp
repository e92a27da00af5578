// tests/database/query_parameter_substitution_test.cpp
//
// The query text with its "%1" replaced, against the plain way of building
// it: the literal of each "%1" appended to the result so far, one after the
// other (kept here as the model). The two must agree on every byte and on
// the encoding, whatever mix of encodings the text and the parameter have.
#include "database/classes/database_classes.h"
#include "database/sql_literals.h"

#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The result built one append at a time.
TALVstring appended_one_by_one(StringRecord* sql, StringRecord* parameter)
{
    TALVstring text = TALVstring::share(sql);
    // The scan below goes byte by byte, and in UTF-16 the bytes of '%' and '1' never stand side by
    // side, so such text becomes UTF-8 first. The encoding read after this is then UTF-8 as well.
    if (text.Encoding() == kEncodingUTF16)
        text = text.ToUTF8();
    uint32_t const encoding = text.Encoding();
    std::string const bytes(reinterpret_cast<char const*>(text.Bytes()), text.Length());
    TALVstring result;
    // Text read since the last "%1". It is appended before each literal and once more at the end,
    // which keeps the order of the pieces.
    std::string pending;
    // The quote character that is open, or 0. It is never set together with `bracketed`, since
    // neither can open inside the other.
    char quote = 0;
    bool bracketed = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char const c = bytes[i];
        // Checking i + 1 keeps a lone '%' at the end as plain text. Only the query is scanned, so
        // a "%1" inside the parameter is not replaced again.
        if (c == '%' && i + 1 < bytes.size() && bytes[i + 1] == '1') {
            // The local string named text hides the helper of that name, so the helper is called
            // with a leading "::".
            result.Append(::text(pending, encoding));
            pending.clear();
            if (quote) {
                // The query already has the outer quotes here, so only the doubled content goes
                // in: a' between single quotes becomes a''.
                result.Append(DoubledQuotes(parameter, quote));
            } else {
                TALVstring literal = QuotedSQLLiteral(parameter);
                // Inside brackets the literal keeps its single quotes but loses each ']', which
                // would end the name early: %1]' gives '%1'''.
                if (bracketed) {
                    std::string kept;
                    for (uint32_t k = 0; k < literal.Length(); ++k)
                        if (literal.Bytes()[k] != ']')
                            kept += char(literal.Bytes()[k]);
                    literal = ::text(kept, literal.Encoding());
                }
                result.Append(literal);
            }
            ++i;
            continue;
        }
        pending += c;
        if (quote) {
            if (c == quote) {
                // A doubled quote stands for one quote in the text, so both bytes are taken and
                // the quote stays open. In "a""%1" the parameter is therefore still inside the
                // double quotes.
                if (i + 1 < bytes.size() && bytes[i + 1] == quote)
                    pending += bytes[++i];
                else
                    quote = 0;
            }
        } else if (bracketed) {
            bracketed = c != ']';
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[') {
            bracketed = true;
        }
    }
    result.Append(::text(pending, encoding));
    return result;
}

void expect_as_appended(TALVstring const& sql, TALVstring const& parameter)
{
    TALVstring const built = SubstituteQueryParameter(sql.record(), parameter.record());
    TALVstring const model = appended_one_by_one(sql.record(), parameter.record());
    EXPECT_EQ(bytes_of(built), bytes_of(model));
    EXPECT_EQ(built.Encoding(), model.Encoding());
    EXPECT_EQ(built.IsNil(), model.IsNil());
}

TEST(QueryParameterSubstitution, GivesWhatAppendingEachLiteralGives)
{
    struct Case {
        char const* sql;
        char const* parameter;   // nil: unset
        char const* expected;
    };
    Case const cases[] = {
        { "", "x", "" },
        { "SELECT 1", "x", "SELECT 1" },
        { "%1", "x", "'x'" },
        { "%1 = a", "x", "'x' = a" },
        { "a = %1", "x", "a = 'x'" },
        { "%1%1%1", "x", "'x''x''x'" },
        { "'%1%1'", "a'", "'a''a'''" },
        { "%2 %", "x", "%2 %" },
        { "%", "x", "%" },
        { "a = %1", "%1", "a = '%1'" },
        { "a = '%1' AND [%1]", "%1]'", "a = '%1]''' AND ['%1''']" },
        { "%1, \"%1\", [%1], '%1'", nullptr, "'', \"\", [''], ''" },
        { "\"a\"\"%1\" %1", "\"", "\"a\"\"\"\"\" '\"'" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        TALVstring const parameter = c.parameter ? str(c.parameter) : TALVstring();
        TALVstring const sql = str(c.sql);
        // The result is checked against fixed text as well as the model, so a mistake shared by
        // both ways of building would still show.
        EXPECT_EQ(bytes_of(SubstituteQueryParameter(sql.record(), parameter.record())), c.expected);
        expect_as_appended(sql, parameter);
    }
}

// Each quoted form of one parameter is its own: a "%1" between double
// quotes doubles the double quotes and keeps the single ones, whichever
// form the text asked for first.
TEST(QueryParameterSubstitution, EachQuoteTakesItsOwnFormOfTheParameter)
{
    struct Case {
        char const* sql;
        char const* expected;
    };
    Case const cases[] = {
        { "'%1' \"%1\"", "'a''b\"c' \"a'b\"\"c\"" },
        { "\"%1\" '%1'", "\"a'b\"\"c\" 'a''b\"c'" },
        { "'%1' \"%1\" '%1' \"%1\"", "'a''b\"c' \"a'b\"\"c\" 'a''b\"c' \"a'b\"\"c\"" },
        { "%1 '%1' \"%1\" [%1]", nullptr },
    };
    TALVstring const parameter = str("a'b\"c");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        TALVstring const sql = str(c.sql);
        // The last case has no fixed text and is held against the model alone.
        if (c.expected) {
            EXPECT_EQ(bytes_of(SubstituteQueryParameter(sql.record(), parameter.record())), c.expected);
        }
        expect_as_appended(sql, parameter);
    }
}

TEST(QueryParameterSubstitution, KeepsTheEncodingsThatAppendingGives)
{
    std::string const e_acute_utf8 = "\xC3\xA9";
    std::u16string const wide_sql = u"SELECT '\u00E9%1' WHERE n = %1";
    std::u16string const wide_parameter = u"\u00E9'\u4E2D";
    struct Case {
        TALVstring sql;
        TALVstring parameter;
        char const* why;
    };
    // The wide strings are handed over as raw bytes, two for each UTF-16 unit, hence size() * 2.
    Case const cases[] = {
        { text("SELECT '" + e_acute_utf8 + "%1', %1", kEncodingUTF8), text("O'" + e_acute_utf8, kEncodingUTF8),
          "UTF-8 text and parameter" },
        { text("SELECT %1, '%1'", kEncodingASCII), text("O'" + e_acute_utf8, kEncodingUTF8),
          "ASCII text, UTF-8 parameter" },
        { text("SELECT '\xE9%1', %1", kEncodingWindowsLatin1), text(e_acute_utf8 + "'", kEncodingUTF8),
          "a Latin-1 text with a UTF-8 parameter is converted" },
        { text("SELECT %1", kEncodingUTF8), text("\xE9", kEncodingWindowsLatin1), "a Latin-1 parameter in UTF-8" },
        { text(std::string(reinterpret_cast<char const*>(wide_sql.data()), wide_sql.size() * 2), kEncodingUTF16),
          text(std::string(reinterpret_cast<char const*>(wide_parameter.data()), wide_parameter.size() * 2),
               kEncodingUTF16),
          "UTF-16 text and parameter go in as UTF-8" },
        { text("SELECT %1 FROM [\xFF%1]", kEncodingUnknown), text("\x80'", kEncodingUnknown),
          "bytes of no particular encoding" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        expect_as_appended(c.sql, c.parameter);
    }
}

TEST(QueryParameterSubstitution, ManyParametersGiveWhatAppendingGives)
{
    std::string sql = "SELECT ";
    // A thousand of each form, and each closes what it opens, so the next "%1" starts from a known
    // state. The parameter has both a quote and a bracket, so the forms differ: 'it''s]' bare,
    // it''s] between quotes, 'it''s' in brackets.
    for (int i = 0; i < 3000; ++i)
        sql += i % 3 == 0 ? "%1," : i % 3 == 1 ? "'%1'," : "[%1]";
    expect_as_appended(text(sql), str("it's]"));
}

} // namespace
