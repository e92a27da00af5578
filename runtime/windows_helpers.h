// runtime/windows_helpers.h
//
// The cached test for the Windows NT family, which picks the wide or the ANSI
// form of every Win32 call that has both, and the few small conversions that
// sit beside it: bytes of a code page to a new wide buffer, wide text to a
// String in the ANSI code page, the font character set of a script code and
// the window-word setter.
#pragma once

#include "platform/win_types.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

// True on the Windows NT family. The first call asks the system; every later
// call answers from the cache.
bool SystemIsWindowsNT();
// Forgets the cached answer, so that the next call asks again.
void SystemResetWindowsNTCacheForTesting();

// Converts `count` bytes of the code page to UTF-16 in a new buffer of
// count + 1 units from RuntimeAllocateBlock (the caller frees it with
// RuntimeFreeBlock). Every unit from the converted count to the end of the
// buffer is zero, so the text is always terminated. `convertedCount`
// (optional) receives the number of units converted; 0 for no bytes or a
// failed conversion.
char16_t* MultiByteToNewWideString(char const* bytes, int32_t count, int32_t* convertedCount,
                                   UINT codePage);

// Stores a value in a window's extra words (SetWindowLongW on Windows NT, else
// SetWindowLongA) and returns the previous value. For a null or dead handle
// nothing is stored, the result is 0 and the last error is
// ERROR_INVALID_WINDOW_HANDLE.
LONG SystemSetWindowLong(HANDLE window, int32_t index, LONG value);

// The Win32 font character set for a script code (1, the default set, for
// any script code without one of its own).
uint16_t TextEncodingToWin32Charset(int32_t scriptCode);

// Zero-terminated UTF-16 text in the ANSI code page, tagged with the system
// encoding. Null, empty or unconvertible text gives nil.
TALVstring WideToSystemString(char16_t const* text);
