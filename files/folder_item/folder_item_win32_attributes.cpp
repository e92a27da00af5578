// files/folder_item/folder_item_win32_attributes.cpp
//
// What the file system keeps about a Windows item: the hidden and read-only
// attributes, the creation and last-write times, the length, readability,
// the registered type name and the shell's setting that hides extensions.
// Nothing here writes lastError but the entry lookup and the folder test
// under it, when they cannot tell whether the item is there
// (folder_item_win32.h).
#include "files/folder_item/folder_item_win32.h"

#include "files/file_types/file_type_registry.h"
#include "files/folder_item/file_dates.h"
#include "platform/files/files.h"
#include "runtime/error_reporter.h"
#include "services/registry/registry_key.h"

namespace {

constexpr char kModule[] = "FolderItemImpWin32";
constexpr char kExplorerAdvancedKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

// The shell's setting that hides extensions: the key is opened without
// creating it, and only the DWORD 1 hides them (a missing key or value, or a
// value of another type, leaves them visible).
bool shell_hides_extensions()
{
    RegistryKey key;
    RegistryKeyConstructor(&key);
    bool hides = false;
    if (RegistryKeyOpen(&key, TALVstring::FromCString(kExplorerAdvancedKey), false)) {
        TALVstring const name = TALVstring::FromCString("HideFileExt");
        hides = RegistryKeyHasValue(&key, name) && RegistryKeyGetDWordValue(&key, name) == 1;
    }
    RegistryKeyDestructor(&key);
    return hides;
}

} // namespace

bool FolderItemImpWin32::GetExtensionVisible()
{
    return !shell_hides_extensions();
}

bool FolderItemImpWin32::GetVisible()
{
    WIN32_FIND_DATAW data;
    return !(LookUpPathEntry(data) && (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN));
}

bool FolderItemImpWin32::SetVisible(bool visible)
{
    WIN32_FIND_DATAW data;
    if (!LookUpPathEntry(data))
        return false;
    DWORD attributes = data.dwFileAttributes;
    attributes = visible ? (attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN)) : (attributes | FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(WidePath().c_str(), attributes);
    return true;
}

bool FolderItemImpWin32::GetLocked()
{
    if (!Exists())
        return false;
    WIN32_FIND_DATAW data;
    if (!LookUpPathEntry(data))
        return true;
    return data.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
}

bool FolderItemImpWin32::SetLocked(bool locked)
{
    if (!Exists())
        return true;
    WIN32_FIND_DATAW data;
    if (!LookUpPathEntry(data))
        return false;
    DWORD attributes = data.dwFileAttributes;
    attributes = locked ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    SetFileAttributesW(WidePath().c_str(), attributes);
    return true;
}

String FolderItemImpWin32::GetType() { return FileTypeNameForFile(mPath); }

double FolderItemImpWin32::get_time(Time which)
{
    FILETIME time {};
    bool got = false;
    if (!IsDirectory()) {
        WIN32_FIND_DATAW data;
        if (LookUpPathEntry(data)) {
            time = which == Time::Creation ? data.ftCreationTime : data.ftLastWriteTime;
            got = true;
        }
    } else {
        HANDLE folder = CreateFileW(WidePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder != INVALID_HANDLE_VALUE) {
            got = which == Time::Creation ? GetFileTime(folder, &time, nullptr, nullptr)
                                          : GetFileTime(folder, nullptr, nullptr, &time);
            CloseHandle(folder);
        }
    }
    return got ? FileTimeToTotalSeconds(time) : 0.0;
}

bool FolderItemImpWin32::set_time(Time which, double seconds)
{
    FILETIME time;
    if (!TotalSecondsToFileTime(seconds, &time))
        return false;
    // A folder opens for reading (with backup semantics): its times are its
    // attributes, not its data.
    bool const folder = IsDirectory();
    HANDLE file = CreateFileW(WidePath().c_str(), folder ? GENERIC_READ : GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              folder ? DWORD(FILE_FLAG_BACKUP_SEMANTICS) : DWORD(0), nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (which == Time::Creation)
        SetFileTime(file, &time, nullptr, nullptr);
    else
        SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    return true;
}

double FolderItemImpWin32::GetCreationDate() { return get_time(Time::Creation); }
double FolderItemImpWin32::GetModificationDate() { return get_time(Time::LastWrite); }
bool FolderItemImpWin32::SetCreationDate(double seconds) { return set_time(Time::Creation, seconds); }
bool FolderItemImpWin32::SetModificationDate(double seconds) { return set_time(Time::LastWrite, seconds); }

uint64_t FolderItemImpWin32::GetLength()
{
    WIN32_FIND_DATAW data;
    if (!LookUpPathEntry(data))
        return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool FolderItemImpWin32::IsReadable()
{
    if (IsDirectory())
        return true;
    HANDLE file = CreateFileW(WidePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // A FIFO or a device answers from its open: a read could wait for a
    // writer, or take a byte that is not ours to take.
    uint8_t byte;
    DWORD got = 0;
    bool readable = GetFileType(file) != FILE_TYPE_DISK || ReadFile(file, &byte, 1, &got, nullptr);
    CloseHandle(file);
    return readable;
}

bool FolderItemImpWin32::IsWriteable()
{
    DWORD const attributes = GetFileAttributesW(WidePath().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DEVICE))
        return FolderItemImpIsWriteable(this);
    // A FIFO or a device is writeable when it opens for writing (a FIFO only
    // while a reader has it open); its data is never probed.
    HANDLE file = CreateFileW(WidePath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}
