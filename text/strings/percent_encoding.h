// text/strings/percent_encoding.h
//
// URL-style percent coding of a string's bytes, as they are (no encoding
// conversion): letters, digits, "-", "." and "_" stay, every other byte is
// "%" and two upper-case hex digits.
#pragma once

#include <cstdint>

class TALVstring;

// Tagged ASCII; nil for nil.
TALVstring PercentEncode(TALVstring const& text);
// Tagged with `encoding`. A "%" that two hex digits do not follow is kept
// as it is.
TALVstring PercentDecode(TALVstring const& text, uint32_t encoding);
