// tests/runtime/application_test.cpp
#include "program/application/console_application.h"

#include "runtime/objects/class_registry.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/objects.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <vector>

// Checks what a console program relies on at its edges: the script code picked for a language, the
// guarded call, the choice made for unhandled exceptions, and the exit code. The functions handed
// to the runtime are plain pointers without captures, so they pass what they saw back to the tests
// through file-level globals. The installed exception event and the current application object
// belong to the whole process, and a test that replaces one puts a value back before it ends.
// Objects a test creates carry one reference of its own, which it gives back last.
TEST(StartUp, ScriptCodeOfTheUserLanguage)
{
    struct Case { uint16_t language; int32_t script; char const* why; };
    // 0x0404 and 0x0804 share the low byte 0x04 but expect 21 and 20, so a lookup by the low byte
    // alone would fail here; the high byte has to count too.
    static constexpr Case cases[] = {
        { 0x0404, 21, "Chinese of Taiwan" },
        { 0x0C04, 21, "Chinese of Hong Kong" },
        { 0x0411, 13, "Japanese" },
        { 0x0804, 20, "Chinese of the People's Republic" },
        { 0x1004, 20, "Chinese of Singapore" },
        { 0x0409, 0, "English leaves 0" },
        { 0x0412, 0, "Korean has no script code of its own here" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ScriptCodeOfLanguage(c.language), c.script);
    }
}

TEST(StartUp, ProjectObjectsAreNil)
{
    EXPECT_EQ(RuntimeProjectObject(0), nullptr);
    EXPECT_EQ(RuntimeProjectObject(5), nullptr);
    EXPECT_EQ(RuntimePictureReference(5), nullptr);
}

namespace {

// Written by the raising function and read after the guarded call returns; the test then owns the
// reference in it.
RuntimeObject* g_thrown = nullptr;

// Raises a ThreadEndException and keeps its own reference in g_thrown.
void raise_thread_end()
{
    g_thrown = CreateInstance(ThreadEndExceptionDefinition());
    RuntimeRaiseException(g_thrown);
}

int g_counted_calls = 0;
void count_call() { ++g_counted_calls; }

} // namespace

TEST(GuardedCall, CatchesAndReleasesTheVariablesReference)
{
    RaiseRecorder raises;   // nothing may reach the unhandled hook
    RuntimeCallGuarded(raise_thread_end);
    // Proves that the function ran at all, and stops the test before the count is read through a
    // null pointer.
    ASSERT_NE(g_thrown, nullptr);
    // The handler search gave the region's variable a reference; the guarded
    // call's handler gave it back: only the raiser's own is left.
    EXPECT_EQ(g_thrown->refCount, 1);
    RuntimeUnlockObject(g_thrown);
    EXPECT_EQ(raises.count(), 0u);
}

TEST(GuardedCall, CallsTheFunctionAndReportsNull)
{
    g_counted_calls = 0;
    RuntimeCallGuarded(count_call);
    EXPECT_EQ(g_counted_calls, 1);
    // Created after the valid call, so the assertion it finds can come from the null call alone.
    ReportRecorder reports;
    RuntimeCallGuarded(nullptr);
    EXPECT_TRUE(reports.takeAssertion(kMainLoopModule, 504));
}

TEST(UnhandledPolicy, ThreadEndIsIgnoredAndEndIsNotAnEvent)
{
    RuntimeObject* threadEnd = CreateInstance(ThreadEndExceptionDefinition());
    RuntimeObject* end = CreateInstance(EndExceptionDefinition());
    // True means the policy has dealt with the exception. The thread end is swallowed, while the
    // program end and a null exception are left to the caller.
    EXPECT_TRUE(TryApplicationUnhandledException(threadEnd));
    EXPECT_FALSE(TryApplicationUnhandledException(end));
    EXPECT_FALSE(TryApplicationUnhandledException(nullptr));
    EXPECT_FALSE(RuntimeInUnhandledExceptionHandler());
    RuntimeUnlockObject(threadEnd);
    RuntimeUnlockObject(end);
}

namespace {

// Holds bare pointers without references, so entries may be compared just as long as the test
// still owns the objects.
std::vector<RuntimeObject*> g_fired_events;
void record_event(RuntimeObject* exception) { g_fired_events.push_back(exception); }

} // namespace

TEST(UnhandledPolicy, FiresTheInstalledEventOnlyForExceptionsThatAreNoEnd)
{
    RuntimeObject* error = CreateInstance(RuntimeExceptionDefinition());
    RuntimeObject* end = CreateInstance(EndExceptionDefinition());
    RuntimeObject* threadEnd = CreateInstance(ThreadEndExceptionDefinition());
    g_fired_events.clear();
    RuntimeSetUnhandledExceptionEvent(record_event);
    EXPECT_FALSE(TryApplicationUnhandledException(error));
    EXPECT_FALSE(TryApplicationUnhandledException(end));
    EXPECT_TRUE(TryApplicationUnhandledException(threadEnd));
    EXPECT_EQ(g_fired_events, std::vector<RuntimeObject*> { error });
    // Without an event the policy still decides, and fires nothing.
    RuntimeSetUnhandledExceptionEvent(nullptr);
    EXPECT_FALSE(TryApplicationUnhandledException(error));
    EXPECT_TRUE(TryApplicationUnhandledException(threadEnd));
    // The list is not cleared between the two halves, so a size still at 1 shows that the calls
    // without an event added nothing.
    EXPECT_EQ(g_fired_events.size(), 1u);
    EXPECT_FALSE(RuntimeInUnhandledExceptionHandler());
    // The event is process-wide; leaving it null would silence it for tests that run later.
    RuntimeSetUnhandledExceptionEvent(ConsoleFireUnhandledException);
    RuntimeUnlockObject(error);
    RuntimeUnlockObject(end);
    RuntimeUnlockObject(threadEnd);
}

TEST(StartUp, ExitAnswersTheApplicationObjectsExitCode)
{
    RuntimeObject* const previous = GetConsoleAppObject();
    // Keeps the earlier object alive while another one is current, until it has been put back.
    RuntimeLockObject(previous);
    RuntimeObject* app = CreateInstance(ConsoleApplicationDefinition());   // becomes the current one
    // A value other than 0, so that it can't be confused with the answer given when there is no
    // application object.
    reinterpret_cast<ConsoleApplicationObject*>(app)->exitCode = 7;
    EXPECT_EQ(GetConsoleAppObject(), app);
    EXPECT_EQ(RuntimeExit(), 7);
    SetConsoleAppObject(nullptr);
    ReportRecorder reports;
    EXPECT_EQ(RuntimeExit(), 0);
    EXPECT_TRUE(reports.takeAssertion(kRuntimeMainModule, 1115));
    SetConsoleAppObject(previous);
    RuntimeUnlockObject(previous);
    RuntimeUnlockObject(app);
}
