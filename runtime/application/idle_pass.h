// runtime/application/idle_pass.h
//
// What happens while the application runs without a message loop: the idle
// pass that DoEvents runs, the background step that compiled loops call at
// their heads, the registry of background tasks, the registry of pollable
// objects (with the application's _AddPollableObject and
// _RemovePollableObject), the user-cancel (Escape) flag, and the shutdown
// list of objects deleted once the application image has returned.
//
// All of it is used by cooperative threads that switch only at yield
// points, so no lock guards it. The registries are walked from the end with
// a count check, so a callback may add or remove entries while they run.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

inline constexpr char kApplicationModule[] = "application";

// ---- Background tasks ----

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

// The tick clock of the idle pass and the background step: TickCount60
// unless a test installs its own (nil restores it).
using IdleClock = uint32_t (*)();
void IdleSetClockForTesting(IdleClock clock);
uint32_t IdleTickCount();

// ---- Pollable objects ----

class PollableObject {
public:
    virtual void Poll() = 0;

protected:
    PollableObject() = default;
    ~PollableObject() = default;
};

// A pollable made for an application object: holds one reference to it and
// the function of its _Poll method (nil when its class does not implement
// _Pollable).
struct PollableRecord final : PollableObject {
    void Poll() override;

    RuntimeObject* object { nullptr };
    void (*poll)(RuntimeObject* self) { nullptr };
};

extern "C" {
void PollableAdd(PollableObject* object);
// Removes the object's last registration; nothing happens when it has none.
void PollableRemove(PollableObject* object);
void PollAllPollables();

// _AddPollableObject and _RemovePollableObject of ConsoleApplication.
PollableRecord* ApplicationAddPollableObject(RuntimeObject* self, RuntimeObject* item);
void ApplicationRemovePollableObject(RuntimeObject* self, RuntimeObject* item);
void ApplicationRemoveAllPollableObjects();
}
uint32_t PollableCount();

// ---- The idle pass ----

extern "C" {
// DoEvents: one pass, then a sleep when milliseconds >= 0.
void RuntimeDoEvents(RuntimeObject* self, int32_t milliseconds);
// One guarded idle pass on the main thread, a yield on any other.
void RuntimeDoEventsPass(bool unused);
void RuntimeIdle();
// The background step of compiled loops: at most one task run per tick,
// Escape sampled at most once a second; not guarded.
void RuntimeBackgroundTask();

void PollEscapeKey();
void ClearUserCancelled();
bool UserCancelledFlag();
void DisableAutoWaitCursor();
void EnableAutoWaitCursor();
}
int32_t AutoWaitCursorCounter();
// The contextual-click flag that IsCMMClick reads; a pass clears it while it
// runs and restores it afterwards.
bool RuntimeContextualClick();
void RuntimeSetContextualClick(bool value);
// Set when the remote debugger is attached: the background step then polls
// sockets and pollables and watches Ctrl+Break.
void RuntimeSetDebugMode(bool on);
bool RuntimeDebugMode();
// Resets the background step's tick memory (tests).
void IdleResetForTesting();

// ---- Raises that escape a callback ----

// A raise does not unwind: it redirects the return address of the frame
// that leads to the handler, and every function in between returns. A watch
// made by an entry point over its own frame (__builtin_frame_address(0))
// notices that its return address was redirected, so that the loops below it
// stop calling further callbacks once one has raised past them. Watches
// nest; the innermost one is asked.
class RaiseEscapeWatch {
public:
    explicit RaiseEscapeWatch(void* frame);
    ~RaiseEscapeWatch();
    RaiseEscapeWatch(RaiseEscapeWatch const&) = delete;
    RaiseEscapeWatch& operator=(RaiseEscapeWatch const&) = delete;

    // True when a raise has left for a handler beyond the innermost watch.
    static bool Escaped();
    // Every thread has a chain of its own: the scheduler takes the running
    // chain out before a switch and puts it back after.
    static RaiseEscapeWatch* Innermost();
    static void SetInnermost(RaiseEscapeWatch* watch);

private:
    void* volatile* m_slot;
    void* m_return;
    RaiseEscapeWatch* m_outer;
};

// ---- The shutdown list ----

// An object deleted after the application image has returned. Constructing
// it links it at the head of the list; its destructor unlinks it.
class ShutdownObject {
public:
    ShutdownObject();
    virtual ~ShutdownObject();
    ShutdownObject(ShutdownObject const&) = delete;
    ShutdownObject& operator=(ShutdownObject const&) = delete;

    ShutdownObject* next { nullptr };
};

extern "C" {
// Deletes every object on the list, newest first.
void DestroyShutdownObjects();
}
ShutdownObject* ShutdownListHead();
