// platform/windows/window_focus.h: keyboard focus and mouse capture of the stand-in.
//
// There is no window system, so no window can take the focus or the
// capture: the calls accept any handle, null included, keep the window they
// were given and answer the one kept before. Counters let callers see that a
// call happened.
#pragma once

#include "platform/windows/window_messages.h"

extern "C" {
HWND SetFocus(HWND window);
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
// The foreground window, kept as the focus is; SetForegroundWindow accepts
// any handle but null. AllowSetForegroundWindow accepts any process (-1
// included) and changes nothing: there is no other process to hand it to.
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
BOOL AllowSetForegroundWindow(DWORD processId);
}

// How often SetFocus and ReleaseCapture were called, for tests.
uint32_t PlatformSetFocusCalls();
uint32_t PlatformReleaseCaptureCalls();
