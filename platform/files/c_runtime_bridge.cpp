// platform/files/c_runtime_bridge.cpp: the descriptor functions of "msvcrt.dll"
// (see c_runtime_bridge.h).
#include "platform/files/c_runtime_bridge.h"

#include "platform/files/files.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

extern "C" {

intptr_t PlatformGetOsfHandle(int descriptor)
{
    HANDLE handle = PlatformHandleForDescriptor(descriptor);
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}

int PlatformOpenOsfHandle(intptr_t handle, int)
{
    int descriptor = PlatformFileDescriptor(reinterpret_cast<HANDLE>(handle));
    return descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

int PlatformFileno(FILE* stream) { return stream ? fileno(stream) : -1; }

FILE* PlatformFdopen(int descriptor, char const* mode)
{
    if (descriptor < 0 || !mode)
        return nullptr;
    FILE* stream = fdopen(descriptor, mode);
    if (stream || errno != EINVAL)
        return stream;
    // The library this stands in for does not hold a mode against the
    // descriptor's access ("r+b" on a read-only file gives a stream that
    // reads); glibc refuses. The stream then gets the access the descriptor
    // has, without changing the descriptor ("w" does not truncate here).
    int access = fcntl(descriptor, F_GETFL);
    if (access < 0)
        return nullptr;
    access &= O_ACCMODE;
    return fdopen(descriptor, access == O_RDONLY ? "rb" : access == O_WRONLY ? "wb" : "r+b");
}

} // extern "C"

PLATFORM_EXPORT_ADDRESS("msvcrt", "_get_osfhandle", &PlatformGetOsfHandle);
PLATFORM_EXPORT_ADDRESS("msvcrt", "_open_osfhandle", &PlatformOpenOsfHandle);
PLATFORM_EXPORT_ADDRESS("msvcrt", "_fileno", &PlatformFileno);
PLATFORM_EXPORT_ADDRESS("msvcrt", "_fdopen", &PlatformFdopen);
