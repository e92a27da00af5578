// platform/com/com_library.h
//
// The component library of the stand-in (the "ole32" pseudo-module):
// initialisation, class identifiers from their text and from program
// identifiers, and object creation over an in-process class-factory table.
//
// Only in-process servers exist: a server registers its class factory with
// CoRegisterClassObject, and CoCreateInstance of that class identifier asks
// the factory for the object; nothing is started or loaded from the
// registry. Program identifiers are looked up in the registry store
// (platform/system/registry.h) as the default value of the "CLSID" subkey of
// HKEY_CLASSES_ROOT\<ProgID>, a class identifier in its braced text form.
#pragma once

#include "platform/com/com_types.h"

extern "C" {

// S_OK the first time, S_FALSE after; there is one apartment, the process.
HRESULT CoInitialize(void* reserved);
HRESULT OleInitialize(void* reserved);
void CoUninitialize();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal digits of either
// case) to a GUID; CO_E_CLASSSTRING for any other text.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// The braced text of a GUID, upper case, with its terminator (39 units);
// 0 when the buffer is smaller.
int StringFromGUID2(GUID const* guid, LPOLESTR buffer, int size);
// CO_E_CLASSSTRING when the program identifier is not registered (or is
// empty, longer than 39 characters, or holds a character that a program
// identifier cannot hold, such as a backslash) or its "CLSID" value is no
// class identifier.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

// The factory gets a reference of its own until it is revoked; the last
// registration of a class identifier wins. CoCreateInstance answers
// REGDB_E_CLASSNOTREG for a class without a factory (or when the context
// does not include CLSCTX_INPROC_SERVER) and otherwise the factory's own
// answer.
HRESULT CoRegisterClassObject(CLSID const* clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
HRESULT CoCreateInstance(CLSID const* clsid, IUnknown* outer, DWORD context, IID const* iid, void** object);
}
