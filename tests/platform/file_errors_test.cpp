// tests/platform/file_errors_test.cpp
#include "platform/files/files.h"
#include "platform/process/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>

// Runs host errno values through PlatformErrorFromErrno and compares each result with the Win32
// code expected for it. Several host errors may share one code: ENOSPC and EDQUOT both give
// ERROR_DISK_FULL.
TEST(FileErrors, HostErrorsAnswerAsWindowsDoes)
{
    struct Case { int error; DWORD code; char const* why; };
    static constexpr Case cases[] = {
        { ENOENT, ERROR_FILE_NOT_FOUND, "a missing file" },
        { EEXIST, ERROR_FILE_EXISTS, "an existing file" },
        { ENOTEMPTY, ERROR_DIR_NOT_EMPTY, "a folder with entries" },
        { ENOSPC, ERROR_DISK_FULL, "a full disk" },
        { EDQUOT, ERROR_DISK_FULL, "a full quota" },
        { EROFS, ERROR_WRITE_PROTECT, "a read-only file system" },
        { EACCES, ERROR_ACCESS_DENIED, "no permission" },
        { EFBIG, ERROR_FILE_TOO_LARGE, "beyond the size limit" },
    };
    for (Case const& c : cases) {
        // Names the row in a failure message, since all rows fail at the same line.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PlatformErrorFromErrno(c.error), c.code);
    }
}
