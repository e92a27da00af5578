// platform/process/memory_probe.h: whether a range of this process's address space
// can be read or written, from the kernel's list of the process's mappings.
//
// Used where an address comes from outside (the remote debugger's peer), so
// that a bad address gives a refusal instead of a fault. The answer holds
// for the moment of the call: nothing here stops another part of the
// process from unmapping the range afterwards, which on the runtime's one
// thread cannot happen between the probe and the access that follows it.
#pragma once

#include <cstdint>

// True when every byte of [address, address + size) lies in mappings that
// allow reading (or writing); a size of 0 is always true. A range that wraps
// past the top of the address space, or the address 0, is false.
bool PlatformMemoryReadable(void const* address, uint32_t size);
bool PlatformMemoryWritable(void const* address, uint32_t size);

// Copy `size` bytes out of (or into) a range that the probe above allows,
// one byte at a time: the range may have any alignment, and may be memory
// that the sanitizers of an instrumented build watch (a heap redzone, their
// own shadow), which a plain load would make them stop the process for.
// False, with nothing copied, when the probe refuses the range.
bool PlatformCopyFromMemory(void* to, void const* from, uint32_t size);
bool PlatformCopyToMemory(void* to, void const* from, uint32_t size);
