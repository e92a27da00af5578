// platform/text/iconv_code_pages.h
//
// The code pages that the layer converts through glibc's iconv: the
// double-byte pages (932, 936, 949, 950, 1361), UTF-7 (65000) and EBCDIC 37.
// Used by platform/text/nls.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// True for a page converted here whose iconv module is present.
bool IconvCodePageAvailable(uint32_t codePage);

// Bytes to units: an ill-formed or truncated sequence becomes U+FFFD and sets
// *illFormed. False when the page is not available.
bool IconvDecode(uint32_t codePage, uint8_t const* bytes, size_t count, std::vector<char16_t>& out,
                 bool* illFormed);

// Bytes straight to UTF-8, as IconvDecode and then UTF-8 would give them, in
// one pass. False when the page is not available.
bool IconvDecodeToUtf8(uint32_t codePage, uint8_t const* bytes, size_t count, std::vector<char>& out,
                       bool* illFormed);

// Units to bytes: a character that the page lacks becomes `defaultChar` (nil:
// the page's own question mark) and sets *usedDefault. False when the page is
// not available.
bool IconvEncode(uint32_t codePage, char16_t const* units, size_t count, char const* defaultChar,
                 bool* usedDefault, std::vector<char>& out);
