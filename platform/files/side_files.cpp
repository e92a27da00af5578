// platform/files/side_files.cpp: the runtime's own side files by their host
// path (see side_files.h). Only platform/ calls POSIX directly.
#include "platform/files/side_files.h"

#include "platform/files/files.h"
#include "platform/process/last_error.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool PlatformSideFileExists(std::string const& host)
{
    struct stat info;
    return stat(host.c_str(), &info) == 0;
}

BOOL PlatformRemoveSideFile(std::string const& host)
{
    struct stat info;
    if (lstat(host.c_str(), &info) != 0) {
        SetLastError(PlatformErrorForPath(errno, host));
        return FALSE;
    }
    if (S_ISDIR(info.st_mode) || (!S_ISLNK(info.st_mode) && !(info.st_mode & 0222))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(host.c_str()) != 0) {
        SetLastError(PlatformErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
