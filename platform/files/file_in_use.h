// platform/files/file_in_use.h: the mark that a file is in use by a loaded
// library, seen by every process of the runtime.
//
// A loaded library keeps its file open, and that open description carries a
// shared record lock on one byte far beyond any file's data (an open file
// description lock, so it belongs to the description, not to the process,
// and never meets the advisory locks that share modes take). A deletion
// takes the same byte exclusively for the moment of its unlink, so a library
// cannot start to use a file that is being deleted, nor a file be deleted
// that a library uses: the one that comes second is refused. An open for
// writing asks the same question, as a library's code must not change under
// it. Where the host has no such locks, nothing is marked and nothing is
// refused.
#pragma once

#include "platform/win_types.h"

#include <string>

// Marks the file open at `descriptor` (opened for reading) as in use for as
// long as that description stays open. False when a deletion holds the file
// at this moment.
bool PlatformMarkFileInUse(int descriptor);

// Whether a library of some process uses the file open at `descriptor`.
bool PlatformFileIsInUse(int descriptor);

// Unlinks the regular file at the host path unless a library of some
// process uses it: ERROR_SUCCESS, ERROR_SHARING_VIOLATION, or the unlink's
// error.
DWORD PlatformUnlinkUnlessInUse(std::string const& host);
