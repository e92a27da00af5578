// files/folder_item/folder_item_win32_navigation.cpp
//
// Navigation of the Windows item: the parent, the number of entries of a
// folder, an entry by its place in the listing, a child by name, and the
// special folders by code. Each result is a new item built from a path
// (long form and root test included).
#include "files/folder_item/folder_item_win32.h"

#include "platform/files/file_system.h"
#include "platform/files/temp_files.h"
#include "platform/system/shell.h"
#include "runtime/strings/string_bytes.h"

#include <vector>

namespace {

constexpr DWORD kPathBuffer = 1024;

bool is_dot_entry(char16_t const* name)
{
    return (name[0] == u'.' && name[1] == 0) || (name[0] == u'.' && name[1] == u'.' && name[2] == 0);
}

FolderItemImp* resolved(FolderItemImp* item, uint32_t flags)
{
    if (!item || flags == 0)
        return item;
    FolderItemImp* target = item->ResolveAlias(flags);
    if (target != item)
        FolderItemImpDestroy(item);
    return target;
}

// Special-folder codes and where their paths come from.
enum class Source { None, Shell, Temporary, CurrentDirectory };
struct FolderCode {
    uint32_t code;
    Source source;
    int32_t csidl;
    UINT (*fallback)(LPWSTR, UINT);
};

constexpr int32_t kSystem = 37, kWindows = 36;

FolderCode const kFolderCodes[] = {
    { 1001, Source::Temporary, 0, nullptr },
    { 1002, Source::Shell, 20, nullptr },
    { 1003, Source::Shell, 26, nullptr },
    { 1005, Source::Shell, 7, nullptr },
    { 1006, Source::Shell, 26, nullptr },
    { 1007, Source::Shell, kSystem, GetSystemDirectoryW },
    { 1009, Source::Shell, 16, nullptr },
    { 1010, Source::Shell, 5, nullptr },
    { 1011, Source::Shell, 2, nullptr },
    { 1012, Source::Shell, kSystem, GetSystemDirectoryW },
    { 1013, Source::Shell, 35, nullptr },
    { 1014, Source::Shell, 25, nullptr },
    { 1015, Source::Shell, 6, nullptr },
    { 1016, Source::Shell, 31, nullptr },
    { 1017, Source::Shell, 46, nullptr },
    { 1018, Source::Shell, 33, nullptr },
    { 1019, Source::Shell, 34, nullptr },
    { 1020, Source::Shell, 32, nullptr },
    { 1021, Source::Shell, 13, nullptr },
    { 1022, Source::Shell, 39, nullptr },
    { 1023, Source::Shell, 38, nullptr },
    { 1024, Source::Shell, 43, nullptr },
    { 1025, Source::Shell, 8, nullptr },
    { 1026, Source::Shell, 9, nullptr },
    { 1027, Source::Shell, kWindows, GetWindowsDirectoryW },
    { 1028, Source::Shell, kWindows, GetWindowsDirectoryW },
    { 1029, Source::Shell, 24, nullptr },
    { 1030, Source::Shell, 21, nullptr },
    { 1031, Source::Shell, 45, nullptr },
    { 1032, Source::Shell, 19, nullptr },
    { 1033, Source::Shell, 27, nullptr },
    { 1046, Source::Shell, 35, nullptr },
    { 1047, Source::CurrentDirectory, 0, nullptr },
};

std::u16string folder_path(FolderCode const& entry)
{
    std::vector<char16_t> buffer(kPathBuffer, u'\0');
    switch (entry.source) {
    case Source::Temporary: {
        DWORD length = GetTempPathW(kPathBuffer, buffer.data());
        return length && length < kPathBuffer ? std::u16string(buffer.data(), length) : std::u16string();
    }
    case Source::CurrentDirectory: {
        DWORD length = GetCurrentDirectoryW(kPathBuffer, buffer.data());
        return length < kPathBuffer ? std::u16string(buffer.data(), length) : std::u16string();
    }
    case Source::Shell:
        if (SHGetFolderPathW(nullptr, entry.csidl, nullptr, 0, buffer.data()) == S_OK)
            return std::u16string(buffer.data());
        if (entry.fallback) {
            UINT length = entry.fallback(buffer.data(), kPathBuffer);
            if (length && length < kPathBuffer)
                return std::u16string(buffer.data(), length);
        }
        return {};
    case Source::None:
        break;
    }
    return {};
}

// The listing that the last GetItem of this thread left open, for the next
// index of the same folder: a walk over Item(1) to Item(Count) reads the
// folder once instead of once an item. It goes on only while the platform
// finds it current (the same folder at the path, unchanged since just
// before the listing opened, opened by this process); any other request
// starts a fresh listing, as every GetItem did before. One a thread, so two
// threads never share a stream.
struct ListingCursor {
    HANDLE find = nullptr;
    std::u16string folder;
    int32_t next = -1;

    ~ListingCursor() { close(); }
    bool continues(std::u16string const& path, int32_t index) const
    {
        return find && index == next && path == folder && PlatformFindStillCurrent(find);
    }
    void keep(HANDLE handle, std::u16string const& path)
    {
        find = handle;
        folder = path;
    }
    void close()
    {
        if (find)
            FindClose(find);   // a handle closed already is refused harmlessly
        find = nullptr;
        next = -1;
        folder.clear();
    }
};

ListingCursor& listing_cursor()
{
    thread_local ListingCursor t_cursor;
    return t_cursor;
}

} // namespace

FolderItemImp* FolderItemImpWin32::GetParent()
{
    if (mIsRoot)
        return nullptr;
    SplitPathParts parts = SplitPath(mPath);
    if (parts.folder.Length())
        return FolderItemImpWin32FromPath(Utf8Text(BytesOf(parts.volume) + BytesOf(parts.folder)), false, false,
                                          nullptr);
    if (parts.volume.Length() == 0)
        return nullptr;   // a bare name has no folder to go up to
    return FolderItemImpWin32FromPath(parts.volume, false, true, nullptr);
}

int32_t FolderItemImpWin32::GetCount()
{
    if (mInRecycleBin)
        return 0;
    WIN32_FIND_DATAW data;
    std::u16string pattern = WidePath() + u"\\*.*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int32_t count = 0;
    do {
        if (!is_dot_entry(data.cFileName))
            ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

FolderItemImp* FolderItemImpWin32::GetItem(int32_t index, uint32_t flags)
{
    if (mInRecycleBin || index < 0)
        return nullptr;
    std::u16string const folder = WidePath();
    WIN32_FIND_DATAW data;
    bool found = false;
    ListingCursor& cursor = listing_cursor();
    if (cursor.continues(folder, index)) {
        // The walk of the last call goes on from the entry after the one it
        // gave, so that visiting every entry lists the folder once.
        while (FindNextFileW(cursor.find, &data)) {
            if (!is_dot_entry(data.cFileName)) {
                found = true;
                break;
            }
        }
    } else {
        cursor.close();
        std::u16string pattern = folder + u"\\*.*";
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return nullptr;
        int32_t counter = -1;
        do {
            if (!is_dot_entry(data.cFileName) && ++counter == index) {
                found = true;
                break;
            }
        } while (FindNextFileW(find, &data));
        if (found)
            cursor.keep(find, folder);
        else
            FindClose(find);
    }
    if (!found) {
        cursor.close();
        return nullptr;
    }
    cursor.next = index + 1;
    String name = Utf8OfWide(data.cFileName);
    String path = Utf8Text(BytesOf(mPath) + "\\" + BytesOf(name));
    return resolved(FolderItemImpWin32FromPath(path, false, false, nullptr), flags);
}

FolderItemImp* FolderItemImpWin32::GetChild(String const& name, uint32_t flags)
{
    if (FolderItemRefuseZeroInName(this, name) || mInRecycleBin || !IsDirectory())
        return nullptr;
    String path = Utf8Text(BytesOf(mPath) + "\\" + BytesOf(name.ToUTF8()));
    return resolved(FolderItemImpWin32FromPath(path, false, false, nullptr), flags);
}

FolderItemImp* FolderItemImpWin32::FindFolder(uint32_t code)
{
    if (code == 1000)
        return new RecycleBinFolderItemImp;
    for (FolderCode const& entry : kFolderCodes) {
        if (entry.code != code)
            continue;
        std::u16string path = folder_path(entry);
        if (path.empty() && entry.source != Source::CurrentDirectory)
            return nullptr;
        return FolderItemImpWin32FromPath(Utf8OfWide(path), false, false, nullptr);
    }
    return nullptr;
}
