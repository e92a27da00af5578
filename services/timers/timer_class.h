// services/timers/timer_class.h
//
// The Timer class: a timer fires its Action event (after its receivers'
// PerformAction) from the idle pass once more than Period milliseconds have
// passed since its period began; a single-mode timer turns itself off as it
// fires. Nothing interrupts the application: timers fire only while the main
// thread runs idle passes. Its reports carry the module name RunTimer.
#pragma once

#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

inline constexpr char kTimerModule[] = "RunTimer";

enum : int32_t { kTimerModeOff = 0, kTimerModeSingle = 1, kTimerModeMultiple = 2 };

struct TimerObject {
    RuntimeObject header;
    TimerObject* mNext;                    // the timer list, newest first
    int32_t Mode;
    int32_t Period;                        // milliseconds, at least 1
    int32_t mLastFire;                     // clock at which the current period began
    uint32_t Enabled;                      // 0 or 1
    NotificationReceiverList receivers;
    uint32_t mImp;                         // __tlf_mImp: not used by the runtime
    uint32_t reserved[3];
};
static_assert(sizeof(TimerObject) == 64 && offsetof(TimerObject, Mode) == 28 && offsetof(TimerObject, Period) == 32
              && offsetof(TimerObject, mLastFire) == 36 && offsetof(TimerObject, Enabled) == 40
              && offsetof(TimerObject, receivers) == 44);

extern "C" {
ObjectDefinition* TimerDefinition();

// The timer clock: GetTickCount - 2^31 as a signed count, wrapping where the
// tick wraps.
int32_t RuntimeMilliseconds();

void RuntimeTimerConstructor(RuntimeObject* timer);
void RuntimeTimerDestructor(RuntimeObject* timer);
// Setters take (timer, parameter, value); the parameter is not used.
void timerModeSetter(RuntimeObject* timer, int32_t parameter, int32_t value);
void timerPeriodSetter(RuntimeObject* timer, int32_t parameter, int32_t value);
void TimerEnabledSetter(RuntimeObject* timer, int32_t parameter, bool value);
void RuntimeTimerReset(RuntimeObject* timer);
void TimerAddActionNotificationReceiver(RuntimeObject* timer, RuntimeObject* receiver);
void TimerRemoveActionNotificationReceiver(RuntimeObject* timer, RuntimeObject* receiver);

// The idle pass's timer step: fires every due timer once.
void RuntimeFireDueTimers();
void RuntimeTimerFire(RuntimeObject* timer);
void RuntimeSuspendTimers();
void RuntimeResumeTimers();
}

// Forgets the clock of the last pass, so that a test's next pass runs.
void TimerResetPassForTesting();
