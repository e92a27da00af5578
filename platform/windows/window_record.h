// platform/windows/window_record.h: what the stand-in keeps of a window, shared by
// the files of the window layer (platform/ only).
//
// A window has no pixels: it keeps its class, its place in its parent's
// client area, its size, its parent, its styles, its shown flag and its
// extra words. A window's client area starts at its top-left corner, and
// the screen is the client area of a window without a parent.
#pragma once

#include "platform/windows/window_messages.h"

#include <string>
#include <vector>

struct WindowRecord {
    WNDPROC procedure;
    std::string className;
    int x;
    int y;
    int width;
    int height;
    HWND parent;
    DWORD style;
    DWORD exStyle;
    bool shown;
    std::vector<LONG> extraWords;
};

// Whether the handle names a live window; nil never does.
bool PlatformIsLiveWindow(HWND window);
