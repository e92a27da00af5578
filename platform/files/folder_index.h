// platform/files/folder_index.h: the case-insensitive search of a folder
// answered from an index of its names, kept exact by the kernel's change
// notification (inotify), so that a search costs the same beside 100 names
// as beside 40,000, and in one folder as in hundreds.
//
// The notification queues its event before the call that changed the
// folder returns, whichever process made it; every search reads the queue
// to its end before it answers, so a name created, removed or renamed just
// before is always seen. An index belongs to a folder's identity (device,
// inode and birth time), taken from its path at each search before the
// queue is read: a folder renamed, replaced or swapped at the path is
// another folder.
//
// An index is built while the folder may change: its watch is set before
// its names are read, and each name that an event of the read's time
// touched is looked at again with a stat once the read is over. Where the
// events cannot yet say whether a name is there (a rename whose other half
// is still to come, a move that landed on a name that was there, which a
// replacing rename and an exchange both give), the search takes the
// folder's lock, which every rename holds until it has queued all its
// events, reads the queue again and stats the names in doubt. A stat tells
// only of its own moment (a name stat'ed missing may have just been renamed
// to another spelling), so every round of stats, those of a new index
// included, is followed by the lock and a read of the queue: the search
// never answers "none" for a name the host holds. An index is let go only where
// the events cannot say what the folder holds (the queue overflowed, the
// folder removed or unmounted, its permissions changed); a folder whose
// index could not be built or kept is built again only after a number of
// searches of it, which read it meanwhile.
//
// Any number of folders are kept, up to a budget of names and of watches
// (a small share of the user's limit, the rest left to other programs), the
// least recently searched let go first. A folder larger than the budget is
// answered by the read made to index it, and read once a search after
// that. Only folders of local file systems are indexed (a network file
// system does not tell of another machine's changes); a forked child never
// touches its parent's indexes nor their lock (it checks the process id)
// and starts its own. Wherever no index is to be had (no notification
// instance or watch left, no descriptor, another file system) the caller
// reads the folder (platform/files/folder_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where an answer of the index came from.
enum class FolderIndexAnswer {
    Indexed,      // the folder's index, as the folder stands now
    Read,         // a read of the folder made by this search (its index was not kept)
    NotIndexed,   // no answer: the caller reads the folder
};

// The name in `folder` ("" for the current directory, else ending in "/")
// that equals `name` ignoring ASCII case, the first in byte order when
// several do, into `found` (empty when none does), unless NotIndexed.
FolderIndexAnswer PlatformFindNameInIndex(std::string const& folder, std::string const& name, std::string& found);

// How many searches an index answered (Indexed).
uint64_t PlatformFolderIndexAnswersForTesting();
// Lets go of every index of this process.
void PlatformForgetFolderIndexesForTesting();
// Makes the notification fail as when its limits are reached: a nonzero
// `initError` fails every new instance (EMFILE: the instances of the user
// used up), a nonzero `watchError` every new watch (ENOSPC: the watches used
// up). Zero for both restores the host's calls.
void PlatformSetFolderIndexFaultsForTesting(int initError, int watchError);
// Sets the budget: names of all folders, names of one folder, watches (0
// for any of them: the usual one). Every index is let go.
void PlatformSetFolderIndexBudgetForTesting(size_t names, size_t folderNames, size_t watches);
// Holds events back as the kernel does while a rename has queued only a
// part of its events: from the first event read that `hold` picks (by its
// inotify mask and name), that one and every later one are kept from the
// index until the index next takes a folder's lock, when they are given
// to it in order, as the rest of a rename is queued before the rename lets
// go of its folders. Null stops holding: the events held are given at the next search.
using FolderEventHold = bool (*)(uint32_t mask, std::string_view name);
void PlatformHoldFolderIndexEventsForTesting(FolderEventHold hold);
