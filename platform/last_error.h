// platform/last_error.h: the per-thread last-error value of the stand-in.
#pragma once

#include "platform/win_types.h"

// The values are the Win32 numbers themselves, so a caller that compares the last error with a
// plain Windows number gets a match.
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_NO_UNICODE_TRANSLATION = 1113,
};

DWORD GetLastError();
void SetLastError(DWORD code);
