// platform/process/named_mutexes.cpp: named mutexes over lock files. Waiting polls
// the lock file; nothing here blocks longer than the wait asked for.
#include "platform/process/named_mutexes.h"

#include "platform/files/lock_files.h"
#include "platform/process/last_error.h"
#include "platform/process/time.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr useconds_t kPollInterval = 10000;   // microseconds

struct NamedMutex {
    std::string path;
    int hold = -1;   // the lock file's hold while this handle owns the mutex
};

BOOL close_mutex(void* object)
{
    auto* mutex = static_cast<NamedMutex*>(object);
    PlatformLockFileRelease(mutex->hold);
    delete mutex;
    return TRUE;
}

PlatformHandleType const kMutexType = { "mutex", &close_mutex };

// The lock file of a mutex name: its bytes in hexadecimal, so that no name
// reaches outside the folder.
std::string lock_file_of(std::string const& folder, char const* name)
{
    std::string path = folder + "talvex-mutex-";
    char digits[3];
    for (char const* c = name; *c; ++c) {
        std::snprintf(digits, sizeof digits, "%02x", unsigned(static_cast<unsigned char>(*c)));
        path += digits;
    }
    return path;
}

} // namespace

HANDLE CreateMutexA(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    std::string const folder = PlatformTemporaryFolder();
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    auto* mutex = new NamedMutex { lock_file_of(folder, name), -1 };
    if (!PlatformLockFileCreate(mutex->path)) {
        delete mutex;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int hold = PlatformLockFileHold(mutex->path);
    bool const exists = hold < 0;
    if (initialOwner)
        mutex->hold = hold;
    else
        PlatformLockFileRelease(hold);
    HANDLE handle = PlatformCreateHandle(&kMutexType, mutex);
    if (!handle) {
        close_mutex(mutex);
        return nullptr;
    }
    SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE handle)
{
    auto* mutex = static_cast<NamedMutex*>(PlatformHandleObject(handle, &kMutexType));
    if (!mutex)
        return FALSE;
    if (mutex->hold < 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    PlatformLockFileRelease(mutex->hold);
    mutex->hold = -1;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto* mutex = static_cast<NamedMutex*>(PlatformHandleObject(handle, &kMutexType));
    if (!mutex)
        return WAIT_FAILED;
    DWORD const start = GetTickCount();
    while (mutex->hold < 0) {
        mutex->hold = PlatformLockFileHold(mutex->path);
        if (mutex->hold >= 0)
            break;
        if (milliseconds != INFINITE && GetTickCount() - start >= milliseconds)
            return WAIT_TIMEOUT;
        usleep(kPollInterval);
    }
    return WAIT_OBJECT_0;
}
