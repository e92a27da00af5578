// database/sql/sql_tokenizer.h
//
// What every statement parser of the built-in SQL layer shares: the
// remaining text of a statement, the tokenizer that pulls one token at a
// time off its front, putting a token back, the identifier and digit tests,
// keyword comparison and the stripping of trailing semicolons.
//
// A token is a new string; the empty token marks the end of the text.
// Literal tokens (one-byte punctuation, the empty token) are ASCII; words,
// numbers and two-byte operators are cut from the statement and keep its
// encoding; quoted strings keep their quotes (a doubled quote becomes one),
// bracketed names lose their brackets.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

// The remaining text of one statement. Reading a token moves `offset`
// forward; the bytes before it are consumed.
struct SqlText {
    TALVstring text;
    uint32_t offset { 0 };
    // Where the last token began, and whether re-reading from there gives
    // the same token (every token but bracketed names and quoted strings).
    uint32_t lastStart { 0 };
    bool lastRereadable { false };

    SqlText() = default;
    explicit SqlText(TALVstring source) : text(std::move(source)) { }
    bool AtEnd() const;
};

TALVstring SQLTokenizer(SqlText& text);

// Puts the token just read back in front of the remaining text, as if the
// text were token + " " + rest: a bracketed name is therefore re-read as
// plain words.
void PutBackToken(SqlText& text, TALVstring const& token);

bool IsValidSQLIdentifier(TALVstring const& name);
bool IsAllDigits(TALVstring const& text);

// Case-insensitive comparison of a token with a keyword (ASCII letters).
bool IsKeyword(TALVstring const& token, char const* keyword);
inline bool IsEndToken(TALVstring const& token) { return token.Length() == 0; }
// A quoted-string token: its first byte is ' or ".
bool IsQuotedToken(TALVstring const& token);
// A value token as a text: a quoted token without its quotes, any other
// token as written.
TALVstring SqlValueText(TALVstring const& token);

// The statement text without the semicolons at its very end.
TALVstring StripTrailingSemicolons(TALVstring const& sql);
