// plugins/declarations/declaration_scanner.cpp
//
// The token scanner. Invariant: the token text buffer always holds a
// terminated text of at most kDeclarationTokenBufferSize - 1 bytes; a token
// that would need more sets the overflow mark and is given as kTokenTooLong.
#include "plugins/declarations/declaration_scanner.h"

#include "runtime/memory/stringmap.h"

#include <cstring>

namespace {

// In token order from 257; entry 49 is empty and never entered.
constexpr char const* kKeywords[kKeywordCount] = {
    "If", "Sub", "Function", "Until", "As", "Integer", "End", "Mod", "Dim", "Then", "Else",
    "While", "Wend", "String", "Raise", "For", "Exception", "Array", "Of", "Not", "Single",
    "Double", "GoTo", "And", "Or", "Nil", "Rem", "Next", "ElseIf", "To", "True", "False",
    "ByRef", "Boolean", "New", "Select", "Case", "Return", "Self", "Do", "Loop", "Exit", "Redim",
    "downto", "step", "color", "isa", "me", "#pragma", "", "ByVal", "Optional", "Const", "#if",
    "#else", "#endif", "Declare", "Private", "Protected", "Class", "Interface", "Implements",
    "Inherits", "Public", "Shared", "Namespace", "Module", "Static", "Event", "Handles", "Each",
    "In", "Catch", "Try", "Finally", "Super", "Lib", "Extends", "Assigns", "Call", "Is",
    "AddressOf", "Delegate", "ParamArray", "#ElseIf", "Object", "Soft", "Continue",
};
// A token number is 257 plus the table index: Sub at index 1 gives 258, Object at index 85 gives
// 342. The check compares enum constants and not the words, so a word inserted in the middle of
// the table shifts the later ones unnoticed.
static_assert(kFirstKeywordToken + 1 == kTokenSub && kFirstKeywordToken + 85 == kTokenObject);

// One byte below what the text buffer can hold, so a string literal cannot set the overflow mark.
// A longer one is cut but still read up to its closing quote.
constexpr uint32_t kStringLiteralLimit = 2046;

// The state that all scanning functions share. The source is borrowed and must stay valid while
// tokens are read. The position counts bytes fetched from it, including those pushed back. The
// text is left alone by operator tokens, so it can still belong to an earlier token.
struct Scanner {
    char const* source = "";
    uint32_t position = 0;
    // Two places are needed by scan_number, which reads a dot and the byte after it before it
    // knows that neither belongs to the number.
    uint8_t pushed[2] = {};
    int32_t pushedCount = 0;
    char text[kDeclarationTokenBufferSize] = {};
    uint32_t length = 0;
    bool overflow = false;
};

Scanner g_scanner;
stringmap* g_keywords = nullptr;   // made on first use, kept for the process

bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_hex(uint8_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_octal(uint8_t c) { return c >= '0' && c <= '7'; }
bool is_binary(uint8_t c) { return c == '0' || c == '1'; }

void text_clear()
{
    g_scanner.length = 0;
    g_scanner.overflow = false;
    g_scanner.text[0] = 0;
}

void text_add(uint8_t c)
{
    // Keeps one byte for the terminator: at length 2047 the byte is dropped and the mark set,
    // while the text so far stays readable.
    if (g_scanner.length + 1 >= kDeclarationTokenBufferSize) {
        g_scanner.overflow = true;
        return;
    }
    g_scanner.text[g_scanner.length++] = char(c);
    g_scanner.text[g_scanner.length] = 0;
}

// The value must not point into the scanner's own text, which is cleared before the first byte is
// copied.
void text_set(char const* value)
{
    text_clear();
    while (*value)
        text_add(uint8_t(*value++));
}

// Reads bytes while `accept` holds, adding them to the text; the byte that
// ends the run is pushed back.
template <typename Accept>
void read_run(Accept accept)
{
    uint8_t c;
    while ((c = DeclarationLexerReadByte()) != 0 && accept(c))
        text_add(c);
    DeclarationLexerPushBack(c);
}

bool equal_ignoring_case(char const* a, char const* b)
{
    // Folds ASCII letters only; bytes from 128 up must match exactly.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    // True just when both texts end together, so a prefix does not count as equal.
    return *a == *b;
}

// For scanners that finish their token before looking at the overflow mark: a cut text must not
// pass as a valid literal.
int32_t checked(int32_t token) { return g_scanner.overflow ? kTokenTooLong : token; }

// The first byte has been read by the caller. A tilde is accepted there but not later, while bytes
// from 128 up are accepted throughout, so UTF-8 names stay in one piece.
int32_t scan_identifier(uint8_t first)
{
    text_clear();
    text_add(first);
    read_run([](uint8_t c) { return is_letter(c) || is_digit(c) || c == '_' || c >= 128; });
    if (g_scanner.overflow)
        return kTokenTooLong;
    DeclarationKeywordsInit();
    uint32_t token = 0;
    if (!g_keywords->Find(TALVstring::FromCString(g_scanner.text), &token))
        return kTokenIdentifier;
    return int32_t(token) == kTokenConst ? kTokenByVal : int32_t(token);
}

int32_t scan_number(uint8_t first)
{
    text_clear();
    text_add(first);
    read_run(is_digit);
    // Counted before any fraction or exponent is added; the range test at the end relies on it.
    uint32_t const digits = g_scanner.length;
    bool floating = false;
    uint8_t c = DeclarationLexerReadByte();
    if (c == '.') {
        uint8_t next = DeclarationLexerReadByte();
        if (is_digit(next)) {
            floating = true;
            text_add('.');
            text_add(next);
            read_run(is_digit);
            c = DeclarationLexerReadByte();
        } else {
            // Pushed back in reading order, because the buffer gives back the oldest byte first.
            // "1..2" therefore gives 1, then the two-dot token, then 2.
            DeclarationLexerPushBack(c);
            DeclarationLexerPushBack(next);
            // Both bytes are back already; zero skips the exponent branch and makes the final
            // push-back do nothing.
            c = 0;
        }
    }
    // An exponent makes the number floating even if no digits follow it.
    if (c == 'e' || c == 'E') {
        floating = true;
        text_add(c);
        c = DeclarationLexerReadByte();
        if (c == '+' || c == '-')
            text_add(c);
        else
            DeclarationLexerPushBack(c);
        read_run(is_digit);
    } else {
        DeclarationLexerPushBack(c);
    }
    // Decides whether the value fits a signed 32-bit integer without converting it. Ten-digit
    // texts of equal length compare as text in numeric order, so 2147483647 stays an integer and
    // 2147483648 becomes floating. Leading zeros count as digits.
    if (!floating)
        floating = digits >= 11 || (digits == 10 && std::strcmp(g_scanner.text, "2147483647") > 0);
    return checked(floating ? kTokenFloatLiteral : kTokenIntegerLiteral);
}

int32_t scan_string()
{
    text_clear();
    for (;;) {
        uint8_t c = DeclarationLexerReadByte();
        if (c == 0)
            return kTokenUnterminatedString;
        if (c == '"') {
            uint8_t next = DeclarationLexerReadByte();
            // A doubled quote stands for one quote inside the literal, so the source "a""b" gives
            // the text a"b. Any other byte means that the literal has ended, and goes back.
            if (next != '"') {
                DeclarationLexerPushBack(next);
                return kTokenStringLiteral;
            }
        }
        if (g_scanner.length < kStringLiteralLimit)
            text_add(c);
    }
}

int32_t scan_directive()
{
    text_clear();
    text_add('#');
    read_run([](uint8_t c) { return is_letter(c) || is_digit(c) || c == '_'; });
    if (g_scanner.overflow)
        return kTokenTooLong;
    struct Directive {
        char const* word;
        int32_t token;
    };
    static constexpr Directive kDirectives[] = {
        { "#pragma", kTokenPragma }, { "#if", kTokenIf }, { "#elseif", kTokenElseIf },
        { "#else", kTokenElse },     { "#endif", kTokenEndIf },
    };
    // The comparison is case-sensitive. An unknown word gives '#', with its letters already read
    // and left in the token text.
    for (Directive const& d : kDirectives)
        if (std::strcmp(g_scanner.text, d.word) == 0)
            return d.token;
    return '#';
}

int32_t scan_ampersand()
{
    uint8_t c = DeclarationLexerReadByte();
    bool (*digits)(uint8_t) = nullptr;
    char letter = 0;
    switch (c) {
    case 'H': case 'h': digits = is_hex; letter = 'H'; break;
    case 'O': case 'o': digits = is_octal; letter = 'O'; break;
    case 'B': case 'b': digits = is_binary; letter = 'B'; break;
    case 'C': case 'c': digits = is_hex; letter = 'C'; break;
    default:
        DeclarationLexerPushBack(c);
        return '&';
    }
    // The text is rebuilt with a capital base letter, so "&hff" becomes "&Hff"; the digits keep
    // their case.
    text_clear();
    text_add('&');
    text_add(uint8_t(letter));
    read_run(digits);
    if (letter != 'C')
        return checked(kTokenIntegerLiteral);
    // The length includes "&C": six digits make 8 bytes and an ordinary colour, a seventh makes it
    // a long one.
    return checked(g_scanner.length > 8 ? kTokenLongColorLiteral : kTokenColorLiteral);
}

int32_t scan_dot()
{
    uint8_t c = DeclarationLexerReadByte();
    if (c == '.') {
        uint8_t third = DeclarationLexerReadByte();
        if (third == '.')
            return kTokenEllipsis;
        DeclarationLexerPushBack(third);
        return kTokenDotDot;
    }
    if (is_digit(c)) {
        text_clear();
        text_add('.');
        text_add(c);
        read_run(is_digit);
        return checked(kTokenFloatLiteral);
    }
    DeclarationLexerPushBack(c);
    return '.';
}

// A second byte that makes a two-byte operator, else the first byte alone.
int32_t scan_pair(uint8_t first, uint8_t second, int32_t token)
{
    uint8_t c = DeclarationLexerReadByte();
    if (c == second)
        return token;
    DeclarationLexerPushBack(c);
    return first;
}

} // namespace

extern "C" {

void DeclarationLexerReset(char const* text)
{
    g_scanner.source = text ? text : "";
    g_scanner.position = 0;
    g_scanner.pushedCount = 0;
    text_clear();
}

uint8_t DeclarationLexerReadByte()
{
    if (g_scanner.pushedCount > 0) {
        // The buffer is a queue: the first byte pushed back is the first read again.
        uint8_t c = g_scanner.pushed[0];
        g_scanner.pushed[0] = g_scanner.pushed[1];
        --g_scanner.pushedCount;
        return c;
    }
    uint8_t c = uint8_t(g_scanner.source[g_scanner.position]);
    // The position stops at the terminator, so further reads keep giving 0 and do not leave the
    // text.
    if (c)
        ++g_scanner.position;
    return c;
}

void DeclarationLexerPushBack(uint8_t byte)
{
    // The end of the text is not pushed back because reading it did not move the position;
    // counting it would make DeclarationLexerPosition one too small.
    if (byte == 0 || g_scanner.pushedCount >= 2)
        return;
    g_scanner.pushed[g_scanner.pushedCount++] = byte;
}

void DeclarationLexerSkipToEnd()
{
    // Pushed-back bytes lie before the position and would otherwise still be read after the skip.
    g_scanner.pushedCount = 0;
    g_scanner.position += uint32_t(std::strlen(g_scanner.source + g_scanner.position));
}

void DeclarationKeywordsInit()
{
    if (g_keywords)
        return;
    g_keywords = new stringmap(256);
    // The empty entry is skipped but keeps its index, so the words after it keep their token
    // numbers.
    for (int32_t i = 0; i < kKeywordCount; ++i)
        if (*kKeywords[i])
            g_keywords->Set(TALVstring::FromCString(kKeywords[i]), uint32_t(kFirstKeywordToken + i));
}

// Pushed-back bytes count as unread. After "Foo" in "Foo(" the parenthesis has been fetched and
// put back, so the position is 4 - 1 = 3.
int32_t DeclarationLexerPosition() { return int32_t(g_scanner.position) - g_scanner.pushedCount; }

// Single-byte operators are returned as their own byte value, which stays below the first keyword
// token, 257. For a comment just its opening is consumed; the caller must skip the rest, as
// DeclarationLexerNext does.
int32_t DeclarationScanner(uint8_t c)
{
    if (c == 0)
        return kTokenEnd;
    if (c == '/') {
        uint8_t next = DeclarationLexerReadByte();
        if (next == '/')
            return kTokenRem;
        DeclarationLexerPushBack(next);
        return '/';
    }
    if (is_letter(c) || c == '_' || c == '~' || c >= 128)
        return scan_identifier(c);
    if (is_digit(c))
        return scan_number(c);
    switch (c) {
    case '"': return scan_string();
    case ':': return scan_pair(':', '=', kTokenColonEquals);
    case '>': return scan_pair('>', '=', kTokenGreaterEqual);
    case '<': {
        uint8_t next = DeclarationLexerReadByte();
        if (next == '=')
            return kTokenLessEqual;
        if (next == '>')
            return kTokenNotEqual;
        DeclarationLexerPushBack(next);
        return '<';
    }
    case '.': return scan_dot();
    case '#': return scan_directive();
    case '&': return scan_ampersand();
    case '\'': return kTokenRem;
    default: return c;
    }
}

int32_t DeclarationLexerNextToken()
{
    uint8_t c;
    // Line ends are not skipped; they come back as tokens of their own byte value.
    do
        c = DeclarationLexerReadByte();
    while (c == ' ' || c == '\t');
    int32_t token = DeclarationScanner(c);
    // The old names of the database classes.
    if (equal_ignoring_case(g_scanner.text, "DatabaseCursor"))
        text_set("RecordSet");
    else if (equal_ignoring_case(g_scanner.text, "DatabaseCursorField"))
        text_set("DatabaseField");
    return token;
}

int32_t DeclarationLexerNext()
{
    int32_t token = DeclarationLexerNextToken();
    if (token == kTokenRem) {
        // Moves to the terminator so that later calls also give kTokenEnd instead of tokens from
        // inside the comment.
        DeclarationLexerSkipToEnd();
        return kTokenEnd;
    }
    return token;
}

// Points into the shared buffer, so the text must be taken before another token is scanned.
char const* DeclarationTokenText() { return g_scanner.text; }

} // extern "C"
