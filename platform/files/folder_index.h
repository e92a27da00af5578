// platform/files/folder_index.h: the case-insensitive search of a folder
// answered from an index of its names, kept exact by the kernel's change
// notification (inotify), so that a search costs the same beside 100 names
// as beside 40,000.
//
// The notification queues its event before the call that changed the
// folder returns, whichever process made it; every search reads the queue
// to its end before it answers, so a name created, removed or renamed just
// before is always seen. An index belongs to a folder's identity (device,
// inode and birth time), taken from its path at each search before the
// queue is read: a folder renamed, replaced or swapped at the path is
// another folder. An index is let go at any doubt: the queue overflowed,
// its watch ended (the folder removed or moved, its file system unmounted),
// the folder's permissions changed (a read might now be refused),
// an event that its names do not explain (a name moved onto one that was
// there, which a replacing rename and an exchange both give), or an event
// while its names were read. Only folders of local file systems are indexed
// (a network file system does not tell of another machine's changes); a
// forked child never touches its parent's indexes nor their lock (it checks
// the process id) and starts its own. A few folders and names are kept, the
// least recently searched let go first. Wherever no index is to be had (no
// notification instance or watch left, no descriptor, another file system)
// the caller reads the folder (platform/files/folder_reader.h).
#pragma once

#include <cstdint>
#include <string>

// The name in `folder` ("" for the current directory) that equals `name`
// ignoring ASCII case, the first in byte order when several do, into
// `found` (empty when none does); false when the index cannot answer and
// the folder must be read.
bool PlatformFindNameInIndex(std::string const& folder, std::string const& name, std::string& found);

// How many searches an index answered.
uint64_t PlatformFolderIndexAnswersForTesting();
// Lets go of every index of this process.
void PlatformForgetFolderIndexesForTesting();
// Makes the notification fail as when its limits are reached: a nonzero
// `initError` fails every new instance (EMFILE: the instances of the user
// used up), a nonzero `watchError` every new watch (ENOSPC: the watches used
// up). Zero for both restores the host's calls.
void PlatformSetFolderIndexFaultsForTesting(int initError, int watchError);
