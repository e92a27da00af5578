// platform/com/shell_link.h: the shell's link object of the stand-in.
//
// A shortcut on this host is a symbolic link. The link object loads one
// (IPersistFile::Load), gives its target made absolute in Windows form
// (IShellLinkW::GetPath): the file the host opens through the link, walked
// as the kernel walks it, from the link's folder, following every link on
// the way, with ".." leaving the folder a link led to rather than the one
// its spelling names; and it resolves (IShellLinkW::Resolve) when that file
// exists. A loop of links, or a chain of more than the host follows (40,
// the loaded link counted), gives the link's own text from its folder, which
// never resolves. A file that is no symbolic link does not load. There are
// no short (8.3) names, so GetPath gives the same path with or without
// SLGP_SHORTPATH.
//
// The link object is a built-in class of the component library: its
// CoCreateInstance makes one through ShellLinkCreateInstance. Both interfaces
// keep the slot places of the shell's own, with the slots nobody calls held
// as untyped words.
#pragma once

#include "platform/com/com_library.h"
#include "platform/com/com_types.h"
#include "platform/files/file_system.h"
#include "platform/system/shell.h"
#include "platform/win_types.h"

inline constexpr CLSID CLSID_ShellLink { 0x00021401, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
inline constexpr IID IID_IShellLinkW { 0x000214F9, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
inline constexpr IID IID_IPersistFile { 0x0000010B, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };

inline constexpr HRESULT STG_E_FILENOTFOUND = HRESULT(0x80030002u);
inline constexpr DWORD SLGP_SHORTPATH = 0x1;

struct IPersistFile;
struct IPersistFileTable {
    COM_UNKNOWN_SLOTS(IPersistFile);
    void* GetClassID;
    void* IsDirty;
    // Loads the link named by `path`; the mode is not looked at (the link is
    // only read). STG_E_FILENOTFOUND for a missing file, E_FAIL for one that
    // is no link.
    HRESULT(WINAPI* Load)(IPersistFile* self, LPCOLESTR path, DWORD mode);
    void* Save;
    void* SaveCompleted;
    void* GetCurFile;
};
struct IPersistFile {
    IPersistFileTable const* table;
};

struct IShellLinkW;
struct IShellLinkWTable {
    COM_UNKNOWN_SLOTS(IShellLinkW);
    // The target, cut to `size` - 1 units and a terminator; `data`, when
    // given, gets the target's entry (zeros when it does not exist). S_FALSE
    // and an empty buffer before a link is loaded.
    HRESULT(WINAPI* GetPath)(IShellLinkW* self, LPWSTR buffer, int size, WIN32_FIND_DATAW* data, DWORD flags);
    void* unused[15];   // the ID list, description, folder, arguments, keys, icon and relative path
    // S_OK when the loaded link's target exists; E_FAIL otherwise. Nothing
    // is searched for and no window is shown.
    HRESULT(WINAPI* Resolve)(IShellLinkW* self, void* window, DWORD flags);
    void* SetPath;
};
static_assert(offsetof(IShellLinkWTable, Resolve) == 19 * sizeof(void*));
struct IShellLinkW {
    IShellLinkWTable const* table;
};

// Makes the link object with one reference, asked for `iid`:
// CLASS_E_NOAGGREGATION with an outer object, E_NOINTERFACE for an
// interface it lacks.
HRESULT ShellLinkCreateInstance(IUnknown* outer, IID const* iid, void** object);
