// platform/files/file_in_use.cpp: the in-use mark of library files, an open
// file description lock on one byte. Only platform/ calls POSIX directly.
#include "platform/files/file_in_use.h"

#include "platform/files/files.h"
#include "platform/files/lock_files.h"
#include "platform/process/last_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

static_assert(sizeof(off_t) == 8, "the marked byte lies beyond 32-bit offsets");

// The marked byte: far beyond the data of any file, so that no lock that a
// program takes on its own file's bytes meets it.
constexpr off_t kMarkOffset = off_t(1) << 62;

struct flock mark_of(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkOffset;
    lock.l_len = 1;
    lock.l_pid = 0;   // open file description locks ask for 0 here
    return lock;
}

int lock_control(int descriptor, int command, struct flock& lock)
{
    int result;
    do
        result = fcntl(descriptor, command, &lock);
    while (result != 0 && errno == EINTR);
    return result;
}

// The host refused the lock because another description holds the byte.
bool held_elsewhere(int error) { return error == EAGAIN || error == EACCES; }

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

} // namespace

bool PlatformMarkFileInUse(int descriptor)
{
    struct flock lock = mark_of(F_RDLCK);
    if (lock_control(descriptor, F_OFD_SETLK, lock) == 0)
        return true;
    return !held_elsewhere(errno);   // a host without these locks marks nothing
}

bool PlatformFileIsInUse(int descriptor)
{
    struct flock lock = mark_of(F_WRLCK);
    return lock_control(descriptor, F_OFD_GETLK, lock) == 0 && lock.l_type != F_UNLCK;
}

DWORD PlatformUnlinkUnlessInUse(std::string const& host)
{
    // The file the name stands for is checked and unlinked while this
    // description holds the marked byte; a file swapped in for it meanwhile
    // is checked in its turn.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Holding the byte exclusively needs a description open for
        // writing; a file that this process may not write can still be
        // asked whether anyone holds it.
        int descriptor = open(host.c_str(), O_WRONLY | kOpenFlags);
        bool const exclusive = descriptor >= 0;
        if (descriptor < 0)
            descriptor = open(host.c_str(), O_RDONLY | kOpenFlags);
        struct stat opened {};
        if (descriptor >= 0 && fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)) {
            if (!PlatformDescriptorStillNamed(descriptor, host)) {
                close(descriptor);
                continue;   // the name changed between the open and now
            }
            struct flock lock = mark_of(F_WRLCK);
            bool in_use = false;
            if (exclusive)
                in_use = lock_control(descriptor, F_OFD_SETLK, lock) != 0 && held_elsewhere(errno);
            else
                in_use = PlatformFileIsInUse(descriptor);
            if (in_use) {
                close(descriptor);
                return ERROR_SHARING_VIOLATION;
            }
        }
        // Not a regular file any more (a link, a folder, gone), or one that
        // cannot be opened at all: the unlink tells what it can.
        int const result = unlink(host.c_str());
        int const error = errno;
        if (descriptor >= 0)
            close(descriptor);
        return result == 0 ? ERROR_SUCCESS : PlatformErrorFromErrno(error);
    }
    return ERROR_SHARING_VIOLATION;   // the name keeps changing under us
}
