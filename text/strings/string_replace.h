// text/strings/string_replace.h
//
// Replace and ReplaceAll: the text forms match without regard to case in
// the source's encoding (the substring and the replacement are converted to
// it first); the byte forms match bytes exactly. Matches never overlap and
// the replacement is never searched again. No match gives the source itself.
#pragma once

#include "runtime/talvex_abi.h"

class TALVstring;

TALVstring replace(TALVstring const& source, TALVstring const& substring, TALVstring const& replacement);
TALVstring replaceAll(TALVstring const& source, TALVstring const& substring, TALVstring const& replacement);
TALVstring replaceB(TALVstring const& source, TALVstring const& substring, TALVstring const& replacement);
TALVstring replaceAllB(TALVstring const& source, TALVstring const& substring, TALVstring const& replacement);

// The double-byte form of Replace (all false) and ReplaceAll (all true) by
// splices: each match is spliced into the result so far, and the next search
// goes over that result from the end of the replacement. ReplaceAll takes
// it where one walk over the source could read the text's characters
// otherwise (see string_replace.cpp); elsewhere it is the plain way that
// the one walk is tested against.
TALVstring ReplaceDoubleByteBySplices(TALVstring const& source, TALVstring const& substring,
                                      TALVstring const& replacement, bool all);

extern "C" {
StringRecord* StringReplace(StringRecord* source, StringRecord* substring, StringRecord* replacement);
StringRecord* StringReplaceAll(StringRecord* source, StringRecord* substring, StringRecord* replacement);
StringRecord* StringReplaceB(StringRecord* source, StringRecord* substring, StringRecord* replacement);
StringRecord* StringReplaceAllB(StringRecord* source, StringRecord* substring, StringRecord* replacement);
}
