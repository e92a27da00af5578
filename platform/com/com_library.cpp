// platform/com/com_library.cpp
//
// Initialisation, class identifiers and the in-process class-factory table
// of the "ole32" pseudo-module.
#include "platform/com/com_library.h"

#include "platform/com/com_registrations.h"

#include "platform/com/shell_link.h"
#include "platform/process/modules.h"
#include "platform/system/registry.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns class and program identifiers from text into GUIDs and creates objects from factories
// registered in this process. CLSIDFromProgID checks the characters, reads the braced text from
// the registry and hands it to CLSIDFromString, so both routes share one parser. CoCreateInstance
// answers the shell link class directly and looks others up in g_factories, which
// CoRegisterClassObject fills and CoRevokeClassObject empties by cookie. Object creation does not
// consult g_initialized, so it does not depend on an earlier CoInitialize.
std::atomic<bool> g_initialized { false };

ComRegistrations g_factories;

// The longest program identifier.
constexpr size_t kLargestProgId = 39;

int hex_digit(OLECHAR unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

// `digits` hexadecimal digits at `text` into `value`; false when one is not.
bool read_hex(LPCOLESTR text, int digits, uint64_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        int const digit = hex_digit(text[i]);
        if (digit < 0)
            return false;
        // Shifts one digit in at a time: "1F" gives 1, then 1 << 4 | 15 = 31. Callers ask for at
        // most 8 digits, well within 64 bits.
        value = value << 4 | uint64_t(digit);
    }
    return true;
}

bool parse_guid(LPCOLESTR text, GUID& guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 units.
    for (int i = 0; i < 38; ++i) {
        // Stops at an early terminator, so the fixed positions tested below, up to text[38], are
        // read only when the text is long enough to have them.
        if (!text[i])
            return false;
    }
    if (text[0] != u'{' || text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-'
        || text[37] != u'}' || text[38] != 0)
        return false;
    uint64_t value = 0;
    if (!read_hex(text + 1, 8, value))
        return false;
    guid.Data1 = uint32_t(value);
    if (!read_hex(text + 10, 4, value))
        return false;
    guid.Data2 = uint16_t(value);
    if (!read_hex(text + 15, 4, value))
        return false;
    guid.Data3 = uint16_t(value);
    // Where the digit pairs of Data4 start; the step from 22 to 25 passes over the hyphen at 24.
    static constexpr int kByteAt[8] = { 20, 22, 25, 27, 29, 31, 33, 35 };
    for (int i = 0; i < 8; ++i) {
        if (!read_hex(text + kByteAt[i], 2, value))
            return false;
        guid.Data4[i] = uint8_t(value);
    }
    return true;
}

// A program identifier's characters: letters, digits and the period, with
// the underscore and hyphen that registered identifiers also use.
bool prog_id_key(LPCOLESTR progId, std::string& key)
{
    key.clear();
    for (size_t i = 0; progId[i]; ++i) {
        OLECHAR const unit = progId[i];
        bool const allowed = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')
                             || (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'_' || unit == u'-';
        // Index 39 would be the fortieth character, so 39 still pass. Refusing a backslash keeps
        // the identifier from naming a deeper registry key once "\\CLSID" is appended.
        if (!allowed || i >= kLargestProgId)
            return false;
        key += char(unit);
    }
    return !key.empty();
}

} // namespace

extern "C" {

// The atomic exchange lets exactly one of several racing threads see S_OK. CoUninitialize does not
// reset the flag, so later calls keep answering S_FALSE.
HRESULT CoInitialize(void*) { return g_initialized.exchange(true) ? S_FALSE : S_OK; }

HRESULT OleInitialize(void* reserved) { return CoInitialize(reserved); }

void CoUninitialize() { }

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    // Parsed into a local first, so the caller's CLSID stays unchanged when the text turns out
    // malformed halfway.
    GUID parsed {};
    if (!text || !parse_guid(text, parsed))
        return CO_E_CLASSSTRING;
    *clsid = parsed;
    return S_OK;
}

int StringFromGUID2(GUID const* guid, LPOLESTR buffer, int size)
{
    if (!guid || !buffer || size < 39)
        return 0;
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(guid->Data1),
                  unsigned(guid->Data2), unsigned(guid->Data3), guid->Data4[0], guid->Data4[1], guid->Data4[2],
                  guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
    // Widens 38 characters and the terminator, which is why 39 is both the smallest buffer
    // accepted and the count returned.
    for (int i = 0; i < 39; ++i)
        buffer[i] = OLECHAR(uint8_t(text[i]));
    return 39;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    std::string key;
    if (!prog_id_key(progId, key))
        return CO_E_CLASSSTRING;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (key + "\\CLSID").c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return CO_E_CLASSSTRING;
    OLECHAR text[64] = {};
    DWORD type = 0;
    // 128 - 2 = 126 bytes may be read, leaving the last unit zero; a braced identifier with its
    // terminator takes 78.
    DWORD size = sizeof text - sizeof(OLECHAR);   // room for a terminator the value may lack
    // The null value name selects the key's default value.
    LONG const read = RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(opened);
    if (read != ERROR_SUCCESS || type != REG_SZ)
        return CO_E_CLASSSTRING;
    return CLSIDFromString(text, clsid) == S_OK ? S_OK : CO_E_CLASSSTRING;
}

// The context and flags are ignored. Add takes the table's own reference, so the caller keeps and
// releases its own separately.
HRESULT CoRegisterClassObject(CLSID const* clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie)
{
    if (!clsid || !factory || !cookie)
        return E_INVALIDARG;
    *cookie = g_factories.Add(*clsid, factory);
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    // Remove passes the table's reference to this function, and it is released only after the
    // table's lock has been given up.
    IUnknown* const factory = g_factories.Remove(cookie);
    if (!factory)
        return E_INVALIDARG;
    ComRelease(factory);
    return S_OK;
}

HRESULT CoCreateInstance(CLSID const* clsid, IUnknown* outer, DWORD context, IID const* iid, void** object)
{
    if (!clsid || !iid || !object)
        return E_INVALIDARG;
    *object = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    // The shell's link object is the one class the library brings itself.
    if (IsEqualGUID(*clsid, CLSID_ShellLink))
        return ShellLinkCreateInstance(outer, iid, object);
    // Find adds a reference for this call, so a revocation on another thread cannot end the
    // factory before QueryInterface has run.
    IUnknown* const found = g_factories.Find(*clsid);
    if (!found)
        return REGDB_E_CLASSNOTREG;
    IClassFactory* factory = nullptr;
    HRESULT result = found->table->QueryInterface(found, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    ComRelease(found);
    // A server that reports success but hands back no factory is answered with E_NOINTERFACE
    // instead of being called through a null pointer.
    if (FAILED(result) || !factory)
        return FAILED(result) ? result : E_NOINTERFACE;
    result = factory->table->CreateInstance(factory, outer, iid, object);
    ComRelease(factory);
    return result;
}

} // extern "C"

PLATFORM_EXPORT("ole32", CoInitialize);
PLATFORM_EXPORT("ole32", OleInitialize);
PLATFORM_EXPORT("ole32", CoUninitialize);
PLATFORM_EXPORT("ole32", CLSIDFromString);
PLATFORM_EXPORT("ole32", StringFromGUID2);
PLATFORM_EXPORT("ole32", CLSIDFromProgID);
PLATFORM_EXPORT("ole32", CoRegisterClassObject);
PLATFORM_EXPORT("ole32", CoRevokeClassObject);
PLATFORM_EXPORT("ole32", CoCreateInstance);
