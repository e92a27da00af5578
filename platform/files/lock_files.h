// platform/files/lock_files.h: lock files that exclude holders in this and other
// processes.
//
// Holding a lock file is holding an exclusive advisory lock on an open
// description of it: every other open, in this process or another, is
// refused the hold until the holder releases it or ends. The files are
// ordinary, made empty (mode 0600; a holder may keep a few bytes of its own
// in them) and kept in the user's temporary folder; paths are host paths,
// and a symbolic link in a lock file's place is never followed.
#pragma once

#include <string>

// The user's temporary folder, with a trailing '/': $TMPDIR when it names a
// folder, else /tmp/talvex-<uid>, made on first use with access for the user
// only; empty when that folder is not the user's own.
std::string PlatformTemporaryFolder();

// Creates the empty lock file when it does not exist; false when it cannot
// be made (or is something other than a regular file).
bool PlatformLockFileCreate(std::string const& path);
// Makes a new lock file of a name no other file has in the folder and
// stores its path; false when none can be made.
bool PlatformLockFileCreateUnique(std::string const& folder, std::string& path);

// Takes the hold without waiting: a descriptor of at least 0 that holds it,
// or -1 when another holder has it (or the file cannot be opened). A file
// deleted and made again meanwhile is held under its current identity.
int PlatformLockFileHold(std::string const& path);
// Gives the hold back; -1 does nothing.
void PlatformLockFileRelease(int hold);

// Whether the file open at `descriptor` is still the one the host path
// names (a link in its place is not): a file deleted or replaced between an
// open and a lock taken on it is one nobody else would open.
bool PlatformDescriptorStillNamed(int descriptor, std::string const& path);

// Deletes the lock file unless someone holds it: a file in use by another
// holder stays, as an open file does where files cannot be deleted while
// open. True when the file is gone.
bool PlatformLockFileDelete(std::string const& path);
