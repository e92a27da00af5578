// platform/process/memory_probe.cpp: the mapping probe over /proc/self/maps
// (which the emulator, where one is used, answers for the emulated process)
// and the copies behind it. Only platform/ calls POSIX directly.
//
// A copy first asks the probe, which refuses what the mappings forbid and
// every kernel special mapping. It then copies through the kernel
// (process_vm_readv and process_vm_writev on this process), which answers a
// page that cannot be read or written with an error instead of a signal: a
// mapping may be listed readable yet fault (pages of a file mapped past its
// end raise SIGBUS, and so do some pages of a 64-bit kernel's [vvar]). Where
// the calls are missing (ENOSYS, or EPERM from a sandbox) the probe's answer
// is trusted and the bytes are copied by hand.
#include "platform/process/memory_probe.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace {

enum class Access { Read, Write };

char const kMappingsFile[] = "/proc/self/maps";
char const* g_mappings_file = kMappingsFile;

enum class KernelCopy { Copied, Refused, Missing };

// Whether the kernel's copy calls were found missing; set once, never reset.
bool g_kernel_copy_missing = false;
bool g_kernel_copy_forced_off = false;

// The kernel's own mappings carry a name in brackets: [vvar], [vdso],
// [vsyscall], [vectors], [sigpage], [uprobes] and whatever a later kernel
// adds. Only the names of ordinary memory are let through: the heap, a
// stack, and anonymous memory that a program named (the names that end in a
// colon are prefixes).
char const* const kOrdinaryNames[] = { "[heap]", "[stack]", "[stack:", "[anon:", "[anon_shmem:" };

bool is_special_mapping(char const* name)
{
    if (name[0] != '[')
        return false;
    for (char const* ordinary : kOrdinaryNames) {
        size_t const length = std::strlen(ordinary);
        bool const prefix = ordinary[length - 1] == ':';
        if (std::strncmp(name, ordinary, length) == 0 && (prefix || name[length] == '\0' || name[length] == '\n'))
            return false;
    }
    return true;
}

// The mappings read line by line through a buffer on the stack: the probe
// allocates nothing, so that no allocation of its own (a stream's buffer)
// can be mapped where a range was just unmapped and make it look mapped.
class MappingLines {
public:
    explicit MappingLines(char const* path) : m_descriptor(open(path, O_RDONLY | O_CLOEXEC)) { }
    ~MappingLines()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    MappingLines(MappingLines const&) = delete;
    MappingLines& operator=(MappingLines const&) = delete;

    bool opened() const { return m_descriptor >= 0; }

    // The next line into `line` (at most `size` - 1 bytes of it, the rest
    // dropped: a long path), without its line end: false at the end.
    bool next(char* line, size_t size)
    {
        size_t kept = 0;
        bool any = false;
        for (;;) {
            if (m_at == m_end && !fill())
                break;
            any = true;
            char const c = m_buffer[m_at++];
            if (c == '\n')
                break;
            if (kept + 1 < size)
                line[kept++] = c;
        }
        line[kept] = '\0';
        return any;
    }

private:
    bool fill()
    {
        for (;;) {
            ssize_t const got = read(m_descriptor, m_buffer, sizeof m_buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            m_at = 0;
            m_end = size_t(got);
            return true;
        }
    }

    int m_descriptor;
    char m_buffer[1024];   // small: the probe may run on a small stack
    size_t m_at = 0;
    size_t m_end = 0;
};

// Walks the mappings in address order and covers the range from its start:
// each mapping that begins at or before the uncovered part, has the access
// and is no special mapping moves the start past its end.
bool range_has_access(void const* address, uint32_t size, Access access)
{
    if (size == 0)
        return true;
    uint64_t start = reinterpret_cast<uintptr_t>(address);
    uint64_t const end = start + size;
    if (start == 0 || end > (uint64_t(1) << 32))
        return false;
    MappingLines maps(g_mappings_file);
    if (!maps.opened())
        return false;
    char line[512];
    while (start < end && maps.next(line, sizeof line)) {
        unsigned long long low = 0;
        unsigned long long high = 0;
        char permissions[5] = {};
        int nameAt = 0;
        if (std::sscanf(line, "%llx-%llx %4s %*s %*s %*s %n", &low, &high, permissions, &nameAt) != 3)
            continue;
        if (high <= start)
            continue;
        if (low > start)
            break;   // a hole before the rest of the range
        bool const allowed = access == Access::Read ? permissions[0] == 'r' : permissions[1] == 'w';
        if (!allowed || (nameAt > 0 && is_special_mapping(line + nameAt)))
            break;
        start = high;
    }
    return start >= end;
}

// One call of the kernel's copy between `local` and `remote` in this
// process: Copied when every byte went, Refused when some could not.
KernelCopy kernel_copy(void* local, void const* remote, uint32_t size, Access access)
{
    if (__atomic_load_n(&g_kernel_copy_missing, __ATOMIC_RELAXED) || g_kernel_copy_forced_off)
        return KernelCopy::Missing;
    iovec localRange { local, size };
    iovec remoteRange { const_cast<void*>(remote), size };
    int const saved = errno;
    ssize_t const copied = access == Access::Read ? process_vm_readv(getpid(), &localRange, 1, &remoteRange, 1, 0)
                                                  : process_vm_writev(getpid(), &localRange, 1, &remoteRange, 1, 0);
    bool const missing = copied < 0 && (errno == ENOSYS || errno == EPERM);
    errno = saved;
    if (missing) {
        __atomic_store_n(&g_kernel_copy_missing, true, __ATOMIC_RELAXED);
        return KernelCopy::Missing;
    }
    return copied == ssize_t(size) ? KernelCopy::Copied : KernelCopy::Refused;
}

// Whether every byte of the range can be read, found by reading it through
// the kernel in pieces.
KernelCopy kernel_can_read(void const* from, uint32_t size)
{
    uint8_t scratch[256];
    for (uint32_t done = 0; done < size; done += sizeof scratch) {
        uint32_t const piece = size - done < sizeof scratch ? size - done : uint32_t(sizeof scratch);
        KernelCopy const result = kernel_copy(scratch, static_cast<uint8_t const*>(from) + done, piece, Access::Read);
        if (result != KernelCopy::Copied)
            return result;
    }
    return KernelCopy::Copied;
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

// What a copy comes to once the kernel has answered: copied, refused, or
// copied by hand where the kernel cannot.
bool settle(KernelCopy result, void* to, void const* from, uint32_t size)
{
    if (result == KernelCopy::Missing)
        copy_bytes(to, from, size);
    return result != KernelCopy::Refused;
}

} // namespace

bool PlatformMemoryReadable(void const* address, uint32_t size) { return range_has_access(address, size, Access::Read); }
bool PlatformMemoryWritable(void const* address, uint32_t size) { return range_has_access(address, size, Access::Write); }

bool PlatformCopyFromMemory(void* to, void const* from, uint32_t size)
{
    if (!range_has_access(from, size, Access::Read))
        return false;
    if (size == 0)
        return true;
    return settle(kernel_copy(to, from, size, Access::Read), to, from, size);
}

// The whole range is read first, so that a page that fails does so before
// any byte is written and the target is left as it was.
bool PlatformCopyToMemory(void* to, void const* from, uint32_t size)
{
    if (!range_has_access(to, size, Access::Write))
        return false;
    if (size == 0)
        return true;
    KernelCopy result = kernel_can_read(to, size);
    if (result == KernelCopy::Copied)
        result = kernel_copy(const_cast<void*>(from), to, size, Access::Write);
    return settle(result, to, from, size);
}

void PlatformUseMemoryCopyFallbackForTesting(bool fallback) { g_kernel_copy_forced_off = fallback; }

void PlatformSetMappingsFileForTesting(char const* path) { g_mappings_file = path ? path : kMappingsFile; }
