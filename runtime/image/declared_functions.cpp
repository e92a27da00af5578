// runtime/image/declared_functions.cpp
//
// Two process-wide caches keyed by the identity of the string records that
// compiled code passes (the same literal record on every call of one
// declaration): library record → module handle, 0 recorded for a library
// that failed to load; and function record → the addresses found for it,
// one per library record, so that one function name declared with two
// libraries gets each library's function. Failed resolutions are cached
// too. Used by the main thread's cooperative threads only; no lock.
#include "runtime/image/declared_functions.h"

#include "platform/process/modules.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_encodings.h"
#include "runtime/strings/string_record.h"
#include "runtime/windows_helpers.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The addresses resolved for one function record, newest first.
struct ResolvedFunction {
    ResolvedFunction* next;
    StringRecord* library;
    void* address;
};

IntKeyHash& library_cache()
{
    static IntKeyHash s_cache;
    return s_cache;
}

IntKeyHash& function_cache()
{
    static IntKeyHash s_cache;
    return s_cache;
}

uint32_t g_library_loads = 0;
uint32_t g_function_lookups = 0;

uint32_t key_of(StringRecord* record) { return uint32_t(reinterpret_cast<uintptr_t>(record)); }

ResolvedFunction* resolved_for(StringRecord* function)
{
    uint32_t head = 0;
    function_cache().Lookup(key_of(function), &head);
    return reinterpret_cast<ResolvedFunction*>(uintptr_t(head));
}

HMODULE load_library(StringRecord* library)
{
    ++g_library_loads;
    TALVstring const name = TALVstring::share(library);
    if (SystemIsWindowsNT()) {
        TALVstring const wide = name.ToUTF16();
        uint32_t const bytes = wide.record() ? wide.record()->length : 0;
        std::u16string units(bytes / 2, u'\0');
        if (bytes)
            std::memcpy(units.data(), wide.Bytes(), bytes / 2 * 2);   // the text is unaligned
        return LoadLibraryW(reinterpret_cast<LPCWSTR>(units.c_str()));
    }
    TALVstring const system = RuntimeStringInSystemEncoding(name);
    return LoadLibraryA(system.record() ? system.CString() : "");
}

void* find_function(HMODULE module, StringRecord* function)
{
    ++g_function_lookups;
    char const* const name = function ? StringRecordCString(function) : "";
    if (name[0] == '#') {
        long const ordinal = std::strtol(name + 1, nullptr, 10);
        return reinterpret_cast<void*>(GetProcAddress(module, reinterpret_cast<LPCSTR>(uintptr_t(ordinal) & 0xFFFF)));
    }
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

} // namespace

uint32_t DeclaredLibraryLoads() { return g_library_loads; }
uint32_t DeclaredFunctionLookups() { return g_function_lookups; }

extern "C" {

void* LoadFunctionPointerFromLibrary(StringRecord* function, StringRecord* library)
{
    uint32_t handle = 0;
    bool const libraryKnown = library_cache().Lookup(key_of(library), &handle);
    if (libraryKnown) {
        for (ResolvedFunction* r = resolved_for(function); r; r = r->next) {
            if (r->library == library)
                return r->address;
        }
    } else {
        handle = uint32_t(reinterpret_cast<uintptr_t>(load_library(library)));
        library_cache().Set(key_of(library), handle);
    }
    if (!handle)
        return nullptr;
    void* const address = find_function(reinterpret_cast<HMODULE>(uintptr_t(handle)), function);
    auto* entry = RuntimeNew<ResolvedFunction>();
    entry->next = resolved_for(function);
    entry->library = library;
    entry->address = address;
    function_cache().Set(key_of(function), uint32_t(reinterpret_cast<uintptr_t>(entry)));
    return address;
}

bool IsFunctionAvailable(RuntimeObject*, StringRecord* function, StringRecord* library)
{
    return LoadFunctionPointerFromLibrary(function, library) != nullptr;
}

} // extern "C"
