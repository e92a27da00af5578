// text/strings/ampersand_labels.h
//
// Labels of menus and buttons mark their mnemonic with "&": StripAmpersands
// removes the markers ("&&" stands for one "&") and gives the character
// after the last single marker.
#pragma once

#include <cstdint>

class TALVstring;

// Changes `text` in place; `mnemonic` (optional) receives 0 or the marked
// character: a UTF-16 unit, a UTF-8 code point, a byte value, or for a
// two-byte character of a double-byte page its first UTF-16 unit.
void StringStripAmpersands(TALVstring* text, int32_t* mnemonic = nullptr);
