// runtime/windows_helpers.cpp
//
// The Windows NT test with its two-byte cache, and the small conversions
// beside it. The cache is filled on the first call, which happens on the main
// thread during start-up, so it takes no lock.
#include "runtime/windows_helpers.h"

#include "platform/process/last_error.h"
#include "platform/system/system_info.h"
#include "platform/text/nls.h"
#include "platform/windows/window_messages.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_encodings.h"

#include <cstring>

namespace {

bool g_windows_nt_checked = false;
bool g_windows_nt = false;


} // namespace

bool SystemIsWindowsNT()
{
    if (!g_windows_nt_checked) {
        OSVERSIONINFOA info;
        memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = sizeof info;   // 148 bytes
        GetVersionExA(&info);                     // a failure leaves platform id 0: not NT
        g_windows_nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
        g_windows_nt_checked = true;
    }
    return g_windows_nt;
}

void SystemResetWindowsNTCacheForTesting()
{
    g_windows_nt_checked = false;
    g_windows_nt = false;
}

char16_t* MultiByteToNewWideString(char const* bytes, int32_t count, int32_t* convertedCount,
                                   UINT codePage)
{
    if (count < 0 || !bytes)
        count = 0;
    auto* buffer = static_cast<char16_t*>(RuntimeAllocateBlock(uint32_t(count + 1) * 2));
    int32_t converted = 0;
    if (count >= 1)
        converted = MultiByteToWideChar(codePage, 0, bytes, count, buffer, count);
    if (converted < 0)
        converted = 0;
    // Multi-byte text converts to fewer units than it has bytes: the units
    // after the converted ones are cleared too, not only the last one, so the
    // buffer never holds stale memory behind the text.
    memset(buffer + converted, 0, size_t(count + 1 - converted) * 2);
    if (convertedCount)
        *convertedCount = converted;
    return buffer;
}

LONG SystemSetWindowLong(HANDLE window, int32_t index, LONG value)
{
    HWND const handle = static_cast<HWND>(window);
    return SystemIsWindowsNT() ? SetWindowLongW(handle, index, value) : SetWindowLongA(handle, index, value);
}

uint16_t TextEncodingToWin32Charset(int32_t scriptCode)
{
    switch (scriptCode) {
    case 13: return 128;           // Japanese: SHIFTJIS_CHARSET
    case 20: case 21: return 136;  // Chinese: CHINESEBIG5_CHARSET
    case 12: return 177;           // Hebrew
    case 14: return 178;           // Arabic
    case 16: return 161;           // Greek
    case 19: return 162;           // Turkish
    case 24: return 222;           // Thai
    case 34: return 204;           // Cyrillic
    default: return 1;             // DEFAULT_CHARSET
    }
}

TALVstring WideToSystemString(char16_t const* text)
{
    if (!text || !*text)
        return TALVstring();
    UINT codePage = GetACP();
    int needed = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1)
        return TALVstring();
    TALVstring result;
    result.Allocate(uint32_t(needed));
    StringRecord* record = result.record();
    int converted = WideCharToMultiByte(codePage, 0, text, -1,
                                        reinterpret_cast<char*>(record->data + 1), needed,
                                        nullptr, nullptr);
    if (converted <= 1)
        return TALVstring();
    // The conversion wrote the terminating zero too: the text is one byte
    // shorter than the count.
    result.Shorten(uint32_t(converted - 1));
    result.SetEncoding(RuntimeSystemEncoding());
    return result;
}
