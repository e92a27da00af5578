// platform/windows/window_geometry.cpp: places, parents and painting of the
// stand-in's windows. Only platform/ calls POSIX directly.
#include "platform/windows/window_geometry.h"

#include "platform/process/modules.h"
#include "platform/windows/window_record.h"

namespace {

// Keeps each window's place, size, parent and shown flag in its WindowRecord and works out screen
// positions when asked, by adding up offsets along the parent chain. Moving a parent therefore
// moves its descendants without touching their records. The chain walks rely on two rules:
// SetParent refuses loops, and DestroyWindow clears the parent link of a dying window's children.
// Painting calls change nothing but a shared counter.
uint32_t g_paint_calls = 0;

// The screen position of the window's client origin. Parent chains are kept
// free of loops by SetParent, so the walk ends.
POINT client_origin(HWND window)
{
    POINT origin { 0, 0 };
    // A child at (5, 7) whose parent lies at (100, 50) has its origin at (105, 57). The caller has
    // already checked the window itself; the ancestors are read without a check.
    for (HWND w = window; w; w = w->parent) {
        origin.x += w->x;
        origin.y += w->y;
    }
    return origin;
}

// The common body of the four painting calls, which are counted together; a call on a dead window
// is not counted.
BOOL painted(HWND window)
{
    if (!PlatformIsLiveWindow(window))
        return FALSE;
    ++g_paint_calls;
    return TRUE;
}

} // namespace

extern "C" {

BOOL ClientToScreen(HWND window, POINT* point)
{
    if (!PlatformIsLiveWindow(window) || !point)
        return FALSE;
    POINT const origin = client_origin(window);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    if (!PlatformIsLiveWindow(window) || !point)
        return FALSE;
    // Subtracts the same origin that ClientToScreen adds, so the two undo each other while no
    // window in the chain moves.
    POINT const origin = client_origin(window);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    if (!PlatformIsLiveWindow(window) || !rect)
        return FALSE;
    // A window has no border here: its client origin is also its top left corner. At origin (105,
    // 57), a size of 20 by 10 gives right 125 and bottom 67.
    POINT const origin = client_origin(window);
    *rect = { origin.x, origin.y, origin.x + window->width, origin.y + window->height };
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    if (!PlatformIsLiveWindow(window))
        return FALSE;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    return TRUE;
}

HWND SetParent(HWND window, HWND newParent)
{
    if (!PlatformIsLiveWindow(window) || (newParent && !PlatformIsLiveWindow(newParent)))
        return nullptr;
    // The walk starts at the new parent itself, so a window can become neither its own parent nor
    // a child of its descendant. Without this check client_origin could run forever. A null new
    // parent skips the loop and makes the window top-level.
    for (HWND p = newParent; p; p = p->parent) {
        if (p == window)
            return nullptr;
    }
    HWND const previous = window->parent;
    // The offsets x and y stay as they were and now count from the new parent, so the position on
    // the screen can change.
    window->parent = newParent;
    return previous;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    if (!PlatformIsLiveWindow(window))
        return FALSE;
    // Place and size are guarded separately; with both flags set nothing changes, and the answer
    // is still TRUE.
    if (!(flags & SWP_NOMOVE)) {
        window->x = x;
        window->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        window->width = width;
        window->height = height;
    }
    return TRUE;
}

BOOL ShowWindow(HWND window, int command)
{
    if (!PlatformIsLiveWindow(window))
        return FALSE;
    BOOL const previous = window->shown ? TRUE : FALSE;
    window->shown = command != SW_HIDE;
    return previous;
}

BOOL IsWindowVisible(HWND window)
{
    // One hidden ancestor is enough to make the window invisible, whatever its own flag says. For
    // null the loop does not run and the last line answers FALSE.
    for (HWND w = window; w; w = w->parent) {
        if (!PlatformIsLiveWindow(w) || !w->shown)
            return FALSE;
    }
    return window ? TRUE : FALSE;
}

HDC GetDC(HWND) { return nullptr; }
int ReleaseDC(HWND, HDC) { return 0; }

BOOL ValidateRect(HWND window, RECT const*) { return painted(window); }
BOOL InvalidateRect(HWND window, RECT const*, BOOL) { return painted(window); }
BOOL RedrawWindow(HWND window, RECT const*, void*, UINT) { return painted(window); }
BOOL ScrollWindow(HWND window, int, int, RECT const*, RECT const*) { return painted(window); }

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    *point = { 0, 0 };
    return TRUE;
}

BOOL DragDetect(HWND, POINT) { return FALSE; }

DWORD GetSysColor(int index)
{
    // Scroll bar, desktop, active and inactive caption, menu, window, frame,
    // menu text, window text, caption text, active and inactive border,
    // application workspace, highlight, highlight text, button face, button
    // shadow, grey text, button text.
    static DWORD const s_colours[] = { 0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000,
                                       0x000000, 0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A,
                                       0xFFFFFF, 0xC8D0D4, 0x808080, 0x808080, 0x000000 };
    // The table has 19 entries, so 18 is the last valid index. An answer of 0 can also be a real
    // entry, as for index 6.
    if (index < 0 || size_t(index) >= sizeof s_colours / sizeof s_colours[0])
        return 0;
    return s_colours[index];
}

} // extern "C"

uint32_t PlatformPaintCalls() { return g_paint_calls; }

PLATFORM_EXPORT("user32", ClientToScreen);
PLATFORM_EXPORT("user32", ScreenToClient);
PLATFORM_EXPORT("user32", GetWindowRect);
PLATFORM_EXPORT("user32", MoveWindow);
PLATFORM_EXPORT("user32", SetParent);
PLATFORM_EXPORT("user32", SetWindowPos);
PLATFORM_EXPORT("user32", ShowWindow);
PLATFORM_EXPORT("user32", IsWindowVisible);
PLATFORM_EXPORT("user32", GetDC);
PLATFORM_EXPORT("user32", ReleaseDC);
PLATFORM_EXPORT("user32", ValidateRect);
PLATFORM_EXPORT("user32", InvalidateRect);
PLATFORM_EXPORT("user32", RedrawWindow);
PLATFORM_EXPORT("user32", ScrollWindow);
PLATFORM_EXPORT("user32", GetCursorPos);
PLATFORM_EXPORT("user32", DragDetect);
PLATFORM_EXPORT("user32", GetSysColor);
