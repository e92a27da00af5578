// tests/runtime/windowed_application_test.cpp
#include "program/application/windowed_application.h"

#include "plugins/script_entries.h"
#include "runtime/application/menu_enabling.h"
#include "runtime/strings/string_record.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

namespace {

// Runs the application object's accessors, menu handler table and menu enabling hook against an
// object that lives on the test's stack. Instance pairs ApplicationInitializer with
// ApplicationFinalizer, so each test starts with fresh fields and cleans up even when an assertion
// ends it early. Calls with a null object or name are expected to report an assertion, which
// ReportRecorder collects and the test takes off again. The menu enabling hook is not part of the
// object but shared by the process, so the test that replaces it has to put it back.
struct Instance {
    Instance() { ApplicationInitializer(self()); }
    ~Instance() { ApplicationFinalizer(self()); }
    RuntimeObject* self() { return &fields.header; }
    // The braces clear the fields before the constructor body runs, so ApplicationInitializer
    // starts from zeroed memory.
    WindowedApplicationObject fields {};
};

// The handlers serve only as two addresses to store and compare.
void handler_one() { }
void handler_two() { }

} // namespace

TEST(WindowedApplication, AutoCloseStartsOnAndKeepsWhatIsSet)
{
    Instance app;
    EXPECT_TRUE(AppAutoCloseGetter(app.self()));
    AppAutoCloseSetter(app.self(), false);
    EXPECT_FALSE(AppAutoCloseGetter(app.self()));
    EXPECT_FALSE(AppBalloonHelpVisibleGetter(app.self()));
    AppBalloonHelpVisibleSetter(app.self(), true);
    EXPECT_FALSE(AppBalloonHelpVisibleGetter(app.self())) << "the setter does nothing";

    ReportRecorder reports;
    // A null object gives false although the property starts as true: the call reports and then
    // returns a fallback.
    EXPECT_FALSE(AppAutoCloseGetter(nullptr));
    // Each report is taken right after the call that caused it, which ties the assertion to that
    // call.
    EXPECT_TRUE(reports.takeAssertion("application", 525));
    AppAutoCloseSetter(nullptr, true);
    EXPECT_TRUE(reports.takeAssertion("application", 543));
    AppGetCurrentEventTime(nullptr);
    EXPECT_TRUE(reports.takeAssertion("application", 575));
}

TEST(WindowedApplication, MenuHandlersIgnoreTheCaseOfNames)
{
    Instance app;
    TALVstring lower = TALVstring::FromCString("file open");
    TALVstring upper = TALVstring::FromCString("FILE Open");
    ApplicationAddMenuHandler(app.self(), lower.record(), nullptr);   // ignored
    // A null function must not even create the table, so the field is still null.
    EXPECT_EQ(app.fields.menuHandlers, nullptr);
    ApplicationAddMenuHandler(app.self(), lower.record(), reinterpret_cast<void*>(handler_one));
    ApplicationAddMenuHandler(app.self(), upper.record(), reinterpret_cast<void*>(handler_two));
    // Asking with the first spelling returns the function added under the second, so the later
    // registration replaced the earlier one.
    EXPECT_EQ(ApplicationMenuHandler(app.self(), lower.record()), reinterpret_cast<void*>(handler_two));

    ReportRecorder reports;
    ApplicationAddMenuHandler(nullptr, lower.record(), reinterpret_cast<void*>(handler_one));
    EXPECT_TRUE(reports.takeAssertion("application", 1473));
    // The null function alone was ignored silently above; here the null name is still reported, so
    // the name is checked before the function.
    ApplicationAddMenuHandler(app.self(), nullptr, nullptr);
    EXPECT_TRUE(reports.takeAssertion("application", 1474));
}

TEST(WindowedApplication, TheRestHasNothingToDo)
{
    Instance app;
    EXPECT_EQ(AppIntegerVersionStuffGetter(app.self(), 1), -1);
    EXPECT_EQ(AppStringVersionStuffGetter(app.self(), 1), nullptr);
    EXPECT_EQ(MacNonIDEIntVer(), -1);
    EXPECT_EQ(MacNonIDEStringVer(), nullptr);
    EXPECT_EQ(AppMenuBarGetter(app.self()), nullptr);
    EXPECT_FALSE(FireApplicationCancelCloseEvent());
    EXPECT_EQ(RuntimeGetMenuEnablingState(), 0);
    // These calls have no result to compare; the test is that they return, even with a null
    // document.
    ApplicationNewDocument(app.self());
    ApplicationOpenDocument(app.self(), nullptr);
    ApplicationDoSingleEvent();
}

namespace {
// Returns something other than 0, the answer of both the default state and a missing hook, so a 1
// proves that this function was asked.
int32_t menus_to_enable() { return 1; }
} // namespace

TEST(WindowedApplication, EnableMenuItemsReadsTheStateThroughItsHook)
{
    EXPECT_EQ(RuntimeMenuEnablingState(), 0) << "the program's state, installed at start";
    RuntimeSetMenuEnablingState(menus_to_enable);
    EXPECT_EQ(RuntimeMenuEnablingState(), 1);
    RuntimeSetMenuEnablingState(nullptr);
    EXPECT_EQ(RuntimeMenuEnablingState(), 0) << "without a hook, nothing to enable";
    // Runs while no hook is set, so it must cope with that as well.
    enableMenuItems();
    // Restores the function that the null above removed; later tests in the same process read the
    // same hook.
    RuntimeSetMenuEnablingState(RuntimeGetMenuEnablingState);
}
