// text/strings/string_split_join.h
//
// Split and Join between a string and a one-dimensional String array, the
// split into a runtime vector of strings, and the split at one separator
// character that paths use.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

class TALVstring;
template <typename T>
class SimpleVector;

// Empties `fields` and fills it with the source's fields; byte mode matches
// bytes exactly and tags the fields "no particular encoding".
void SplitWorker(TALVstring const& source, TALVstring const& delimiter,
                 SimpleVector<TALVstring>& fields, bool byteMode);
// Text-mode split, appended to the caller's vector.
void StringSplitToVector(TALVstring const& source, TALVstring const& delimiter,
                         SimpleVector<TALVstring>& vector);
// Replaces `source` by its UTF-8 form and fills `vector` (emptied first) with
// the pieces between occurrences of the character; no empty piece follows a
// separator at the very end.
void SplitStringBySeparator(TALVstring& source, uint32_t separator, SimpleVector<TALVstring>& vector);

extern "C" {
ArrayObject* StringSplit(StringRecord* source, StringRecord* delimiter);
ArrayObject* StringSplitB(StringRecord* source, StringRecord* delimiter);
StringRecord* StringJoin(ArrayObject* fields, StringRecord* delimiter);
}
