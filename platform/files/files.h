// platform/files/files.h: files of the stand-in, and the handle table behind every
// HANDLE of the layer.
//
// A handle is a slot number and a generation packed into a value that is
// neither 0 nor INVALID_HANDLE_VALUE; a handle that was closed, or never was
// one, is refused with ERROR_INVALID_HANDLE and is never dereferenced. Files
// are host file descriptors (close-on-exec, as Win32 handles are not
// inherited by default); paths map through platform/files/paths.h.
//
// Share modes hold between the handles of this process: an open that asks
// for reading, writing or deleting while another handle of the same file does
// not share it, or that does not share what another handle already has, fails
// with ERROR_SHARING_VIOLATION. Against other processes they hold through
// advisory locks (flock): an open that writes or shares nothing takes an
// exclusive lock, one that denies writing a shared lock, so a second writer
// is refused across processes as well. The file of a library that a process
// has loaded (platform/files/file_in_use.h) opens for reading only: an open
// that writes or empties it fails with ERROR_SHARING_VIOLATION. Files marked
// delete-on-close go when
// their last handle closes, and with the process when it ends normally. A file with
// no write permission bits counts as read-only for everyone, the superuser
// included, as a file with the read-only attribute does on Windows.
#pragma once

#include "platform/win_types.h"

#include <string>

enum : DWORD {
    GENERIC_READ = 0x80000000,
    GENERIC_WRITE = 0x40000000,
    GENERIC_EXECUTE = 0x20000000,
    GENERIC_ALL = 0x10000000,
    FILE_READ_DATA = 0x0001,
    FILE_WRITE_DATA = 0x0002,
    FILE_APPEND_DATA = 0x0004,
    FILE_EXECUTE = 0x0020,

    FILE_SHARE_READ = 0x1,
    FILE_SHARE_WRITE = 0x2,
    FILE_SHARE_DELETE = 0x4,

    CREATE_NEW = 1,
    CREATE_ALWAYS = 2,
    OPEN_EXISTING = 3,
    OPEN_ALWAYS = 4,
    TRUNCATE_EXISTING = 5,

    FILE_ATTRIBUTE_READONLY = 0x00000001,
    FILE_ATTRIBUTE_HIDDEN = 0x00000002,
    FILE_ATTRIBUTE_DIRECTORY = 0x00000010,
    FILE_ATTRIBUTE_ARCHIVE = 0x00000020,
    FILE_ATTRIBUTE_DEVICE = 0x00000040,
    FILE_ATTRIBUTE_NORMAL = 0x00000080,
    FILE_ATTRIBUTE_TEMPORARY = 0x00000100,
    FILE_FLAG_BACKUP_SEMANTICS = 0x02000000,
    FILE_FLAG_DELETE_ON_CLOSE = 0x04000000,

    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2,

    INVALID_SET_FILE_POINTER = 0xFFFFFFFF,
    INVALID_FILE_SIZE = 0xFFFFFFFF,
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

// Accepted and not read: the layer has no security descriptors.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

// Opens or creates a file. Disposition: CREATE_NEW fails with
// ERROR_FILE_EXISTS when the file exists; CREATE_ALWAYS empties an existing
// file and OPEN_ALWAYS keeps it, both then leaving ERROR_ALREADY_EXISTS in
// the last error of their success (ERROR_SUCCESS when they created it);
// OPEN_EXISTING and TRUNCATE_EXISTING (which needs write access) fail with
// ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when the folder is missing.
// Attributes: FILE_ATTRIBUTE_READONLY makes a new file read-only (this handle
// may still write); FILE_FLAG_DELETE_ON_CLOSE deletes the file when its last
// handle closes; a folder opens only with FILE_FLAG_BACKUP_SEMANTICS, and
// never for writing. Other attributes and flags, the security attributes and
// the template are accepted and not used. Failure: INVALID_HANDLE_VALUE.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// CreateFileW for a path already in host form (as PlatformHostPathFromWindows
// gives it): for a caller that keeps the host path of a file it makes again
// and again, such as a database's journal beside the open database file.
HANDLE PlatformCreateFileAtHostPath(std::string const& host, DWORD access, DWORD shareMode, DWORD disposition,
                                    DWORD flagsAndAttributes);

// Reads until `toRead` bytes or the end of the file (end of file is success
// with fewer bytes, 0 at the end); writes everything or fails. The count (which
// may be null) is set on every path, to what was transferred. Overlapped
// operation is not supported: a non-null `overlapped` fails with
// ERROR_INVALID_PARAMETER. A handle without read (write) access fails with
// ERROR_ACCESS_DENIED.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written, void* overlapped);

// Moves the file pointer and returns the low 32 bits of the new position.
// With `distanceHigh` the distance is the signed 64-bit value of both words
// and the high word of the new position is stored back; without it the
// distance is a signed 32-bit value and a new position beyond 32 bits fails
// (ERROR_INVALID_PARAMETER) without moving. A negative position fails with
// ERROR_NEGATIVE_SEEK; a position beyond the end is allowed. Failure returns
// INVALID_SET_FILE_POINTER; success sets the last error to ERROR_SUCCESS, so
// that a position whose low word is all ones can be told from a failure.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);

// The size's low word, its high word in `sizeHigh` when given (callers that
// give none get the low 32 bits alone). Failure: INVALID_FILE_SIZE with the
// reason in the last error; success sets ERROR_SUCCESS.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);

// FILE_TYPE_DISK for a file, a folder or a block device, FILE_TYPE_CHAR for
// a character device, FILE_TYPE_PIPE for a FIFO or a socket;
// FILE_TYPE_UNKNOWN (with ERROR_INVALID_HANDLE) for no file handle.
enum : DWORD { FILE_TYPE_UNKNOWN = 0, FILE_TYPE_DISK = 1, FILE_TYPE_CHAR = 2, FILE_TYPE_PIPE = 3 };
DWORD GetFileType(HANDLE file);

// Ends the file at the file pointer (longer or shorter).
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);

// Closes any handle of the layer.
BOOL CloseHandle(HANDLE object);

// FILE_ATTRIBUTE_DIRECTORY for a folder; FILE_ATTRIBUTE_DEVICE for what is
// neither a folder nor a regular file (a FIFO, a socket, a device);
// FILE_ATTRIBUTE_READONLY for an entry without write permission bits;
// FILE_ATTRIBUTE_HIDDEN for a name that begins with "." (the host's
// convention for hidden entries); FILE_ATTRIBUTE_NORMAL when none of these
// holds. Failure: INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributesW(LPCWSTR path);
DWORD GetFileAttributesA(LPCSTR path);
// The folder, device and read-only attributes of a host file mode.
DWORD PlatformAttributesOfMode(unsigned mode);

// The Win32 error code for a host errno value. ENOENT counts as
// ERROR_FILE_NOT_FOUND; PlatformErrorForPath tells a missing folder
// (ERROR_PATH_NOT_FOUND) from a missing file.
DWORD PlatformErrorFromErrno(int error);
DWORD PlatformErrorForPath(int error, std::string const& hostPath);

// Other objects of the layer (events, find handles, ...) take slots in the
// same table, so that CloseHandle closes them and handle values never clash.
// The type is identified by the address of its record; `close` releases the
// object and reports whether that worked.
struct PlatformHandleType {
    char const* name;
    BOOL (*close)(void* object);
};

// A new handle for `object`; null (with ERROR_TOO_MANY_OPEN_FILES) when the
// table is full.
HANDLE PlatformCreateHandle(PlatformHandleType const* type, void* object);
// The object of a live handle of that type; null (with ERROR_INVALID_HANDLE)
// for anything else.
void* PlatformHandleObject(HANDLE handle, PlatformHandleType const* type);

// The host file descriptor of a file handle, -1 for anything else (for the
// bridges to the C library's descriptors).
int PlatformFileDescriptor(HANDLE file);

// The file handle of a host descriptor that the layer did not open: the one
// handle that already holds it, else a new handle that takes the descriptor
// over (closing the handle closes it) with the access it was opened with and
// no share claims. INVALID_HANDLE_VALUE (ERROR_INVALID_HANDLE) for a
// descriptor that is not open.
HANDLE PlatformHandleForDescriptor(int descriptor);

// A test hook on the paths that change files: every WriteFile, every
// FlushFileBuffers (and folder flush), every SetEndOfFile and every durable
// delete asks it first. Proceed goes on; Fail fails with ERROR_DISK_FULL and
// changes nothing; TearAndFail (for a write) writes the first half of the
// bytes and then fails. A hook may also end the process, which is how crash
// tests stop a program between two writes. Null removes the hook.
enum class FileFaultPoint { Write, Flush, SetEnd };
enum class FileFaultAction { Proceed, Fail, TearAndFail };
using FileFaultHook = FileFaultAction (*)(FileFaultPoint point, DWORD size);
void PlatformSetFileFaultHookForTesting(FileFaultHook hook);
// A test hook on every open and creation of a file (by its host path): a
// nonzero error makes it fail with that error and touch nothing. Null
// removes the hook.
using FileOpenFaultHook = DWORD (*)(char const* hostPath);
void PlatformSetFileOpenFaultHookForTesting(FileOpenFaultHook hook);

// Flushes the folder that holds `path`, so that a file created or removed in
// it stays so after a crash.
BOOL PlatformFlushFolderOf(LPCWSTR path);
// The same for a path in host form.
BOOL PlatformFlushFolderOfHostPath(std::string const& host);
