// platform/process/virtual_memory.h: page-level memory of the stand-in.
//
// A reservation is an anonymous mapping without access; committing pages of
// it gives them the asked-for protection (committed pages start zeroed, and a
// second commit keeps their contents); decommitting discards their contents
// and takes the access away; releasing unmaps the whole reservation. The
// granularity is the host's page size (Windows reserves in 64 KiB steps;
// nothing here relies on that).
#pragma once

#include "platform/win_types.h"

enum : DWORD {
    MEM_COMMIT = 0x00001000,
    MEM_RESERVE = 0x00002000,
    MEM_DECOMMIT = 0x00004000,
    MEM_RELEASE = 0x00008000,
    MEM_RESET = 0x00080000,
    MEM_TOP_DOWN = 0x00100000,

    PAGE_NOACCESS = 0x01,
    PAGE_READONLY = 0x02,
    PAGE_READWRITE = 0x04,
    PAGE_WRITECOPY = 0x08,
    PAGE_EXECUTE = 0x10,
    PAGE_EXECUTE_READ = 0x20,
    PAGE_EXECUTE_READWRITE = 0x40,
    PAGE_EXECUTE_WRITECOPY = 0x80,
    PAGE_GUARD = 0x100,
    PAGE_NOCACHE = 0x200,
};

// Without an address: reserves `size` bytes anywhere, and commits them too
// when MEM_COMMIT is given (with or without MEM_RESERVE). With an address and
// MEM_RESERVE: reserves exactly there, or fails with ERROR_INVALID_ADDRESS.
// With an address and MEM_COMMIT alone: commits the pages of that range of an
// earlier reservation (ERROR_INVALID_ADDRESS when it is not one). MEM_RESET
// keeps committed pages as they are. PAGE_NOCACHE is accepted and ignored;
// PAGE_GUARD and the copy-on-write protections fail with
// ERROR_INVALID_PARAMETER, as does a size of 0. Failure: NULL.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);

// MEM_RELEASE: `address` is the reservation's base and `size` 0. MEM_DECOMMIT:
// the pages of the range, or with size 0 from the base the whole
// reservation.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

// Changes the protection of committed pages of one reservation and stores the
// first page's former protection (`oldProtect` is required). The copy-on-write
// protections act as their writable forms.
BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, DWORD* oldProtect);

// The host's page size: the unit in which protections and commits apply.
DWORD PlatformPageSize();
