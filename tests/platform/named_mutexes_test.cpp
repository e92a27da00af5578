// tests/platform/named_mutexes_test.cpp
//
// Named mutexes: ownership on creation, "already exists" while another
// handle (of this process or another) owns it, waits that time out or take
// it, release by its owner only, and a process's end giving it back.
#include "platform/process/last_error.h"
#include "platform/process/named_mutexes.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string unique_name(char const* base) { return std::string(base) + " " + std::to_string(getpid()); }

TEST(NamedMutexes, OwnedByOneHandleAtATime)
{
    std::string const name = unique_name("TALVEX TEST MUTEX");
    HANDLE first = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(first, 0), DWORD(WAIT_OBJECT_0)) << "its owner waits for nothing";

    HANDLE second = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(second, 30), DWORD(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(second));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_EQ(WaitForSingleObject(second, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(first, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(CloseHandle(second)) << "closing gives ownership back";
    EXPECT_EQ(WaitForSingleObject(first, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(CloseHandle(first));

    EXPECT_EQ(CreateMutexA(nullptr, TRUE, ""), nullptr);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), DWORD(WAIT_FAILED));
}

TEST(NamedMutexes, AnotherProcessOwnsItUntilItEnds)
{
    std::string const name = unique_name("TALVEX TEST PROCESS MUTEX");
    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE owned = CreateMutexA(nullptr, TRUE, name.c_str());
        char byte = owned && GetLastError() == ERROR_SUCCESS ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(finish[0], &byte, 1);
        _exit(0);   // ends without releasing
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    HANDLE waiting = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(waiting, 30), DWORD(WAIT_TIMEOUT));
    ASSERT_EQ(write(finish[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WaitForSingleObject(waiting, INFINITE), DWORD(WAIT_OBJECT_0));
    CloseHandle(waiting);
    for (int fd : { ready[0], ready[1], finish[0], finish[1] })
        close(fd);
}

} // namespace
