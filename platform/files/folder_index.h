// platform/files/folder_index.h: the search of a folder for a name that
// equals another ignoring ASCII case, as the lookup of Windows paths needs
// it for every component missing under its exact spelling (a file about to
// be created, a file that is not there).
//
// A folder searched is indexed: its names are read once and kept, by their
// spelling folded to lower case, and the host's change notification
// (inotify) tells of every name created, removed or renamed in it since, so
// that later searches read no folder at all. The notification reaches the
// index before the call that changed the folder returns, whichever process
// made it, so a name created just before a search is always seen. Only
// folders of local file systems are indexed (a network file system does not
// tell of another machine's changes); there, and wherever the notification
// is not to be had, each search reads the folder, as it does a folder of
// fewer than kFolderIndexFrom names (reading one costs no more than keeping
// its index current). A few folders are kept,
// the least recently searched let go first; a child process after fork
// starts without any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kFolderIndexFrom = 32;

// The name in `folder` ("" for the current directory) that equals `name`
// ignoring ASCII case, the first in byte order when several do; empty when
// none does.
std::string PlatformFindNameIgnoringCase(std::string const& folder, std::string const& name);

// How many times the searches read a folder's entries.
uint64_t PlatformFolderReadsForTesting();
// Whether the folder would be indexed (a local file system, notification
// available).
bool PlatformFolderIndexableForTesting(std::string const& folder);
// Lets go of every index.
void PlatformForgetFolderIndexesForTesting();
