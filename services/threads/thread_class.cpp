// services/threads/thread_class.cpp
//
// The Thread class: Run starts a fiber that fires the object's Run event;
// while it runs the object holds a reference to itself, so it cannot be
// destroyed, and mThreadRecord is its scheduler record. Suspend, Resume,
// Sleep and Kill act on that record; the state bits of the record give
// State.
#include "services/threads/thread_classes.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/image/symbol_table.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/threads/thread_scheduler.h"

#include <iterator>

namespace {

// Implements starting, pausing and ending of threads on top of the scheduler's records. threadRun
// gets a record, stores it in the object and switches to it; a non-nil mThreadRecord is from then
// on the mark of a running thread. Suspend, Resume, Sleep and Kill change the counters, times and
// state bits of that record, do nothing without one, and leave the choice of who runs to the
// scheduler. Stack size and priority live in the object itself, so they can be set before Run.
constexpr int32_t kLineRunNil = 905;
constexpr int32_t kLineSuspendNil = 924;
constexpr int32_t kLineResumeNil = 1049;
constexpr int32_t kLineSleepNil = 1112;
constexpr int32_t kLineKillNil = 1128;
constexpr int32_t kLineStackSizeNil = 1187;
constexpr int32_t kLineSetStackSizeNil = 1209;
constexpr int32_t kLinePriorityNil = 1782;
constexpr int32_t kLineIdNil = 1817;
constexpr int32_t kLineStateNil = 1846;
constexpr int32_t kLineStateUnknown = 1798;
constexpr int32_t kLineSetPriorityNil = 1879;
constexpr int32_t kDefaultPriority = 5;

// These numbers must match the State constants that ThreadDefinition registers as text.
enum : int32_t { kStateRunning = 0, kStateWaiting = 1, kStateSuspended = 2, kStateSleeping = 3, kStateNotRunning = 4 };

ThreadObject* fields(RuntimeObject* thread) { return reinterpret_cast<ThreadObject*>(thread); }

// The nil check of every entry point.
bool present(RuntimeObject* thread, int32_t line)
{
    // The line passed in tells the entry points apart in the report. Callers return at once on
    // false, before they touch any field.
    if (thread)
        return true;
    ReportFailedAssertion(kThreadModule, line, "thread");
    return false;
}

// A record that is not sleeping counts as awake: its sleep times lie behind
// the tick.
void mark_awake(ThreadRecord* record)
{
    // At tick 1000 both times become 999: the wake time is already past and the sleep has length
    // 0.
    uint32_t const before = ThreadTickCount() - 1;
    record->mWakeTime = before;
    record->mSleepStart = before;
}

void raise_with_message(ObjectDefinition* definition, char const* message, int32_t errorNumber)
{
    TALVstring const text = TALVstring::FromCString(message, kEncodingASCII);
    RuntimeRaiseExceptionWithMessage(definition, text.record(), errorNumber);
}

ParameterDefinition g_sleep_parameters[] = {
    { "milliseconds", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "wakeEarly", TypeOf(IntrinsicType::Boolean), kParameterOptional, 0, 0, {} },
};

} // namespace

ThreadRecord* ThreadObjectRecord(RuntimeObject* thread) { return thread ? fields(thread)->mThreadRecord : nullptr; }

void ThreadObjectSetRecord(RuntimeObject* thread, ThreadRecord* record)
{
    if (thread)
        fields(thread)->mThreadRecord = record;
}

uint32_t ThreadObjectStackSize(RuntimeObject* thread)
{
    // A nil object counts as size 0, and a size below 1 gives the default, so a stored zero or
    // negative value does not reach ThreadStartRecord.
    int32_t const size = thread ? fields(thread)->mStackSize : 0;
    return uint32_t(size > 0 ? size : kThreadDefaultStackSize);
}

extern "C" {

ObjectDefinition* ThreadDefinition()
{
    static ObjectDefinition s_definition;
    // The class name doubles as the mark that the definition has been begun: later calls get the
    // same static object, and no table is added twice.
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "StackSize", TypeOf(IntrinsicType::Integer), ThreadGetStackSize, ThreadSetStackSize,
                             0),
        CLASS_TABLE_READ_ONLY(0x4, "ThreadID", TypeOf(IntrinsicType::Integer), ThreadGetID),
        CLASS_TABLE_PROPERTY(0x4, "Priority", TypeOf(IntrinsicType::Integer), ThreadGetPriority, ThreadSetPriority, 0),
        CLASS_TABLE_READ_ONLY(0x4, "State", TypeOf(IntrinsicType::Integer), ThreadGetState),
    };
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Run", nullptr, nullptr, 0, threadRun),
        CLASS_TABLE_METHOD("Suspend", nullptr, nullptr, 0, ThreadSuspend),
        CLASS_TABLE_METHOD("Resume", nullptr, nullptr, 0, ThreadResume),
        CLASS_TABLE_METHOD("Sleep", nullptr, g_sleep_parameters, 2, ThreadSleep),
        CLASS_TABLE_METHOD("Kill", nullptr, nullptr, 0, ThreadKill),
    };
    static EventDefinition events[] = {
        { 0x4, "Run", nullptr, nullptr, nullptr, 0 },
    };
    // The five state values repeat the kState enum, and NormalPriority repeats kDefaultPriority;
    // change them together.
    static ConstantDefinition constants[] = {
        { 0x4, "Running", 1, "0" },        { 0x4, "Waiting", 1, "1" },        { 0x4, "Suspended", 1, "2" },
        { 0x4, "Sleeping", 1, "3" },       { 0x4, "NotRunning", 1, "4" },     { 0x4, "LowestPriority", 1, "1" },
        { 0x4, "NormalPriority", 1, "5" }, { 0x4, "HighPriority", 1, "10" },
    };
    DefinitionBegin(&s_definition, "Thread", sizeof(ThreadObject), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(ThreadInitializer);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddEvents(&s_definition, events, int32_t(std::size(events)));
    ClassAddConstants(&s_definition, constants, int32_t(std::size(constants)));
    RuntimeAddRelocEntry("DebuggerThreadCount", reinterpret_cast<void*>(DebuggerThreadCount));
    RuntimeAddRelocEntry("DebuggerThreadLookup", reinterpret_cast<void*>(DebuggerThreadLookup));
    s_definition.built = 1;
    return &s_definition;
}

void ThreadInitializer(RuntimeObject* thread)
{
    if (thread)
        fields(thread)->mPriority = kDefaultPriority;
}

void threadRun(RuntimeObject* thread)
{
    if (!present(thread, kLineRunNil))
        return;
    ThreadObject* const self = fields(thread);
    // Tested before anything is changed, so a second Run leaves the live record and its reference
    // as they are.
    if (self->mThreadRecord) {
        raise_with_message(ThreadAlreadyRunningExceptionDefinition(),
                           "You cannot call Run on a thread that is already running.", 0);
        return;
    }
    // The caller stays ready: both its times are set, so that a sleep that
    // ended long ago (the tick may have gone round since) cannot make it
    // look asleep again.
    mark_awake(ThreadCurrentRecord());
    // The stack size is read only here, which is why it cannot be changed during a run.
    ThreadRecord* const record = ThreadStartRecord(thread, self->mPriority, ThreadObjectStackSize(thread));
    // Without a record nothing has been stored or locked yet, so the object still counts as not
    // running and Run can be called again.
    if (!record)
        return;
    // The record and the reference must both be in place before the switch: the new thread runs at
    // once and may use the object, or even end, before ThreadSwitchTo returns.
    self->mThreadRecord = record;
    RuntimeLockObject(thread);   // the running thread's own reference
    // The new record is not suspended: it runs at once, until it yields.
    ThreadSwitchTo(record);
}

void ThreadSuspend(RuntimeObject* thread)
{
    if (!present(thread, kLineSuspendNil))
        return;
    ThreadRecord* const record = fields(thread)->mThreadRecord;
    // A Suspend before Run is not remembered.
    if (!record)
        return;
    ++record->mSuspendCount;
    record->mState |= kThreadStateSuspended;
    // Another thread is not executing at this moment, so marking its record is enough. The running
    // one has to yield, and its call returns only when it is selected again.
    if (record == ThreadCurrentRecord())
        ThreadYield();
}

void ThreadResume(RuntimeObject* thread)
{
    if (!present(thread, kLineResumeNil))
        return;
    ThreadRecord* const record = fields(thread)->mThreadRecord;
    if (!record)
        return;
    // Stops at 0, so a Resume without a Suspend does not make the count negative.
    if (record->mSuspendCount > 0)
        --record->mSuspendCount;
    // Resume ends a sleep too, whatever wakeEarly said.
    record->mState &= ~(kThreadStateSuspended | kThreadStateSleeping);
    mark_awake(record);
}

void ThreadSleep(RuntimeObject* thread, int32_t milliseconds, bool wakeEarly)
{
    if (!present(thread, kLineSleepNil))
        return;
    ThreadRecord* const record = fields(thread)->mThreadRecord;
    if (!record)
        return;
    uint32_t const tick = ThreadTickCount();
    // The sum is unsigned and wraps with the tick: 0xFFFFFFF0 plus 32 gives 0x10.
    record->mWakeTime = tick + uint32_t(milliseconds);
    record->mSleepStart = tick;
    record->mWakeEarly = wakeEarly ? 1 : 0;
    record->mState |= kThreadStateSleeping;
    // Putting another thread to sleep only marks its record; the caller goes on without a yield.
    if (record == ThreadCurrentRecord()) {
        ThreadYield();
        // The thread is running again, and a bit left set would make State report it as sleeping.
        record->mState &= ~kThreadStateSleeping;
    }
}

void ThreadKill(RuntimeObject* thread)
{
    if (!present(thread, kLineKillNil))
        return;
    ThreadRecord* const record = fields(thread)->mThreadRecord;
    if (!record)
        return;
    // Drops every outstanding Suspend at once, since the thread has to run again to meet its
    // exception.
    record->mSuspendCount = 0;
    mark_awake(record);
    // A thread that kills itself must not reach the loop below, where it would wait for its own
    // end.
    if (record == ThreadCurrentRecord()) {
        RuntimeRaiseNewException(ThreadEndExceptionDefinition());
        return;
    }
    // Must be set before the loop yields, so that the resumed thread finds it.
    record->mKilled = 1;
    ThreadResume(thread);
    // The killed thread meets ThreadEndException at its next return from a
    // yield; wait until its Run handler has returned. A killer killed
    // meanwhile stops waiting: its own ThreadEndException is on its way.
    RuntimeLockObject(thread);
    // A nil record signals the end. The reference taken above keeps the object readable for this
    // test after the thread has given up its own.
    while (fields(thread)->mThreadRecord && !ThreadCurrentRecord()->mKilled)
        ThreadYield();
    // May be the last reference, so the object is not used after this.
    RuntimeUnlockObject(thread);
}

int32_t ThreadGetStackSize(RuntimeObject* thread, int32_t)
{
    if (!present(thread, kLineStackSizeNil))
        return 0;
    // Gives the size Run would use, so an unset size reads as the default.
    return int32_t(ThreadObjectStackSize(thread));
}

void ThreadSetStackSize(RuntimeObject* thread, int32_t, int32_t value)
{
    if (!present(thread, kLineSetStackSizeNil))
        return;
    if (fields(thread)->mThreadRecord) {
        RuntimeRaiseNewException(ThreadAlreadyRunningExceptionDefinition());
        return;
    }
    fields(thread)->mStackSize = value < 1 ? kThreadDefaultStackSize : value;
}

int32_t ThreadGetPriority(RuntimeObject* thread, int32_t)
{
    if (!present(thread, kLinePriorityNil))
        return 0;
    return fields(thread)->mPriority;
}

void ThreadSetPriority(RuntimeObject* thread, int32_t, int32_t value)
{
    // A value below 1 is ignored and the old priority stays. The scheduler gives a record as many
    // run-list entries as its priority, so 0 would leave it none.
    if (!present(thread, kLineSetPriorityNil) || value < 1)
        return;
    // Kept in the object for the next Run as well as applied to a live record.
    fields(thread)->mPriority = value;
    if (fields(thread)->mThreadRecord)
        ThreadSetRunPriority(thread, value);
}

int32_t ThreadGetID(RuntimeObject* thread, int32_t)
{
    if (!present(thread, kLineIdNil))
        return 0;
    // The ID is the record's address: 0 while not running, and possibly different after each Run.
    // A later thread may get the same record, so it does not identify a thread for good.
    return int32_t(reinterpret_cast<uintptr_t>(fields(thread)->mThreadRecord));
}

int32_t ThreadGetState(RuntimeObject* thread, int32_t)
{
    if (!present(thread, kLineStateNil))
        return kStateNotRunning;
    ThreadRecord const* const record = fields(thread)->mThreadRecord;
    if (!record)
        return kStateNotRunning;
    // Several bits can be set together, and the order of the tests decides: a thread both
    // suspended and sleeping reports 2, Suspended, and a waiting one reports 1 whatever else is
    // set.
    uint32_t const state = record->mState;
    if (state == 0)
        return kStateRunning;
    if (state & kThreadStateWaiting)
        return kStateWaiting;
    if (state & kThreadStateSuspended)
        return kStateSuspended;
    if (state & kThreadStateSleeping)
        return kStateSleeping;
    if (state & kThreadStateEnded)
        return kStateNotRunning;
    // Reached only when none of the four known bits is set in a nonzero state.
    ReportFailedAssertion(kThreadModule, kLineStateUnknown, "0");
    return kStateRunning;
}

RuntimeObject* TALVGetCurrentThread(RuntimeObject*)
{
    RuntimeObject* const thread = ThreadCurrentRecord()->mThread;
    // This reference belongs to the caller, who has to release it.
    RuntimeLockObject(thread);
    return thread;
}

} // extern "C"
