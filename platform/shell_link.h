// platform/shell_link.h: the shell's link object of the stand-in, and the
// few COM calls that make one.
//
// A shortcut on this host is a symbolic link. The link object loads one
// (IPersistFile::Load), gives its target made absolute in Windows form
// (IShellLinkW::GetPath: a relative target is taken from the link's folder,
// and "." and ".." are resolved lexically, as the path mapping resolves
// them), and resolves (IShellLinkW::Resolve) when the target exists. A file
// that is no symbolic link does not load. There are no short (8.3) names, so
// GetPath gives the same path with or without SLGP_SHORTPATH.
//
// The interfaces hold only the members that the runtime calls; they are
// C++ interfaces of this program, not exported to images.
#pragma once

#include "platform/file_system.h"
#include "platform/shell.h"
#include "platform/win_types.h"

typedef uint32_t ULONG;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
bool operator==(GUID const& a, GUID const& b);

extern GUID const CLSID_ShellLink;    // 00021401-0000-0000-C000-000000000046
extern GUID const IID_IUnknown;       // 00000000-0000-0000-C000-000000000046
extern GUID const IID_IShellLinkW;    // 000214F9-0000-0000-C000-000000000046
extern GUID const IID_IPersistFile;   // 0000010B-0000-0000-C000-000000000046

enum : HRESULT {
    S_FALSE = 1,
    E_NOINTERFACE = int32_t(0x80004002),
    E_POINTER = int32_t(0x80004003),
    CLASS_E_NOAGGREGATION = int32_t(0x80040110),
    REGDB_E_CLASSNOTREG = int32_t(0x80040154),
    STG_E_FILENOTFOUND = int32_t(0x80030002),
};

enum : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    SLGP_SHORTPATH = 0x1,
};

class IUnknown {
public:
    virtual HRESULT QueryInterface(IID const& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class IPersistFile : public IUnknown {
public:
    // Loads the link named by `path`; the mode is not looked at (the link is
    // only read). STG_E_FILENOTFOUND for a missing file, E_FAIL for one that
    // is no link.
    virtual HRESULT Load(LPCWSTR path, DWORD mode) = 0;

protected:
    ~IPersistFile() = default;
};

class IShellLinkW : public IUnknown {
public:
    // The target, cut to `size` - 1 units and a terminator; `data`, when
    // given, gets the target's entry (zeros when it does not exist). S_FALSE
    // and an empty buffer before a link is loaded.
    virtual HRESULT GetPath(LPWSTR buffer, int size, WIN32_FIND_DATAW* data, DWORD flags) = 0;
    // S_OK when the loaded link's target exists; E_FAIL otherwise. Nothing
    // is searched for and no window is shown.
    virtual HRESULT Resolve(void* window, DWORD flags) = 0;

protected:
    ~IShellLinkW() = default;
};

// COM needs no set-up here; both calls only keep the balance.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Makes the link object (the one class this layer has) with one reference,
// asked for `iid`. REGDB_E_CLASSNOTREG for another class,
// CLASS_E_NOAGGREGATION with an outer object, E_NOINTERFACE for an
// interface it lacks.
HRESULT CoCreateInstance(CLSID const& clsid, IUnknown* outer, DWORD context, IID const& iid, void** object);
