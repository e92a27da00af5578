// text/strings/string_case.h
//
// Uppercase, Lowercase and Titlecase. UTF-8 and UTF-16 texts are mapped by
// the Unicode case table; every other text by the system's ANSI rules, and
// the result keeps the source's encoding. Arguments are borrowed; results
// carry one reference for the caller.
#pragma once

#include "runtime/talvex_abi.h"

extern "C" {
StringRecord* StringUCase(StringRecord* str);
StringRecord* StringLCase(StringRecord* str);
StringRecord* StringTitleCase(StringRecord* str);
}

class TALVstring;
TALVstring UppercaseText(TALVstring const& text);
