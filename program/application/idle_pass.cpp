// program/application/idle_pass.cpp
//
// The idle pass that DoEvents runs on the main thread, inside one guarded
// call, and the background step that compiled loops call at their heads.
// Timers, serial ports, sockets and the remote debugger take part through
// their subsystems' entry points.
#include "program/application/idle_pass.h"

#include "debugger/debugger_stub.h"
#include "program/application/service_application.h"
#include "runtime/application/application.h"
#include "runtime/application/common_globals.h"
#include "runtime/application/idle_flags.h"
#include "runtime/application/pollables.h"
#include "runtime/exceptions/raise_escape_watch.h"
#include "services/serial/serial_control.h"
#include "services/sockets/socket_core.h"
#include "services/threads/thread_scheduler.h"
#include "services/timers/background_tasks.h"
#include "services/timers/idle_clock.h"
#include "services/timers/timer_class.h"

namespace {

constexpr uint32_t kEscapeSampleTicks = 60;

uint32_t g_last_tick = 0;
uint32_t g_last_escape_sample = 0;


} // namespace

void IdleResetForTesting()
{
    g_last_tick = 0;
    g_last_escape_sample = 0;
    ClearUserCancelled();
}

extern "C" {

void RuntimeDoEvents(RuntimeObject*, int32_t milliseconds)
{
    RuntimeDoEventsPass(false);
    if (milliseconds >= 0)
        ThreadSleepCurrent(uint32_t(milliseconds));
}

void RuntimeDoEventsPass(bool)
{
    bool const contextual = RuntimeContextualClick();
    RuntimeSetContextualClick(false);
    if (ThreadIsMainThread())
        RuntimeCallGuarded(RuntimeIdle);
    else
        YieldToNextThread();
    RuntimeSetContextualClick(contextual);
}

// An exception that escapes a step ends the pass there: the later steps
// wait for the next pass.
void RuntimeIdle()
{
    RaiseEscapeWatch watch(__builtin_frame_address(0));
    ServiceDeliverControls();
    if (RaiseEscapeWatch::Escaped())
        return;
    PollAllPollables();
    if (RaiseEscapeWatch::Escaped())
        return;
    RuntimeFireDueTimers();
    if (RaiseEscapeWatch::Escaped())
        return;
    RunFireSerial();
    if (RaiseEscapeWatch::Escaped())
        return;
    NetIdle(false);
    if (RaiseEscapeWatch::Escaped())
        return;
    ClearUserCancelled();
    RunBackgroundTasks(true);
    if (RaiseEscapeWatch::Escaped())
        return;
    ThreadRunNextFromIdle();
}

// An exception that escapes a task travels to the compiled loop's handlers;
// the step returns at once.
void RuntimeBackgroundTask()
{
    uint32_t const now = IdleTickCount();
    if (now == g_last_tick)
        return;
    RaiseEscapeWatch watch(__builtin_frame_address(0));
    g_last_tick = now;
    RunBackgroundTasks(true);
    if (RaiseEscapeWatch::Escaped())
        return;
    if (now < g_last_escape_sample || now - g_last_escape_sample > kEscapeSampleTicks) {
        PollEscapeKey();
        g_last_escape_sample = now;
    }
    if (RuntimeDebugMode()) {
        NetIdle(true);
        PollAllPollables();
        if (RaiseEscapeWatch::Escaped())
            return;
        if (BreakKeyDown())
            DebugBreakASAP();
    }
    g_last_tick = IdleTickCount();
}

} // extern "C"
