// services/timers/background_tasks.h
//
// The registry of background tasks: periodic jobs run by the idle pass, by
// the background step of compiled loops and by their window timers.
//
// It is used by cooperative threads that switch only at yield points, so no
// lock guards it. The registry is walked from the end with a count check,
// so a task may add or remove tasks while it runs.
#pragma once

#include <cstdint>

// A periodic job. Constructing one registers it and gives it a window timer
// (the timer service's id, 0 when it has none); a task that is to run from
// DoEvents and compiled loops gives the timer up with StopTimer. Destroying
// it stops the timer and unregisters it.
class BackgroundTask {
public:
    explicit BackgroundTask(int32_t period);
    virtual ~BackgroundTask();
    BackgroundTask(BackgroundTask const&) = delete;
    BackgroundTask& operator=(BackgroundTask const&) = delete;

    virtual void Run() = 0;

    // Owns a timer of period × 1000 / 60 ms, giving up any current one.
    void StartTimer();
    void StopTimer();

    uint32_t timerId { 0 };    // 0: no timer
    int32_t lastRun { 0 };     // tick of the last run
    int32_t period { 0 };      // minimum ticks between two runs
};

extern "C" {
// Runs the due tasks from the last to the first; with idleOnly, tasks that
// own a timer are skipped. A task is due when period ticks have passed since
// its last run, or when the tick count is below its last run (the count
// wrapped).
void RunBackgroundTasks(bool idleOnly);
bool HasBackgroundTasks();
// True when some task owns no timer.
bool HasIdleBackgroundTasks();
// The window-timer callback: runs every task with that timer id.
void BackgroundTaskTimerProc(uint32_t timerId);
}
// The number of registered tasks and the capacity of their list.
uint32_t BackgroundTaskCount();
uint32_t BackgroundTaskCapacity();
