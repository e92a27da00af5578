// platform/process/virtual_memory.cpp: reservations as anonymous mappings, with the
// state of every page kept here (the host does not tell reserved from
// committed). Invariant: a page's recorded protection is 0 exactly when it is
// reserved and not committed, and then it has no access.
#include "platform/process/virtual_memory.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

// Emulates page-wise reserve, commit, protect and release over mmap, mprotect and munmap. Each
// mapping has a Reservation in g_reservations under its base address, with one recorded protection
// per page. A range given by a caller is rounded outward to whole pages and must lie inside one
// reservation before its pages may change. Commits and protection changes ask the host first and
// update the records afterwards, so a refused mprotect leaves the records as they were.
struct Reservation {
    uintptr_t size = 0;
    std::vector<DWORD> pages;   // protection of each page, 0 = reserved only
};

std::mutex g_lock;
std::map<uintptr_t, Reservation> g_reservations;   // by base address

uintptr_t page_size()
{
    // Asked of the host once and kept. The masks in page_range rely on it being a power of two.
    static uintptr_t const size = uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

// The host protection of a Win32 protection; -1 when there is none.
int host_protection(DWORD protect, bool allow_copy_on_write)
{
    // PAGE_NOCACHE is masked out before the match, so 0x204 maps like 0x04. Zero matches no case
    // and gives -1, which keeps 0 free to mean "not committed" in the page records.
    switch (protect & ~DWORD(PAGE_NOCACHE)) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE: return PROT_READ | PROT_EXEC;   // x86 cannot execute without reading
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    case PAGE_WRITECOPY: return allow_copy_on_write ? PROT_READ | PROT_WRITE : -1;
    case PAGE_EXECUTE_WRITECOPY: return allow_copy_on_write ? PROT_READ | PROT_WRITE | PROT_EXEC : -1;
    default: return -1;
    }
}

// The page-aligned range that covers [address, address + size); false when
// it wraps around.
bool page_range(uintptr_t address, uintptr_t size, uintptr_t& start, uintptr_t& end)
{
    uintptr_t last;
    if (__builtin_add_overflow(address, size, &last))
        return false;
    // Start rounds down and end rounds up, so that every page touched is covered. With 4096-byte
    // pages, address 0x1FFF and size 2 give last 0x2001, start 0x1000 and end 0x3000: two pages
    // for two bytes. Rounding up can overflow as well, hence the second check.
    start = address & ~(page_size() - 1);
    if (__builtin_add_overflow(last, page_size() - 1, &end))
        return false;
    end &= ~(page_size() - 1);
    return true;
}

// The reservation that holds all of [start, end), or null. Needs the lock.
std::pair<uintptr_t const, Reservation>* holder(uintptr_t start, uintptr_t end)
{
    // The entry before the first base above start has the greatest base not above it, so no other
    // can contain start. A range that runs on into an adjacent reservation is refused: base
    // 0x10000 with size 0x4000 holds 0x12000 to 0x14000, but not to 0x15000.
    auto it = g_reservations.upper_bound(start);
    if (it == g_reservations.begin())
        return nullptr;
    --it;
    if (end > it->first + it->second.size || end <= start)
        return nullptr;
    return &*it;
}

void* fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

} // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    int prot = host_protection(protect, false);
    bool commit = allocationType & MEM_COMMIT;
    bool reserve = allocationType & MEM_RESERVE;
    bool reset = allocationType & MEM_RESET;
    // MEM_RESET excludes commit and reserve; MEM_TOP_DOWN is accepted beside another flag but
    // changes nothing. The protection must be valid even when pages are only reserved.
    if (size == 0 || prot < 0 || (allocationType & ~DWORD(MEM_COMMIT | MEM_RESERVE | MEM_RESET | MEM_TOP_DOWN))
        || (!commit && !reserve && !reset) || (reset && (commit || reserve)))
        return fail(ERROR_INVALID_PARAMETER);
    uintptr_t start, end;
    if (!page_range(uintptr_t(address), size, start, end))
        return fail(ERROR_INVALID_PARAMETER);

    // Held across the host call and the bookkeeping, so that no other thread in these functions
    // finds a mapping and its record disagreeing.
    std::lock_guard<std::mutex> guard(g_lock);
    if (!address || reserve) {
        // Without an address start is 0, so length is size rounded up: 5000 bytes become 8192 with
        // 4096-byte pages.
        uintptr_t length = end - start;
        int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
        if (address)
            flags |= MAP_FIXED_NOREPLACE;
        void* mapped = mmap(reinterpret_cast<void*>(start), length, commit ? prot : PROT_NONE, flags, -1, 0);
        if (mapped == MAP_FAILED)
            return fail(address ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
        if (address && uintptr_t(mapped) != start) {   // an old kernel took the address as a hint
            munmap(mapped, length);
            return fail(ERROR_INVALID_ADDRESS);
        }
        Reservation& reservation = g_reservations[uintptr_t(mapped)];
        reservation.size = length;
        reservation.pages.assign(length / page_size(), commit ? protect : 0);
        return mapped;
    }

    auto* found = holder(start, end);
    if (!found)
        return fail(ERROR_INVALID_ADDRESS);
    Reservation& reservation = found->second;
    // Pages are numbered from the reservation's base: with 4096-byte pages, start 0x12000 in a
    // reservation at 0x10000 is page 2.
    size_t first = (start - found->first) / page_size();
    size_t count = (end - start) / page_size();
    if (reset) {
        for (size_t i = first; i < first + count; ++i)
            if (!reservation.pages[i])
                return fail(ERROR_INVALID_ADDRESS);
        return reinterpret_cast<void*>(start);   // keeping the contents is allowed
    }
    if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    for (size_t i = first; i < first + count; ++i)
        reservation.pages[i] = protect;
    return reinterpret_cast<void*>(start);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    if (freeType != MEM_RELEASE && freeType != MEM_DECOMMIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (freeType == MEM_RELEASE) {
        if (size != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Release needs the exact base; an address further inside the reservation is not found.
        auto it = g_reservations.find(uintptr_t(address));
        if (it == g_reservations.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        munmap(address, it->second.size);
        g_reservations.erase(it);
        return TRUE;
    }

    uintptr_t start, end;
    if (size == 0) {
        auto it = g_reservations.find(uintptr_t(address));
        if (it == g_reservations.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        start = it->first;
        end = start + it->second.size;
    } else if (!page_range(uintptr_t(address), size, start, end)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* found = holder(start, end);
    if (!found) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // Dropping anonymous pages gives zeros when they are committed again.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    // Access goes away together with the records below, which keeps the rule that a page recorded
    // as 0 has none.
    mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE);
    size_t first = (start - found->first) / page_size();
    for (size_t i = first; i < first + (end - start) / page_size(); ++i)
        found->second.pages[i] = 0;
    return TRUE;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, DWORD* oldProtect)
{
    int prot = host_protection(newProtect, true);
    uintptr_t start, end;
    if (!oldProtect || prot < 0 || size == 0 || !page_range(uintptr_t(address), size, start, end)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    auto* found = holder(start, end);
    // A missing reservation skips the loop, so it and an uncommitted page share one failure path.
    // The whole range is checked before the host is called, so a range with a gap changes nothing.
    size_t first = found ? (start - found->first) / page_size() : 0;
    size_t count = (end - start) / page_size();
    for (size_t i = first; found && i < first + count; ++i)
        if (!found->second.pages[i])
            found = nullptr;   // not committed
    if (!found) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *oldProtect = found->second.pages[first];
    // Stored as given, PAGE_NOCACHE and copy-on-write included, so that a later call reports the
    // same value as the old protection.
    for (size_t i = first; i < first + count; ++i)
        found->second.pages[i] = newProtect;
    return TRUE;
}

PLATFORM_EXPORT("kernel32", VirtualAlloc);
PLATFORM_EXPORT("kernel32", VirtualFree);
PLATFORM_EXPORT("kernel32", VirtualProtect);

DWORD PlatformPageSize() { return DWORD(page_size()); }
