// text/strings/string_fields.h
//
// CountFields and NthField: a string as fields between separators. The text
// forms match without regard to case in the source's encoding; the byte
// forms match bytes exactly. Fields are numbered from 1.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

class TALVstring;

int32_t countFields(TALVstring const& source, TALVstring const& separator);
int32_t countFieldsB(TALVstring const& source, TALVstring const& separator);
TALVstring nthField(TALVstring const& source, TALVstring const& separator, int32_t index);
TALVstring nthFieldB(TALVstring const& source, TALVstring const& separator, int32_t index);

// How the field walks of NthField and Split look for the next separator.
enum class FieldSearch { Exact, Caseless, DoubleByte, Units };
// The search for a separator already in the source's encoding; text mode
// ignores case where the separator has a cased character.
FieldSearch ChooseFieldSearch(TALVstring const& source, TALVstring const& separator, bool textMode);
// Byte offset of the next separator at or after byte `from`, -1 for none.
int32_t FindSeparator(FieldSearch search, int32_t from, TALVstring const& source,
                      TALVstring const& separator);

extern "C" {
int32_t StringCountFields(StringRecord* aString, StringRecord* separator);
int32_t StringCountFieldsB(StringRecord* aString, StringRecord* separator);
StringRecord* StringNthField(StringRecord* aString, StringRecord* separator, int32_t index);
StringRecord* StringNthFieldB(StringRecord* aString, StringRecord* separator, int32_t index);
}
