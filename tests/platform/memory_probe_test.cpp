// tests/platform/memory_probe_test.cpp: ranges of this process's mappings,
// readable and writable, at page edges.
#include "platform/process/memory_probe.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

namespace {

TEST(MemoryProbe, FollowsTheAccessOfEachPage)
{
    long const page = sysconf(_SC_PAGESIZE);
    auto* const pages = static_cast<uint8_t*>(
        mmap(nullptr, size_t(page) * 3, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    mprotect(pages + page, size_t(page), PROT_READ);
    mprotect(pages + 2 * page, size_t(page), PROT_NONE);
    uint8_t* const writable = pages;
    uint8_t* const readOnly = pages + page;
    uint8_t* const none = pages + 2 * page;
    struct Case {
        void const* address;
        uint32_t size;
        bool readable;
        bool writable;
        char const* why;
    };
    Case const cases[] = {
        { writable, uint32_t(page), true, true, "a whole writable page" },
        { writable + page - 2, 4, true, false, "across into the read-only page" },
        { readOnly, 16, true, false, "read-only" },
        { none - 2, 4, false, false, "across into the inaccessible page" },
        { none, 1, false, false, "inaccessible" },
        { nullptr, 4, false, false, "the address 0" },
        { none, 0, true, true, "no bytes at all" },
        { reinterpret_cast<void const*>(uintptr_t(0xFFFFFFF0u)), 0x20, false, false, "past the top" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PlatformMemoryReadable(c.address, c.size), c.readable);
        EXPECT_EQ(PlatformMemoryWritable(c.address, c.size), c.writable);
    }
    munmap(pages, size_t(page) * 3);
    EXPECT_FALSE(PlatformMemoryReadable(writable, 1)) << "unmapped again";
}

} // namespace
