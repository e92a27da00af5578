// platform/window_messages.h: window classes, windows, timers and the
// message queue of the stand-in.
//
// There is no window system: a window is a record with its class's window
// procedure, and messages reach it only through the calling thread's queue.
// PeekMessageA takes posted messages first, in order, and otherwise makes a
// WM_TIMER message for the first timer that is due (a timer is due once its
// period has passed since it was set or last reported); DispatchMessageA
// calls the window procedure of the message's window. Nothing pumps the
// queue in a console run; whoever wants the messages peeks and dispatches.
//
// Windows, classes and timers belong to the one thread that uses them; the
// layer keeps them in plain tables without a lock.
#pragma once

#include "platform/win_types.h"

typedef struct WindowRecord* HWND;
typedef void* HINSTANCE;
typedef void* HMENU;
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HBRUSH;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint16_t ATOM;
typedef uintptr_t UINT_PTR;

typedef LRESULT(WINAPI* WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
typedef void(WINAPI* TIMERPROC)(HWND window, UINT message, UINT_PTR id, DWORD time);

enum : UINT {
    WM_NULL = 0x0000,
    WM_PAINT = 0x000F,
    WM_TIMER = 0x0113,
    WM_USER = 0x0400,
};

enum : UINT {
    PM_NOREMOVE = 0x0000,
    PM_REMOVE = 0x0001,
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Registers the class under its name (compared without case); 0 when the
// name is taken or missing, or there is no window procedure.
ATOM RegisterClassA(WNDCLASSA const* windowClass);
// A window of a registered class; nil for an unknown class. Nothing is
// shown; the geometry and styles are kept by nobody.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// Destroys the window, its timers and its queued messages.
BOOL DestroyWindow(HWND window);
// What a window procedure returns for a message it does not handle: 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Starts (or restarts) the window's timer `id` with the period; returns the
// id, or 0 for an unknown window. A period of 0 counts as 1 ms.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC timerProc);
BOOL KillTimer(HWND window, UINT_PTR id);

// Queues a message for the window; FALSE for an unknown window.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The next message for `window` (nil: any window) whose number lies in
// [first, last] (both 0: any); with PM_REMOVE it leaves the queue (a timer's
// message restarts its period). FALSE when there is none.
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT removeFlags);
// Calls the window procedure (for WM_TIMER with a timer procedure, that
// procedure) and returns its result; 0 for a message of no window.
LRESULT DispatchMessageA(MSG const* message);
