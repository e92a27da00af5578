// tests/platform/named_mutexes_test.cpp
//
// Named mutexes: ownership on creation, "already exists" while another
// handle (of this process or another) owns it, waits that time out or take
// it, counted acquisitions released by their owner only, a handle created
// without ownership that holds nothing, and an owner that ends, or closes
// its handle, without releasing: the next wait is told the mutex was
// abandoned.
#include "platform/process/last_error.h"
#include "platform/process/named_mutexes.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Other processes see these names as well, so the process id keeps two test runs at the same time
// from meeting in one mutex.
std::string unique_name(char const* base) { return std::string(base) + " " + std::to_string(getpid()); }

TEST(NamedMutexes, OwnedByOneHandleAtATime)
{
    std::string const name = unique_name("TALVEX TEST MUTEX");
    HANDLE first = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

    // The second handle refers to the same mutex, but the ownership it asks for is not granted.
    // The call still succeeds, and only the last error tells the caller so.
    HANDLE second = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // Ownership belongs to the handle and not to the thread: this thread already owns the mutex
    // through first and yet waits in vain through second.
    EXPECT_EQ(WaitForSingleObject(second, 30), DWORD(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(second));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_EQ(WaitForSingleObject(second, 0), DWORD(WAIT_OBJECT_0)) << "released: not abandoned";
    EXPECT_EQ(WaitForSingleObject(first, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(CloseHandle(second)) << "closing gives ownership up without releasing";
    // WAIT_ABANDONED hands over ownership like WAIT_OBJECT_0 does, so exactly one release succeeds
    // after it.
    EXPECT_EQ(WaitForSingleObject(first, 0), DWORD(WAIT_ABANDONED)) << "and with ownership";
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_FALSE(ReleaseMutex(first));
    // The previous wait has used up the abandoned state, and the release since then was a regular
    // one.
    EXPECT_EQ(WaitForSingleObject(first, 0), DWORD(WAIT_OBJECT_0)) << "abandoned only once";
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(CloseHandle(first));

    // An empty name is refused even though ownership is asked for.
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, ""), nullptr);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), DWORD(WAIT_FAILED));
}

TEST(NamedMutexes, EveryAcquisitionOfTheOwnerNeedsARelease)
{
    std::string const name = unique_name("TALVEX TEST COUNTED MUTEX");
    HANDLE owner = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(owner, nullptr);
    HANDLE other = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // The owner now holds three acquisitions: one from the creation and one from each of these two
    // waits. The INFINITE wait would hang the test if an owner could block itself.
    EXPECT_EQ(WaitForSingleObject(owner, 0), DWORD(WAIT_OBJECT_0)) << "its owner waits for nothing";
    EXPECT_EQ(WaitForSingleObject(owner, INFINITE), DWORD(WAIT_OBJECT_0));

    // The count falls from 3 to 2 and then to 1, so the other handle must time out after both
    // releases. Only the third release, below the loop, frees the mutex.
    for (int left = 2; left > 0; --left) {
        SCOPED_TRACE(left);
        EXPECT_TRUE(ReleaseMutex(owner));
        EXPECT_EQ(WaitForSingleObject(other, 0), DWORD(WAIT_TIMEOUT)) << "still owned";
    }
    EXPECT_TRUE(ReleaseMutex(owner)) << "the acquisition of CreateMutexA";
    EXPECT_FALSE(ReleaseMutex(owner));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitForSingleObject(other, 0), DWORD(WAIT_OBJECT_0)) << "free after the last release";
    EXPECT_TRUE(ReleaseMutex(other));
    CloseHandle(other);
    CloseHandle(owner);
}

TEST(NamedMutexes, CreatedWithoutOwnershipItHoldsNothing)
{
    std::string const name = unique_name("TALVEX TEST UNOWNED MUTEX");
    HANDLE unowned = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(unowned, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(ReleaseMutex(unowned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

    // The unowned handle is still open, and yet no ERROR_ALREADY_EXISTS is reported: that error
    // tells of an owner, not merely of another handle.
    HANDLE owner = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "nobody owned it";
    EXPECT_EQ(WaitForSingleObject(unowned, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(owner));
    // A handle created without ownership can still gain it later by waiting.
    EXPECT_EQ(WaitForSingleObject(unowned, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(unowned));
    CloseHandle(owner);
    CloseHandle(unowned);
}

TEST(NamedMutexes, AnOwnerThatEndsWithoutReleasingAbandonsIt)
{
    std::string const name = unique_name("TALVEX TEST PROCESS MUTEX");
    // Two pipes put the processes in order: the child reports on ready that it owns the mutex, and
    // then stays alive until it reads from finish.
    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    // The name and the pipes are made before the fork, so both processes share them. A name made
    // in the child would contain another process id.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child makes no gtest assertions, since their failures would be lost with it. It sends
    // its result as one byte and leaves by _exit, so it neither returns into the test runner nor
    // runs the parent's exit handlers.
    if (child == 0) {
        HANDLE owned = CreateMutexA(nullptr, TRUE, name.c_str());
        bool ok = owned && GetLastError() == ERROR_SUCCESS;
        // Taken twice and released once: still owned when it ends.
        ok = ok && WaitForSingleObject(owned, 0) == WAIT_OBJECT_0 && ReleaseMutex(owned);
        char byte = ok ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(finish[0], &byte, 1);
        _exit(0);   // ends without releasing
    }
    char byte = 0;
    // Blocks until the child holds the mutex; without this the parent could create and own it
    // first.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    HANDLE waiting = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // The child is still waiting on finish, so this is a live owner and the wait must time out,
    // not report an abandoned mutex.
    EXPECT_EQ(WaitForSingleObject(waiting, 30), DWORD(WAIT_TIMEOUT));
    ASSERT_EQ(write(finish[1], "x", 1), 1);
    int status = 0;
    // Once waitpid returns, the child is gone, so the wait after it meets an owner that has ended.
    waitpid(child, &status, 0);
    EXPECT_EQ(WaitForSingleObject(waiting, INFINITE), DWORD(WAIT_ABANDONED));

    HANDLE later = CreateMutexA(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << "the waiter owns it now";
    EXPECT_TRUE(ReleaseMutex(waiting));
    // The child still had one acquisition open when it ended. The new owner starts with a count of
    // its own, so a single release is enough.
    EXPECT_FALSE(ReleaseMutex(waiting)) << "owned once, whatever the last owner counted";
    EXPECT_EQ(WaitForSingleObject(later, 0), DWORD(WAIT_OBJECT_0)) << "released, so not abandoned";
    EXPECT_TRUE(ReleaseMutex(later));
    CloseHandle(later);
    CloseHandle(waiting);
    for (int fd : { ready[0], ready[1], finish[0], finish[1] })
        close(fd);
}

} // namespace
