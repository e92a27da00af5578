// platform/files/side_files.h: the files the runtime names for itself beside
// a user's file (a database's rollback journal: the database file's host
// path, as its open found it, plus "-journal"), reached by their host path
// alone. No Windows name of such a file is ever converted: its name is the
// host's, spelt exactly, so that no other spelling in its folder is taken for
// it, and finding or removing it reads no folder and asks no folder index.
// It is made and opened by PlatformCreateFileAtHostPath (files.h) and its
// folder synced by PlatformFlushFolderOfHostPath.
#pragma once

#include "platform/win_types.h"

#include <string>

// Whether a file stands at the host path (a link is followed: a link to
// nothing is no file).
bool PlatformSideFileExists(std::string const& host);

// Removes the side file at the host path: true when it was removed, false
// with the last error set when it stays (ERROR_ACCESS_DENIED for a folder or
// a read-only file, as DeleteFileW refuses them) or is not there
// (ERROR_FILE_NOT_FOUND). A side file is never a library a process loaded, so
// no in-use mark is asked for.
BOOL PlatformRemoveSideFile(std::string const& host);
