// plugins/declarations/declaration_scanner.h
//
// The scanner of the language's tokens over one zero-terminated 8-bit text:
// keywords (token numbers 257 + their index in the keyword table),
// identifiers, numbers, strings, colour literals, operators, comments and
// conditional-compilation directives. The parser of plug-in declarations
// (declaration_parser.h) reads its tokens.
//
// The text comes from plug-in libraries: the token text buffer holds 2047
// bytes and a terminator, and an identifier, number or directive word longer
// than that gives kTokenTooLong (its bytes are read and dropped) instead of
// running past the buffer. String literals keep their first 2046 bytes.
//
// One scanner for the process, used on the main thread; not re-entrant.
#pragma once

#include <cstdint>

enum : int32_t {
    kTokenEnd = -1,
    kTokenSub = 258,
    kTokenFunction = 259,
    kTokenAs = 261,
    kTokenInteger = 262,
    kTokenString = 270,
    kTokenSingle = 277,
    kTokenDouble = 278,
    kTokenRem = 283,   // also every comment
    kTokenByRef = 289,
    kTokenBoolean = 290,
    kTokenColor = 302,
    kTokenPragma = 305,
    kTokenByVal = 307,
    kTokenConst = 309,  // never given: Const scans as ByVal
    kTokenIf = 310,
    kTokenElse = 311,
    kTokenEndIf = 312,
    kTokenExtends = 334,
    kTokenAssigns = 335,
    kTokenElseIf = 341,
    kTokenObject = 342,

    kTokenIdentifier = 400,
    kTokenIntegerLiteral = 401,
    kTokenStringLiteral = 402,
    kTokenColonEquals = 403,
    kTokenGreaterEqual = 404,
    kTokenLessEqual = 405,
    kTokenNotEqual = 406,
    kTokenEllipsis = 407,
    kTokenDotDot = 408,
    kTokenFloatLiteral = 409,
    kTokenColorLiteral = 410,
    kTokenUnterminatedString = 601,
    kTokenLongColorLiteral = 602,
    kTokenTooLong = 603,
};

inline constexpr uint32_t kDeclarationTokenBufferSize = 2048;
inline constexpr int32_t kKeywordCount = 88;
inline constexpr int32_t kFirstKeywordToken = 257;

extern "C" {
void DeclarationLexerReset(char const* text);
// The next byte, from the push-back buffer first; 0 at the end of the text.
uint8_t DeclarationLexerReadByte();
// Ignored for 0 and when two bytes are pushed back already.
void DeclarationLexerPushBack(uint8_t byte);
void DeclarationLexerSkipToEnd();
void DeclarationKeywordsInit();
// The index of the byte a next token would start from.
int32_t DeclarationLexerPosition();
// One token after blanks and tabs; its text is DeclarationTokenText.
int32_t DeclarationLexerNextToken();
// As DeclarationLexerNextToken, but a comment ends the text: kTokenEnd.
int32_t DeclarationLexerNext();
// One token whose first byte `c` has been read already.
int32_t DeclarationScanner(uint8_t c);
// The text of the last identifier, number, string or directive token.
char const* DeclarationTokenText();
}
