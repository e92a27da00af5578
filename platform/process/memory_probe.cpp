// platform/process/memory_probe.cpp: the mapping probe over /proc/self/maps (which
// the emulator, where one is used, answers for the emulated process). Only
// platform/ calls POSIX directly.
#include "platform/process/memory_probe.h"

#include <cstdio>

namespace {

// Walks the mappings in address order and covers the range from its start:
// each mapping that begins at or before the uncovered part and has the
// access moves the start past its end.
bool range_has_access(void const* address, uint32_t size, char access)
{
    if (size == 0)
        return true;
    uint64_t start = reinterpret_cast<uintptr_t>(address);
    uint64_t const end = start + size;
    if (start == 0 || end > (uint64_t(1) << 32))
        return false;
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return false;
    char line[512];
    while (start < end && std::fgets(line, sizeof line, maps)) {
        unsigned long long low = 0;
        unsigned long long high = 0;
        char permissions[5] = {};
        if (std::sscanf(line, "%llx-%llx %4s", &low, &high, permissions) != 3)
            continue;
        if (high <= start)
            continue;
        if (low > start)
            break;   // a hole before the rest of the range
        bool const allowed = access == 'r' ? permissions[0] == 'r' : permissions[1] == 'w';
        if (!allowed)
            break;
        start = high;
    }
    std::fclose(maps);
    return start >= end;
}

// Not instrumented: the bytes are the caller's to judge, and a volatile byte
// loop is neither widened into misaligned loads nor turned into a memcpy
// that the address sanitizer checks.
__attribute__((no_sanitize("address", "undefined"))) void copy_bytes(void* to, void const* from, uint32_t size)
{
    auto* const target = static_cast<uint8_t volatile*>(to);
    auto const* const source = static_cast<uint8_t const volatile*>(from);
    for (uint32_t i = 0; i < size; ++i)
        target[i] = source[i];
}

} // namespace

bool PlatformMemoryReadable(void const* address, uint32_t size) { return range_has_access(address, size, 'r'); }
bool PlatformMemoryWritable(void const* address, uint32_t size) { return range_has_access(address, size, 'w'); }

bool PlatformCopyFromMemory(void* to, void const* from, uint32_t size)
{
    if (!range_has_access(from, size, 'r'))
        return false;
    copy_bytes(to, from, size);
    return true;
}

bool PlatformCopyToMemory(void* to, void const* from, uint32_t size)
{
    if (!range_has_access(to, size, 'w'))
        return false;
    copy_bytes(to, from, size);
    return true;
}
