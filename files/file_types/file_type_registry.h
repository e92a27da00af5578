// files/file_types/file_type_registry.h
//
// The file types an application declares: a name, Mac type and creator
// codes (stored, not consulted) and the extensions that belong to the type.
// One list in registration order; it answers which type a file name has and
// whether a file matches a list of type names.
#pragma once

#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

struct FileTypeRecord {
    FileTypeRecord* next;
    TALVstring name;
    TALVstring macType;
    TALVstring macCreator;
    TALVstring extensions;   // separated by ";", each compared with the end of a file name
};

// The name of the best-matching type of a file name, or the empty text.
TALVstring FileTypeNameForFile(TALVstring const& fileName);
// 0 no match, 1 a type without extensions (matches any file weakly), 3 an
// extension matches.
int32_t FileTypeMatchesName(FileTypeRecord const* record, TALVstring const& fileName);
// Whether the text ends with the suffix, ignoring case.
bool FileTypeHasSuffix(TALVstring const& text, TALVstring const& suffix);
// Whether a file matches one of the ";"-separated type names (or four-byte
// codes) of a list.
bool FileTypeListMatches(TALVstring const& typeList, TALVstring const& fileName, uint32_t ignored,
                         uint32_t fileTypeCode);
// The next ";"-separated token from `position`; false at the end.
bool FileTypeListNextToken(TALVstring const& list, int32_t& position, TALVstring& token);
// The first four MacRoman bytes as a big-endian code ('????' for empty).
uint32_t FileTypeCodeFromString(TALVstring const& code);
// The first record, for tests.
FileTypeRecord const* FileTypeFirstRecord();

extern "C" {
void RuntimeRegisterFileType(StringRecord* name, StringRecord* macType, StringRecord* macCreator,
                             StringRecord* extensions);
void RuntimeDeregisterFileType(StringRecord* name);
}
