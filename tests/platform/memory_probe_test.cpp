// tests/platform/memory_probe_test.cpp: ranges of this process's mappings,
// readable and writable, at page edges, the kernel's special mappings, and
// the copies through them, by the kernel's copy calls and by hand.
#include "platform/process/memory_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// Asked at run time, since a fixed 4096 would put the page edges in the wrong places on a kernel
// with larger pages.
long page_size() { return sysconf(_SC_PAGESIZE); }

TEST(MemoryProbe, FollowsTheAccessOfEachPage)
{
    // The three pages come from one mapping, so a range that crosses from one to the next meets a
    // change of access and never a gap.
    long const page = page_size();
    auto* const pages = static_cast<uint8_t*>(
        mmap(nullptr, size_t(page) * 3, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // Page 0 stays readable and writable, page 1 loses write access and page 2 loses both. Each
    // edge therefore takes away exactly one right.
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
    // With 4096-byte pages the second row covers bytes 4094 to 4097, two writable and two
    // read-only, so the range is readable but not writable. A size of 0 is accepted even in the
    // inaccessible page, because no byte is touched. The last row ends at 0xFFFFFFF0 + 0x20 =
    // 0x100000010; kept in 32 bits that end would wrap to 0x10 and look like a small address.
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
    // The same address was accepted in the first row, so an answer remembered from before the
    // munmap would fail here. The pointer is only passed on, never read through by the test.
    EXPECT_FALSE(PlatformMemoryReadable(writable, 1)) << "unmapped again";
}

// Four pages: writable, read-only, a guard page (PROT_NONE) and an
// unmapped one. The first two hold a known pattern.
class ProbedCopies : public testing::Test {
protected:
    void SetUp() override
    {
        m_page = uint32_t(page_size());
        // All four pages are reserved together so that the last one, once unmapped, lies directly
        // behind the guard page.
        void* pages = mmap(nullptr, 4 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(pages, MAP_FAILED);
        m_pages = static_cast<uint8_t*>(pages);
        // This has to run before the protections change: a store into the second page after its
        // mprotect would end the process with a signal.
        for (uint32_t i = 0; i < 2 * m_page; ++i)
            m_pages[i] = pattern(i);
        mprotect(m_pages + m_page, m_page, PROT_READ);
        mprotect(m_pages + 2 * m_page, m_page, PROT_NONE);
        munmap(m_pages + 3 * m_page, m_page);
    }
    void TearDown() override
    {
        // ThroughTheKernel never sets this switch itself, so a true left over from an earlier test
        // would make it copy by hand.
        PlatformUseMemoryCopyFallbackForTesting(false);
        // Three pages only, because SetUp has given the fourth back already and something else may
        // be mapped there by now.
        munmap(m_pages, 3 * m_page);
    }

    // The value is cut to 8 bits: offset 0 gives 1, offset 1 gives 8, and offset 37 gives 260 -
    // 256 = 4. As 7 is odd, 256 neighbouring offsets give 256 different values, so a copy that is
    // off by a few bytes shows up.
    static uint8_t pattern(uint32_t offset) { return uint8_t(offset * 7 + 1); }

    // Every case copies out of the range and into it; a refused copy into it
    // leaves every byte as it was, an accepted one writes exactly the range.
    void copy_every_case()
    {
        uint32_t const page = m_page;
        struct Case {
            uint32_t offset;
            uint32_t size;
            bool readable;
            bool writable;
            char const* why;
        };
        // With 4096-byte pages, 2 * page - 2 is 8190, so two bytes lie in the read-only page and
        // two in the guard page. Such a range is refused as a whole and not shortened to its
        // readable part. The last row starts in good memory and still has to fail for the pages at
        // its end.
        Case const cases[] = {
            { 0, page, true, true, "a whole writable page" },
            { 3, 5, true, true, "an odd address and length" },
            { page - 2, 4, true, false, "from the writable into the read-only page" },
            { page + 1, 16, true, false, "read-only" },
            { 2 * page - 2, 4, false, false, "from the read-only into the guard page" },
            { 2 * page, 1, false, false, "the guard page" },
            { 3 * page, 4, false, false, "an unmapped page" },
            { 3 * page - 2, 4, false, false, "from the guard page into the unmapped one" },
            { 0, 4 * page, false, false, "partly mapped: all four pages" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.why);
            // The extra byte is a sentinel behind the requested range. After a refused read only
            // this byte is checked, so the rest of the buffer may hold anything then.
            std::vector<uint8_t> copied(c.size + 1, 0xEE);
            EXPECT_EQ(PlatformCopyFromMemory(copied.data(), m_pages + c.offset, c.size), c.readable);
            if (c.readable) {
                for (uint32_t i = 0; i < c.size; ++i)
                    ASSERT_EQ(copied[i], pattern(c.offset + i)) << "byte " << i;
            }
            EXPECT_EQ(copied[c.size], 0xEE) << "no byte beyond the size";

            std::vector<uint8_t> source(c.size);
            // The complement differs from what the page holds in every bit, so no written byte can
            // pass for an untouched one. Offset 3 holds 22 (0x16) and would receive 0xE9.
            for (uint32_t i = 0; i < c.size; ++i)
                source[i] = uint8_t(~pattern(c.offset + i));
            EXPECT_EQ(PlatformCopyToMemory(m_pages + c.offset, source.data(), c.size), c.writable);
            // Only the first two pages can be read back directly; the others would fault. For
            // offset 3 and size 5, bytes 3 to 7 must be inverted and all others must still hold
            // the pattern.
            for (uint32_t i = 0; i < 2 * page; ++i) {
                bool const written = c.writable && i >= c.offset && i < c.offset + c.size;
                ASSERT_EQ(m_pages[i], written ? uint8_t(~pattern(i)) : pattern(i)) << "byte " << i;
            }
            // The next case expects the pattern again. The condition matters, since a plain store
            // into the read-only page would fault.
            if (c.writable)
                for (uint32_t i = c.offset; i < c.offset + c.size; ++i)
                    m_pages[i] = pattern(i);
        }
        uint8_t none = 0xEE;
        EXPECT_TRUE(PlatformCopyFromMemory(&none, m_pages + 2 * page, 0)) << "no bytes at all";
        EXPECT_EQ(none, 0xEE);
    }

    uint32_t m_page = 0;
    uint8_t* m_pages = nullptr;
};

// Copies one int within this process and compares the byte count only. A call that the kernel
// lacks or forbids returns -1, which gives false.
bool kernel_copies()
{
    int byte = 0;
    int copy = 0;
    iovec local { &copy, sizeof copy };
    iovec remote { &byte, sizeof byte };
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(sizeof copy);
}

TEST_F(ProbedCopies, ByHandWhereTheKernelCannot)
{
    // The switch has to be set before the first copy; TearDown puts it back.
    PlatformUseMemoryCopyFallbackForTesting(true);
    copy_every_case();
}

TEST_F(ProbedCopies, ThroughTheKernel)
{
    if (!kernel_copies())
        GTEST_SKIP() << "the kernel (or the emulator) has no process_vm_readv here";
    copy_every_case();
}

// The probe reads a list of mappings in which one page of ours carries a
// name; a kernel special mapping is refused by the probe and by both kinds
// of copy, whatever its flags say. A line longer than the probe's buffer
// comes first, and what follows the buffer's end in it (which reads like a
// mapping of the whole address space) is not taken for a line of its own.
TEST_F(ProbedCopies, NeverTouchTheKernelsSpecialMappings)
{
    std::string const file = testing::TempDir() + "memory_probe_maps";
    auto const start = reinterpret_cast<uintptr_t>(m_pages);
    char own[64];
    // The line covers the first page only, as the end address of a mapping is exclusive. Its flags
    // always say rw-p, so a refusal can only come from the name appended to it later.
    std::snprintf(own, sizeof own, "%08lx-%08lx rw-p 00000000 00:00 0 ", static_cast<unsigned long>(start),
                  static_cast<unsigned long>(start + m_page));
    std::string longLine = "00001000-00002000 r--p 00000000 00:00 0 /";
    // 511 characters are what a 512-byte buffer holds besides its terminator, so a second read of
    // the same line would begin exactly at "00003000-fffff000".
    longLine.append(511 - longLine.size(), 'x');
    longLine += "00003000-fffff000 rw-p 00000000 00:00 0\n";

    struct Case {
        char const* name;
        bool allowed;
    };
    Case const cases[] = {
        { "[vvar]", false },      { "[vvar_vclock]", false }, { "[vdso]", false },
        { "[vsyscall]", false },  { "[vectors]", false },     { "[uprobes]", false },
        { "[heap]", true },       { "[stack]", true },        { "[stack:1234]", true },
        { "[anon:cache]", true },
        { "/lib/libc.so.6", true }, { "", true },
    };
    for (bool const byHand : { true, false }) {
        PlatformUseMemoryCopyFallbackForTesting(byHand);
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byHand ? ", by hand" : ", through the kernel"));
            // Mode "w" empties the file for each case, and it is closed before the probe is
            // pointed at it, so that no text is still waiting in the stream's buffer.
            FILE* maps = std::fopen(file.c_str(), "w");
            ASSERT_NE(maps, nullptr);
            std::fprintf(maps, "%s%s%s\n", longLine.c_str(), own, c.name);
            std::fclose(maps);
            PlatformSetMappingsFileForTesting(file.c_str());
            // An accepted read changes this to pattern(1), which is 8, and the write then puts the
            // same 8 back, so the page is unchanged for the next case. After a refused read it
            // must still be 0xEE.
            uint8_t byte = 0xEE;
            bool const readable = PlatformMemoryReadable(m_pages, 4);
            bool const read = PlatformCopyFromMemory(&byte, m_pages + 1, 1);
            bool const written = PlatformCopyToMemory(m_pages + 1, &byte, 1);
            // The second page really is readable; only the written list leaves it out. A true here
            // would mean that the answer came from elsewhere, for instance from the tail of the
            // long line, whose range would include it.
            bool const unlisted = PlatformMemoryReadable(m_pages + m_page, 1);
            // The results are collected first and compared once the real list is back in force.
            PlatformSetMappingsFileForTesting(nullptr);
            EXPECT_EQ(readable, c.allowed);
            EXPECT_EQ(read, c.allowed);
            EXPECT_EQ(written, c.allowed);
            EXPECT_EQ(byte, c.allowed ? pattern(1) : 0xEE);
            EXPECT_FALSE(unlisted) << "the page after it is not in the list";
        }
    }
    std::remove(file.c_str());
}

} // namespace
