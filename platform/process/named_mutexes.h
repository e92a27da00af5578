// platform/process/named_mutexes.h: named mutexes that exclude processes.
//
// A named mutex is a lock file of the user's temporary folder (see
// platform/files/lock_files.h) named after the mutex, and owning the mutex is
// holding that file. "Already exists" means that some holder, in this
// process or another, owns the mutex at the moment of the call: the layer
// keeps no record of handles that do not own it. Ownership belongs to the
// handle, not to a thread, and is counted: every acquisition by its owner
// needs a release of its own. An owner that ends, or closes its handle,
// without releasing abandons the mutex: the next wait that takes it answers
// WAIT_ABANDONED, so that the new owner knows the state the mutex guards may
// be half-changed.
#pragma once

#include "platform/files/files.h"
#include "platform/win_types.h"

enum : DWORD {
    ERROR_MUTANT_LIMIT_EXCEEDED = 587,
};

// Opens the mutex of that name. With `initialOwner` set and nobody owning
// it, the handle owns it (once); without, the handle owns nothing. The last
// error is ERROR_ALREADY_EXISTS when another holder owns it (this handle
// then does not), else ERROR_SUCCESS. An empty or missing name, or no
// temporary folder: NULL with ERROR_INVALID_NAME or ERROR_PATH_NOT_FOUND.
HANDLE CreateMutexA(SECURITY_ATTRIBUTES* security, BOOL initialOwner, LPCSTR name);
// Gives back one acquisition; the last one frees the mutex. FALSE with
// ERROR_NOT_OWNER when the handle does not own it.
BOOL ReleaseMutex(HANDLE mutex);
// Waits for the mutex of the handle to be free and takes it: WAIT_OBJECT_0,
// WAIT_ABANDONED when its last owner ended without releasing it (the handle
// owns it then as well), or WAIT_TIMEOUT after `milliseconds` (INFINITE
// waits for ever). A handle that owns it already answers WAIT_OBJECT_0 at
// once and counts one more acquisition. Other handles: WAIT_FAILED with
// ERROR_INVALID_HANDLE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
