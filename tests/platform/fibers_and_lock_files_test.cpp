// tests/platform/fibers_and_lock_files_test.cpp
//
// Fibers: a switch resumes exactly where the fiber left, with its own stack
// and control words, and a deleted fiber's stack is given back. Lock files:
// one holder at a time, a held file is not deleted, and a symbolic link in a
// lock file's place is refused.
#include "platform/process/fibers.h"
#include "platform/files/lock_files.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

void* g_thread_fiber = nullptr;
std::vector<std::string> g_steps;
uintptr_t g_fiber_frame = 0;

void WINAPI counting_fiber(void* parameter)
{
    int local = *static_cast<int*>(parameter);
    g_fiber_frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    for (;;) {
        g_steps.push_back("fiber " + std::to_string(local++));
        SwitchToFiber(g_thread_fiber);
    }
}

uint16_t control_word()
{
    uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void set_control_word(uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

} // namespace

TEST(Fibers, ASwitchResumesWhereTheFiberLeftOnItsOwnStack)
{
    g_thread_fiber = ConvertThreadToFiber(nullptr);
    ASSERT_NE(g_thread_fiber, nullptr);
    EXPECT_EQ(ConvertThreadToFiber(nullptr), g_thread_fiber) << "converting again gives the same fiber";
    int first = 7;
    void* fiber = CreateFiber(0x8000, counting_fiber, &first);
    ASSERT_NE(fiber, nullptr);
    uintptr_t low = 0;
    uintptr_t high = 0;
    PlatformFiberStackBounds(fiber, &low, &high);
    EXPECT_GE(high - low, 0x8000u);

    uint16_t const mine = control_word();
    SwitchToFiber(fiber);
    set_control_word(uint16_t(mine ^ 0x0C00));   // another rounding mode here only
    SwitchToFiber(fiber);
    EXPECT_EQ(control_word(), uint16_t(mine ^ 0x0C00)) << "each fiber keeps its own control word";
    set_control_word(mine);
    EXPECT_EQ(g_steps, (std::vector<std::string> { "fiber 7", "fiber 8" }));
    EXPECT_GT(g_fiber_frame, low);
    EXPECT_LT(g_fiber_frame, high);
    // The fiber's first frame has no caller: a walk of saved frame pointers
    // rises within the fiber's stack and ends at its base.
    uintptr_t frame = g_fiber_frame;
    int steps = 0;
    while (frame && steps < 8) {
        ASSERT_GT(frame, low);
        ASSERT_LT(frame, high);
        frame = *reinterpret_cast<uintptr_t const*>(frame);
        ++steps;
    }
    EXPECT_EQ(frame, 0u);
    EXPECT_LT(steps, 8);

    DeleteFiber(g_thread_fiber);   // refused: the running fiber
    EXPECT_EQ(PlatformCurrentFiber(), g_thread_fiber);
    DeleteFiber(fiber);
    EXPECT_EQ(CreateFiber(0, nullptr, nullptr), nullptr);
}

TEST(LockFiles, OneHolderAtATimeAndAHeldFileStays)
{
    std::string const folder = PlatformTemporaryFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(folder.back(), '/');
    std::string const path = folder + "talvex_lock_test_" + std::to_string(getpid());
    ASSERT_TRUE(PlatformLockFileCreate(path));
    int const hold = PlatformLockFileHold(path);
    ASSERT_GE(hold, 0);
    EXPECT_EQ(PlatformLockFileHold(path), -1) << "a second holder, even of this process, is refused";
    EXPECT_FALSE(PlatformLockFileDelete(path)) << "a held file is not deleted";
    PlatformLockFileRelease(hold);
    int const again = PlatformLockFileHold(path);
    EXPECT_GE(again, 0);
    PlatformLockFileRelease(again);
    EXPECT_TRUE(PlatformLockFileDelete(path));
    EXPECT_TRUE(PlatformLockFileDelete(path)) << "a file that is gone counts as deleted";

    std::string const link = path + "_link";
    ASSERT_EQ(symlink("/etc/passwd", link.c_str()), 0);
    EXPECT_FALSE(PlatformLockFileCreate(link));
    EXPECT_EQ(PlatformLockFileHold(link), -1);
    unlink(link.c_str());

    std::string unique;
    ASSERT_TRUE(PlatformLockFileCreateUnique(folder, unique));
    EXPECT_EQ(unique.rfind(folder, 0), 0u);
    EXPECT_TRUE(PlatformLockFileDelete(unique));
}
