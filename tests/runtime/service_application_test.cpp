// tests/runtime/service_application_test.cpp
#include "program/application/service_application.h"

#include "platform/system/services.h"
#include "runtime/application/application.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

enum : int32_t { kEventStop = 2, kEventPause = 3, kEventResume = 4 };

// Shared by the three handlers, which are plain functions with no place of their own to record a
// call. It outlives a single test, so SetUp empties it.
std::vector<std::string> g_fired;

void on_stop(RuntimeObject*, bool shuttingDown) { g_fired.push_back(shuttingDown ? "Stop(true)" : "Stop(false)"); }
void on_pause(RuntimeObject*) { g_fired.push_back("Pause"); }
void on_resume(RuntimeObject*) { g_fired.push_back("Resume"); }

// Reduces the recorded reports to their state numbers, in the order they were made, so that a test
// can compare a whole sequence at once.
std::vector<DWORD> states()
{
    std::vector<DWORD> out;
    for (SERVICE_STATUS const& s : PlatformServiceStatusesForTesting())
        out.push_back(s.dwCurrentState);
    return out;
}

// A service application of a subclass that hooks Stop, Pause and Resume;
// it is the console application object while the fixture lives.
class ServiceApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        RuntimeClass* base = LookupObjectDefinition(ServiceApplicationDefinition());
        // The subclass takes its table sizes from the base, so the event indexes used below exist
        // in its table too.
        RuntimeClass* hooked = RuntimeNewClass(base, base->methodCount, 0, base->eventCount,
                                               base->accessorCount, base->propertyCount);
        // The size is not among the arguments of RuntimeNewClass, so it is copied here, before
        // RuntimeNewObject makes an instance.
        hooked->objectSize = base->objectSize;
        hooked->eventTable[kEventStop].vector = reinterpret_cast<void*>(on_stop);
        hooked->eventTable[kEventPause].vector = reinterpret_cast<void*>(on_pause);
        hooked->eventTable[kEventResume].vector = reinterpret_cast<void*>(on_resume);
        m_app = RuntimeNewObject(hooked);
        // Makes the thread that runs the test the application thread. Controls sent from it are
        // handled within the call, while those from another thread wait for
        // ServiceDeliverControls.
        ServiceSetApplicationThread();
        PlatformClearServiceStatusesForTesting();
        g_fired.clear();
    }
    void TearDown() override
    {
        // The application object is taken out of its global place before the reference is dropped,
        // so that nothing can reach it there after its release.
        SetConsoleAppObject(nullptr);
        RuntimeUnlockObject(m_app);
    }
    RuntimeObject* m_app = nullptr;
};

} // namespace

TEST_F(ServiceApplicationTest, RegistrationReportsRunningOwnProcessAcceptingThreeControls)
{
    // The fixture never sets the console application itself: creating the object in SetUp was
    // enough.
    EXPECT_EQ(GetConsoleAppObject(), m_app);
    EXPECT_TRUE(IsServiceApplication(m_app));
    ServiceRegisterControlHandler(m_app);
    auto statuses = PlatformServiceStatusesForTesting();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].dwServiceType, 0x10u);
    EXPECT_EQ(statuses[0].dwCurrentState, 4u);
    // 7 is 1 + 2 + 4, one bit for each of the three accepted controls: stop, pause and continue,
    // shutdown.
    EXPECT_EQ(statuses[0].dwControlsAccepted, 7u);
    EXPECT_EQ(PlatformServiceHandlerForTesting(), &ServiceControlHandler);
}

TEST_F(ServiceApplicationTest, ControlsFireTheirEventsBetweenTwoReports)
{
    ServiceRegisterControlHandler(m_app);
    // Registering makes a report of its own, which would otherwise be counted with the first case.
    PlatformClearServiceStatusesForTesting();
    struct Case { DWORD control; std::vector<DWORD> states; std::vector<std::string> fired; };
    // The cases run in order on one application and build on each other. Pause ends in state 7 and
    // resume in 4, and it is this 4 that interrogate then repeats. Pause, resume, stop and
    // shutdown each report a pending state first and the final one after it.
    Case const cases[] = {
        { 2, { 6, 7 }, { "Pause" } },
        { 3, { 5, 4 }, { "Resume" } },
        { 4, { 4 }, {} },   // interrogate: the current status again
        { 9, {}, {} },      // unknown: nothing
        { 5, { 3, 1 }, { "Stop(true)" } },
        { 1, { 3, 1 }, { "Stop(false)" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.control);
        ServiceControlHandler(c.control);
        EXPECT_EQ(states(), c.states);
        EXPECT_EQ(g_fired, c.fired);
        PlatformClearServiceStatusesForTesting();
        g_fired.clear();
    }
}

TEST_F(ServiceApplicationTest, ControlFromAnotherThreadWaitsForTheApplicationThread)
{
    ServiceRegisterControlHandler(m_app);
    PlatformClearServiceStatusesForTesting();
    std::thread manager([] { ServiceControlHandler(1); });
    // Joined before anything is checked, so the handler has returned and the lists are no longer
    // touched by the other thread.
    manager.join();
    EXPECT_EQ(states(), (std::vector<DWORD> { 3 }));   // reported at once
    EXPECT_TRUE(g_fired.empty());                      // no application code on that thread
    ServiceDeliverControls();
    EXPECT_EQ(g_fired, (std::vector<std::string> { "Stop(false)" }));
    // The final state 1 is reported only once the Stop event has run on the application thread;
    // until then the service stays at 3, stop pending.
    EXPECT_EQ(states(), (std::vector<DWORD> { 3, 1 }));
    ServiceDeliverControls();   // delivered once
    EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(ServiceApplicationTest, QuitReportsTheExitCodeAndStops)
{
    ServiceRegisterControlHandler(m_app);
    PlatformClearServiceStatusesForTesting();
    ServiceApplicationQuit(m_app, 7);
    auto statuses = PlatformServiceStatusesForTesting();
    // An assertion that ends the test, since the lines below index the second report.
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].dwCurrentState, 1u);
    // The exit code given to ServiceApplicationQuit travels in the last report, the one with state
    // 1.
    EXPECT_EQ(statuses[1].dwWin32ExitCode, 7u);
    EXPECT_EQ(g_fired, (std::vector<std::string> { "Stop(false)" }));
}

TEST_F(ServiceApplicationTest, ReportsBeforeRegistrationFailSilentlyAndNilIsReported)
{
    ServiceFirePause(m_app);   // no handle yet: the event fires, the reports fail
    ServiceFireResume(m_app);
    EXPECT_TRUE(states().empty());
    EXPECT_EQ(g_fired, (std::vector<std::string> { "Pause", "Resume" }));
    // Catches the reports of the three nil calls. Each call is expected to report a different line
    // number, so the checks also tell which function made the report.
    ReportRecorder reports;
    ServiceFirePause(nullptr);
    EXPECT_TRUE(reports.takeAssertion(kConsoleModule, 694));
    ServiceFireResume(nullptr);
    EXPECT_TRUE(reports.takeAssertion(kConsoleModule, 716));
    ServiceFireStop(nullptr, false);
    EXPECT_TRUE(reports.takeAssertion(kConsoleModule, 737));
}

TEST(ServiceDispatcher, FailsAtOnceWithoutAServiceManager)
{
    // The table holds only the entry of nulls that ends it, so there is no service to start.
    SERVICE_TABLE_ENTRYA const table[] = { { nullptr, nullptr } };
    EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
}
