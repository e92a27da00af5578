// runtime/strings/string_boundary.h
//
// The string functions that compiled code and plug-ins call by name: they
// hold bare StringRecord pointers (nil is the empty string) and reach the
// string record through these. A returned string carries one reference that
// the caller owns; string arguments are borrowed. All are cdecl.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
// Reference counting and concatenation. RuntimeUnlockString returns with the
// caller's EAX (and EDX) unchanged: compiled code calls it after loading its
// own return value.
void RuntimeLockString(StringRecord* record);
void RuntimeUnlockString(StringRecord* record);
void RuntimeLockUnlockStrings(StringRecord* newRecord, StringRecord* oldRecord);
StringRecord* RuntimeAddString(StringRecord* a, StringRecord* b);

// String fields of structures: a fixed run of bytes inside the structure.
StringRecord* RuntimeGetStructureString(void const* structure, int32_t offset, uint32_t size);
void RuntimeSetStructureString(void* structure, int32_t offset, uint32_t size, StringRecord* record);
StringRecord* RuntimeGetStructureContents(void const* address, uint32_t count);

// Byte forms.
char const* StringToCString(StringRecord* record);
uint8_t const* StringToPString(StringRecord* record);
StringRecord* StringFromCString(char const* text);
StringRecord* StringFromPString(uint8_t const* text);

// Wide forms: a wide buffer lives while its lock count is at least 1.
char16_t* StringToWString(StringRecord* record);
void LockWString(char16_t const* buffer);
void UnlockWString(char16_t const* buffer);
void SwapWStringLocks(char16_t const* newBuffer, char16_t const* oldBuffer);
StringRecord* StringFromWString(char16_t const* units);

// Four-character codes, most significant byte first.
uint32_t StringToOSType(StringRecord* record);
StringRecord* StringFromOSType(uint32_t code);

// Forms of other platforms' string objects, which this runtime does not have.
void LockCFString(void const* cfString);
void UnlockCFString(void const* cfString);
void SwapCFStringLocks(void const* newString, void const* oldString);
void const* StringToCFString(StringRecord* record);
StringRecord* StringFromCFString(void const* cfString);
}

// The lock count of a wide buffer made by StringToWString; false when the
// buffer is not (or no longer) known.
bool WideStringLockCount(char16_t const* buffer, uint32_t* count);
