// platform/system/shell.h: the shell's special folders and recycle bin in the
// stand-in.
//
// Special folders come from the user's folders of the desktop: Desktop,
// Documents, Music, Pictures and Templates from the user-dirs file
// ($XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/.config/user-dirs.dirs;
// fallback $HOME/Desktop and the like), the application data from
// $XDG_CONFIG_HOME (else $HOME/.config), the internet cache from
// $XDG_CACHE_HOME (else $HOME/.cache). Each is answered only when the folder
// exists; the other CSIDL values have no folder here.
//
// The recycle bin is the user's trash ($XDG_DATA_HOME/Trash, else
// $HOME/.local/share/Trash): an item moves to files/NAME, and
// info/NAME.trashinfo records its original path and the deletion time. A
// name already taken in the trash gets ".2", ".3", ... appended; a name too
// long for its info file's name (over 245 bytes) is cut there, its
// extension kept, and the info file's path keeps the whole name. The trash
// folders are made when missing, with the data folder above them (0700).
// A failure (SHFileOperationW's Win32 error) leaves the item where it was.
#pragma once

#include "platform/com/com_types.h"
#include "platform/win_types.h"

#include <string>
#include <vector>


enum : int32_t {
    CSIDL_PERSONAL = 5,
    CSIDL_MYMUSIC = 13,
    CSIDL_DESKTOPDIRECTORY = 16,
    CSIDL_TEMPLATES = 21,
    CSIDL_APPDATA = 26,
    CSIDL_INTERNET_CACHE = 32,
    CSIDL_MYPICTURES = 39,
};

// The folder's path (MAX_PATH units); E_FAIL for a folder that this host
// has not or that does not exist.
HRESULT SHGetFolderPathW(void* window, int32_t csidl, HANDLE token, DWORD flags, LPWSTR path);

enum : UINT {
    FO_DELETE = 3,
};
enum : WORD {
    FOF_NOCONFIRMATION = 0x0010,
    FOF_ALLOWUNDO = 0x0040,
};

struct SHFILEOPSTRUCTW {
    void* hwnd;
    UINT wFunc;
    LPCWSTR pFrom;   // names, each ended by a zero, the list by a second zero
    LPCWSTR pTo;
    WORD fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCWSTR lpszProgressTitle;
};

// FO_DELETE: with FOF_ALLOWUNDO every named item moves to the recycle bin,
// without it the items are deleted (folders with their contents; links
// themselves). 0 on success, else the Win32 error of the first failure.
// Other operations are not supported (ERROR_NOT_SUPPORTED).
int32_t SHFileOperationW(SHFILEOPSTRUCTW* operation);

struct SHQUERYRBINFO {
    DWORD cbSize;
    int64_t i64Size;
    int64_t i64NumItems;
} __attribute__((packed, aligned(4)));
static_assert(sizeof(SHQUERYRBINFO) == 20, "recycle-bin query record");

// The number of items in the recycle bin and their total size; the root is
// not looked at (the host has one trash for the user).
HRESULT SHQueryRecycleBinW(LPCWSTR root, SHQUERYRBINFO* info);

// The items of the recycle bin in listing order: the name each had before it
// was deleted (the last part of its original path), and its host path in
// the trash.
struct PlatformRecycledItem {
    std::u16string displayName;
    std::string hostPath;
};
std::vector<PlatformRecycledItem> PlatformRecycleBinItems();
