// services/registry/registry_key.h
//
// The runtime's own access to the registry: a RegistryKey names a key by a
// path text that starts with a root name ("HKEY_CURRENT_USER\Software\X"),
// holds an open handle to it, and reads, writes, lists and deletes its
// values and subkeys with the conversions the runtime needs. Failures come
// back as results (false, nil, -1, the empty text, 0); nothing raises here.
// Value names go to the ANSI calls in the system encoding, converted from
// the encoding they carry, for every kind of value and for reads, writes
// and deletes alike, so a name reaches one value however it was made; the
// names that the listings give are tagged with the system encoding.
#pragma once

#include "platform/system/registry.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

struct RegistryKey {
    HKEY mKey { nullptr };
    TALVstring mParentPath;
    TALVstring mPath;
};

// Kind codes as the runtime reports them.
enum : int32_t {
    kRegistryKindString = 0,
    kRegistryKindDWord = 1,
    kRegistryKindBinary = 2,
    kRegistryKindMultiString = 3,
    kRegistryKindExpandString = 4,
    kRegistryKindQWord = 5,
    kRegistryKindNone = -1,
};

// One value read from a key or to be written to one; owns its bytes.
struct RegistryValue {
    TALVstring name;
    uint8_t* data { nullptr };
    uint32_t size { 0 };
    uint32_t kind { 0 };
};

RegistryValue* RegistryValueNew(TALVstring const& name);
void RegistryValueSetData(RegistryValue* value, void const* bytes, uint32_t size);
void RegistryValueDelete(RegistryValue* value);

void RegistryKeyConstructor(RegistryKey* key);
void RegistryKeyFromHandle(RegistryKey* key, HKEY handle, TALVstring const& fullPath);
void RegistryKeyCopy(RegistryKey* key, RegistryKey const* source);
void RegistryKeyAssign(RegistryKey* key, RegistryKey const* source);
void RegistryKeyDestructor(RegistryKey* key);
// Heap records, as the opening operations give them.
RegistryKey* RegistryKeyNew();
void RegistryKeyDelete(RegistryKey* key);

// Recognises the root name (exact case) at the start of the path; the path
// keeps what follows it and its separator.
bool RegistryParseRootKey(TALVstring& path, HKEY* root);
// The path without its last backslash-separated component.
TALVstring RegistryParentPath(TALVstring const& path);

// Opens the key, creating it (and missing keys above it) when `create` is
// set; a missing key without `create` is not created at all.
bool RegistryKeyOpen(RegistryKey* key, TALVstring const& path, bool create);
RegistryKey* RegistryKeyCreateSubKey(RegistryKey const* key, TALVstring const& name);
RegistryKey* RegistryKeyOpenSubKey(RegistryKey const* key, TALVstring const& name);
RegistryKey* RegistryKeyOpenSubKeyByIndex(RegistryKey const* key, int32_t index);
RegistryKey* RegistryKeyOpenParent(RegistryKey const* key);
TALVstring RegistryKeyPath(RegistryKey const* key);

int32_t RegistryKeyValueCount(RegistryKey const* key);
int32_t RegistryKeySubKeyCount(RegistryKey const* key);
TALVstring RegistryKeyValueName(RegistryKey const* key, int32_t index);
TALVstring RegistryKeySubKeyName(RegistryKey const* key, int32_t index);
bool RegistryKeyHasValue(RegistryKey const* key, TALVstring const& name);
int32_t RegistryKeyValueKind(RegistryKey const* key, TALVstring const& name);
int32_t RegistryKeyValueKindByIndex(RegistryKey const* key, int32_t index);

TALVstring RegistryKeyGetStringValue(RegistryKey const* key, TALVstring const& name, bool expand);
int32_t RegistryKeyGetDWordValue(RegistryKey const* key, TALVstring const& name);
int64_t RegistryKeyGetQWordValue(RegistryKey const* key, TALVstring const& name);
// A buffer from new[] that the caller owns, or nil (size 0).
uint8_t* RegistryKeyGetBinaryValue(RegistryKey const* key, TALVstring const& name, uint32_t* size);
RegistryValue* RegistryKeyGetValue(RegistryKey const* key, TALVstring const& name, bool expand);
RegistryValue* RegistryKeyGetValueByIndex(RegistryKey const* key, int32_t index, bool expand);

bool RegistryKeySetStringValue(RegistryKey const* key, TALVstring const& name, TALVstring const& text, bool expand);
bool RegistryKeySetDWordValue(RegistryKey const* key, TALVstring const& name, uint32_t value);
bool RegistryKeySetQWordValue(RegistryKey const* key, TALVstring const& name, uint64_t value);
bool RegistryKeySetBinaryValue(RegistryKey const* key, TALVstring const& name, void const* bytes, uint32_t count);
bool RegistryKeySetDefaultString(RegistryKey const* key, TALVstring const& text);
bool RegistryKeySetDefaultDWord(RegistryKey const* key, uint32_t value);
bool RegistryKeySetDefaultQWord(RegistryKey const* key, uint64_t value);
bool RegistryKeySetValue(RegistryKey const* key, RegistryValue const* value);
bool RegistryKeyDeleteValue(RegistryKey const* key, TALVstring const& name);
// Deletes the subkey with everything below it.
bool RegistryKeyDeleteSubKey(RegistryKey const* key, TALVstring const& name);

// The development environment's key, opened or created; nil on failure.
RegistryKey* OpenIDERegistryKey();
