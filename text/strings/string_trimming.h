// text/strings/string_trimming.h
//
// Trim, LTrim and RTrim: white space off both ends, the start or the end.
// ASCII and unknown-encoding texts lose the bytes 9 to 13 and 32; UTF-8 and
// UTF-16 texts also the Unicode spaces; other encodings are trimmed in their
// UTF-16 form and converted back. Arguments are borrowed; results carry one
// reference for the caller (Trim of a text with nothing to trim is the
// argument itself).
#pragma once

#include "runtime/talvex_abi.h"

extern "C" {
StringRecord* runTrim(StringRecord* str);
StringRecord* runLTrim(StringRecord* str);
StringRecord* runRTrim(StringRecord* str);
}
