// platform/process/modules.h: modules and libraries of the stand-in.
//
// Three kinds of module:
// - the running module (GetModuleHandleA(NULL)): the executable, whose
//   resources platform/process/resources.h serves; it exports no functions;
// - pseudo-modules for the system libraries ("kernel32", "user32",
//   "advapi32", "shell32", "ws2_32", ...; the name compares ignoring ASCII
//   case, with or without ".dll"; a bare name only, not a path): tables of the
//   layer's own functions by name, which the platform files fill at start-up
//   with PLATFORM_EXPORT. They are always loaded, and a function the layer
//   does not have is simply not found;
// - every other library, from a file: a 32-bit Windows DLL (recognised by
//   its "MZ" and "PE" headers) is read into memory and mapped by the image
//   mapper that the DLL loader registers (PlatformSetImageMapper), with
//   every check that loader makes and its entry called for process attach
//   and detach; an ELF shared object is loaded by the host's dynamic loader;
//   a file of neither kind fails with ERROR_BAD_EXE_FORMAT. A name with a
//   separator is a Windows path and maps through platform/files/paths.h; a
//   relative one is taken from the current directory at the time of the
//   load. Only a regular file is opened: a folder fails with
//   ERROR_ACCESS_DENIED, a FIFO, device or socket with ERROR_BAD_EXE_FORMAT,
//   at once. A bare name is looked for in the executable's folder first, as
//   Windows does, and then on the dynamic loader's own search path. Loads
//   are counted: each LoadLibrary needs a FreeLibrary, and the last one
//   unloads the library. One file loaded twice, under any name, is one
//   module. While a library is loaded its file is in use
//   (platform/files/file_in_use.h): DeleteFile refuses it in every process
//   of the runtime, and a load of a file that is being deleted fails with
//   ERROR_SHARING_VIOLATION.
//
// A module handle that the layer did not give out, or whose library was
// unloaded, is refused with ERROR_INVALID_HANDLE. Exported functions are
// found by exact name; an ordinal (a "name" below 0x10000) is found in a
// DLL, counted from its export table's base, and never in a shared object,
// which does not number its functions.
#pragma once

#include "platform/win_types.h"

#include <string>

typedef void* HMODULE;
typedef intptr_t(WINAPI* FARPROC)();

// NULL gives the running module; a system name its pseudo-module; another
// name the library that LoadLibrary loaded under it (no load is counted).
// Unknown: NULL with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);

// The module's file in its Windows form: the executable's own path for the
// running module and the pseudo-modules (which live in it), the full path of
// the library's file, as it was when the library was loaded, for a loaded
// library. Returns the length without the terminator; when
// the buffer is too small the path is cut to size - 1 characters and a
// terminator, the result is `size` and the last error
// ERROR_INSUFFICIENT_BUFFER (size 0 writes nothing and returns 0). The ANSI
// form converts to code page 1252, characters it lacks becoming "?".
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// The running process's id: the host's, so a forked child has one of its own.
DWORD GetCurrentProcessId();

// Failure: NULL with ERROR_MOD_NOT_FOUND, or ERROR_BAD_EXE_FORMAT for a file
// that exists and is not a library that can be loaded (a damaged DLL among
// them); for a DLL, also the mapper's code (an import that cannot be bound,
// an entry that refused to attach). PlatformLibraryLoadFailure tells why in
// words.
HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);

// Why the last LoadLibrary of this thread that failed did so: the DLL
// loader's reason, the dynamic loader's message, or what was missing.
std::string const& PlatformLibraryLoadFailure();

// The mapper of DLL files. `map` maps a file image (the bytes stay the
// caller's) and calls its entry, or gives null with a Win32 error code and a
// reason; `find` looks an export up as GetProcAddress does; `release` calls
// the entry for detach and unmaps. Registered once, at start-up.
struct PlatformImageMapper {
    void* (*map)(void const* bytes, uint32_t size, DWORD* error, char const** reason);
    void* (*find)(void* image, LPCSTR name);
    void (*release)(void* image);
};
void PlatformSetImageMapper(PlatformImageMapper const* mapper);

// Failure: NULL with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Counts one load back; the running module and pseudo-modules stay.
BOOL FreeLibrary(HMODULE module);

// Whether `module` is the running module (null counts as it, as in the
// resource functions), or any live module handle.
bool PlatformIsRunningModule(HMODULE module);
bool PlatformIsModule(HMODULE module);

// The executable's host path, from /proc/self/exe; empty when the host does
// not tell it.
std::string const& PlatformExecutablePath();
// Stands another host path in for the executable's (null for its own), so
// that a test can place the program in a folder of any name.
void PlatformSetExecutablePathForTesting(std::string const* path);

// The identity of a library's file: two names of one file are one module,
// and files are told apart by their device and inode together (inode numbers
// repeat across devices).
struct PlatformFileIdentity {
    uint64_t device;
    uint64_t inode;
};
bool PlatformSameFile(PlatformFileIdentity const& a, PlatformFileIdentity const& b);

// ---- the pseudo-modules' tables

// Adds `address` under `name` to the pseudo-module `module` (created when it
// is not among the system names yet). The first registration of a name wins.
void PlatformRegisterExport(char const* module, char const* name, void const* address);

// Images call exported functions in the Win32 convention; the layer's own
// functions are ordinary C++ functions. The thunk of a function is a stdcall
// function of the same signature that calls it.
template <auto Function>
struct PlatformStdcallThunk;

template <typename Result, typename... Arguments, Result (*Function)(Arguments...)>
struct PlatformStdcallThunk<Function> {
    static Result WINAPI call(Arguments... arguments) { return Function(arguments...); }
};

struct PlatformExportRegistrar {
    PlatformExportRegistrar(char const* module, char const* name, void const* address)
    {
        PlatformRegisterExport(module, name, address);
    }
};

#define PLATFORM_EXPORT_JOIN2(a, b) a##b
#define PLATFORM_EXPORT_JOIN(a, b) PLATFORM_EXPORT_JOIN2(a, b)

// Exports the layer's function `function` from pseudo-module `module` under
// its own name, through its stdcall thunk. Written at namespace scope in the
// file that defines the function.
#define PLATFORM_EXPORT(module, function)                                                    \
    static PlatformExportRegistrar const PLATFORM_EXPORT_JOIN(s_platform_export_, __COUNTER__)( \
        module, #function, reinterpret_cast<void const*>(&PlatformStdcallThunk<&function>::call))

// Exports `address` as it is (a function already in the right convention,
// such as a C variadic function, which Win32 calls in the C convention).
#define PLATFORM_EXPORT_ADDRESS(module, name, address)                                       \
    static PlatformExportRegistrar const PLATFORM_EXPORT_JOIN(s_platform_export_, __COUNTER__)( \
        module, name, reinterpret_cast<void const*>(address))
