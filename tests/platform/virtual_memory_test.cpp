// tests/platform/virtual_memory_test.cpp
#include "platform/process/last_error.h"
#include "platform/process/virtual_memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

namespace {
// Tests how memory is reserved, committed, protected, decommitted and released, by using the
// memory itself as well as the results of the calls. page() gives the host's page size, from which
// the second test lays out a three-page reservation and works on its middle page. The steps of
// that test build on one another, so moving one changes what later ones find. The other tests run
// code from committed memory and check that bad requests fail with the right error.
uintptr_t page() { return uintptr_t(sysconf(_SC_PAGESIZE)); }
}

TEST(VirtualMemory, CommittedExecutableMemoryRuns)
{
    static constexpr unsigned char code[] = { 0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3 };   // mov eax, 42; ret
    // With a null address, MEM_COMMIT alone has to reserve the range as well, so both types must
    // give usable memory.
    for (DWORD type : { DWORD(MEM_COMMIT), DWORD(MEM_COMMIT | MEM_RESERVE) }) {
        SCOPED_TRACE(type);
        void* memory = VirtualAlloc(nullptr, sizeof code, type, PAGE_EXECUTE_READWRITE);
        ASSERT_NE(memory, nullptr);
        // Byte 100 lies beyond the 6 bytes asked for, but is readable because memory is committed
        // in whole pages.
        EXPECT_EQ(static_cast<unsigned char*>(memory)[100], 0) << "committed memory starts zeroed";
        memcpy(memory, code, sizeof code);
        EXPECT_EQ(reinterpret_cast<int (*)()>(memory)(), 42);
        EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
    }
}

TEST(VirtualMemory, ReservationsCommitAndDecommitByPage)
{
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, 3 * page(), MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    char* middle = base + page();
    // The request covers offsets 10 to 29 of the middle page; its start is rounded down, so the
    // page's own address comes back.
    EXPECT_EQ(VirtualAlloc(middle + 10, 20, MEM_COMMIT, PAGE_READWRITE), middle)
        << "commits the whole page that holds the range";
    middle[0] = 7;
    EXPECT_EQ(VirtualAlloc(middle, page(), MEM_COMMIT, PAGE_READWRITE), middle);
    EXPECT_EQ(middle[0], 7) << "a second commit keeps the contents";

    DWORD old = 0;
    // One byte is enough to change the whole page. The old protection is what the previous call
    // set, which the second call uses to confirm this change.
    EXPECT_TRUE(VirtualProtect(middle, 1, PAGE_READONLY, &old));
    EXPECT_EQ(old, DWORD(PAGE_READWRITE));
    EXPECT_TRUE(VirtualProtect(middle, 1, PAGE_READWRITE, &old));
    EXPECT_EQ(old, DWORD(PAGE_READONLY));
    EXPECT_FALSE(VirtualProtect(base, 1, PAGE_READWRITE, &old)) << "the first page is not committed";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));

    EXPECT_TRUE(VirtualFree(middle, page(), MEM_DECOMMIT));
    // The page has to be committed again before it can be read, since touching a decommitted page
    // would fault.
    EXPECT_EQ(VirtualAlloc(middle, page(), MEM_COMMIT, PAGE_READWRITE), middle);
    EXPECT_EQ(middle[0], 0) << "decommitted contents are gone";

    EXPECT_EQ(VirtualAlloc(base, 3 * page(), MEM_RESERVE, PAGE_READWRITE), nullptr)
        << "the address is taken";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    // A release takes the whole reservation or nothing: an address inside it is an invalid
    // address, while the right base with a nonzero size is an invalid parameter.
    EXPECT_FALSE(VirtualFree(middle, 0, MEM_RELEASE)) << "release takes the base";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    EXPECT_FALSE(VirtualFree(base, page(), MEM_RELEASE)) << "release takes size 0";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_EQ(VirtualAlloc(base, 3 * page(), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), base)
        << "a released range can be reserved at its address again";
    // The new reservation covers pages 0 to 2 from the base, so page 4 is outside it and a commit
    // alone finds nothing to commit.
    EXPECT_EQ(VirtualAlloc(base + 4 * page(), 1, MEM_COMMIT, PAGE_READWRITE), nullptr)
        << "commit outside a reservation";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemory, RefusesWhatItCannotGive)
{
    struct Case { SIZE_T size; DWORD type; DWORD protect; char const* why; };
    // Each case spoils one argument and keeps the others valid, so a refusal can be put down to
    // that argument.
    static constexpr Case cases[] = {
        { 0, MEM_COMMIT, PAGE_READWRITE, "no bytes" },
        { 4096, MEM_COMMIT, 0x03, "no such protection" },
        { 4096, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD, "guard pages" },
        { 4096, MEM_COMMIT, PAGE_WRITECOPY, "copy-on-write memory of no file" },
        { 4096, 0, PAGE_READWRITE, "neither reserve nor commit" },
        { 4096, MEM_RELEASE, PAGE_READWRITE, "a free type" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(VirtualAlloc(nullptr, c.size, c.type, c.protect), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    EXPECT_FALSE(VirtualFree(nullptr, 0, MEM_COMMIT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}
