// tests/platform/memory_probe_test.cpp: ranges of this process's mappings,
// readable and writable, at page edges, and the copies through them.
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

// A copy is all or nothing: a range that reaches past what the probe
// allows leaves the target as it was; any alignment is copied.
TEST(MemoryProbe, CopiesWholeRangesOrNothing)
{
    long const page = sysconf(_SC_PAGESIZE);
    auto* const pages = static_cast<uint8_t*>(
        mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    for (long i = 0; i < page; ++i)
        pages[i] = uint8_t(i);
    mprotect(pages, size_t(page), PROT_READ);
    mprotect(pages + page, size_t(page), PROT_NONE);

    uint8_t copied[8] = { 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE };
    EXPECT_TRUE(PlatformCopyFromMemory(copied, pages + 3, 5)) << "an odd address";
    EXPECT_EQ(copied[0], 3);
    EXPECT_EQ(copied[4], 7);
    EXPECT_EQ(copied[5], 0xEE) << "no byte beyond the size";
    uint8_t untouched[4] = { 1, 2, 3, 4 };
    EXPECT_FALSE(PlatformCopyFromMemory(untouched, pages + page - 2, 4)) << "across into the inaccessible page";
    EXPECT_EQ(untouched[0], 1) << "nothing copied";
    EXPECT_FALSE(PlatformCopyToMemory(pages + 1, untouched, 4)) << "read-only";
    EXPECT_EQ(pages[1], 1);

    mprotect(pages, size_t(page), PROT_READ | PROT_WRITE);
    EXPECT_TRUE(PlatformCopyToMemory(pages + 1, untouched, 4));
    EXPECT_EQ(pages[4], 4);
    EXPECT_EQ(pages[5], 5) << "no byte beyond the size";
    munmap(pages, size_t(page) * 2);
}

} // namespace
