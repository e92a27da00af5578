// services/timers/win_timer_service.cpp
//
// The window-timer service's records: one per live timer, in order of
// creation, each with a system timer of the hidden "WinTimerClass" window.
// Ids come from a counter starting at 1 and are never reused within a run
// (the counter wraps past 0 after 2^32 timers).
#include "services/timers/win_timer_service.h"

#include "platform/process/modules.h"
#include "platform/windows/window_messages.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/simple_vector.h"

namespace {

struct WinTimerRecord {
    WinTimerCallback callback;
    uint32_t id;
    uint32_t periodMs;
    uint32_t systemId;   // the id the timer window knows it by
    uint32_t flags;      // 0
};

SimpleVector<WinTimerRecord*>& records()
{
    static SimpleVector<WinTimerRecord*> s_records(0);
    return s_records;
}

uint32_t g_next_id = 1;
HWND g_window = nullptr;

int32_t index_of(uint32_t id)
{
    SimpleVector<WinTimerRecord*>& list = records();
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list.Data()[i]->id == id)
            return int32_t(i);
    }
    return -1;
}

} // namespace

extern "C" {

void WinTimerRegisterClass()
{
    if (g_window)
        return;
    auto const instance = reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = WinTimerWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "WinTimerClass";
    RegisterClassA(&windowClass);
    // A failure is not checked: the service then never calls back.
    g_window = CreateWindowExA(0, "WinTimerClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
}

LRESULT WINAPI WinTimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_TIMER)
        return DefWindowProcA(window, message, wParam, lParam);
    WinTimerDispatch(uint32_t(wParam));
    return 1;
}

uint32_t WinTimerAdd(WinTimerCallback callback, uint32_t periodMs)
{
    if (!callback)
        return 0;
    if (g_next_id == 0)
        g_next_id = 1;   // 0 means "no timer" to every caller
    auto* record = RuntimeNew<WinTimerRecord>();
    record->callback = callback;
    record->periodMs = periodMs;
    record->id = g_next_id;
    record->systemId = uint32_t(SetTimer(g_window, g_next_id, periodMs, nullptr));
    record->flags = 0;
    ++g_next_id;
    records().Append(record);
    return record->id;
}

void WinTimerRemove(uint32_t timerId)
{
    int32_t const index = index_of(timerId);
    if (index < 0)
        return;
    WinTimerRecord* record = records().Data()[index];
    if (record->systemId)
        KillTimer(g_window, record->systemId);
    records().RemoveAt(uint32_t(index));
    RuntimeDelete(record);
}

} // extern "C"

bool WinTimerDispatch(uint32_t timerId)
{
    int32_t const index = index_of(timerId);
    if (index < 0)
        return false;
    records().Data()[index]->callback(timerId);
    return true;
}

uint32_t WinTimerPeriod(uint32_t timerId)
{
    int32_t const index = index_of(timerId);
    return index < 0 ? 0 : records().Data()[index]->periodMs;
}

uint32_t WinTimerCount() { return records().Count(); }

HWND WinTimerWindow() { return g_window; }
