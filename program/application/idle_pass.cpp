// program/application/idle_pass.cpp
//
// The idle pass that DoEvents runs on the main thread, inside one guarded
// call, and the background step that compiled loops call at their heads.
// Timers, serial ports, sockets and the remote debugger take part through
// their subsystems' entry points when those are part of the build.
#include "runtime/application/idle_pass.h"

#include "platform/system/keyboard.h"
#include "runtime/application/application.h"
#include "runtime/application/common_globals.h"
#include "services/threads/thread_scheduler.h"

// Entry points of later subsystems; nil until they are built.
extern "C" {
void RuntimeFireDueTimers() __attribute__((weak));
void RunFireSerial() __attribute__((weak));
bool NetIdle(bool debugging) __attribute__((weak));
void DebugBreakASAP() __attribute__((weak));
}

namespace {

constexpr int kVirtualKeyEscape = 27;
constexpr uint32_t kEscapeSampleTicks = 60;

bool g_user_cancelled = false;
int32_t g_auto_wait_cursor = 0;
uint32_t g_last_tick = 0;
uint32_t g_last_escape_sample = 0;
bool g_debug_mode = false;
bool g_contextual_click = false;

bool key_down(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

void net_idle(bool debugging)
{
    if (NetIdle)
        NetIdle(debugging);
}

RaiseEscapeWatch* g_watch = nullptr;

} // namespace

RaiseEscapeWatch::RaiseEscapeWatch(void* frame)
    : m_slot(reinterpret_cast<void* volatile*>(static_cast<char*>(frame) + 4)), m_return(*m_slot),
      m_outer(g_watch)
{
    g_watch = this;
}

RaiseEscapeWatch::~RaiseEscapeWatch() { g_watch = m_outer; }

bool RaiseEscapeWatch::Escaped() { return g_watch && *g_watch->m_slot != g_watch->m_return; }

RaiseEscapeWatch* RaiseEscapeWatch::Innermost() { return g_watch; }

void RaiseEscapeWatch::SetInnermost(RaiseEscapeWatch* watch) { g_watch = watch; }

int32_t AutoWaitCursorCounter() { return g_auto_wait_cursor; }
bool RuntimeContextualClick() { return g_contextual_click; }
void RuntimeSetContextualClick(bool value) { g_contextual_click = value; }
void RuntimeSetDebugMode(bool on) { g_debug_mode = on; }
bool RuntimeDebugMode() { return g_debug_mode; }

void IdleResetForTesting()
{
    g_last_tick = 0;
    g_last_escape_sample = 0;
    g_user_cancelled = false;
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
    bool const contextual = g_contextual_click;
    g_contextual_click = false;
    if (ThreadIsMainThread())
        RuntimeCallGuarded(RuntimeIdle);
    else
        YieldToNextThread();
    g_contextual_click = contextual;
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
    if (RuntimeFireDueTimers) {
        RuntimeFireDueTimers();
        if (RaiseEscapeWatch::Escaped())
            return;
    }
    if (RunFireSerial) {
        RunFireSerial();
        if (RaiseEscapeWatch::Escaped())
            return;
    }
    net_idle(false);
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
    if (g_debug_mode) {
        net_idle(true);
        PollAllPollables();
        if (RaiseEscapeWatch::Escaped())
            return;
        if (BreakKeyDown() && DebugBreakASAP)
            DebugBreakASAP();
    }
    g_last_tick = IdleTickCount();
}

void PollEscapeKey() { g_user_cancelled = key_down(kVirtualKeyEscape); }
void ClearUserCancelled() { g_user_cancelled = false; }
bool UserCancelledFlag() { return g_user_cancelled; }
void DisableAutoWaitCursor() { ++g_auto_wait_cursor; }
void EnableAutoWaitCursor() { --g_auto_wait_cursor; }

} // extern "C"
