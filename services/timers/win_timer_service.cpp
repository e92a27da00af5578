// services/timers/win_timer_service.cpp
//
// The window-timer service's records: one per live timer, in order of
// creation. Ids come from a counter starting at 1 and are never reused
// within a run (the counter wraps past 0 after 2^32 timers).
#include "services/timers/win_timer_service.h"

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
    // There is no window system: the ids below need no owner window, and
    // nothing sends timer messages but WinTimerDispatch.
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
    record->systemId = g_next_id;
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
