// platform/windows/window_geometry.h: window places, parents, showing, painting and
// the mouse of the stand-in.
//
// There is no screen and no pixels. A window keeps its place in its
// parent's client area and its size (platform/windows/window_record.h), so moving,
// re-parenting and converting points between client areas and the screen
// work as they would; painting has nothing to paint: the invalidation,
// validation, redraw and scroll calls accept a live window and do nothing
// else, and no window has a device context. Every call answers 0 (FALSE,
// nil) for a null or dead handle. The mouse never moves and never drags.
#pragma once

#include "platform/windows/window_messages.h"

typedef struct DeviceContext* HDC;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    COLOR_BTNFACE = 15,
};

enum : UINT {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
    RDW_INVALIDATE = 0x0001,
    RDW_ERASE = 0x0004,
    RDW_FRAME = 0x0400,
    RDW_UPDATENOW = 0x0100,
};

// HWND_BOTTOM for SetWindowPos.
inline HWND const kWindowBottom = reinterpret_cast<HWND>(1);

extern "C" {
// The point moved by the client origins of the window and its ancestors.
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// The window's rectangle in screen coordinates.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// The previous parent; nil (and nothing changed) for a dead window, a dead
// new parent, or a parent that is the window or lies below it.
HWND SetParent(HWND window, HWND newParent);
// Moves and sizes unless SWP_NOMOVE / SWP_NOSIZE; the stacking order is not
// kept.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// The previous shown state; SW_HIDE hides, every other command shows.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);

// No window has a device context: nil, and releasing nil answers 0.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC context);
BOOL ValidateRect(HWND window, RECT const* rect);
BOOL InvalidateRect(HWND window, RECT const* rect, BOOL erase);
BOOL RedrawWindow(HWND window, RECT const* update, void* region, UINT flags);
BOOL ScrollWindow(HWND window, int dx, int dy, RECT const* rect, RECT const* clip);

// The mouse rests at (0, 0) and is never dragged.
BOOL GetCursorPos(POINT* point);
BOOL DragDetect(HWND window, POINT point);
// The classic system colours as 0x00BBGGRR; 0 for an unknown index.
DWORD GetSysColor(int index);
}

// How often the painting calls were made on a live window, for tests.
uint32_t PlatformPaintCalls();
