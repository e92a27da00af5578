// platform/windows/window_messages.cpp: the stand-in's windows and message queue.
// Only platform/ calls POSIX directly.
#include "platform/windows/window_messages.h"

#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/process/time.h"
#include "platform/windows/window_record.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <strings.h>
#include <vector>

namespace {

struct WindowClass {
    std::string name;
    WNDPROC procedure;
    // Never negative: RegisterClassA turns a negative cbWndExtra into 0, and CreateWindowExA
    // computes its word count from this.
    int extraBytes;
};

struct WindowTimer {
    HWND window;
    UINT_PTR id;
    UINT period;
    DWORD start;   // tick at which the current period began
    TIMERPROC procedure;
};

// The windows table decides which handles are live. Timers and posted messages refer to windows by
// handle, so DestroyWindow has to clean all three tables.
struct State {
    std::vector<WindowClass> classes;
    std::vector<HWND> windows;
    std::vector<WindowTimer> timers;
    std::deque<MSG> posted;
};

// Built at the first call, so it does not depend on the order in which static objects of other
// files are initialised.
State& state()
{
    static State* s_state = new State;   // used until the process ends, exit-time destructors included
    return *s_state;
}

// Only compares addresses, which is why a destroyed handle can be passed in. Null is never in the
// table and so is not a window.
bool is_window(HWND window)
{
    for (HWND w : state().windows) {
        if (w == window)
            return true;
    }
    return false;
}

WindowRecord* window_of(HWND window) { return is_window(window) ? window : nullptr; }

// Both bounds 0 switch the filter off; otherwise both ends are included, so 0x0113 to 0x0113
// admits WM_TIMER alone.
bool in_range(UINT message, UINT first, UINT last)
{
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

} // namespace

ATOM RegisterClassA(WNDCLASSA const* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !*windowClass->lpszClassName || !windowClass->lpfnWndProc)
        return 0;
    State& s = state();
    for (WindowClass const& c : s.classes) {
        if (strcasecmp(c.name.c_str(), windowClass->lpszClassName) == 0)
            return 0;
    }
    // The name is copied into a std::string, so the caller need not keep its structure or the name
    // alive.
    s.classes.push_back({ windowClass->lpszClassName, windowClass->lpfnWndProc,
                          windowClass->cbWndExtra > 0 ? windowClass->cbWndExtra : 0 });
    return ATOM(0xC000 + s.classes.size());
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU, HINSTANCE, LPVOID)
{
    if (!className)
        return nullptr;
    State& s = state();
    for (WindowClass const& c : s.classes) {
        if (strcasecmp(c.name.c_str(), className) == 0) {
            // A parent that is not live is replaced by null, so that later walks up the chain
            // start from valid links. The extra bytes are rounded up to whole words, all zero at
            // first: 5 bytes give (5 + 3) / 4 = 2 words, 0 bytes give none. The window procedure
            // is not called during creation.
            auto* window = new WindowRecord { c.procedure, c.name, x, y, width, height,
                                              is_window(parent) ? parent : nullptr, style, exStyle,
                                              (style & WS_VISIBLE) != 0,
                                              std::vector<LONG>(size_t(c.extraBytes + 3) / 4, 0) };
            s.windows.push_back(window);
            return window;
        }
    }
    return nullptr;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    if (!className)
        return nullptr;
    // Class names are ASCII; a unit beyond it names no class.
    std::string name;
    // The check comes before the narrowing to char, which would otherwise turn some other
    // character into an ASCII one: 0x0141 would become 0x41, an "A".
    for (LPCWSTR unit = className; *unit; ++unit) {
        if (*unit > 0x7F)
            return nullptr;
        name += char(*unit);
    }
    return CreateWindowExA(exStyle, name.c_str(), nullptr, style, x, y, width, height, parent, menu, instance,
                           parameter);
}

BOOL IsWindow(HWND window) { return is_window(window) ? TRUE : FALSE; }

bool PlatformIsLiveWindow(HWND window) { return is_window(window); }

int GetClassNameA(HWND window, LPSTR buffer, int capacity)
{
    WindowRecord* w = window_of(window);
    if (!w || !buffer || capacity <= 0)
        return 0;
    // One place is kept for the terminating zero. With capacity 4 the name "Button" is cut to
    // "But" and the answer is 3; with capacity 1 only the zero is written.
    size_t const length = std::min(w->className.size(), size_t(capacity - 1));
    memcpy(buffer, w->className.data(), length);
    buffer[length] = 0;
    return int(length);
}

namespace {

constexpr DWORD kErrorInvalidWindowHandle = 1400;
constexpr DWORD kErrorInvalidIndex = 1413;

// Turns a byte index into a pointer to the window's extra word, or sets the last error and returns
// null. The pointer is good only as long as the window lives, so the callers use it at once.
LONG* extra_word(HWND window, int index)
{
    WindowRecord* w = window_of(window);
    if (!w) {
        SetLastError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    // Only whole words can be addressed: a window with 8 extra bytes accepts the indexes 0 and 4,
    // while 2, 8 and negative ones are refused.
    if ( index < 0 || index % 4 != 0 || size_t(index / 4) >= w->extraWords.size()) {
        SetLastError(kErrorInvalidIndex);
        return nullptr;
    }
    return &w->extraWords[size_t(index / 4)];
}

} // namespace

// The answer 0 can mean a failure or a previous value of 0. Success leaves the last error alone,
// so a caller that must tell them apart clears it first.
LONG SetWindowLongA(HWND window, int index, LONG value)
{
    LONG* word = extra_word(window, index);
    if (!word)
        return 0;
    LONG const previous = *word;
    *word = value;
    return previous;
}

LONG SetWindowLongW(HWND window, int index, LONG value) { return SetWindowLongA(window, index, value); }

LONG GetWindowLongA(HWND window, int index)
{
    LONG* word = extra_word(window, index);
    return word ? *word : 0;
}

LONG GetWindowLongW(HWND window, int index) { return GetWindowLongA(window, index); }

BOOL DestroyWindow(HWND window)
{
    State& s = state();
    if (!is_window(window))
        return FALSE;
    std::erase(s.windows, window);
    // Children outlive their parent and become top-level. A link left behind would make the origin
    // walk in window_geometry.cpp read freed memory.
    for (HWND child : s.windows) {
        if (child->parent == window)
            child->parent = nullptr;
    }
    std::erase_if(s.timers, [&](WindowTimer const& t) { return t.window == window; });
    std::erase_if(s.posted, [&](MSG const& m) { return m.hwnd == window; });
    // Freed last, once no table entry or parent link names the window. A MSG copy still held by a
    // caller is caught by the check in DispatchMessageA.
    delete window;
    return TRUE;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC timerProc)
{
    if (!is_window(window))
        return 0;
    State& s = state();
    DWORD const now = GetTickCount();
    for (WindowTimer& t : s.timers) {
        if (t.window == window && t.id == id) {
            // The timer is overwritten in place, so a window has at most one timer for each id and
            // the new period begins now.
            t = { window, id, periodMs ? periodMs : 1, now, timerProc };
            return id;
        }
    }
    s.timers.push_back({ window, id, periodMs ? periodMs : 1, now, timerProc });
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    return std::erase_if(state().timers, [&](WindowTimer const& t) { return t.window == window && t.id == id; })
        ? TRUE
        : FALSE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!is_window(window))
        return FALSE;
    // The time is that of posting, not of peeking; a timer's message is instead stamped when
    // PeekMessageA makes it.
    state().posted.push_back({ window, message, wParam, lParam, GetTickCount(), {} });
    return TRUE;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT removeFlags)
{
    if (!message)
        return FALSE;
    State& s = state();
    for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
        if ((!window || it->hwnd == window) && in_range(it->message, first, last)) {
            *message = *it;
            // Erasing invalidates the iterator, which is harmless because the function returns
            // right after.
            if (removeFlags & PM_REMOVE)
                s.posted.erase(it);
            return TRUE;
        }
    }
    if (!in_range(WM_TIMER, first, last))
        return FALSE;
    DWORD const now = GetTickCount();
    // Among several due timers the one set first wins. Without PM_REMOVE its start is untouched,
    // so the next peek finds it due again.
    for (WindowTimer& t : s.timers) {
        // Tick subtraction is modulo 2^32, so a period that spans the wrap of the clock is still
        // measured correctly.
        if ((window && t.window != window) || now - t.start < t.period)
            continue;
        *message = { t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.procedure), now, {} };
        if (removeFlags & PM_REMOVE)
            t.start = now;
        return TRUE;
    }
    return FALSE;
}

LRESULT DispatchMessageA(MSG const* message)
{
    if (!message || !is_window(message->hwnd))
        return 0;
    if (message->message == WM_TIMER && message->lParam) {
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, message->time);
        return 0;
    }
    // The record is not read again after the call, so a procedure may destroy its own window.
    return message->hwnd->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Runs the procedure before returning, bypassing the queue, so a sent message overtakes those
    // already posted.
    return is_window(window) ? window->procedure(window, message, wParam, lParam) : 0;
}

PLATFORM_EXPORT("user32", RegisterClassA);
PLATFORM_EXPORT("user32", CreateWindowExA);
PLATFORM_EXPORT("user32", CreateWindowExW);
PLATFORM_EXPORT("user32", IsWindow);
PLATFORM_EXPORT("user32", GetClassNameA);
PLATFORM_EXPORT("user32", SetWindowLongA);
PLATFORM_EXPORT("user32", SetWindowLongW);
PLATFORM_EXPORT("user32", GetWindowLongA);
PLATFORM_EXPORT("user32", GetWindowLongW);
PLATFORM_EXPORT("user32", SendMessageA);
PLATFORM_EXPORT("user32", DestroyWindow);
PLATFORM_EXPORT("user32", DefWindowProcA);
PLATFORM_EXPORT("user32", SetTimer);
PLATFORM_EXPORT("user32", KillTimer);
PLATFORM_EXPORT("user32", PostMessageA);
PLATFORM_EXPORT("user32", PeekMessageA);
PLATFORM_EXPORT("user32", DispatchMessageA);
