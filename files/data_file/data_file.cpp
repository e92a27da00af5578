// files/data_file/data_file.cpp
//
// DataFile over the Win32 file layer (see data_file.h). The process-wide
// lock is held around each ReadFile, WriteFile and SetFilePointer call and
// around nothing else; no other lock is taken while it is held.
#include "files/data_file/data_file.h"

#include "platform/files/files.h"
#include "platform/files/temp_files.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/process/sync.h"
#include "runtime/error_reporter.h"
#include "runtime/strings/utf16_units.h"
#include "runtime/windows_helpers.h"
#include "text/encodings/text_encoding.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>
#include <string>

namespace {

// One critical section serves all DataFile objects, not one per file. Read, ReadAt, Write,
// GetPosition and SetPosition take it through LockHold, while the private read_here and move_to
// expect it to be held already. That split lets ReadAt put a seek and a read under a single hold,
// so no other caller can move the pointer in between.
CRITICAL_SECTION g_lock;
// Guards the set-up of g_lock: threads that race to the first use still initialize the section
// once, and the losers wait until it is ready.
std::once_flag g_lock_made;

// Holds the lock for a scope, so that early returns release it too. Copying is deleted because a
// copy would leave the section a second time.
class LockHold {
public:
    LockHold() { DataFileLock(); }
    ~LockHold() { DataFileUnlock(); }
    LockHold(LockHold const&) = delete;
    LockHold& operator=(LockHold const&) = delete;
};

// ---- the C library's descriptor functions, looked up once each

using GetOsfHandle = intptr_t (*)(int);
using OpenOsfHandle = int (*)(intptr_t, int);
using Fileno = int (*)(FILE*);
using Fdopen = FILE* (*)(int, char const*);

// A null address means either "not tried yet" or "not found"; looked_up tells the two apart.
struct BridgeFunction {
    char const* name;
    bool looked_up;
    FARPROC address;
};

BridgeFunction g_get_osfhandle { "_get_osfhandle", false, nullptr };
BridgeFunction g_open_osfhandle { "_open_osfhandle", false, nullptr };
BridgeFunction g_fileno { "_fileno", false, nullptr };
BridgeFunction g_fdopen { "_fdopen", false, nullptr };

// The function, or nil when the library or the function is missing; the
// outcome of the one attempt is kept for the life of the process.
template <typename Function>
Function bridge(BridgeFunction& function)
{
    if (!function.looked_up) {
        // Set before the attempt, so a failure is remembered as well and later calls do not load
        // the library again.
        function.looked_up = true;
        HMODULE library = LoadLibraryA("msvcrt.dll");
        function.address = library ? GetProcAddress(library, function.name) : nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(function.address));
}

intptr_t crt_get_osfhandle(int descriptor)
{
    auto function = bridge<GetOsfHandle>(g_get_osfhandle);
    // The -1 for a missing function is also what the C function returns for a bad descriptor, so
    // callers need one test for both.
    return function ? function(descriptor) : -1;
}

int crt_open_osfhandle(intptr_t handle, int flags)
{
    auto function = bridge<OpenOsfHandle>(g_open_osfhandle);
    return function ? function(handle, flags) : -1;
}

int crt_fileno(FILE* stream)
{
    auto function = bridge<Fileno>(g_fileno);
    return function ? function(stream) : -1;
}

FILE* crt_fdopen(int descriptor, char const* mode)
{
    auto function = bridge<Fdopen>(g_fdopen);
    return function ? function(descriptor, mode) : nullptr;
}

constexpr int kOpenOsfHandleFlags = 0x8002;   // read and write, binary

// ---- paths

// CreateFile in the wide form on the Windows NT family, else in the ANSI form
// with the path in the system encoding. A path with a zero byte or unit is
// refused: the system would read only the part before it.
HANDLE create_file(StringRecord* path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    TALVstring text = TALVstring::share(path);
    if (SystemIsWindowsNT()) {
        std::u16string const units = Utf16UnitsOf(text);
        if (units.find(u'\0') != std::u16string::npos) {
            // No system call has failed here, so the error is set by hand; the callers read
            // GetLastError after INVALID_HANDLE_VALUE wherever it came from.
            SetLastError(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }
        return CreateFileW(units.c_str(), access, share, nullptr, disposition, flags, nullptr);
    }
    TALVstring ansi = StringConvertToSystemEncoding(text);
    std::string bytes(reinterpret_cast<char const*>(ansi.Bytes()), ansi.Length());
    if (bytes.find('\0') != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(bytes.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// A new temporary file's name in the path's form of the system; empty after
// a reported failure.
TALVstring new_temporary_name()
{
    constexpr DWORD kFolderBuffer = 1024;
    if (SystemIsWindowsNT()) {
        std::vector<char16_t> folder(kFolderBuffer), name(kFolderBuffer);
        DWORD length = GetTempPathW(kFolderBuffer, folder.data());
        // GetTempPath returns 0 on failure and the size it needs when the buffer is too small, so
        // a result of 1024 or more means the folder was not written.
        if (length == 0 || length >= kFolderBuffer)
            ReportFailedAssertion("DataFile", __LINE__, "GetTempPathW");
        // With 0 as its number argument, GetTempFileName picks an unused name and also creates the
        // empty file. CreateTemporary relies on this when it opens the name with OPEN_EXISTING.
        if (GetTempFileNameW(folder.data(), u"tlt", 0, name.data()) == 0)
            ReportFailedAssertion("DataFile", __LINE__, "GetTempFileNameW");
        TALVstring result;
        result.SetUTF16(name.data(), uint32_t(std::char_traits<char16_t>::length(name.data())));
        return result;
    }
    std::vector<char> folder(kFolderBuffer), name(kFolderBuffer);
    DWORD length = GetTempPathA(kFolderBuffer, folder.data());
    if (length == 0 || length >= kFolderBuffer)
        ReportFailedAssertion("DataFile", __LINE__, "GetTempPathA");
    if (GetTempFileNameA(folder.data(), "tlt", 0, name.data()) == 0)
        ReportFailedAssertion("DataFile", __LINE__, "GetTempFileNameA");
    return TALVstring::FromCString(name.data(), GetSystemEncoding());
}

} // namespace

// ---- the lock

extern "C" {

void DataFileInitializeLock()
{
    std::call_once(g_lock_made, [] { InitializeCriticalSection(&g_lock); });
}

void DataFileLock()
{
    DataFileInitializeLock();   // a test or tool that did not run start-up
    EnterCriticalSection(&g_lock);
}

void DataFileUnlock() { LeaveCriticalSection(&g_lock); }

} // extern "C"

// ---- DataFileCleaner

DataFileCleaner::~DataFileCleaner()
{
    // Cleared before Close, which deletes a cleaner it still finds and would otherwise enter this
    // destructor again. When the cleaner is deleted directly, this also leaves the file no
    // dangling pointer.
    m_file->cleaner = nullptr;
    m_file->Close();
}

// ---- DataFile

DataFile* NewDataFile() { return new DataFile; }

bool DataFile::Create(StringRecord* path)
{
    handle = create_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL);
    // CreateFile reports failure as INVALID_HANDLE_VALUE, whereas this class marks "no file" by a
    // null handle. Without the translation, Close would try to close the invalid value.
    if (handle == INVALID_HANDLE_VALUE) {
        handle = nullptr;
        lastError = int32_t(GetLastError());
        return false;
    }
    return true;
}

bool DataFile::Open(StringRecord* path, int32_t access)
{
    // Any value but kDataFileReadOnly, 0 included, also asks for write access, so opening a
    // write-protected file that way fails.
    DWORD rights = access == kDataFileReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    handle = create_file(path, rights, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        handle = nullptr;
        lastError = int32_t(GetLastError());
        return false;
    }
    return true;
}

bool DataFile::OpenFromHandle(int32_t value, int32_t type)
{
    switch (type) {
    case kHandleTypeWin32Handle:
        // Widening through intptr_t keeps the sign, which is how Windows extends a 32-bit handle
        // value to pointer size.
        handle = reinterpret_cast<HANDLE>(intptr_t(value));
        return true;
    case kHandleTypeFilePointer: {
        int descriptor = crt_fileno(reinterpret_cast<FILE*>(intptr_t(value)));
        // A stream is reduced to its descriptor, and the type 3 case then finds the handle behind
        // it.
        return descriptor != -1 && OpenFromHandle(descriptor, kHandleTypeFileNumber);
    }
    case kHandleTypeFileNumber: {
        intptr_t adopted = crt_get_osfhandle(value);
        if (adopted == -1)
            return false;
        handle = reinterpret_cast<HANDLE>(adopted);
        return true;
    }
    default:
        return false;
    }
}

bool DataFile::CreateTemporary(StringRecord* path)
{
    // A path given by the caller must name an existing file, because the open below creates none;
    // a null or empty path takes a fresh name, whose file already exists.
    TALVstring name = path && path->length ? TALVstring::share(path) : new_temporary_name();
    // FILE_FLAG_DELETE_ON_CLOSE leaves the deletion to the system when the handle is closed, so no
    // code here removes the file.
    handle = create_file(name.record(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                         FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY);
    if (handle == INVALID_HANDLE_VALUE) {
        handle = nullptr;
        lastError = int32_t(GetLastError());
        return false;
    }
    // Made only after the open succeeded, so a failed attempt leaves no cleaner behind.
    cleaner = new DataFileCleaner(this);
    return true;
}

// A temporary file takes two passes: the first deletes the cleaner, whose destructor calls Close
// again, and the second finds no cleaner and closes the handle. With neither cleaner nor handle
// the result is true, so repeated calls and the destructor's call are harmless.
bool DataFile::Close()
{
    if (cleaner) {
        delete std::exchange(cleaner, nullptr);   // closes the handle through Close
        return true;
    }
    if (!handle)
        return true;
    // The system's answer counts: a failed close may have lost written data.
    bool closed = ::CloseHandle(std::exchange(handle, nullptr));
    if (!closed)
        lastError = int32_t(GetLastError());
    return closed;
}

void DataFile::CloseHandle()
{
    if (handle)
        ::CloseHandle(handle);
}

// At the end of the file ReadFile succeeds with 0 bytes, so the end shows as true with a count of
// 0, not as a failure.
bool DataFile::read_here(uint8_t* buffer, uint32_t count, uint32_t* actual)
{
    DWORD got = 0;
    BOOL read = ReadFile(handle, buffer, count, &got, nullptr);
    if (!read)
        lastError = int32_t(GetLastError());
    if (actual)
        *actual = got;
    return read;
}

bool DataFile::Read(uint8_t* buffer, uint32_t count, uint32_t* actual)
{
    if (actual)
        *actual = 0;
    // A read of nothing succeeds without the lock or the handle, even when no file is open.
    if (count == 0)
        return true;
    LockHold hold;
    return read_here(buffer, count, actual);
}

bool DataFile::ReadAt(uint64_t position, uint8_t* buffer, uint32_t count, uint32_t* actual)
{
    if (actual)
        *actual = 0;
    LockHold hold;
    if (!move_to(position))
        return false;
    // A zero count still moves the position first and fails if the move fails.
    return count == 0 || read_here(buffer, count, actual);
}

bool DataFile::Write(uint8_t const* buffer, uint32_t count)
{
    LockHold hold;
    DWORD written = 0;
    BOOL done = WriteFile(handle, buffer, count, &written, nullptr);
    if (!done) {
        lastError = int32_t(GetLastError());
        return false;
    }
    if (written != count) {   // the layer writes everything or fails; never pass a short write as success
        lastError = int32_t(ERROR_DISK_FULL);
        return false;
    }
    return true;
}

uint64_t DataFile::GetPosition()
{
    LockHold hold;
    LONG high = 0;
    DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
    // 0xFFFFFFFF is also a valid low half, for instance at position 0x1FFFFFFFF, so only the error
    // code tells such a position from a failure.
    if (low == INVALID_SET_FILE_POINTER) {
        DWORD error = GetLastError();
        if (error != ERROR_SUCCESS) {
            lastError = int32_t(error);
            return ~uint64_t(0);
        }
    }
    // A high half of 1 and a low half of 5 give 4294967301.
    return (uint64_t(uint32_t(high)) << 32) | low;
}

bool DataFile::move_to(uint64_t position)
{
    LONG high = LONG(uint32_t(position >> 32));
    // Because the high half is passed too, the low half counts as plain bits: position 0x80000000
    // is not taken as a negative distance.
    DWORD low = SetFilePointer(handle, LONG(uint32_t(position)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER) {
        DWORD error = GetLastError();
        if (error != ERROR_SUCCESS) {
            lastError = int32_t(error);
            return false;
        }
    }
    return true;
}

bool DataFile::SetPosition(uint64_t position)
{
    LockHold hold;
    return move_to(position);
}

// GetFileSize does not use the file pointer, so no lock is needed. A failure gives 0, which makes
// the inherited IsEOF true and ends loops that wait for it.
uint64_t DataFile::GetLength()
{
    DWORD high = 0;
    DWORD low = GetFileSize(handle, &high);
    if (low == INVALID_FILE_SIZE) {
        DWORD error = GetLastError();
        if (error != ERROR_SUCCESS) {
            lastError = int32_t(error);
            return 0;
        }
    }
    return (uint64_t(high) << 32) | low;
}

bool DataFile::SetLength(uint64_t length)
{
    // SetEndOfFile cuts or extends the file at the current pointer, so the position is saved,
    // moved to the new length and put back. Cutting a file to 50 bytes while at position 80 leaves
    // the position at 80, past the end.
    uint64_t position = GetPosition();
    SetPosition(length);
    bool done = SetEndOfFile(handle);
    if (!done)
        lastError = int32_t(GetLastError());
    SetPosition(position);
    return done;
}

void DataFile::Flush()
{
    if (!FlushFileBuffers(handle))
        lastError = int32_t(GetLastError());
}

// The kinds build on each other: a descriptor is made over the handle, and a stream over that
// descriptor. A result of -1 means failure, including a C library function that could not be
// found.
int32_t DataFile::GetHandle(int32_t type)
{
    switch (type) {
    case kHandleTypeWin32Handle:
        return int32_t(reinterpret_cast<intptr_t>(handle));
    case kHandleTypeFilePointer: {
        int descriptor = GetHandle(kHandleTypeFileNumber);
        if (descriptor == -1)
            return -1;
        FILE* stream = crt_fdopen(descriptor, "r+b");
        if (!stream)
            return -1;
        cStream = stream;
        return int32_t(reinterpret_cast<intptr_t>(stream));
    }
    case kHandleTypeFileNumber:
        return crt_open_osfhandle(reinterpret_cast<intptr_t>(handle), kOpenOsfHandleFlags);
    default:
        return -1;
    }
}
