// services/timers/background_tasks.cpp
//
// The registry of background tasks, in order of construction, and the run
// of the due ones. Ticks are 1/60 s and wrap with the 32-bit millisecond
// count; a tick count below a task's last run therefore means the count
// wrapped, and the task is due at once rather than stopped until the count
// catches up again.
#include "services/timers/background_tasks.h"

#include "runtime/exceptions/raise_escape_watch.h"
#include "runtime/memory/simple_vector.h"
#include "services/timers/idle_clock.h"
#include "services/timers/win_timer_service.h"

namespace {

SimpleVector<BackgroundTask*>& tasks()
{
    static SimpleVector<BackgroundTask*> s_tasks(0);
    return s_tasks;
}

bool is_due(BackgroundTask const* task, uint32_t now)
{
    uint32_t const last = uint32_t(task->lastRun);
    if (now < last)
        return true;
    // A negative period counts as 0.
    uint32_t const period = task->period > 0 ? uint32_t(task->period) : 0;
    return now - last >= period;
}

} // namespace

BackgroundTask::BackgroundTask(int32_t taskPeriod) : period(taskPeriod)
{
    StartTimer();
    tasks().Append(this);
}

BackgroundTask::~BackgroundTask()
{
    StopTimer();
    SimpleVector<BackgroundTask*>& list = tasks();
    for (uint32_t i = list.Count(); i-- > 0;) {
        if (list.Data()[i] == this)
            list.RemoveAt(i);
    }
}

void BackgroundTask::StartTimer()
{
    StopTimer();
    int64_t const interval = int64_t(period) * 1000 / 60;
    timerId = WinTimerAdd(BackgroundTaskTimerProc, interval > 0 ? uint32_t(interval) : 0);
}

void BackgroundTask::StopTimer()
{
    if (!timerId)
        return;
    WinTimerRemove(timerId);
    timerId = 0;
}

uint32_t BackgroundTaskCount() { return tasks().Count(); }
uint32_t BackgroundTaskCapacity() { return tasks().Capacity(); }

extern "C" {

bool HasBackgroundTasks() { return tasks().Count() != 0; }

bool HasIdleBackgroundTasks()
{
    SimpleVector<BackgroundTask*>& list = tasks();
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (!list.Data()[i]->timerId)
            return true;
    }
    return false;
}

void RunBackgroundTasks(bool idleOnly)
{
    if (!HasBackgroundTasks() || (idleOnly && !HasIdleBackgroundTasks()))
        return;
    uint32_t const now = IdleTickCount();
    SimpleVector<BackgroundTask*>& list = tasks();
    // A task may remove itself or others: the walk ends once the list has
    // shrunk below its index.
    for (uint32_t i = list.Count(); i-- > 0 && i < list.Count();) {
        BackgroundTask* task = list.Data()[i];
        if (idleOnly && task->timerId)
            continue;
        if (!is_due(task, now))
            continue;
        task->lastRun = int32_t(IdleTickCount());
        task->Run();
        if (RaiseEscapeWatch::Escaped())
            return;
    }
}

void BackgroundTaskTimerProc(uint32_t timerId)
{
    SimpleVector<BackgroundTask*>& list = tasks();
    for (uint32_t i = list.Count(); i-- > 0 && i < list.Count();) {
        if (list.Data()[i]->timerId == timerId) {
            list.Data()[i]->Run();
            if (RaiseEscapeWatch::Escaped())
                return;
        }
    }
}

} // extern "C"
