// platform/files/file_system.h: the file-system calls of the stand-in beyond
// opening files: entry lookup and folder listing, attributes and times,
// folders, deleting, moving and copying, long names, drives and the
// current, system and Windows directories.
//
// Paths map through platform/files/paths.h. Symbolic links of the host are what
// reparse points are on Windows: their entries carry
// FILE_ATTRIBUTE_REPARSE_POINT (with FILE_ATTRIBUTE_DIRECTORY when they lead
// to a folder), RemoveDirectory and DeleteFile remove the link itself and
// never what it points to. A file without write permission bits is
// read-only: DeleteFile refuses it as Windows does. Creation times are the
// host's birth times where the file system keeps them, else the change
// time; they cannot be set (SetFileTime keeps them and succeeds).
#pragma once

#include "platform/process/time.h"
#include "platform/win_types.h"

#include <string>

enum : DWORD {
    FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[260];
    WCHAR cAlternateFileName[14];
};

// A name with "*" or "?" in its last component lists the folder and gives
// the entries whose names, in their Windows form (platform/files/host_names.h),
// match it ignoring ASCII case ("*.*" matches every name, as "*" does; "?"
// takes one UTF-16 unit), "." and ".." included; any other path gives the one
// entry it names. A name that does not fit cFileName is skipped. Failure:
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND;
// FindNextFileW ends with ERROR_NO_MORE_FILES. The handle closes with
// FindClose (or CloseHandle).
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);
// Whether going on with a listing gives what a fresh listing of its pattern
// would give now: this process opened it (a forked child shares the
// stream's position with its parent), its folder's path, resolved afresh,
// leads to the folder it reads, that folder's identity, last-write and
// change times are those read just before the listing opened, and any
// change since would have shown in the change time: it was far enough past
// when the listing opened that no later change can be stamped with it, or
// it is still ahead of the clock (a folder dated in the future by a clock
// stepped back), and the wall clock has not been stepped meanwhile. False
// for a handle that lists nothing.
bool PlatformFindStillCurrent(HANDLE find);
// Fixes the wall and monotonic clocks that PlatformFindStillCurrent reads
// (null for the real ones), and counts the folder listings FindFirstFileW
// has opened in this process.
void PlatformSetListingClocksForTesting(struct timespec const* wall, struct timespec const* steady);
uint32_t PlatformListingsOpenedForTesting();

// FILE_ATTRIBUTE_READONLY clears or restores the write permission bits (the
// owner's when restored); the hidden attribute is the name's leading dot on
// the host and cannot be changed by attributes, nor can the others: they are
// accepted and kept as they are.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);

// Times of an open file or folder handle; null pointers leave a time out.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL SetFileTime(HANDLE file, FILETIME const* creation, FILETIME const* lastAccess,
                 FILETIME const* lastWrite);

// Makes one folder: ERROR_ALREADY_EXISTS when the name exists,
// ERROR_PATH_NOT_FOUND when its parent is missing.
BOOL CreateDirectoryW(LPCWSTR path, void* security);
// Removes an empty folder, or a link (to a folder or not) itself:
// ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file, ERROR_SHARING_VIOLATION
// for the process's current directory.
BOOL RemoveDirectoryW(LPCWSTR path);
// Removes a file or a link: ERROR_ACCESS_DENIED for a folder or a read-only
// file, ERROR_SHARING_VIOLATION for the file of a library that a process of
// the runtime has loaded (platform/files/file_in_use.h).
BOOL DeleteFileW(LPCWSTR path);
BOOL DeleteFileA(LPCSTR path);
// DeleteFileW for a path already in host form (as PlatformHostPathFromWindows
// gives it).
BOOL PlatformDeleteFileAtHostPath(std::string const& host);
// Whether anything (a file, a folder, a link) stands at a path in host form.
bool PlatformSomethingAtHostPath(std::string const& host);
// Renames a file or folder: ERROR_ALREADY_EXISTS when the target exists (a
// target that differs from the source in the case of its name alone is the
// source itself, and is renamed to that spelling, unless another entry of
// the folder answers to the new name too); a
// file moves across host file systems by copying, a folder does not
// (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// Copies a file's bytes, last-write time and read-only state; with
// `failIfExists` an existing target fails with ERROR_FILE_EXISTS. A folder
// as the source fails with ERROR_ACCESS_DENIED.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);

// The path with every component spelt as the file system spells it. Returns
// the length without the terminator, or the size needed with it when the
// buffer is too small; 0 with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// when the item does not exist.
DWORD GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);
// The host keeps no short (8.3) names: for an existing item the path as
// given, in the same convention; 0 as above when it does not exist.
DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);

// The host has one drive, C:.
DWORD GetLogicalDrives();
DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer);

// The buffer calls below return the length without the terminator, or the
// size needed with it when the buffer is too small; 0 on failure.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
BOOL SetCurrentDirectoryA(LPCSTR path);
// The system directory is /usr/lib and the Windows directory /usr: the
// folders that hold what the system's own programs share.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

// FILETIME and host time.
FILETIME PlatformFileTimeFromHost(long long seconds, long nanoseconds);
void PlatformHostTimeFromFileTime(FILETIME time, long long& seconds, long& nanoseconds);

// Copies a text into a caller's buffer in the convention of the calls above.
DWORD PlatformCopyOut(std::u16string const& text, LPWSTR buffer, DWORD size);
