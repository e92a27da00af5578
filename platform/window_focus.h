// platform/window_focus.h: keyboard focus and mouse capture of the stand-in.
//
// There is no window system, so no window can take the focus or the
// capture: the calls accept any handle, null included, keep the window they
// were given and answer the one kept before. Counters let callers see that a
// call happened.
#pragma once

#include "platform/window_messages.h"

extern "C" {
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
}

// How often SetFocus and ReleaseCapture were called, for tests.
uint32_t PlatformSetFocusCalls();
uint32_t PlatformReleaseCaptureCalls();
