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

extern "C" {
StringRecord* StringReplace(StringRecord* source, StringRecord* substring, StringRecord* replacement);
StringRecord* StringReplaceAll(StringRecord* source, StringRecord* substring, StringRecord* replacement);
StringRecord* StringReplaceB(StringRecord* source, StringRecord* substring, StringRecord* replacement);
StringRecord* StringReplaceAllB(StringRecord* source, StringRecord* substring, StringRecord* replacement);
}
