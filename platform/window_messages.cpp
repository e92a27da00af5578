// platform/window_messages.cpp: the stand-in's windows and message queue.
// Only platform/ calls POSIX directly.
#include "platform/window_messages.h"

#include "platform/modules.h"
#include "platform/time.h"

#include <cstring>
#include <deque>
#include <string>
#include <strings.h>
#include <vector>

// Keeps window classes, windows, timers and posted messages in one shared State and carries
// messages from its queue to window procedures. CreateWindowExA copies the procedure of a class
// registered earlier into a WindowRecord, whose address serves as the handle. A message enters
// through PostMessageA or is made from a due timer, comes out of PeekMessageA and reaches its
// procedure in DispatchMessageA, so a caller has to peek and dispatch in turn. DestroyWindow drops
// what the tables hold for a window before it frees the record.
struct WindowRecord {
    WNDPROC procedure;
};

namespace {

struct WindowClass {
    std::string name;
    WNDPROC procedure;
};

struct WindowTimer {
    HWND window;
    UINT_PTR id;
    UINT period;
    DWORD start;   // tick at which the current period began
    TIMERPROC procedure;
};

struct State {
    std::vector<WindowClass> classes;
    std::vector<HWND> windows;
    std::vector<WindowTimer> timers;
    std::deque<MSG> posted;
};

State& state()
{
    static State* s_state = new State;   // used until the process ends, exit-time destructors included
    return *s_state;
}

// Compares addresses only and does not read through the handle, so a null or already destroyed one
// can be asked about.
bool is_window(HWND window)
{
    for (HWND w : state().windows) {
        if (w == window)
            return true;
    }
    return false;
}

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
    s.classes.push_back({ windowClass->lpszClassName, windowClass->lpfnWndProc });
    // Classes are not removed, so the table size after the insertion is a fresh number: the first
    // class gets 0xC001, the second 0xC002.
    return ATOM(0xC000 + s.classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)
{
    if (!className)
        return nullptr;
    State& s = state();
    for (WindowClass const& c : s.classes) {
        if (strcasecmp(c.name.c_str(), className) == 0) {
            // The record is owned through the windows table and lives until DestroyWindow deletes
            // it.
            auto* window = new WindowRecord { c.procedure };
            s.windows.push_back(window);
            return window;
        }
    }
    return nullptr;
}

BOOL DestroyWindow(HWND window)
{
    State& s = state();
    if (!is_window(window))
        return FALSE;
    std::erase(s.windows, window);
    std::erase_if(s.timers, [&](WindowTimer const& t) { return t.window == window; });
    std::erase_if(s.posted, [&](MSG const& m) { return m.hwnd == window; });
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
            // Setting an existing timer again replaces its period and procedure and starts the
            // period anew, but keeps its place in the table. A period of 0 would be due at every
            // peek, hence the 1.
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
            if (removeFlags & PM_REMOVE)
                s.posted.erase(it);
            return TRUE;
        }
    }
    // Timer messages are not queued but made on demand, and only if the caller's range admits
    // WM_TIMER.
    if (!in_range(WM_TIMER, first, last))
        return FALSE;
    DWORD const now = GetTickCount();
    for (WindowTimer& t : s.timers) {
        // The unsigned difference stays right across the tick wrap: from start 0xFFFFFFF0 to now
        // 0x10 it is 0x20, so 32 ms have passed.
        if ((window && t.window != window) || now - t.start < t.period)
            continue;
        *message = { t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.procedure), now, {} };
        // The new period runs from now, so missed periods merge into one message: with period 10
        // and start 100, a peek at 135 reports once and the timer is next due at 145.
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
    // PeekMessageA put the timer procedure into lParam; when it is null, the message goes to the
    // window procedure below.
    if (message->message == WM_TIMER && message->lParam) {
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, message->time);
        return 0;
    }
    return message->hwnd->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

PLATFORM_EXPORT("user32", RegisterClassA);
PLATFORM_EXPORT("user32", CreateWindowExA);
PLATFORM_EXPORT("user32", DestroyWindow);
PLATFORM_EXPORT("user32", DefWindowProcA);
PLATFORM_EXPORT("user32", SetTimer);
PLATFORM_EXPORT("user32", KillTimer);
PLATFORM_EXPORT("user32", PostMessageA);
PLATFORM_EXPORT("user32", PeekMessageA);
PLATFORM_EXPORT("user32", DispatchMessageA);
