// platform/files/folder_reader.h: reading a folder's names for the
// case-insensitive lookup of Windows paths, and the search of one read for
// a name that equals another ignoring ASCII case.
//
// A listing is no snapshot when it takes several of the kernel's reads: an
// entry renamed between two of them may be passed over (some file systems
// move a renamed entry behind the reader), although the name was there
// throughout. A listing counts as the folder's names at one moment when the
// folder's last-write and change times are the same after it as before, or,
// on a local file system, when the whole listing came from one read of the
// kernel that stopped at the folder's end (the kernel holds the folder's
// lock through one read, and every change takes it). A search whose reads
// keep seeing the folder change fails with ERROR_READ_FAULT after a bounded
// number of them: it never answers "none" for a name it may have missed.
#pragma once

#include "platform/win_types.h"

#include <cstdint>
#include <string>
#include <string_view>

// Whether two host names are equal ignoring ASCII case (only A-Z and a-z
// are folded; other bytes must match exactly).
char PlatformFoldHostByte(char c);
bool PlatformHostNamesEqualIgnoringCase(std::string_view a, std::string_view b);

// Reads the folder ("" for the current directory) for the name that equals
// `name` ignoring ASCII case, the first in byte order when several do.
// `found` is left empty when none does, and when the folder is not there
// (any more) or is no folder, which answers ERROR_PATH_NOT_FOUND: a search
// along a path tells a folder renamed away from one without the name.
// Fails with ERROR_ACCESS_DENIED for a folder
// that may not be read, ERROR_READ_FAULT for one that could not be opened
// (no descriptor left) or read to its end, or that kept changing through
// every read.
DWORD PlatformFindNameByReading(std::string const& folder, std::string const& name, std::string& found);

// One read of an open folder: every name but "." and ".." goes to `visit`.
// ERROR_SUCCESS or ERROR_READ_FAULT. `oneRead` tells whether the whole
// listing came from one read of the kernel that stopped at the folder's end.
struct PlatformFolderVisitor {
    virtual void operator()(std::string_view name) = 0;
};
DWORD PlatformReadOpenFolder(int descriptor, PlatformFolderVisitor& visit, bool& oneRead);

// Whether the folder at the open descriptor lies on a local file system,
// whose change notification tells of every change and whose reads hold the
// folder's lock (a network file system's server changes it without either).
bool PlatformFolderIsLocal(int descriptor);

// How many folder reads were made so far (each of the kernel's listings
// from the start, by a search or by an index being built).
uint64_t PlatformFolderReadsForTesting();

// A test hook on every name a folder read gives, before it is taken: the
// hook may do what it likes to the folder meanwhile (rename entries in it,
// as another process would), and answers Keep, Drop (the name is passed
// over, as a file system passes over an entry moved behind its reader) or
// Fail (the read fails there, as with EIO). It also sets how many bytes one
// read of the kernel may give (0: the usual buffer), so that a small folder
// takes several. Null removes the hook.
enum class FolderReadAction { Keep, Drop, Fail };
using FolderReadHook = FolderReadAction (*)(std::string_view name);
void PlatformSetFolderReadHookForTesting(FolderReadHook hook, size_t readBytes);
