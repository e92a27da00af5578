// platform/process/modules.cpp: the running module, the pseudo-modules of the system
// libraries, DLL files mapped by the registered image mapper and libraries
// of the host's dynamic loader.
//
// Invariant: module records are never freed, so a module handle (the address
// of its record) stays safe to compare with; a library record whose last load
// was counted back has no loader handle and refuses every call until the
// library is loaded again, which reuses the record.
#include "platform/process/modules.h"
#include "platform/files/file_in_use.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/heap.h"
#include "platform/process/last_error.h"
#include "platform/process/time.h"
#include "platform/system/system_info.h"
#include "platform/text/nls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

enum class ModuleKind { Running, Pseudo, Library, Image };

struct Module {
    ModuleKind kind;
    std::string name;   // pseudo-module: its key; library, image: its full host path
    std::unordered_map<std::string, void const*> exports;   // pseudo-modules only
    void* library = nullptr;   // loader handle while loaded
    int loads = 0;
    void* image = nullptr;     // the mapper's image while loaded
    PlatformFileIdentity identity {};   // an image's file
    // The library's file, held open and marked in use while it is loaded,
    // so that no other file takes an image's identity and no process
    // deletes it; -1 when there is none.
    int file = -1;
};

// Larger DLL files are refused before they are read.
constexpr off_t kMaximumImageFile = off_t(256) << 20;

PlatformImageMapper const* g_mapper = nullptr;
thread_local std::string t_load_failure;

// Sets the last error and its reason; returns null.
HMODULE load_failed(DWORD error, std::string reason)
{
    t_load_failure = std::move(reason);
    SetLastError(error);
    return nullptr;
}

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
                return loaded(*module) ? module.get() : nullptr;
        return nullptr;
    }

    static bool loaded(Module const& module)
    {
        switch (module.kind) {
        case ModuleKind::Library: return module.library != nullptr;
        case ModuleKind::Image: return module.image != nullptr;
        default: return true;
        }
    }

    // The loaded image of a file. Needs the lock.
    Module* image_of(PlatformFileIdentity const& identity)
    {
        for (auto& module : modules)
            if (module->kind == ModuleKind::Image && module->image
                && PlatformSameFile(module->identity, identity))
                return module.get();
        return nullptr;
    }

    // DLL files whose mapping is under way, which binds their imports: a
    // file that imports itself, directly or through others, is refused
    // instead of being mapped without end.
    std::vector<PlatformFileIdentity> mapping;
};

// Built on first use: registrations run from static initialisers of any
// file. Never destroyed: libraries stay loaded through the end of the
// process, exit handlers included.
Registry& registry()
{
    static Registry& instance = *new Registry;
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

PlatformFileIdentity identity_of(struct stat const& info)
{
    return { uint64_t(info.st_dev), uint64_t(info.st_ino) };
}

// The full form of a Windows path: one relative to the current directory,
// or to the current directory of drive C:, is completed from the current
// directory of this moment, so that a library keeps the name of the file it
// was loaded from whatever the current directory becomes. Without a current
// directory the path stays as it is.
std::u16string full_windows_path(std::u16string_view name)
{
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (!name.empty() && separator(name[0]))
        return std::u16string(name);   // rooted, or a network or device path
    bool const drive = name.size() >= 2 && name[1] == u':';
    if (drive && name.size() >= 3 && separator(name[2]))
        return std::u16string(name);
    if (drive && name[0] != u'C' && name[0] != u'c')
        return std::u16string(name);   // another drive, which the host does not have
    char* current = getcwd(nullptr, 0);
    if (!current)
        return std::u16string(name);
    std::u16string full = PlatformWindowsPathFromHost(current);
    std::free(current);
    if (full.empty() || !separator(full.back()))
        full += u'\\';
    full.append(drive ? name.substr(2) : name);
    return full;
}

// What the dynamic loader is asked to open for a library name: a full host
// path, or a bare name for its own search; ERROR_SUCCESS or why not.
DWORD loader_name(std::u16string_view name, std::string const& utf8, std::string& target)
{
    if (utf8.find_first_of("\\/") != std::string::npos)
        return PlatformHostPathFromWindows(full_windows_path(name), target) ? ERROR_MOD_NOT_FOUND
                                                                            : ERROR_SUCCESS;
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

// Opens the library file at a host path and marks it in use: the descriptor,
// or -1 with the error and its reason. Only a regular file is ever opened
// (a FIFO or a device could block the open or answer a read of its own), and
// the descriptor is checked again, since the name may change between the
// look and the open.
int open_library_file(std::string const& path, DWORD& error, char const*& reason)
{
    auto kind_error = [&](struct stat const& info) {
        if (S_ISDIR(info.st_mode)) {
            error = ERROR_ACCESS_DENIED;
            reason = "the path names a folder";
        } else {
            error = ERROR_BAD_EXE_FORMAT;
            reason = "the path names no regular file";
        }
        return -1;
    };
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat named;
        if (stat(path.c_str(), &named) != 0) {
            error = errno == ENOENT || errno == ENOTDIR ? ERROR_MOD_NOT_FOUND : PlatformErrorFromErrno(errno);
            reason = "the path names no file";
            return -1;
        }
        if (!S_ISREG(named.st_mode))
            return kind_error(named);
        int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) {
            error = errno == ENOENT ? ERROR_MOD_NOT_FOUND : PlatformErrorFromErrno(errno);
            reason = "the file cannot be opened";
            return -1;
        }
        struct stat opened {};
        if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            close(descriptor);
            return kind_error(opened);
        }
        if (!PlatformMarkFileInUse(descriptor)) {
            close(descriptor);
            error = ERROR_SHARING_VIOLATION;
            reason = "the file is being deleted";
            return -1;
        }
        // A file deleted, or replaced, between the look and the mark is not
        // the one the name stands for: look again.
        if (stat(path.c_str(), &named) == 0
            && PlatformSameFile(identity_of(named), identity_of(opened)))
            return descriptor;
        close(descriptor);
    }
    error = ERROR_SHARING_VIOLATION;
    reason = "the file keeps changing";
    return -1;
}

enum class FileKind { Image, SharedObject, Other };

// What a library file holds, by its first bytes: a DLL has "MZ" and, at the
// offset in its DOS header, "PE" and two zero bytes.
FileKind file_kind(int descriptor)
{
    unsigned char head[64];
    if (pread(descriptor, head, sizeof head, 0) != ssize_t(sizeof head))
        return FileKind::Other;
    if (std::memcmp(head, "\x7f" "ELF", 4) == 0)
        return FileKind::SharedObject;
    if (head[0] != 'M' || head[1] != 'Z')
        return FileKind::Other;
    int32_t offset;
    std::memcpy(&offset, head + 60, 4);
    unsigned char signature[4];
    if (offset < 0 || pread(descriptor, signature, 4, off_t(offset)) != 4)
        return FileKind::Other;
    return std::memcmp(signature, "PE\0\0", 4) == 0 ? FileKind::Image : FileKind::Other;
}

// A new or reused record for a module of that kind and file. Needs the lock.
Module* record_for(Registry& modules, ModuleKind kind, std::string const& file)
{
    for (auto& module : modules.modules)
        if (module->kind == kind && !Registry::loaded(*module) && module->name == file)
            return module.get();
    modules.modules.push_back(std::make_unique<Module>(Module { kind, file, {}, nullptr, 0 }));
    return modules.modules.back().get();
}

// Maps the DLL file open at `descriptor`, which the module keeps (or this
// closes).
HMODULE load_image_file(int descriptor, std::string const& file)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        close(descriptor);
        return load_failed(PlatformErrorFromErrno(errno), "the file cannot be read");
    }
    Registry& modules = registry();
    PlatformFileIdentity const identity = identity_of(info);
    {
        std::lock_guard<std::mutex> guard(modules.lock);
        if (Module* loaded = modules.image_of(identity)) {
            close(descriptor);
            ++loaded->loads;
            return loaded;
        }
        for (auto const& busy : modules.mapping) {
            if (PlatformSameFile(busy, identity)) {
                close(descriptor);
                return load_failed(ERROR_MOD_NOT_FOUND, "the library imports itself, directly or "
                                                        "through another library");
            }
        }
    }
    if (!g_mapper) {
        close(descriptor);
        return load_failed(ERROR_BAD_EXE_FORMAT, "this program has no loader for DLL files");
    }
    if (info.st_size > kMaximumImageFile) {
        close(descriptor);
        return load_failed(ERROR_BAD_EXE_FORMAT, "the file is too large for a library");
    }
    std::vector<unsigned char> bytes(size_t(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pread(descriptor, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n <= 0)
            break;
        done += size_t(n);
    }
    if (done != bytes.size()) {
        close(descriptor);
        return load_failed(ERROR_BAD_EXE_FORMAT, "the file cannot be read to its end");
    }

    {
        std::lock_guard<std::mutex> guard(modules.lock);
        modules.mapping.push_back(identity);
    }
    // Unlocked: mapping loads the imports and runs the library's entry,
    // which may call in here.
    DWORD error = ERROR_BAD_EXE_FORMAT;
    char const* reason = nullptr;
    void* image = g_mapper->map(bytes.data(), uint32_t(bytes.size()), &error, &reason);
    std::lock_guard<std::mutex> guard(modules.lock);
    for (auto it = modules.mapping.begin(); it != modules.mapping.end(); ++it) {
        if (PlatformSameFile(*it, identity)) {
            modules.mapping.erase(it);
            break;
        }
    }
    if (!image) {
        close(descriptor);
        return load_failed(error ? error : ERROR_BAD_EXE_FORMAT, reason ? reason : "");
    }
    Module* module = record_for(modules, ModuleKind::Image, file);
    module->image = image;
    module->loads = 1;
    module->identity = identity;
    module->file = descriptor;
    return module;
}

// The file of a shared object that the dynamic loader found on its own
// search, open and marked in use; -1 when it cannot be.
int mark_loaded_file(std::string const& file)
{
    if (file.empty() || file[0] != '/' || !is_file(file))
        return -1;
    int descriptor = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info;
    if (descriptor >= 0
        && (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || !PlatformMarkFileInUse(descriptor))) {
        close(descriptor);
        descriptor = -1;
    }
    return descriptor;
}

HMODULE load_library(std::u16string_view name)
{
    std::string utf8;
    if (HMODULE known; pseudo_module_or_name(name, utf8, known))
        return known;
    Registry& modules = registry();
    std::string target;
    if (DWORD error = loader_name(name, utf8, target))
        return load_failed(error, "the path names no file");
    bool const path = target.find('/') != std::string::npos;
    int descriptor = -1;   // the library's file, kept while it is loaded
    if (path) {
        DWORD error = ERROR_SUCCESS;
        char const* reason = "";
        descriptor = open_library_file(target, error, reason);
        if (descriptor < 0)
            return load_failed(error, reason);
        switch (file_kind(descriptor)) {
        case FileKind::Image:
            return load_image_file(descriptor, target);
        case FileKind::Other:
            close(descriptor);
            return load_failed(ERROR_BAD_EXE_FORMAT,
                               "the file is neither a DLL nor a shared object");
        case FileKind::SharedObject:
            break;
        }
    }
    void* library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (descriptor >= 0)
            close(descriptor);
        char const* why = dlerror();
        return load_failed(path ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND,
                           why ? why : "the library is not found");
    }
    std::string file = loaded_file(library);
    std::lock_guard<std::mutex> guard(modules.lock);
    for (auto& module : modules.modules) {
        if (module->kind == ModuleKind::Library && module->library == library) {
            if (descriptor >= 0)
                close(descriptor);   // the module holds its file already
            ++module->loads;   // the loader counted this load too
            return module.get();
        }
    }
    Module* reusable = record_for(modules, ModuleKind::Library, file);
    reusable->library = library;
    reusable->loads = 1;
    reusable->file = descriptor >= 0 ? descriptor : mark_loaded_file(file);
    return reusable;
}

HMODULE module_handle(std::u16string_view name)
{
    std::string utf8;
    if (HMODULE known; pseudo_module_or_name(name, utf8, known))
        return known;
    Registry& modules = registry();
    std::string target;
    bool const named = loader_name(name, utf8, target) == ERROR_SUCCESS;
    if (named) {
        std::lock_guard<std::mutex> guard(modules.lock);
        struct stat info;
        if (target.find('/') != std::string::npos) {
            if (stat(target.c_str(), &info) == 0)
                if (Module* image = modules.image_of(identity_of(info)))
                    return image;
        } else {
            // A bare name: a DLL loaded from any folder under that file name.
            std::string const key = module_key(utf8);
            for (auto& module : modules.modules) {
                if (module->kind != ModuleKind::Image || !module->image)
                    continue;
                size_t slash = module->name.rfind('/');
                if (module_key(module->name.substr(slash == std::string::npos ? 0 : slash + 1)) == key)
                    return module.get();
            }
        }
    }
    // Only a regular file is handed to the dynamic loader, which would
    // open a FIFO or a device and wait on it.
    bool const path = target.find('/') != std::string::npos;
    void* library = named && (!path || is_file(target)) ? dlopen(target.c_str(), RTLD_NOW | RTLD_NOLOAD)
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
        host = module->kind == ModuleKind::Library || module->kind == ModuleKind::Image
                   ? module->name
                   : PlatformExecutablePath();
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

namespace {
std::string const* g_executable_path_for_testing = nullptr;
}

void PlatformSetExecutablePathForTesting(std::string const* path) { g_executable_path_for_testing = path; }

std::string const& PlatformExecutablePath()
{
    if (g_executable_path_for_testing)
        return *g_executable_path_for_testing;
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

std::string const& PlatformLibraryLoadFailure() { return t_load_failure; }

bool PlatformSameFile(PlatformFileIdentity const& a, PlatformFileIdentity const& b)
{
    return a.device == b.device && a.inode == b.inode;
}

void PlatformSetImageMapper(PlatformImageMapper const* mapper) { g_mapper = mapper; }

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

DWORD GetCurrentProcessId()
{
    return DWORD(getpid());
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
        if (module->kind == ModuleKind::Image) {
            address = g_mapper->find(module->image, name);   // by name or ordinal
        } else if (uintptr_t(name) >= 0x10000) {   // below: an ordinal, never found here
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
    void* library = nullptr;
    void* image = nullptr;
    int file = -1;
    {
        std::lock_guard<std::mutex> guard(modules.lock);
        Module* module = modules.find(handle);
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (module->kind == ModuleKind::Image) {
            if (--module->loads != 0)
                return TRUE;
            image = std::exchange(module->image, nullptr);
            file = std::exchange(module->file, -1);
        } else if (module->kind == ModuleKind::Library) {
            library = module->library;
            if (--module->loads == 0) {
                module->library = nullptr;
                file = std::exchange(module->file, -1);
            }
        } else {
            return TRUE;
        }
    }
    // Outside the lock: the library's finalisers or detach may call in here.
    if (image)
        g_mapper->release(image);
    else
        dlclose(library);
    if (file >= 0)
        close(file);   // the file is no longer in use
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
