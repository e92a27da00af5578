// text/strings/string_search.h
//
// Case-insensitive text search (InStr) in the source's encoding: UTF-16 by
// units, UTF-8 by characters, single-byte pages through their upper-case
// map, double-byte pages by characters over upper-cased bytes. The language
// functions take and give 1-based positions (0: not found); the *From forms
// are 0-based (-1: not found).
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

class TALVstring;
template <typename T> class SimpleVector;

// 1-based position, 0 when not found. In UTF-8 the start and the result
// count characters unless `startCountsBytes`; in UTF-16 they count units;
// in a double-byte page they count bytes.
int32_t InStrWorker(int32_t start, TALVstring const& source, TALVstring const& find,
                    bool startCountsBytes);
int32_t InStrCaselessBytes(int32_t start, TALVstring const& source, TALVstring const& find);
int32_t StringInStrFrom(int32_t start, TALVstring const& source, TALVstring const& find,
                        bool startCountsBytes);
// The byte map under which InStrWorker's search of `find` in `source`,
// counting bytes, compares byte for byte: the single-byte page's upper-case
// map, or the upper case of ASCII for UTF-8 text and find that are both
// ASCII. Null where the search compares otherwise (by characters, units or
// double-byte characters, or in a common encoding of two). Selects the
// source's code-page tables, as the search does.
uint8_t const* CaselessByteMap(TALVstring const& source, TALVstring const& find);
// Byte positions in a double-byte text, read with the current code-page tables.
int32_t DBCSInStrWorker(int32_t start, TALVstring const& source, TALVstring const& find);
int32_t DBCSInStrFrom(int32_t start, TALVstring const& source, TALVstring const& find);
// The 0-based positions that DBCSInStrFrom finds one after the other, from
// 0 and then right after each match, appended in order: the texts are
// upper-cased once for the whole walk rather than once a search. An empty
// source or find gives none.
void DBCSFindEach(TALVstring const& source, TALVstring const& find, SimpleVector<int32_t>& positions);

extern "C" {
int32_t StringInStr(int32_t start, StringRecord* source, StringRecord* find);
int32_t StringExtendsInStr(StringRecord* source, int32_t start, StringRecord* find);
int32_t StringDBCSInStr(int32_t start, StringRecord* source, StringRecord* find);
}
