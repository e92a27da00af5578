// platform/files/c_runtime_bridge.h: the C library's descriptor functions of
// "msvcrt.dll", over glibc's descriptors and streams. They live in the
// pseudo-module "msvcrt" in the C calling convention, as that library's
// functions do, and are found there with LoadLibraryA and GetProcAddress.
//
// _get_osfhandle: the file handle of a descriptor (see
// PlatformHandleForDescriptor); -1 for a descriptor that is not open.
// _open_osfhandle: a new descriptor on the file of a handle (a duplicate that
// shares its position); -1 for anything but a file handle. The flags are
// accepted and not needed: the descriptor has the handle's access.
// _fileno: the descriptor of a stream; -1 for nil.
// _fdopen: a new stream on a descriptor (nil on failure); a mode that asks
// for more access than the descriptor has gives a stream with the access the
// descriptor has, as the library it stands in for does not refuse it.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {
intptr_t PlatformGetOsfHandle(int descriptor);
int PlatformOpenOsfHandle(intptr_t handle, int flags);
int PlatformFileno(FILE* stream);
FILE* PlatformFdopen(int descriptor, char const* mode);
}

// The flags that _open_osfhandle callers pass.
enum : int {
    kCRuntimeReadWrite = 0x0002,   // _O_RDWR
    kCRuntimeBinary = 0x8000,      // _O_BINARY
};
