// tests/runtime/idle_pass_test.cpp
#include "program/application/idle_pass.h"
#include "runtime/application/idle_flags.h"
#include "runtime/application/pollables.h"
#include "runtime/application/shutdown_list.h"
#include "services/timers/background_tasks.h"
#include "services/timers/idle_clock.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/timers/win_timer_service.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for the tick count while a test of the fixture below runs. Tests move it by hand, so
// whether a task is due depends on exact numbers and not on real time passing.
uint32_t g_now = 0;
uint32_t test_clock() { return g_now; }

class IdleClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starting away from 0 lets a stored run time of 1000 be told from a field that was left
        // at zero.
        g_now = 1000;
        IdleSetClockForTesting(test_clock);
        IdleResetForTesting();
    }
    // Without this, tests outside the fixture would go on reading g_now, which stands still.
    void TearDown() override { IdleSetClockForTesting(nullptr); }
};

// A task that counts its runs; idle tasks give their timer up.
struct CountingTask : BackgroundTask {
    // The base constructor has already given the task a timer when the body runs, so StopTimer is
    // what turns it into an idle task.
    CountingTask(int32_t period, bool idle) : BackgroundTask(period)
    {
        if (idle)
            StopTimer();
    }
    void Run() override { ++runs; }
    int runs { 0 };
};

} // namespace

// RuntimeBackgroundTask is held to one pass per tick, RunBackgroundTasks is not. The count goes to
// 1 at tick 1000, stays there on the repeat, reaches 2 at 1001, and 3 when RunBackgroundTasks is
// called at 1001 as well.
TEST_F(IdleClockTest, PeriodZeroRunsOncePerTickOfACompiledLoop)
{
    CountingTask task(0, true);
    RuntimeBackgroundTask();
    RuntimeBackgroundTask();   // same tick: one comparison, nothing runs
    EXPECT_EQ(task.runs, 1);
    ++g_now;
    RuntimeBackgroundTask();
    EXPECT_EQ(task.runs, 2);
    RunBackgroundTasks(true);   // an idle pass runs it again in the same tick
    EXPECT_EQ(task.runs, 3);
}

TEST_F(IdleClockTest, PeriodedTaskWaitsItsTicksAndSurvivesTheWrap)
{
    CountingTask task(10, true);
    RunBackgroundTasks(true);
    EXPECT_EQ(task.runs, 1);
    EXPECT_EQ(task.lastRun, 1000);
    g_now = 1009;
    RunBackgroundTasks(true);
    EXPECT_EQ(task.runs, 1);
    // The end of the period counts as due: 1009 - 1000 is 9 ticks, one short, and 1010 - 1000 is
    // exactly 10.
    g_now = 1010;
    RunBackgroundTasks(true);
    EXPECT_EQ(task.runs, 2);

    // Near the top of the tick range a last run plus the period would pass
    // the wrap; after the wrap the count lies below the last run.
    task.lastRun = int32_t(0xFFFFFFF8u);
    // One tick after the last run. 0xFFFFFFF8 + 10 wraps to 2, so an unsigned test of the clock
    // against that sum would wrongly find the task due here.
    g_now = 0xFFFFFFF9u;
    RunBackgroundTasks(true);
    EXPECT_EQ(task.runs, 2);
    // Across the wrap this is 11 ticks after 0xFFFFFFF8, while as an unsigned count it is lower.
    g_now = 3;
    RunBackgroundTasks(true);
    EXPECT_EQ(task.runs, 3) << "a count below the last run makes the task due";
}

TEST_F(IdleClockTest, TasksThatOwnATimerRunOnlyWhenAllTasksAreAsked)
{
    // A period of 0 leaves no waiting time, so if the idle calls below do not run this task, the
    // timer it kept is the reason.
    CountingTask timed(0, false);
    ASSERT_NE(timed.timerId, 0u);
    EXPECT_FALSE(HasIdleBackgroundTasks());
    RunBackgroundTasks(true);
    RuntimeBackgroundTask();
    EXPECT_EQ(timed.runs, 0);
    RunBackgroundTasks(false);
    EXPECT_EQ(timed.runs, 1);
    WinTimerDispatch(timed.timerId);   // the timer message runs it too
    EXPECT_EQ(timed.runs, 2);
}

TEST_F(IdleClockTest, TimerIntervalsAndTheirRelease)
{
    struct Case { int32_t period; uint32_t ms; };
    // The milliseconds are period * 1000 / 60, cut to a whole number: 30 gives 500, and 1 gives 16
    // rather than 16.67. For period 0 the reading is 0 both before and after the delete, so the
    // count compared at the end is what shows that this timer went too.
    static constexpr Case cases[] = { { 30, 500 }, { 1, 16 }, { 60, 1000 }, { 0, 0 } };
    uint32_t const before = WinTimerCount();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.period);
        auto* task = new CountingTask(c.period, false);
        EXPECT_EQ(WinTimerPeriod(task->timerId), c.ms);
        // Copied out because the task can't be read once it is deleted.
        uint32_t const id = task->timerId;
        delete task;
        EXPECT_EQ(WinTimerPeriod(id), 0u) << "the timer went with its task";
    }
    EXPECT_EQ(WinTimerCount(), before);
    EXPECT_FALSE(HasBackgroundTasks());
}

namespace {

// Shared by the tasks, shutdown objects and pollables below. No fixture resets it, so a test has
// to clear it before it compares the order.
std::vector<std::string> g_order;

struct SelfRemovingTask : BackgroundTask {
    explicit SelfRemovingTask(char const* taskName) : BackgroundTask(1), name(taskName) { StopTimer(); }
    void Run() override
    {
        g_order.push_back(name);
        if (doomed) {
            BackgroundTask* victim = doomed;
            // Cleared before the delete, so a later run does not delete the same task twice.
            doomed = nullptr;
            delete victim;
        }
    }
    char const* name;
    BackgroundTask* doomed { nullptr };
};

} // namespace

TEST_F(IdleClockTest, TheWalkGoesFromTheLastTaskAndToleratesRemovals)
{
    g_order.clear();
    auto* first = new SelfRemovingTask("first");
    auto* second = new SelfRemovingTask("second");
    // Lives on the stack, so it may delete the others but must not be doomed itself.
    SelfRemovingTask third("third");
    // Removing an earlier task shifts the walker onto the one that just ran,
    // which is not due again within its period.
    third.doomed = second;
    // With the tasks at places 0, 1 and 2, third runs at 2 and deletes second. It thereby drops to
    // place 1, is met again with 0 of its 1 tick gone and is passed over; first at place 0 then
    // runs.
    RunBackgroundTasks(true);
    EXPECT_EQ(g_order, (std::vector<std::string> { "third", "first" }));
    third.doomed = first;
    g_order.clear();
    // Without a new tick, third would still be inside its period of 1 and would not run.
    ++g_now;
    RunBackgroundTasks(true);
    EXPECT_EQ(g_order, (std::vector<std::string> { "third" }));
    EXPECT_EQ(BackgroundTaskCount(), 1u);
}

// The exact counts need an empty list at the start, so a task left over from an earlier test would
// make this one fail.
TEST(BackgroundTaskList, ShrinksAsTasksGo)
{
    std::vector<BackgroundTask*> made;
    for (int i = 0; i < 40; ++i)
        made.push_back(new CountingTask(0, true));
    EXPECT_EQ(BackgroundTaskCapacity(), 64u);
    for (int i = 0; i < 35; ++i) {
        delete made.back();
        made.pop_back();
    }
    EXPECT_EQ(BackgroundTaskCount(), 5u);
    EXPECT_EQ(BackgroundTaskCapacity(), 16u);
    for (BackgroundTask* task : made)
        delete task;
}

namespace {

// Constructing one is enough to register it, and DestroyShutdownObjects deletes it, so it has to
// come from new.
struct Recorded : ShutdownObject {
    explicit Recorded(char const* what) : name(what) { }
    ~Recorded() override
    {
        g_order.push_back(name);
        if (spawn)
            new Recorded("spawned");
    }
    char const* name;
    bool spawn { false };
};

// Registered by pointer through PollableAdd and not owned by the list, so a test must remove it
// before it goes out of scope.
struct Polled : PollableObject {
    void Poll() override
    {
        ++polls;
        g_order.push_back(name);
        if (removeSelf)
            PollableRemove(this);
    }
    char const* name { "" };
    bool removeSelf { false };
    int polls { 0 };
};

} // namespace

TEST(ShutdownList, DeletesNewestFirstAndWhatTheyRegister)
{
    g_order.clear();
    new Recorded("old");
    auto* middle = new Recorded("middle");
    middle->spawn = true;
    new Recorded("new");
    auto* gone = new Recorded("unlinked early");
    delete gone;
    // Drops the entry that deleting gone has just written, leaving the order of the shutdown
    // alone.
    g_order.clear();
    // The object that middle creates in its destructor becomes the newest, so it goes before old,
    // which was still waiting.
    DestroyShutdownObjects();
    EXPECT_EQ(g_order, (std::vector<std::string> { "new", "middle", "spawned", "old" }));
    EXPECT_EQ(ShutdownListHead(), nullptr);
}

TEST(Pollables, PolledFromTheLastAndMayRemoveThemselves)
{
    g_order.clear();
    Polled a, b, c;
    a.name = "a";
    b.name = "b";
    c.name = "c";
    b.removeSelf = true;
    PollableAdd(&a);
    PollableAdd(&b);
    PollableAdd(&c);
    // When b leaves from place 1, only c moves, and c has had its turn; a at place 0 is still
    // reached.
    PollAllPollables();
    EXPECT_EQ(g_order, (std::vector<std::string> { "c", "b", "a" }));
    g_order.clear();
    PollAllPollables();
    EXPECT_EQ(g_order, (std::vector<std::string> { "c", "a" }));
    PollableRemove(&b);   // no longer registered: nothing happens
    PollableRemove(&a);
    PollableRemove(&c);
    EXPECT_EQ(PollableCount(), 0u);
}

TEST(Pollables, ApplicationRecordsHoldTheirObject)
{
    RuntimeObject* item = CreateInstance(ObjectClassDefinition());
    ASSERT_NE(item, nullptr);
    int32_t const refs = item->refCount;
    // Adding the same object twice makes two records with one reference each; the single remove
    // call further down drops both.
    PollableRecord* one = ApplicationAddPollableObject(nullptr, item);
    PollableRecord* two = ApplicationAddPollableObject(nullptr, item);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->poll, nullptr) << "Object does not implement _Pollable";
    EXPECT_NE(one, two);
    EXPECT_EQ(PollableCount(), 2u);
    EXPECT_EQ(item->refCount, refs + 2);
    PollAllPollables();   // polling a record without _Poll does nothing
    ApplicationRemovePollableObject(nullptr, item);
    EXPECT_EQ(PollableCount(), 0u);
    EXPECT_EQ(item->refCount, refs);

    ApplicationAddPollableObject(nullptr, item);
    ApplicationRemoveAllPollableObjects();
    EXPECT_EQ(PollableCount(), 0u);
    RuntimeUnlockObject(item);

    ReportRecorder reports;
    EXPECT_EQ(ApplicationAddPollableObject(nullptr, nullptr), nullptr);
    EXPECT_TRUE(reports.takeAssertion("application", 1498));
}

TEST(IdleFlags, UserCancelledAndTheWaitCursorCounter)
{
    PollEscapeKey();   // no key reads as down in a console
    EXPECT_FALSE(UserCancelledFlag());
    ClearUserCancelled();
    EXPECT_FALSE(UserCancelledFlag());
    int32_t const start = AutoWaitCursorCounter();
    DisableAutoWaitCursor();
    DisableAutoWaitCursor();
    EnableAutoWaitCursor();
    EXPECT_EQ(AutoWaitCursorCounter(), start + 1);
    // Brings the counter back to start, so later tests find it unchanged.
    EnableAutoWaitCursor();
}

TEST(IdleFlags, APassRestoresTheContextualClickFlag)
{
    RuntimeSetContextualClick(true);
    RuntimeDoEvents(nullptr, -1);
    EXPECT_TRUE(RuntimeContextualClick());
    RuntimeSetContextualClick(false);
}
