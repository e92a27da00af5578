// tests/services/timers_test.cpp
//
// Timer objects fired by the idle pass's timer step: the three modes, the
// period as a strict lower bound (across the wrap of the tick as well),
// suspension, and a timer that destroys itself while it fires. The clock is
// moved through the platform's tick offset, so only lower bounds are
// checked against it, except where the tick is held still to reach an exact
// value.
#include "services/timers/timer_class.h"

#include "platform/process/time.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/timers/win_timer_service.h"
#include "tests/support/builtin_subclass.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TestTimer {
    TimerObject timer;
    int32_t fired;
    bool destroySelf;
};

std::vector<int32_t> g_fired;   // the ids of the timers in firing order

void on_action(RuntimeObject* self)
{
    auto* t = reinterpret_cast<TestTimer*>(self);
    ++t->fired;
    g_fired.push_back(t->timer.Period);
    if (t->destroySelf)
        RuntimeUnlockObject(self);   // the test's reference: the pass holds one until the handler returns
}

RuntimeClass* test_timer_class()
{
    static RuntimeClass* const s_class = MakeBuiltinSubclass(TimerDefinition(), "TestTimer", sizeof(TestTimer),
                                                             on_action);
    return s_class;
}

class Timers : public ::testing::Test {
protected:
    uint32_t m_offset = 0;

    void SetUp() override
    {
        g_fired.clear();
        advance(0);
    }

    void TearDown() override
    {
        for (RuntimeObject* t : m_timers)
            RuntimeUnlockObject(t);
        PlatformSetTickOffsetForTesting(0);
        PlatformFixTickForTesting(false);
        RuntimeResumeTimers();
    }

    // Moves the clock on and runs a pass.
    void advance(uint32_t milliseconds)
    {
        m_offset += milliseconds;
        PlatformSetTickOffsetForTesting(m_offset);
        TimerResetPassForTesting();
        RuntimeFireDueTimers();
    }

    TestTimer* make(int32_t mode, int32_t period)
    {
        RuntimeObject* object = RuntimeNewObject(test_timer_class());
        m_timers.push_back(object);
        timerPeriodSetter(object, 0, period);
        timerModeSetter(object, 0, mode);
        return reinterpret_cast<TestTimer*>(object);
    }

    std::vector<RuntimeObject*> m_timers;
};

} // namespace

TEST_F(Timers, ModesPeriodAndDefaults)
{
    RuntimeObject* fresh = RuntimeNewObject(test_timer_class());
    auto* fields = reinterpret_cast<TimerObject*>(fresh);
    EXPECT_EQ(fields->Mode, kTimerModeOff) << "a fresh timer is silent";
    EXPECT_EQ(fields->Period, 1000);
    EXPECT_EQ(fields->Enabled, 1u);
    timerPeriodSetter(fresh, 0, 0);
    EXPECT_EQ(fields->Period, 1);
    timerPeriodSetter(fresh, 0, -5);
    EXPECT_EQ(fields->Period, 1);
    RuntimeUnlockObject(fresh);

    // Clock steps of hundreds of milliseconds keep the real time that passes
    // meanwhile out of the counts.
    TestTimer* off = make(kTimerModeOff, 1000);
    TestTimer* single = make(kTimerModeSingle, 1000);
    TestTimer* multiple = make(kTimerModeMultiple, 3000);
    TestTimer* disabled = make(kTimerModeMultiple, 1000);
    TimerEnabledSetter(&disabled->timer.header, 0, false);
    advance(500);
    EXPECT_EQ(single->fired, 0) << "no firing before the period has passed";
    advance(600);
    EXPECT_EQ(single->fired, 1);
    EXPECT_EQ(single->timer.Mode, kTimerModeOff) << "a single timer turns itself off";
    for (int i = 0; i < 7; ++i)
        advance(1100);   // 8800 ms in all
    EXPECT_EQ(single->fired, 1);
    EXPECT_EQ(off->fired, 0);
    EXPECT_EQ(disabled->fired, 0);
    // The multiple timer fires at the first pass after more than 3000 ms,
    // and its period restarts from that pass: at 3300 and 6600 ms.
    EXPECT_EQ(multiple->fired, 2);

    // Setting the mode again starts a fresh period.
    timerModeSetter(&single->timer.header, 0, kTimerModeSingle);
    advance(500);
    EXPECT_EQ(single->fired, 1);
    advance(600);
    EXPECT_EQ(single->fired, 2);
}

TEST_F(Timers, OnePassPerClockValueAndNothingWhileSuspended)
{
    TestTimer* t = make(kTimerModeMultiple, 10);
    advance(20);
    EXPECT_EQ(t->fired, 1);
    m_offset += 20;
    PlatformSetTickOffsetForTesting(m_offset);
    RuntimeSuspendTimers();
    TimerResetPassForTesting();
    RuntimeFireDueTimers();
    EXPECT_EQ(t->fired, 1);
    advance(100);
    EXPECT_EQ(t->fired, 1);
    RuntimeResumeTimers();
    advance(0);
    EXPECT_EQ(t->fired, 2) << "after resuming, a passed period fires once";
}

TEST_F(Timers, APeriodMustBeExceededNotJustReached)
{
    uint32_t const start = 5000000;
    PlatformFixTickForTesting(true, start);
    TestTimer* t = make(kTimerModeMultiple, 1000);
    struct Step { uint32_t at; int32_t fired; char const* why; };
    static constexpr Step steps[] = {
        { 1000, 0, "exactly the period has passed" },
        { 1001, 1, "the first pass after more than the period" },
        { 2001, 1, "the period restarted at 1001" },
        { 2002, 2, "more than a period after 1001" },
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.why);
        PlatformFixTickForTesting(true, start + step.at);
        TimerResetPassForTesting();
        RuntimeFireDueTimers();
        EXPECT_EQ(t->fired, step.fired);
    }
    PlatformFixTickForTesting(false);
}

TEST_F(Timers, PeriodsRunAcrossTheTickWrap)
{
    m_offset = 0xFFFFFF00u - GetTickCount();
    advance(0);
    TestTimer* t = make(kTimerModeMultiple, 1000);
    advance(1100);   // the tick has wrapped
    EXPECT_EQ(t->fired, 1);
    advance(1100);
    EXPECT_EQ(t->fired, 2);
    advance(500);
    EXPECT_EQ(t->fired, 2);
}

TEST_F(Timers, ATimerThatDestroysItselfEndsThePass)
{
    TestTimer* first = make(kTimerModeMultiple, 10);    // older: later in the list
    TestTimer* doomed = make(kTimerModeMultiple, 11);   // newest: fires first
    doomed->destroySelf = true;
    m_timers.pop_back();
    advance(20);
    EXPECT_EQ(g_fired, std::vector<int32_t> { 11 });
    EXPECT_EQ(first->fired, 0) << "the rest wait for the next pass";
    advance(1);
    EXPECT_EQ(first->fired, 1);
    ReportRecorder reports;
    RuntimeTimerReset(nullptr);
    EXPECT_TRUE(reports.takeAssertion(kTimerModule, 370));
    RuntimeTimerFire(nullptr);
    EXPECT_TRUE(reports.takeAssertion(kTimerModule, 76));
}

namespace {

std::vector<uint32_t> g_window_timer_calls;

void on_window_timer(uint32_t id) { g_window_timer_calls.push_back(id); }

} // namespace

TEST(WindowTimers, TheHiddenWindowGetsTimerMessagesThroughTheQueue)
{
    WinTimerRegisterClass();
    ASSERT_NE(WinTimerWindow(), nullptr);
    // The clock moves through the tick offset, in steps far above the real
    // time that passes meanwhile.
    uint32_t const id = WinTimerAdd(on_window_timer, 1000);
    ASSERT_NE(id, 0u);
    MSG message {};
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "not due yet";
    PlatformSetTickOffsetForTesting(1000);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.hwnd, WinTimerWindow());
    EXPECT_EQ(DispatchMessageA(&message), 1);
    EXPECT_EQ(g_window_timer_calls, std::vector<uint32_t> { id });
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "the period starts again";

    // An unknown id is answered and calls nothing; other messages go to
    // the default procedure.
    EXPECT_EQ(WinTimerWindowProc(WinTimerWindow(), WM_TIMER, id + 1000, 0), 1);
    EXPECT_EQ(WinTimerWindowProc(WinTimerWindow(), WM_PAINT, 0, 0), 0);
    EXPECT_EQ(g_window_timer_calls.size(), 1u);
    WinTimerRemove(id);
    PlatformSetTickOffsetForTesting(5000);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "a removed timer is silent";
    PlatformSetTickOffsetForTesting(0);
}
