// platform/modules.cpp: the running module, the pseudo-modules of the system
// libraries and libraries of the host's dynamic loader.
//
// Invariant: module records are never freed, so a module handle (the address
// of its record) stays safe to compare with; a library record whose last load
// was counted back has no loader handle and refuses every call until the
// library is loaded again, which reuses the record.
#include "platform/modules.h"
#include "platform/heap.h"
#include "platform/last_error.h"
#include "platform/nls.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "platform/time.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

enum class ModuleKind { Running, Pseudo, Library };

struct Module {
    ModuleKind kind;
    std::string name;   // pseudo-module: its key; library: its host file
    std::unordered_map<std::string, void const*> exports;   // pseudo-modules only
    void* library = nullptr;   // loader handle while loaded
    int loads = 0;
};

// The system libraries that exist as pseudo-modules even before the layer
// exports anything from them.
constexpr char const* kSystemLibraries[] = {
    "kernel32", "user32", "gdi32", "advapi32", "shell32", "shlwapi", "ole32", "oleaut32",
    "comctl32", "comdlg32", "ws2_32", "wsock32", "winmm", "version", "ntdll", "rpcrt4",
    "wininet", "crypt32", "iphlpapi", "netapi32", "secur32", "psapi", "userenv", "imm32",
    "mpr", "odbc32",
};

struct Registry {
    std::mutex lock;
    std::vector<std::unique_ptr<Module>> modules;
    Module* running;   // set once, read without the lock

    Registry()
    {
        modules.push_back(std::make_unique<Module>(Module { ModuleKind::Running, "", {}, nullptr, 0 }));
        running = modules.back().get();
        for (char const* name : kSystemLibraries)
            modules.push_back(std::make_unique<Module>(Module { ModuleKind::Pseudo, name, {}, nullptr, 0 }));
    }

    // Needs the lock.
    Module* pseudo(std::string const& key)
    {
        for (auto& module : modules)
            if (module->kind == ModuleKind::Pseudo && module->name == key)
                return module.get();
        return nullptr;
    }

    // The record of a module handle; null for anything else. Needs the lock.
    Module* find(HMODULE handle)
    {
        for (auto& module : modules)
            if (module.get() == handle)
                return module->kind != ModuleKind::Library || module->library ? module.get() : nullptr;
        return nullptr;
    }
};

// Built on first use: registrations run from static initialisers of any file.
Registry& registry()
{
    static Registry instance;
    return instance;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The key of a module name: ASCII lower case, without ".dll" or a final ".";
// empty for a path.
std::string module_key(std::string_view name)
{
    std::string key;
    for (char c : name) {
        if (c == '\\' || c == '/')
            return {};
        key += fold(c);
    }
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".dll") == 0)
        key.resize(key.size() - 4);
    else if (key.size() > 1 && key.back() == '.')
        key.pop_back();
    return key;
}


std::u16string from_ansi(LPCSTR name)
{
    std::u16string wide;
    size_t n = 0;
    while (name[n])
        ++n;
    wide.resize(n);   // code page 1252 is one unit per byte
    if (n)
        MultiByteToWideChar(CP_ACP, 0, name, int(n), wide.data(), int(n));
    return wide;
}

bool is_file(std::string const& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What the dynamic loader is asked to open for a library name: a host path,
// or a bare name for its own search; ERROR_SUCCESS or why not.
DWORD loader_name(std::u16string_view name, std::string const& utf8, std::string& target)
{
    if (utf8.find_first_of("\\/") != std::string::npos)
        return PlatformHostPathFromWindows(name, target) ? ERROR_MOD_NOT_FOUND : ERROR_SUCCESS;
    std::string const& executable = PlatformExecutablePath();
    size_t slash = executable.rfind('/');
    if (slash != std::string::npos) {
        std::u16string beside = PlatformWindowsPathFromHost(executable.substr(0, slash + 1));
        beside.append(name);
        std::string host;
        if (PlatformHostPathFromWindows(beside, host) == ERROR_SUCCESS && is_file(host)) {
            target = host;
            return ERROR_SUCCESS;
        }
    }
    target = utf8;
    return ERROR_SUCCESS;
}

std::string loaded_file(void* library)
{
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return map->l_name;
}

// The first steps of loading and of finding a module: the name in UTF-8,
// and the pseudo-module of a system library name. Sets `found` and returns
// true when the answer is already known (a pseudo-module, or a name that
// cannot be a module, with the last error set).
bool pseudo_module_or_name(std::u16string_view name, std::string& utf8, HMODULE& found)
{
    found = nullptr;
    if (name.empty() || !PlatformUtf16ToUtf8(name, utf8)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return true;
    }
    Registry& modules = registry();
    std::lock_guard<std::mutex> guard(modules.lock);
    found = modules.pseudo(module_key(utf8));
    return found != nullptr;
}

HMODULE load_library(std::u16string_view name)
{
    std::string utf8;
    if (HMODULE known; pseudo_module_or_name(name, utf8, known))
        return known;
    Registry& modules = registry();
    std::string target;
    if (DWORD error = loader_name(name, utf8, target)) {
        SetLastError(error);
        return nullptr;
    }
    void* library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        bool path = target.find('/') != std::string::npos;
        SetLastError(path && is_file(target) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string file = loaded_file(library);
    std::lock_guard<std::mutex> guard(modules.lock);
    Module* reusable = nullptr;
    for (auto& module : modules.modules) {
        if (module->kind != ModuleKind::Library)
            continue;
        if (module->library == library) {
            ++module->loads;   // the loader counted this load too
            return module.get();
        }
        if (!module->library && module->name == file && !reusable)
            reusable = module.get();
    }
    if (!reusable) {
        modules.modules.push_back(std::make_unique<Module>(Module { ModuleKind::Library, file, {}, nullptr, 0 }));
        reusable = modules.modules.back().get();
    }
    reusable->library = library;
    reusable->loads = 1;
    return reusable;
}

HMODULE module_handle(std::u16string_view name)
{
    std::string utf8;
    if (HMODULE known; pseudo_module_or_name(name, utf8, known))
        return known;
    Registry& modules = registry();
    std::string target;
    void* library = loader_name(name, utf8, target) == ERROR_SUCCESS
                        ? dlopen(target.c_str(), RTLD_NOW | RTLD_NOLOAD)
                        : nullptr;
    Module* found = nullptr;
    if (library) {
        {
            std::lock_guard<std::mutex> guard(modules.lock);
            for (auto& module : modules.modules)
                if (module->kind == ModuleKind::Library && module->library == library)
                    found = module.get();
        }
        dlclose(library);   // the look-up counted a load of its own
    }
    if (!found)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return found;
}

// The Windows form of a module's file; false (with the last error) for a
// handle that is none.
bool module_file(HMODULE handle, std::u16string& path)
{
    Registry& modules = registry();
    std::string host;
    {
        std::lock_guard<std::mutex> guard(modules.lock);
        Module* module = handle ? modules.find(handle) : modules.running;
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        host = module->kind == ModuleKind::Library ? module->name : PlatformExecutablePath();
    }
    if (host.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    path = PlatformWindowsPathFromHost(host);
    return true;
}

// Copies a module file name with the Win32 truncation rule.
template <typename Unit>
DWORD deliver(std::basic_string<Unit> const& path, Unit* buffer, DWORD size)
{
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool fits = path.size() < size;
    DWORD n = fits ? DWORD(path.size()) : size - 1;
    for (DWORD i = 0; i < n; ++i)
        buffer[i] = path[i];
    buffer[n] = 0;
    SetLastError(fits ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER);
    return fits ? n : size;
}

} // namespace

std::string const& PlatformExecutablePath()
{
    static std::string const path = [] {
        std::string buffer(256, '\0');
        for (;;) {
            ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0)
                return std::string();
            if (size_t(n) < buffer.size()) {
                buffer.resize(size_t(n));
                return buffer;
            }
            buffer.resize(buffer.size() * 2);   // it may have been cut
        }
    }();
    return path;
}

bool PlatformIsRunningModule(HMODULE module)
{
    return !module || module == registry().running;
}

bool PlatformIsModule(HMODULE module)
{
    Registry& modules = registry();
    std::lock_guard<std::mutex> guard(modules.lock);
    return modules.find(module) != nullptr;
}

void PlatformRegisterExport(char const* module, char const* name, void const* address)
{
    Registry& modules = registry();
    std::lock_guard<std::mutex> guard(modules.lock);
    std::string key = module_key(module);
    Module* pseudo = modules.pseudo(key);
    if (!pseudo) {
        modules.modules.push_back(std::make_unique<Module>(Module { ModuleKind::Pseudo, key, {}, nullptr, 0 }));
        pseudo = modules.modules.back().get();
    }
    pseudo->exports.emplace(name, address);   // keeps an earlier one
}

HMODULE GetModuleHandleA(LPCSTR name)
{
    if (!name)
        return registry().running;
    return module_handle(from_ansi(name));
}

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (!name)
        return registry().running;
    return module_handle(name);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    std::u16string path;
    if (!module_file(module, path))
        return 0;
    return deliver(path, buffer, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    std::u16string path;
    if (!module_file(module, path))
        return 0;
    std::string ansi;
    if (!path.empty()) {
        int n = WideCharToMultiByte(CP_ACP, 0, path.data(), int(path.size()), nullptr, 0, nullptr, nullptr);
        ansi.resize(size_t(n > 0 ? n : 0));
        if (n > 0)
            WideCharToMultiByte(CP_ACP, 0, path.data(), int(path.size()), ansi.data(), n, nullptr, nullptr);
    }
    return deliver(ansi, buffer, size);
}

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return load_library(from_ansi(name));
}

HMODULE LoadLibraryW(LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return load_library(name);
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR name)
{
    Registry& modules = registry();
    void const* address = nullptr;
    {
        std::lock_guard<std::mutex> guard(modules.lock);
        Module* module = modules.find(handle);
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (uintptr_t(name) >= 0x10000) {   // below: an ordinal, never found
            if (module->kind == ModuleKind::Pseudo) {
                auto it = module->exports.find(name);
                if (it != module->exports.end())
                    address = it->second;
            } else if (module->kind == ModuleKind::Library) {
                address = dlsym(module->library, name);
            }
        }
    }
    if (!address) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(const_cast<void*>(address));
}

BOOL FreeLibrary(HMODULE handle)
{
    Registry& modules = registry();
    void* library;
    {
        std::lock_guard<std::mutex> guard(modules.lock);
        Module* module = modules.find(handle);
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (module->kind != ModuleKind::Library)
            return TRUE;
        library = module->library;
        if (--module->loads == 0)
            module->library = nullptr;
    }
    dlclose(library);   // outside the lock: the library's finalisers may call in here
    return TRUE;
}

// The layer's functions of other files that images may call by name. The
// critical sections are not among them: their layout here is not the Win32
// one that a caller would allocate.
PLATFORM_EXPORT("kernel32", GetLastError);
PLATFORM_EXPORT("kernel32", SetLastError);
PLATFORM_EXPORT("kernel32", GetTickCount);
PLATFORM_EXPORT("kernel32", GetACP);
PLATFORM_EXPORT("kernel32", IsValidCodePage);
PLATFORM_EXPORT("kernel32", MultiByteToWideChar);
PLATFORM_EXPORT("kernel32", WideCharToMultiByte);
PLATFORM_EXPORT("kernel32", GetVersionExA);
PLATFORM_EXPORT("kernel32", GetUserDefaultLangID);
PLATFORM_EXPORT("kernel32", ExitProcess);
PLATFORM_EXPORT("kernel32", GetProcessHeap);
PLATFORM_EXPORT("kernel32", HeapAlloc);
PLATFORM_EXPORT("kernel32", HeapReAlloc);
PLATFORM_EXPORT("kernel32", HeapFree);

PLATFORM_EXPORT("kernel32", GetModuleHandleA);
PLATFORM_EXPORT("kernel32", GetModuleHandleW);
PLATFORM_EXPORT("kernel32", GetModuleFileNameA);
PLATFORM_EXPORT("kernel32", GetModuleFileNameW);
PLATFORM_EXPORT("kernel32", LoadLibraryA);
PLATFORM_EXPORT("kernel32", LoadLibraryW);
PLATFORM_EXPORT("kernel32", GetProcAddress);
PLATFORM_EXPORT("kernel32", FreeLibrary);
