// database/sql/sql_tokenizer.cpp
//
// The SQL layer's tokenizer and the small tests its parsers share. The
// tokenizer never fails: an unclosed bracket or quote, or a stray byte,
// still gives a token, and the parser reports what does not fit.
#include "database/sql/sql_tokenizer.h"

#include <string>

namespace {

// Cuts SQL text into tokens by looking at single bytes, and supplies the tests and conversions
// that parsers apply to them. SQLTokenizer skips blanks, chooses a case from the first byte and
// the one after it, and moves the offset past what it took. It also records where the token began
// and whether reading from there gives it again. PutBackToken depends on both records, so it
// belongs directly after the read it undoes.
bool is_blank(uint8_t byte) { return byte <= 32; }

// Quotes, brackets, semicolons and arithmetic signs are not in this list, so a+b stays one word.
bool ends_word(uint8_t byte)
{
    return is_blank(byte) || byte == '(' || byte == ')' || byte == ',' || byte == '<' ||
           byte == '>' || byte == '=' || byte == '.';
}

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_letter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

TALVstring ascii_token(char const* bytes, uint32_t length)
{
    return TALVstring::FromBytes(bytes, length, kEncodingASCII);
}

// A token built byte by byte: ASCII while every byte is below 128.
TALVstring built_token(std::string const& bytes)
{
    uint32_t encoding = kEncodingASCII;
    for (unsigned char byte : bytes)
        if (byte >= 0x80) {
            encoding = kEncodingUnknown;
            break;
        }
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), encoding);
}

}

// Blanks alone count as the end, which matches SQLTokenizer giving the empty token there; the
// offset does not move.
bool SqlText::AtEnd() const
{
    uint8_t const* bytes = text.Bytes();
    for (uint32_t i = offset; i < text.Length(); ++i)
        if (!is_blank(bytes[i]))
            return false;
    return true;
}

TALVstring SQLTokenizer(SqlText& source)
{
    uint8_t const* bytes = source.text.Bytes();
    uint32_t const length = source.text.Length();
    uint32_t at = source.offset;
    while (at < length && is_blank(bytes[at]))
        ++at;
    // Set before the return for an empty rest, so that putting back the end token rewinds to this
    // same place.
    source.offset = at;
    source.lastStart = at;
    source.lastRereadable = true;
    if (at >= length)
        return ascii_token("", 0);

    char const* text = reinterpret_cast<char const*>(bytes);
    uint8_t const c = bytes[at];
    // Zero stands for "no byte follows" and matches neither operator ending, so a final < or > is
    // a token of one byte.
    uint8_t const next = at + 1 < length ? bytes[at + 1] : 0;
    auto cut = [&](uint32_t count) {
        source.offset = at + count;
        return TALVstring::FromBytes(text + at, count, source.text.Encoding());
    };
    auto punctuation = [&](uint32_t count) {
        source.offset = at + count;
        return ascii_token(text + at, count);
    };

    switch (c) {
    case '<':
        return next == '=' || next == '>' ? cut(2) : punctuation(1);
    case '>':
        return next == '=' ? cut(2) : punctuation(1);
    case '(':
    case ')':
    case ',':
    case '.':
    case '=':
        return punctuation(1);
    case '[': {
        uint32_t end = at + 1;
        while (end < length && bytes[end] != ']')
            ++end;
        source.lastRereadable = false;
        // Without a closing bracket, end already equals the length, and stepping one further would
        // put the offset past the text.
        source.offset = end < length ? end + 1 : length;
        return built_token(std::string(text + at + 1, end - at - 1));
    }
    case '\'':
    case '"': {
        std::string token(1, char(c));
        uint32_t end = at + 1;
        bool closed = false;
        while (end < length) {
            if (bytes[end] == c) {
                // Two quotes of the opening kind in a row stand for one inside the string: 'it''s'
                // becomes the token 'it's'. The other kind of quote is copied like any byte.
                if (end + 1 < length && bytes[end + 1] == c) {
                    token += char(c);
                    end += 2;
                    continue;
                }
                closed = true;
                ++end;
                break;
            }
            token += char(bytes[end++]);
        }
        token += char(c);
        (void)closed;   // an unclosed string takes the rest and still gets its quote
        source.lastRereadable = false;
        source.offset = end;
        return built_token(token);
    }
    default:
        break;
    }

    // The first byte is taken whatever it is, so a stray byte still moves the offset and a reading
    // loop comes to its end.
    uint32_t end = at + 1;
    // A number stops at the first byte that is neither digit nor point: 12ab gives 12, then ab. A
    // minus starts a number only at the front of a token, so a-1 is one word.
    if (is_digit(c) || c == '-') {
        while (end < length && (is_digit(bytes[end]) || bytes[end] == '.'))
            ++end;
    } else {
        while (end < length && !ends_word(bytes[end]))
            ++end;
    }
    return cut(end - at);
}

void PutBackToken(SqlText& source, TALVstring const& token)
{
    if (source.lastRereadable && source.lastStart <= source.offset) {
        source.offset = source.lastStart;
    } else {
        // The token's text differs from its source bytes, so the text is rebuilt: after [my name]
        // is read from "[my name],1" it becomes "my name ,1", read from offset 0.
        TALVstring rest = TALVstring::MidToEnd(source.text, int32_t(source.offset));
        TALVstring joined = TALVstring::Concat(token, TALVstring::FromCString(" "));
        joined.Append(rest);
        source.text = std::move(joined);
        source.offset = 0;
    }
    // Were the flag left set, a second call would rewind to the same start and lose its token;
    // cleared, it puts that token in front instead.
    source.lastRereadable = false;   // one token is put back at a time
}

bool IsValidSQLIdentifier(TALVstring const& name)
{
    uint32_t const length = name.Length();
    if (length == 0)
        return false;
    uint8_t const* bytes = name.Bytes();
    if (!(is_letter(bytes[0]) || bytes[0] >= 129))
        return false;
    // Digits, #, _ and spaces may follow the first byte but not be it: "Order 2" passes, "2nd"
    // fails.
    for (uint32_t i = 1; i < length; ++i) {
        uint8_t b = bytes[i];
        if (!(is_letter(b) || is_digit(b) || b == '#' || b == '_' || b == ' ' || b >= 129))
            return false;
    }
    return true;
}

bool IsAllDigits(TALVstring const& text)
{
    uint32_t const length = text.Length();
    if (length == 0)
        return false;
    uint8_t const* bytes = text.Bytes();
    for (uint32_t i = 0; i < length; ++i)
        if (!is_digit(bytes[i]))
            return false;
    return true;
}

bool IsKeyword(TALVstring const& token, char const* keyword)
{
    uint32_t const length = token.Length();
    uint8_t const* bytes = token.Bytes();
    uint32_t i = 0;
    for (; i < length && keyword[i]; ++i) {
        uint8_t a = bytes[i];
        uint8_t b = uint8_t(keyword[i]);
        if (a >= 'A' && a <= 'Z')
            a = uint8_t(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = uint8_t(b + 32);
        if (a != b)
            return false;
    }
    // Both must end together: IN against INSERT leaves the loop at i = 2 with keyword[2] still S,
    // so it does not match.
    return i == length && keyword[i] == 0;
}

bool IsQuotedToken(TALVstring const& token)
{
    return token.Length() >= 1 && (token.Bytes()[0] == '\'' || token.Bytes()[0] == '"');
}

TALVstring SqlValueText(TALVstring const& token)
{
    if (!IsQuotedToken(token))
        return token;
    // A lone quote would make the count below -1.
    if (token.Length() < 2)
        return TALVstring();
    TALVstring value = TALVstring::MidBytes(token, 1, int32_t(token.Length()) - 2);
    value.SetEncoding(token.Encoding());
    return value;
}

TALVstring StripTrailingSemicolons(TALVstring const& sql)
{
    uint32_t length = sql.Length();
    uint8_t const* bytes = sql.Bytes();
    while (length > 0 && bytes[length - 1] == ';')
        --length;
    if (length == sql.Length())
        return sql;
    return TALVstring::FromBytes(bytes, length, sql.Encoding());
}
