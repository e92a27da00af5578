// platform/process/named_mutexes.cpp: named mutexes over lock files. Waiting polls
// the lock file; nothing here blocks longer than the wait asked for.
//
// The first byte of the lock file tells whether the mutex was left owned:
// an owner writes '1' there when it takes the hold and '0' when it releases
// the mutex, so a holder that ends (or closes its handle) while it owns the
// mutex leaves '1' for the next one to find. Only the holder of the lock
// file reads or writes that byte.
#include "platform/process/named_mutexes.h"

#include "platform/files/lock_files.h"
#include "platform/process/last_error.h"
#include "platform/process/time.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr useconds_t kPollInterval = 10000;   // microseconds
constexpr char kOwned = '1';
constexpr char kReleased = '0';
constexpr uint32_t kMaximumCount = INT32_MAX;   // acquisitions one owner may hold

struct NamedMutex {
    std::string path;
    int hold = -1;        // the lock file's hold while this handle owns the mutex
    uint32_t count = 0;   // acquisitions not released yet, while it owns it
};

enum class Take { Busy, Taken, Abandoned };

// Takes the lock file's hold without waiting, marking the mutex owned.
Take take(NamedMutex& mutex)
{
    int const hold = PlatformLockFileHold(mutex.path);
    if (hold < 0)
        return Take::Busy;
    char mark = kReleased;
    bool const abandoned = pread(hold, &mark, 1, 0) == 1 && mark == kOwned;
    // A mark that cannot be written only costs the report of a later
    // abandonment; the ownership itself is the hold.
    (void)!pwrite(hold, &kOwned, 1, 0);
    mutex.hold = hold;
    mutex.count = 1;
    return abandoned ? Take::Abandoned : Take::Taken;
}

// Gives the mutex back: released, or left owned for the next holder to see.
void give_back(NamedMutex& mutex, bool released)
{
    if (mutex.hold < 0)
        return;
    if (released)
        (void)!pwrite(mutex.hold, &kReleased, 1, 0);
    PlatformLockFileRelease(mutex.hold);
    mutex.hold = -1;
    mutex.count = 0;
}

// A handle closed while it owns the mutex has not released it: the next
// owner is told that the mutex was abandoned.
BOOL close_mutex(void* object)
{
    auto* mutex = static_cast<NamedMutex*>(object);
    give_back(*mutex, false);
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
    auto* mutex = new NamedMutex { lock_file_of(folder, name), -1, 0 };
    if (!PlatformLockFileCreate(mutex->path)) {
        delete mutex;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool exists = false;
    if (initialOwner) {
        // A mutex that nobody holds is made anew for its new owner, even
        // when its last owner abandoned it: no handle waits on it.
        exists = take(*mutex) == Take::Busy;
    } else {
        // Only asks whether someone owns it: the hold is given back at once,
        // without touching the mark.
        int const probe = PlatformLockFileHold(mutex->path);
        exists = probe < 0;
        PlatformLockFileRelease(probe);
    }
    HANDLE handle = PlatformCreateHandle(&kMutexType, mutex);
    if (!handle) {
        give_back(*mutex, true);
        delete mutex;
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
    if (--mutex->count == 0)
        give_back(*mutex, true);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto* mutex = static_cast<NamedMutex*>(PlatformHandleObject(handle, &kMutexType));
    if (!mutex)
        return WAIT_FAILED;
    if (mutex->hold >= 0) {
        if (mutex->count == kMaximumCount) {
            SetLastError(ERROR_MUTANT_LIMIT_EXCEEDED);
            return WAIT_FAILED;
        }
        ++mutex->count;
        return WAIT_OBJECT_0;
    }
    DWORD const start = GetTickCount();
    for (;;) {
        switch (take(*mutex)) {
        case Take::Taken: return WAIT_OBJECT_0;
        case Take::Abandoned: return WAIT_ABANDONED;
        case Take::Busy: break;
        }
        if (milliseconds != INFINITE && GetTickCount() - start >= milliseconds)
            return WAIT_TIMEOUT;
        usleep(kPollInterval);
    }
}
