// services/ole/ole_binding.h
//
// The sixteen functions of the component and automation libraries that the
// OLE classes call, bound by name on first use, and the texts that their
// failures (HRESULTs) turn into.
#pragma once

#include "platform/com/com_types.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

// Every locale argument of the OLE classes: the user's default locale.
inline constexpr LCID kOleLocale = 0x400;

// The table, in binding order; filled only when every function was found.
struct OleFunctionTable {
    HRESULT(WINAPI* CoInitialize)(void* reserved);
    HRESULT(WINAPI* OleInitialize)(void* reserved);
    HRESULT(WINAPI* CoCreateInstance)(CLSID const* clsid, IUnknown* outer, DWORD context, IID const* iid,
                                      void** object);
    HRESULT(WINAPI* CLSIDFromProgID)(LPCOLESTR progId, CLSID* clsid);
    HRESULT(WINAPI* CLSIDFromString)(LPCOLESTR text, CLSID* clsid);
    HRESULT(WINAPI* GetActiveObject)(CLSID const* clsid, void* reserved, IUnknown** object);
    HRESULT(WINAPI* SafeArrayAccessData)(SAFEARRAY* array, void** data);
    HRESULT(WINAPI* SafeArrayUnaccessData)(SAFEARRAY* array);
    SAFEARRAY*(WINAPI* SafeArrayCreate)(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds);
    HRESULT(WINAPI* SafeArrayDestroy)(SAFEARRAY* array);
    HRESULT(WINAPI* SafeArrayGetElement)(SAFEARRAY* array, LONG* indices, void* element);
    HRESULT(WINAPI* SafeArrayPutElement)(SAFEARRAY* array, LONG* indices, void* element);
    void(WINAPI* SysFreeString)(BSTR text);
    BSTR(WINAPI* SysAllocString)(OLECHAR const* text);
    HRESULT(WINAPI* VariantChangeType)(VARIANT* destination, VARIANT const* source, USHORT flags, VARTYPE type);
    void(WINAPI* VariantInit)(VARIANT* variant);
};
static_assert(sizeof(OleFunctionTable) == 16 * sizeof(void*));

// The process-wide table; meaningful once OleBindLibraries answered true.
extern OleFunctionTable g_ole;

// Binds the table once (and then calls CoInitialize once); true when it is
// bound. A library that does not load is not tried again, and a missing
// function leaves the table unbound for the rest of the process.
bool OleBindLibraries();

// Starts over with other library names (nil: the usual ones), as a process
// that has not bound yet; for tests of the failed binding.
void OleSetLibraryNamesForTesting(char const* ole32, char const* oleaut32);

// OleInitialize through the component library, as the runtime starts; a
// failure shows later, in the OLE classes.
extern "C" void RuntimeOleInitialize();

// The error code and text of an operation's outcome: the code is the
// HRESULT itself, the text its message (empty for S_OK), for
// DISP_E_EXCEPTION with the server's description, and with the suffix
// ", (failed on "<member>")" when a member name is given.
struct OleError {
    int32_t code = 0;
    TALVstring text;
};
OleError OleErrorText(HRESULT result, EXCEPINFO const* exception, TALVstring const& member);

// The text of a BSTR (up to its first zero unit) in UTF-8; nil for an empty
// or null one.
TALVstring OleBstrToString(OLECHAR const* text);
// A new BSTR of a text's UTF-16 form (a zero inside ends it), through the
// bound table; an empty text gives an empty BSTR, not a null one.
BSTR OleStringToBstr(TALVstring const& text);
