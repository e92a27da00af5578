// platform/process/memory_probe.h: whether a range of this process's address space
// can be read or written, from the kernel's list of the process's mappings,
// and copies out of and into such ranges that cannot fault.
//
// Used where an address comes from outside (the remote debugger's peer), so
// that a bad address gives a refusal instead of a fault. The answer holds
// for the moment of the call: nothing here stops another part of the
// process from unmapping the range afterwards, which on the runtime's one
// thread cannot happen between the probe and the access that follows it.
#pragma once

#include <cstdint>

// True when every byte of [address, address + size) lies in mappings that
// allow reading (or writing) and none of them is one of the kernel's special
// mappings ([vvar], [vdso], [vsyscall] and the like, which may fault however
// they are listed); a size of 0 is always true. A range that wraps past the
// top of the address space, or the address 0, is false.
bool PlatformMemoryReadable(void const* address, uint32_t size);
bool PlatformMemoryWritable(void const* address, uint32_t size);

// Copy `size` bytes out of (or into) a range that the probe above allows.
// The bytes go through the kernel (process_vm_readv, process_vm_writev),
// which refuses a page that cannot be read or written instead of raising a
// signal; where the kernel lacks those calls, one byte at a time by hand. The
// range may have any alignment, and may be memory that the sanitizers of an
// instrumented build watch (a heap redzone, their own shadow), which a plain
// load would make them stop the process for. False when the probe or the
// kernel refuses the range: a copy into the range then writes nothing; a
// copy out of it writes nothing when the probe refused, and may have filled
// part of the target when a page failed under the kernel's copy.
bool PlatformCopyFromMemory(void* to, void const* from, uint32_t size);
bool PlatformCopyToMemory(void* to, void const* from, uint32_t size);

// Seams for tests: copy by hand as where the kernel's calls are missing
// (false goes back to the calls); and read the list of mappings from
// another file, in the form of /proc/self/maps (nil goes back to it).
void PlatformUseMemoryCopyFallbackForTesting(bool fallback);
void PlatformSetMappingsFileForTesting(char const* path);
