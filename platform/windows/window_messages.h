// platform/windows/window_messages.h: window classes, windows, timers and the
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

enum : DWORD {
    WS_VISIBLE = 0x10000000,
    WS_CHILD = 0x40000000,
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
// drawn: the window keeps its place, size, parent (a live one, else none),
// styles, shown flag (WS_VISIBLE) and its class's extra words, all 0. The
// title is not kept. The W form reads the class name as ASCII.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
BOOL IsWindow(HWND window);
// The class name as registered, cut to capacity - 1 bytes; 0 for no window.
int GetClassNameA(HWND window, LPSTR buffer, int capacity);
// A window's extra word at a byte index (a multiple of 4 inside the class's
// extra bytes): the setters return the previous value; 0 for no window or an
// index outside.
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG SetWindowLongW(HWND window, int index, LONG value);
LONG GetWindowLongA(HWND window, int index);
LONG GetWindowLongW(HWND window, int index);
// Calls the window procedure at once; 0 for no window.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Destroys the window, its timers and its queued messages; its child windows
// are left without a parent.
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
