// services/ole/ole_binding.cpp
//
// Binding of the OLE function table and the texts of HRESULTs. The table is
// bound at most once per process; the libraries are never freed.
#include "services/ole/ole_binding.h"

#include "platform/process/modules.h"

#include <cstring>
#include <iterator>
#include <string>

// Looks up sixteen OLE functions in two system libraries, keeps their addresses in one shared
// table, and turns HRESULTs and BSTRs into runtime strings and back. OleBindLibraries has to
// succeed before anything calls through g_ole, because its entries are null until then.
// OleStringToBstr depends on that, while OleErrorText and OleBstrToString do not touch the table.
// RuntimeOleInitialize works apart from both the table and the binding state.
OleFunctionTable g_ole {};

namespace {

char const* const kOle32 = "ole32.dll";
char const* const kOleAut32 = "oleaut32.dll";

struct Binding {
    char const* ole32Name = kOle32;
    char const* oleaut32Name = kOleAut32;
    // Set only after the whole table is filled; the two tried flags record load attempts, whether
    // or not they succeeded.
    bool bound = false;
    bool ole32Tried = false;
    bool oleaut32Tried = false;
    HMODULE ole32 = nullptr;
    HMODULE oleaut32 = nullptr;
};

Binding g_binding;

// The functions in table order, with the library each comes from.
struct Entry {
    char const* name;
    bool fromOle32;
};
constexpr Entry kEntries[] = {
    { "CoInitialize", true },         { "OleInitialize", true },         { "CoCreateInstance", true },
    { "CLSIDFromProgID", true },      { "CLSIDFromString", true },       { "GetActiveObject", false },
    { "SafeArrayAccessData", false }, { "SafeArrayUnaccessData", false }, { "SafeArrayCreate", false },
    { "SafeArrayDestroy", false },    { "SafeArrayGetElement", false },  { "SafeArrayPutElement", false },
    { "SysFreeString", false },       { "SysAllocString", false },       { "VariantChangeType", false },
    { "VariantInit", false },
};
// Checks the count only. Entries are matched to table members by position, so a swapped pair would
// compile and call the wrong function.
static_assert(std::size(kEntries) == sizeof(OleFunctionTable) / sizeof(void*));

struct HresultText {
    uint32_t code;
    char const* text;
};
constexpr HresultText kTexts[] = {
    { 0x80020001u, "Unknown interface" },
    { 0x80020003u, "Member not found" },
    { 0x80020004u, "Parameter not found" },
    { 0x80020005u, "Type mismatch" },
    { 0x80020006u, "Unknown name" },
    { 0x80020007u, "No named arguments" },
    { 0x80020008u, "Bad variable type" },
    { 0x80020009u, "Exception" },
    { 0x8002000Au, "Out of present range" },
    { 0x8002000Bu, "Invalid index" },
    { 0x8002000Cu, "Unknown language" },
    { 0x8002000Du, "Memory is locked" },
    { 0x8002000Eu, "Invalid number of parameters" },
    { 0x8002000Fu, "Parameter not optional" },
    { 0x80020010u, "Invalid callee" },
    { 0x80020011u, "Does not support a collection" },
    { 0x80020012u, "Division by zero" },
    { 0x80020013u, "Buffer too small" },
    { 0x80040154u, "Class not registered" },
    { 0x800401F2u, "Class of object cannot be determined" },
    { 0x800401F3u, "Invalid class string" },
    { 0x800401F8u, "DLL for class not found" },
};

} // namespace

bool OleBindLibraries()
{
    Binding& b = g_binding;
    if (b.bound)
        return true;
    if (!b.ole32Tried) {
        b.ole32Tried = true;
        b.ole32 = LoadLibraryA(b.ole32Name);
    }
    if (!b.oleaut32Tried) {
        b.oleaut32Tried = true;
        b.oleaut32 = LoadLibraryA(b.oleaut32Name);
    }
    if (!b.ole32 || !b.oleaut32)
        return false;
    // Addresses are gathered here first, so a missing function leaves g_ole untouched instead of
    // half filled.
    void* found[std::size(kEntries)] = {};
    for (size_t i = 0; i < std::size(kEntries); ++i) {
        found[i] = reinterpret_cast<void*>(
            GetProcAddress(kEntries[i].fromOle32 ? b.ole32 : b.oleaut32, kEntries[i].name));
        if (!found[i])
            return false;
    }
    std::memcpy(&g_ole, found, sizeof g_ole);
    // Has to follow the copy, since the call itself goes through g_ole.
    g_ole.CoInitialize(nullptr);
    b.bound = true;
    return true;
}

void OleSetLibraryNamesForTesting(char const* ole32, char const* oleaut32)
{
    // The reset comes first because a fresh Binding restores the usual names. The given pointers
    // are stored, not their text, so they must stay valid until the next binding attempt has
    // loaded both libraries.
    g_binding = Binding();
    g_binding.ole32Name = ole32 ? ole32 : kOle32;
    g_binding.oleaut32Name = oleaut32 ? oleaut32 : kOleAut32;
    g_ole = OleFunctionTable {};
}

// Builds the text in order: message, server description, member suffix. For DISP_E_EXCEPTION with
// wCode 5, description "Busy" and member "Open" it gives: Exception code 5: Busy, (failed on
// "Open"). S_OK returns before the suffix, so its text stays empty even with a member.
OleError OleErrorText(HRESULT result, EXCEPINFO const* exception, TALVstring const& member)
{
    OleError error;
    error.code = result;
    if (result == S_OK)
        return error;
    char const* fixed = nullptr;
    for (HresultText const& entry : kTexts) {
        // HRESULT is signed, so the cast lets 0x80020005, held as -2147352571, match its entry.
        if (entry.code == uint32_t(result))
            fixed = entry.text;
    }
    // Codes outside the table are shown in signed decimal: 0x80004005 becomes "Unknown error:
    // -2147467259".
    if (!fixed) {
        error.text = TALVstring::FromCString(("Unknown error: " + std::to_string(result)).c_str());
    } else {
        error.text = TALVstring::FromCString(fixed);
        if (result == DISP_E_EXCEPTION && exception && exception->bstrDescription) {
            error.text.Append(TALVstring::FromCString((" code " + std::to_string(exception->wCode) + ": ").c_str()));
            error.text.Append(OleBstrToString(exception->bstrDescription));
        }
    }
    if (member.Length()) {
        error.text.Append(TALVstring::FromCString(", (failed on \""));
        error.text.Append(member);
        error.text.Append(TALVstring::FromCString("\")"));
    }
    return error;
}

TALVstring OleBstrToString(OLECHAR const* text)
{
    if (!text)
        return TALVstring();
    // Counts 16-bit units up to the terminator, not the BSTR's stored length, so the text must be
    // zero-terminated.
    size_t units = 0;
    while (text[units])
        ++units;
    TALVstring wide;
    wide.SetUTF16(text, uint32_t(units));
    return wide.IsNil() ? TALVstring() : wide.ToUTF8();
}

BSTR OleStringToBstr(TALVstring const& text)
{
    TALVstring const utf16 = text.ToUTF16();
    // Length counts bytes, two per unit: "Hi" is 4 bytes and 2 units. The copy also supplies the
    // terminating zero that SysAllocString reads up to.
    std::u16string units(utf16.Length() / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), utf16.Bytes(), units.size() * 2);
    // The caller owns the result and releases it with SysFreeString.
    return g_ole.SysAllocString(units.c_str());   // a zero unit inside ends the BSTR there
}

// Uses the fixed library name, so names set for testing have no effect here.
extern "C" void RuntimeOleInitialize()
{
    // OleInitialize through the library, as any client reaches it; its
    // result is not needed.
    if (HMODULE const ole32 = LoadLibraryA(kOle32)) {
        if (auto const initialize = reinterpret_cast<HRESULT(WINAPI*)(void*)>(
                reinterpret_cast<void*>(GetProcAddress(ole32, "OleInitialize"))))
            initialize(nullptr);
    }
}
