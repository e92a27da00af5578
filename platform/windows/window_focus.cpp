// platform/windows/window_focus.cpp
#include "platform/windows/window_focus.h"

#include "platform/process/modules.h"

namespace {

// Remembers the windows last given the focus, the capture and the foreground, one global for each,
// and does nothing else with them. SetFocus and SetCapture hand back the handle they replace, so a
// caller can restore it later. The two counters only grow, so a test compares the values before
// and after.
HWND g_focus = nullptr;
HWND g_capture = nullptr;
HWND g_foreground = nullptr;
uint32_t g_setFocusCalls = 0;
uint32_t g_releaseCaptureCalls = 0;

} // namespace

extern "C" {

HWND SetFocus(HWND window)
{
    ++g_setFocusCalls;
    HWND previous = g_focus;
    g_focus = window;
    return previous;
}

HWND SetCapture(HWND window)
{
    HWND previous = g_capture;
    g_capture = window;
    return previous;
}

BOOL ReleaseCapture()
{
    ++g_releaseCaptureCalls;
    g_capture = nullptr;
    return TRUE;
}

BOOL SetForegroundWindow(HWND window)
{
    // A null handle leaves the earlier foreground window in place.
    if (!window)
        return FALSE;
    g_foreground = window;
    return TRUE;
}

HWND GetForegroundWindow() { return g_foreground; }

BOOL AllowSetForegroundWindow(DWORD) { return TRUE; }

} // extern "C"

PLATFORM_EXPORT("user32", SetForegroundWindow);
PLATFORM_EXPORT("user32", GetForegroundWindow);
PLATFORM_EXPORT("user32", AllowSetForegroundWindow);

uint32_t PlatformSetFocusCalls() { return g_setFocusCalls; }
uint32_t PlatformReleaseCaptureCalls() { return g_releaseCaptureCalls; }
