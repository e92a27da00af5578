// platform/files/temp_files.h: the temporary folder and temporary file names of
// the stand-in.
//
// The temporary folder is private to the user: "talvex-<uid>" under $TMPDIR
// (or /tmp), made with mode 0700 on first use. A folder of that name that is
// a link, belongs to someone else or can be entered by others is refused, so
// that no other user can place or read files there.
#pragma once

#include "platform/win_types.h"

#include <string>

enum : DWORD {
    MAX_PATH = 260,
};

// The folder in its Windows form with a trailing backslash. Returns its
// length without the terminator; when `size` is too small, the size needed
// with the terminator (nothing is written). 0 on failure (the folder cannot
// be made or is not private: ERROR_ACCESS_DENIED or the host's reason).
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
DWORD GetTempPathA(DWORD size, LPSTR buffer);

// Forms "<folder>\<prefix up to 3 characters><4 hex digits>.tmp" in
// `buffer` (MAX_PATH units). With `unique` 0 the number starts at a random
// value and the file is created empty with exclusive creation, the next
// number being tried while one exists; the number used is returned. With
// another `unique` the name is formed from its low 16 bits and nothing is
// created. 0 on failure, with nothing created (ERROR_DIRECTORY for a missing
// folder, ERROR_FILENAME_EXCED_RANGE when the name would not fit MAX_PATH,
// ERROR_FILE_EXISTS when every number is taken, or the host's reason).
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer);
UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR buffer);

// The host path of the private temporary folder (made when missing); empty
// with the last error set when it is refused.
std::string PlatformPrivateTempFolder();
