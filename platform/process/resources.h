// platform/process/resources.h: resources of the running module.
//
// The executable carries its resources in its own small directory (layout in
// platform/process/embedded_resources.h), which the program's mapping holds; a tool
// that patches the directory's bytes in a copy of the executable changes what
// these functions read in that copy. Only the running module has resources:
// another module gives ERROR_RESOURCE_DATA_NOT_FOUND.
//
// A name or type is either a string or an integer id in a pointer below
// 0x10000 (MAKEINTRESOURCEA); a string "#101" stands for the id 101, and
// strings compare ignoring ASCII case, as resource names do on Windows.
// Resource data stays in place for the life of the process: LoadResource
// gives its address, LockResource gives it back, nothing is freed.
#pragma once

#include "platform/process/modules.h"
#include "platform/win_types.h"

typedef void* HRSRC;
typedef void* HGLOBAL;

#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPCSTR>(uintptr_t(WORD(id))))

// Failure: NULL with ERROR_RESOURCE_TYPE_NOT_FOUND (no resource of the type),
// ERROR_RESOURCE_NAME_NOT_FOUND (none of that name in the type),
// ERROR_RESOURCE_DATA_NOT_FOUND (a module without resources, or a directory
// that is damaged) or ERROR_INVALID_HANDLE (not a module).
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);

// NULL (ERROR_INVALID_HANDLE) unless `resource` came from FindResourceA.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
// 0 (ERROR_INVALID_HANDLE) unless `resource` came from FindResourceA.
DWORD SizeofResource(HMODULE module, HRSRC resource);
