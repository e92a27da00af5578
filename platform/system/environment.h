// platform/system/environment.h: environment variables and debug output of the
// stand-in.
//
// The variables are the process environment (setenv), with names and values
// as bytes; the wide forms convert through UTF-8, the host's own encoding.
// Names compare as the host compares them (case matters on Linux).
#pragma once

#include "platform/win_types.h"

// The Win32 contracts: with room, the value's length without terminator;
// without room, the size needed with it; 0 with ERROR_ENVVAR_NOT_FOUND for
// a missing variable (an empty value also answers 0, with the last error 0).
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A nil value removes the variable; an empty one keeps it defined.
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// Replaces each %NAME% of a defined variable by its value (others stay as
// written). Returns the size needed with the terminator; writes only when
// it fits.
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);

// No debugger listens here: the text is appended to the file named by
// $TALVEX_DEBUG_OUTPUT, each one followed by a line feed, and dropped when
// that is not set.
void OutputDebugStringA(LPCSTR text);

enum : DWORD { ERROR_ENVVAR_NOT_FOUND = 203 };
