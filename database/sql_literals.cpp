// database/sql_literals.cpp
#include "database/sql_literals.h"

#include "text/encodings/text_encoding.h"

#include <string>

// Turns values into SQL literal text by copying bytes and doubling the chosen quote;
// QuotedSQLLiteral builds on DoubledQuotes, and the StringRecord overloads wrap their argument and
// forward to the others.
TALVstring DoubledQuotes(TALVstring const& value, char quote)
{
    TALVstring text = value;
    if (text.Encoding() == kEncodingUTF16)
        text = text.ToUTF8();   // doubling works on bytes
    std::string bytes;
    for (uint32_t i = 0; i < text.Length(); ++i) {
        char const c = char(text.Bytes()[i]);
        bytes += c;
        if (c == quote)
            bytes += quote;
    }
    // A nil value gives an empty ASCII text.
    uint32_t const encoding = text.IsNil() ? kEncodingASCII : text.Encoding();
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), encoding);
}

TALVstring DoubledQuotes(StringRecord* value, char quote)
{
    return DoubledQuotes(TALVstring::share(value), quote);
}

TALVstring QuotedSQLLiteral(TALVstring const& value)
{
    // The outer quotes are added after the doubling, so they stay single: O'Neil becomes
    // 'O''Neil'.
    TALVstring text = TALVstring::FromCString("'", kEncodingASCII);
    text.Append(DoubledQuotes(value, '\''));
    text.Append(TALVstring::FromCString("'", kEncodingASCII));
    return text;
}

TALVstring QuotedSQLLiteral(StringRecord* value)
{
    return QuotedSQLLiteral(TALVstring::share(value));
}
