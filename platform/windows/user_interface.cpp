// platform/windows/user_interface.cpp: the default system colours, the beep and the
// console form of the message box.
#include "platform/windows/user_interface.h"
#include "platform/process/modules.h"

#include <cstdio>

namespace {

constexpr DWORD rgb(DWORD red, DWORD green, DWORD blue) { return red | green << 8 | blue << 16; }

} // namespace

DWORD GetSysColor(int index)
{
    switch (index) {
    case kColorHighlight:
        return rgb(10, 36, 106);
    case kColorGrayText:
        return rgb(128, 128, 128);
    default:
        return 0;
    }
}

BOOL MessageBeep(UINT) { return 1; }

int MessageBoxA(HANDLE, LPCSTR text, LPCSTR caption, UINT)
{
    if (caption && *caption)
        std::fprintf(stderr, "%s: ", caption);
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
    return 1;
}

PLATFORM_EXPORT("user32", MessageBoxA);
