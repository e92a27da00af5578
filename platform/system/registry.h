// platform/system/registry.h: the stand-in's registry.
//
// Five roots, each a hive kept in one file of its own: HKEY_CURRENT_USER and
// HKEY_USERS in the user's folder ($TALVEX_REGISTRY, else
// $XDG_CONFIG_HOME/talvex/registry, else ~/.config/talvex/registry), the
// other three in the machine folder ($TALVEX_REGISTRY_MACHINE, else the
// "machine" folder inside $TALVEX_REGISTRY when that is set, else
// /var/lib/talvex/registry). Key names never become file names, so no name
// can reach outside the store.
//
// Key and value names compare without regard to ASCII case and keep the
// spelling they were created with; subkeys enumerate in name order, values
// in creation order. Types and bytes are kept exactly; string types are held
// in UTF-16, as the wide calls see them, and the ANSI calls convert through
// the ANSI code page.
//
// Every call is one transaction over the hive's file: an advisory lock (a
// ".lock" file beside it, shared for reads and exclusive for writes) makes
// it safe between processes, and a change is written to a temporary file,
// flushed and renamed over the hive, so the file always holds either the old
// or the new hive, never a half-written one. A hive that fails its checks
// (its lengths and counts, and names the calls could not have made: two
// values or two subkeys of one name in a key, subkeys out of name order, an
// empty key name or one holding a backslash or a zero byte) or cannot be
// opened for reading reads as empty; the write that replaces
// it first keeps the file beside it as "<root>.store.damaged" (".2", ".3"
// and so on when that name is taken) and reports that once on standard
// error, and is refused when the file cannot be kept.
//
// The machine roots take writes only from a process with rights over the
// machine folder (the superuser, or one that may write the folder). An open
// or create asking for write access to a machine key without them fails with
// ERROR_ACCESS_DENIED; read access still opens. The machine hive starts with
// the event-log source "Userenv" that the system logger copies.
#pragma once

#include "platform/process/last_error.h"
#include "platform/win_types.h"

#include <string>

struct HKEY__;
typedef HKEY__* HKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(uintptr_t(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(uintptr_t(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(uintptr_t(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(uintptr_t(0x80000003u)))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(uintptr_t(0x80000005u)))

enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,

    KEY_QUERY_VALUE = 0x1,
    KEY_SET_VALUE = 0x2,
    KEY_CREATE_SUB_KEY = 0x4,
    KEY_ENUMERATE_SUB_KEYS = 0x8,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,

    REG_OPTION_NON_VOLATILE = 0,
    REG_CREATED_NEW_KEY = 1,
    REG_OPENED_EXISTING_KEY = 2,

    ERROR_WRITE_FAULT = 29,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_KEY_DELETED = 1018,
    ERROR_BADKEY = 1010,
};

// Longest key name (one path component) and value name, in bytes; longest
// value data. Longer names are refused with ERROR_INVALID_PARAMETER, larger
// data with ERROR_NOT_ENOUGH_MEMORY. Paths go at most 512 levels deep.
inline constexpr size_t kRegistryMaxKeyName = 255;
inline constexpr size_t kRegistryMaxValueName = 16383;
inline constexpr size_t kRegistryMaxValueData = 16u << 20;
inline constexpr size_t kRegistryMaxDepth = 512;

// The Win32 contracts: ERROR_SUCCESS or the error code (the last error is
// not set). A nil or empty subkey names the key itself.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     void* security, HKEY* result, DWORD* disposition);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCloseKey(HKEY key);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key with everything below it (the shell library's call).
LONG SHDeleteKeyA(HKEY key, LPCSTR subKey);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
// Lengths are in bytes, without terminators; the class, security and time
// outputs are answered empty.
LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength, DWORD* securityDescriptor, void* lastWriteTime);
// *nameLength: the buffer's size in, the name's length (no terminator) out.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD* reserved, LPSTR keyClass,
                   DWORD* classLength, void* lastWriteTime);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataLength);
// With no data buffer only type and size are told; a buffer smaller than
// the data gives ERROR_MORE_DATA and the needed size.
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, BYTE const* data, DWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, BYTE const* data, DWORD size);

// The hive folders as they are found now (the environment is read on every
// call, so tests point them at scratch folders).
std::string PlatformRegistryUserFolder();
std::string PlatformRegistryMachineFolder();

// Test seams: refuse or grant write rights on the machine roots whatever
// the process may do (reset: rights from the folder again); make the next
// hive save fail at the write or at the rename, as a crash there would.
enum class RegistrySaveFailure { None, Write, Rename };
void PlatformRegistrySetMachineWritableForTesting(int writable);   // -1 reset, 0 refuse, 1 grant
void PlatformRegistryFailNextSaveForTesting(RegistrySaveFailure failure);
