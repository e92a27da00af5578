// platform/files/lock_files.cpp: lock files over flock(2) on descriptions of
// their own. Only platform/ calls POSIX directly.
#include "platform/files/lock_files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes, holds and deletes lock files, where a hold is nothing more than an open descriptor
// carrying an flock. A path can be unlinked and made again between the open and the lock, so both
// taking a hold and deleting lock first and only then compare the descriptor with what the path
// names.
constexpr mode_t kLockFileMode = 0600;

bool is_folder(char const* path)
{
    struct stat info {};
    return path && *path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int open_lock_file(std::string const& path, int extra)
{
    // Without O_CLOEXEC a program started by exec would inherit the description and keep the lock
    // alive after this process closed its descriptor.
    return open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | extra, kLockFileMode);
}

} // namespace

bool PlatformDescriptorStillNamed(int descriptor, std::string const& path)
{
    struct stat opened {};
    struct stat named {};
    // The open descriptor keeps its inode from being reused, so equal device and inode numbers
    // mean the same file.
    return fstat(descriptor, &opened) == 0 && lstat(path.c_str(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::string PlatformTemporaryFolder()
{
    char const* const variable = std::getenv("TMPDIR");
    if (is_folder(variable)) {
        std::string folder = variable;
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }
    // The shared /tmp holds a folder of the user's own, which nobody else
    // may write: another user's file must never stand in for a lock file.
    std::string folder = "/tmp/talvex-" + std::to_string(getuid());
    // The result is ignored because the folder usually exists already; the checks below judge it
    // either way.
    mkdir(folder.c_str(), 0700);
    struct stat info {};
    // Any group or other bit refuses the folder: 0750 & 077 leaves 050.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()
        || (info.st_mode & 077) != 0)
        return std::string();
    return folder + '/';
}

bool PlatformLockFileCreate(std::string const& path)
{
    int const fd = open_lock_file(path, O_CREAT);
    if (fd < 0)
        return false;
    struct stat info {};
    bool const regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    return regular;
}

bool PlatformLockFileCreateUnique(std::string const& folder, std::string& path)
{
    // mkstemp overwrites the six X in place, so the string must be writable and end with them.
    std::string pattern = folder + "TalvexMutexXXXXXX";
    int const fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    close(fd);
    path = pattern;
    return true;
}

int PlatformLockFileHold(std::string const& path)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        int const fd = open_lock_file(path, O_CREAT);
        if (fd < 0)
            return -1;
        int locked;
        do
            locked = flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            close(fd);
            return -1;
        }
        if (PlatformDescriptorStillNamed(fd, path))
            return fd;
        close(fd);   // deleted and made again meanwhile: hold the file the path names now
    }
    return -1;
}

void PlatformLockFileRelease(int hold)
{
    if (hold >= 0)
        close(hold);
}

bool PlatformLockFileDelete(std::string const& path)
{
    int const fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    bool gone = false;
    // The lock stays held across the unlink, so whoever locks this same file afterwards finds its
    // name gone and opens again.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && PlatformDescriptorStillNamed(fd, path))
        gone = unlink(path.c_str()) == 0;
    close(fd);
    return gone;
}
