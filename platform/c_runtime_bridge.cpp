// platform/c_runtime_bridge.cpp: the descriptor functions of "msvcrt.dll"
// (see c_runtime_bridge.h).
#include "platform/c_runtime_bridge.h"

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/modules.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" {

// Translates between C runtime descriptors, platform handles and stdio streams, answering bad
// input with -1 or a null stream; the registrations at the end publish the functions under their
// underscored runtime names.
intptr_t PlatformGetOsfHandle(int descriptor)
{
    HANDLE handle = PlatformHandleForDescriptor(descriptor);
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}

int PlatformOpenOsfHandle(intptr_t handle, int)
{
    int descriptor = PlatformFileDescriptor(reinterpret_cast<HANDLE>(handle));
    // The duplicate is the caller's own: closing it leaves the handle's descriptor open, though
    // both share one file offset.
    return descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

int PlatformFileno(FILE* stream) { return stream ? fileno(stream) : -1; }

FILE* PlatformFdopen(int descriptor, char const* mode)
{
    return descriptor < 0 || !mode ? nullptr : fdopen(descriptor, mode);
}

} // extern "C"

PLATFORM_EXPORT_ADDRESS("msvcrt", "_get_osfhandle", &PlatformGetOsfHandle);
PLATFORM_EXPORT_ADDRESS("msvcrt", "_open_osfhandle", &PlatformOpenOsfHandle);
PLATFORM_EXPORT_ADDRESS("msvcrt", "_fileno", &PlatformFileno);
PLATFORM_EXPORT_ADDRESS("msvcrt", "_fdopen", &PlatformFdopen);
