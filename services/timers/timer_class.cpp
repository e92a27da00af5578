// services/timers/timer_class.cpp
//
// The Timer class and the idle pass's timer step. The timer list holds
// every Timer that exists, newest first; the pass walks it from the head and
// finds its place again after each firing, since an Action handler may
// create, change or destroy timers, the firing one included.
#include "services/timers/timer_class.h"

#include "platform/process/time.h"
#include "runtime/application/application.h"
#include "runtime/error_reporter.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"

#include <iterator>

namespace {

constexpr int32_t kLineFireNil = 76;
constexpr int32_t kLineResetNil = 370;
constexpr int32_t kDefaultPeriod = 1000;

// The links are bare pointers through mNext, so a timer must leave the list before its memory
// goes; RuntimeTimerDestructor sees to that.
TimerObject* g_timers = nullptr;
bool g_suspended = false;
// Tells "no pass yet" apart from a pass at clock 0; g_last_pass means nothing while this is false.
bool g_passed = false;        // a pass has run, at g_last_pass
int32_t g_last_pass = 0;

TimerObject* timer(RuntimeObject* object) { return reinterpret_cast<TimerObject*>(object); }

void restart(TimerObject* self) { self->mLastFire = RuntimeMilliseconds(); }

// Compares addresses only and never reads through `wanted`, so it may be asked about a timer that
// has already been destroyed.
bool listed(TimerObject const* wanted)
{
    for (TimerObject const* t = g_timers; t; t = t->mNext) {
        if (t == wanted)
            return true;
    }
    return false;
}

ParameterDefinition g_receiver[] = { { "receiver", nullptr, 0, 0, 0, {} } };

} // namespace

extern "C" {

ObjectDefinition* TimerDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    // Reads take the field at its offset, while writes go through setters that clamp or restart
    // the period. Enabled can share intGetter because it is a 32-bit field holding only 0 or 1.
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "Mode", TypeOf(IntrinsicType::Integer), intGetter, timerModeSetter,
                             int32_t(offsetof(TimerObject, Mode))),
        CLASS_TABLE_PROPERTY(0x4, "Period", TypeOf(IntrinsicType::Integer), intGetter, timerPeriodSetter,
                             int32_t(offsetof(TimerObject, Period))),
        CLASS_TABLE_PROPERTY(0x4, "Enabled", TypeOf(IntrinsicType::Boolean), intGetter, TimerEnabledSetter,
                             int32_t(offsetof(TimerObject, Enabled))),
        { 0x4, "__tlf_mImp", TypeOf(IntrinsicType::Integer), nullptr, nullptr, nullptr, nullptr,
          int32_t(offsetof(TimerObject, mImp)), 0 },
    };
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Reset", nullptr, nullptr, 0, RuntimeTimerReset),
        CLASS_TABLE_METHOD("addActionNotificationReceiver", nullptr, g_receiver, 1, TimerAddActionNotificationReceiver),
        CLASS_TABLE_METHOD("removeActionNotificationReceiver", nullptr, g_receiver, 1,
                           TimerRemoveActionNotificationReceiver),
    };
    static EventDefinition events[] = {
        { 0x4, "Action", nullptr, nullptr, nullptr, 0 },
    };
    static ConstantDefinition constants[] = {
        { 0x4, "ModeOff", 1, "0" },
        { 0x4, "ModeSingle", 1, "1" },
        { 0x4, "ModeMultiple", 1, "2" },
    };
    DefinitionBegin(&s_definition, "Timer", sizeof(TimerObject), nullptr);
    // Filled in at run time, before the method table that points to g_receiver is handed over.
    g_receiver[0].type = actionNotificationReceiverDefinition();
    s_definition.initializer = CLASS_TABLE_MEMBER(RuntimeTimerConstructor);
    s_definition.finalizer = CLASS_TABLE_MEMBER(RuntimeTimerDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddEvents(&s_definition, events, int32_t(std::size(events)));
    ClassAddConstants(&s_definition, constants, int32_t(std::size(constants)));
    ObjectDefinitionAddInterface(&s_definition, actionSourceDefinition());
    s_definition.built = 1;
    return &s_definition;
}

// Tick 0 gives -2147483648 and tick 0x80000000 gives 0. Both ends of an interval are shifted
// alike, so differences stay true milliseconds.
int32_t RuntimeMilliseconds() { return int32_t(GetTickCount() - 0x80000000u); }

void RuntimeTimerConstructor(RuntimeObject* object)
{
    TimerObject* const self = timer(object);
    self->Period = kDefaultPeriod;
    self->Enabled = 1;
    restart(self);
    // Linking at the head puts a timer created by an Action handler behind the running walk, so it
    // waits for a later pass.
    self->mNext = g_timers;
    g_timers = self;
}

void RuntimeTimerDestructor(RuntimeObject* object)
{
    TimerObject* const self = timer(object);
    // Walking the links rather than the records lets the head be removed like any other entry.
    for (TimerObject** link = &g_timers; *link; link = &(*link)->mNext) {
        if (*link == self) {
            *link = self->mNext;
            break;
        }
    }
    self->mNext = nullptr;
    NotificationReceiverRemoveAll(&self->receivers);
}

// The restart keeps time spent in the old mode from counting. The value is stored unchecked:
// anything but 0 and 1 behaves as multiple.
void timerModeSetter(RuntimeObject* object, int32_t, int32_t value)
{
    timer(object)->Mode = value;
    restart(timer(object));
}

// The running period is not restarted: with 800 ms elapsed, going from 1000 to 500 makes the timer
// due at the next pass.
void timerPeriodSetter(RuntimeObject* object, int32_t, int32_t value) { timer(object)->Period = value < 1 ? 1 : value; }

void TimerEnabledSetter(RuntimeObject* object, int32_t, bool value)
{
    timer(object)->Enabled = value ? 1 : 0;
    restart(timer(object));
}

void RuntimeTimerReset(RuntimeObject* object)
{
    if (!object) {
        ReportFailedAssertion(kTimerModule, kLineResetNil, "obj");
        return;
    }
    restart(timer(object));
}

void TimerAddActionNotificationReceiver(RuntimeObject* object, RuntimeObject* receiver)
{
    NotificationReceiverAdd(&timer(object)->receivers, receiver);
}

void TimerRemoveActionNotificationReceiver(RuntimeObject* object, RuntimeObject* receiver)
{
    NotificationReceiverRemove(&timer(object)->receivers, receiver);
}

void RuntimeFireDueTimers()
{
    if (!g_timers || g_suspended)
        return;
    int32_t const clock = RuntimeMilliseconds();
    // A second pass within the same clock value does nothing.
    if (g_passed && clock == g_last_pass)
        return;
    g_passed = true;
    g_last_pass = clock;
    for (TimerObject* t = g_timers; t;) {
        // Unsigned subtraction survives the wrap: from 2147483600 to -2147483646 gives 50.
        int32_t const elapsed = int32_t(uint32_t(clock) - uint32_t(t->mLastFire));
        // The comparison is strict: a period of 1000 is not due at 1000 ms elapsed, but is at
        // 1001.
        if (!t->Enabled || t->Mode == kTimerModeOff || elapsed <= t->Period) {
            t = t->mNext;
            continue;
        }
        // Mode and start time are updated before firing, so a Reset or new Mode set by the handler
        // stands. Missed periods are dropped: 350 ms at period 100 fires once.
        t->mLastFire = clock;
        if (t->Mode == kTimerModeSingle)
            t->Mode = kTimerModeOff;
        RuntimeTimerFire(&t->header);
        if (!listed(t))
            return;   // its Action destroyed it: the others wait for the next pass
        // Read only after the handler, so timers it removed are already out of the chain.
        t = t->mNext;
    }
}

void RuntimeTimerFire(RuntimeObject* object)
{
    if (!object) {
        ReportFailedAssertion(kTimerModule, kLineFireNil, "ctl");
        return;
    }
    // Holds the timer while receivers and handler run; its destruction may follow at the unlock,
    // hence the caller's list check.
    RuntimeLockObject(object);
    NotificationReceiversPerformAction(&timer(object)->receivers);
    if (auto const handler = reinterpret_cast<void (*)(RuntimeObject*)>(
            AppEventHandler(object, TimerDefinition(), "Action")))
        handler(object);
    RuntimeUnlockObject(object);
}

// A flag, not a count: one resume undoes several suspends. Periods keep running meanwhile, so
// overdue timers fire once on the next pass.
void RuntimeSuspendTimers() { g_suspended = true; }

void RuntimeResumeTimers() { g_suspended = false; }

} // extern "C"

void TimerResetPassForTesting() { g_passed = false; }
