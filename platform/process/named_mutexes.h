// platform/process/named_mutexes.h: named mutexes that exclude processes.
//
// A named mutex is a lock file of the user's temporary folder (see
// platform/files/lock_files.h) named after the mutex, and owning the mutex is
// holding that file. "Already exists" means that some holder, in this
// process or another, owns the mutex at the moment of the call: the layer
// keeps no record of handles that do not own it. A process that ends gives
// its ownership back. Ownership belongs to the handle, not to a thread.
#pragma once

#include "platform/files/files.h"
#include "platform/win_types.h"

// Opens the mutex of that name, owning it when `initialOwner` is set and
// nobody owns it yet. The last error is ERROR_ALREADY_EXISTS when another
// holder owns it (this handle then does not), else ERROR_SUCCESS. An empty
// or missing name, or no temporary folder: NULL with ERROR_INVALID_NAME or
// ERROR_PATH_NOT_FOUND.
HANDLE CreateMutexA(SECURITY_ATTRIBUTES* security, BOOL initialOwner, LPCSTR name);
// Gives up ownership; FALSE with ERROR_NOT_OWNER when the handle does not own it.
BOOL ReleaseMutex(HANDLE mutex);
// Waits for the mutex of the handle to be free and takes it: WAIT_OBJECT_0,
// or WAIT_TIMEOUT after `milliseconds` (INFINITE waits for ever). A handle
// that owns it already answers at once. Other handles: WAIT_FAILED with
// ERROR_INVALID_HANDLE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
