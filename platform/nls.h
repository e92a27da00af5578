// platform/nls.h: code pages of the stand-in.
//
// The ANSI code page is 1252. Conversions know 1252 (with the five bytes that
// the code page leaves undefined mapped to the control characters of the same
// value, and back) and UTF-8 (65001); CP_ACP stands for 1252.
#pragma once

#include "platform/win_types.h"

#include <string>
#include <string_view>

enum : UINT {
    CP_ACP = 0,
    CP_WINDOWS_1252 = 1252,
    CP_UTF8 = 65001,
};

enum : DWORD {
    MB_ERR_INVALID_CHARS = 0x00000008,
    WC_ERR_INVALID_CHARS = 0x00000080,
};

UINT GetACP();
BOOL IsValidCodePage(UINT codePage);

// Both follow the Win32 contract: a source length of -1 converts up to and
// including the terminating zero; a destination size of 0 only measures; the
// result is the number of units or bytes written (or needed), 0 on failure
// with the reason in GetLastError.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes,
                        LPWSTR destination, int destinationUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits,
                        LPSTR destination, int destinationBytes, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);

// Strict UTF-16 to UTF-8 for the layer's own names and paths: false, and an
// empty result, for ill-formed text (a lone surrogate).
bool PlatformUtf16ToUtf8(std::u16string_view units, std::string& out);
