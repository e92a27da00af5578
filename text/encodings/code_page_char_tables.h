// text/encodings/code_page_char_tables.h
//
// Per-encoding character tables for texts in byte encodings: which bytes
// open a two-byte character (the East Asian code pages) and, for single-byte
// pages, the upper- and lower-case map of every byte by the user's ANSI
// rules. A block is built on the first lookup of an encoding and kept until
// exit; every lookup makes its block the current selection, which callers
// read right after the lookup. No lock: threads are cooperative and no
// caller yields between a lookup and its reads.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

struct CodePageCharTables {
    uint8_t leadBytes[256];   // 1 where the byte opens a two-byte character
    uint8_t upper[256];       // filled only without lead bytes
    uint8_t lower[256];
    uint8_t doubleByte;       // 1 when some lead-byte flag is set
};
static_assert(sizeof(CodePageCharTables) == 769);

// True when the encoding's code page has two-byte characters; selects its
// block. An encoding without a code page gives false and keeps the selection.
bool GetCodePageCharTables(uint32_t encoding);
bool GetSystemCodePageCharTables();
void SelectCodePageCharTables(CodePageCharTables const* block);
// The current selection; the system encoding's block when none was made yet.
CodePageCharTables const& CurrentCodePageCharTables();

// 1-based byte positions of the first and the last byte of character n,
// walked with the current lead-byte flags; 0 for an empty text or n < 1.
int32_t DBCSCharStartPosition(TALVstring const& text, int32_t n);
int32_t DBCSCharEndPosition(TALVstring const& text, int32_t n);
