// platform/user_interface.cpp: the default system colours and the beep.
#include "platform/user_interface.h"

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
