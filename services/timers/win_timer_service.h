// services/timers/win_timer_service.h
//
// The window-timer service: callbacks of one timer id, each with its own
// period, owned by the hidden "WinTimerClass" window, whose procedure calls
// the callback of a WM_TIMER message's id. The service hands out ids from a
// counter that starts at 1 and forgets a callback when its timer is removed.
// A console run dispatches no window message, so the callbacks run only
// where something peeks and dispatches the thread's messages.
//
// Used by the main thread only; takes no lock.
#pragma once

#include "platform/windows/window_messages.h"

#include <cstdint>

using WinTimerCallback = void (*)(uint32_t timerId);

extern "C" {
// Creates the hidden timer window; called once by the process start-up.
void WinTimerRegisterClass();
// Starts a timer for the callback; returns its id, 0 for a nil callback.
uint32_t WinTimerAdd(WinTimerCallback callback, uint32_t periodMs);
// Stops the timer and forgets its callback; an unknown id does nothing.
void WinTimerRemove(uint32_t timerId);
// The timer window's procedure: WM_TIMER calls the callback of the id in
// wParam (if any) and answers 1; any other message goes to DefWindowProcA.
LRESULT WINAPI WinTimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
}

// The timer message for an id: calls the callback registered with it, if
// any; returns whether one was found.
bool WinTimerDispatch(uint32_t timerId);
// The period of a live timer, or 0 when the id is unknown.
uint32_t WinTimerPeriod(uint32_t timerId);
uint32_t WinTimerCount();
// The hidden window, nil until WinTimerRegisterClass.
HWND WinTimerWindow();
