// tests/plugins/custom_control_test.cpp
//
// Plug-in custom controls with a real plug-in library as the peer: its
// control definition and callbacks, driven through the class hooks, the
// hosting pane's events and the idle pass.
#include "platform/process/modules.h"
#include "plugins/controls/plugin_control_records.h"
#include "plugins/loading/plugin_loading.h"
#include "plugins/panes/control_fields.h"
#include "plugins/panes/plugin_control_pane.h"
#include "runtime/objects/objects.h"
#include "services/timers/background_tasks.h"
#include "services/timers/idle_clock.h"
#include "tests/plugins/fixtures/control_probe.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Loads a real plug-in library once for the suite and drives its control through the class hooks,
// the pane's events and the idle pass. The library hands over one ControlProbe; tests write the
// answers its callbacks should give into that struct and read back a text log of the calls made. A
// fixture-wide entry ties the probe's definition and behaviour to a class name, and controls are
// made from a subclass of that class. Probe, entry and clock are shared by the tests, so SetUp
// puts them back to known values each time.
ControlProbe* g_control_probe = nullptr;

// The library has to call this while it loads, because SetUpTestSuite checks the pointer straight
// after PluginLoadFromMemory returns.
void WINAPI record_control_probe(ControlProbe* probe) { g_control_probe = probe; }
PLATFORM_EXPORT_ADDRESS("talvex_test", "RecordControlProbe", &record_control_probe);

// Time stands still unless a test adds to this value, which lets the idle period be checked to a
// single tick.
uint32_t g_now = 0;
uint32_t test_clock() { return g_now; }

// Must be created with new: Destroy frees the object itself, and the fixture only calls Close on
// it and never deletes it.
class ParentPane final : public SubPane {
public:
    ParentPane() : SubPane(nullptr, 0, { 0, 0, 200, 200 }, TALVstring(), "", 0, 0) { }
    void Destroy() override
    {
        this->~ParentPane();
        ::operator delete(this);
    }
};

RuntimeClass* make_class(char const* name, RuntimeClass* parent)
{
    // Classes live as long as the process, as the runtime's own do.
    RuntimeClass* c = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    // leak() gives up the temporary string's ownership, so the name stays valid for as long as the
    // class does.
    c->name = TALVstring::FromCString(name).leak();
    // Instances must be large enough to be read as ControlFields, which is how AsControl and the
    // hooks treat them.
    c->objectSize = sizeof(ControlFields);
    c->parent = parent;
    return c;
}

class CustomControls : public ::testing::Test {
protected:
    // The order matters: the library is loaded, its probe checked, the registration result
    // sampled, and only then is the entry filled from the probe. The two classes are made last and
    // shared by the whole suite.
    static void SetUpTestSuite()
    {
        std::ifstream in(std::string(TALVEX_PLUGIN_FIXTURES) + "/control_probe.dll", std::ios::binary);
        std::vector<uint8_t> dll((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(dll.empty());
        ASSERT_NE(PluginLoadFromMemory(dll.data(), uint32_t(dll.size()), 0), nullptr);
        ASSERT_NE(g_control_probe, nullptr);
        // Sampled here because SetUp later adds the entry itself, and from then on a lookup could
        // no longer show whether the library's own registration had left anything behind.
        s_registrationKeptNothing = PluginControlClassMapCount() == 0
            && !PluginControlClassMapFind(TALVstring::FromCString("ProbeControl"));
        // Points at the probe's definition and does not copy it, so a version or flag written
        // through definition() is what the pane reads on its next call.
        s_entry.record = g_control_probe->definition;
        s_entry.behaviour = static_cast<PluginControlBehaviour const*>(g_control_probe->behaviour);
        // The plug-in's class, hooked as every control class is, and a
        // subclass of it made by the application.
        s_base = make_class("ProbeControl", nullptr);
        s_base->initializer = CustomControlConstructor;
        s_base->finalizer = CustomControlDestructor;
        // Gets no hooks of its own. The "ctor" that tests find in the log therefore also shows
        // that the parent's initializer runs for a subclass.
        s_derived = make_class("AppProbeControl", s_base);
    }

    // Runs before each test and undoes what the previous one wrote into the shared probe and
    // definition. Answers of 0 mean that no event counts as handled until a test asks for it, and
    // version 8 is one whose focus callback is consulted.
    void SetUp() override
    {
        PluginControlClassMapAddForTesting(&s_entry);
        g_control_probe->log[0] = 0;
        g_control_probe->mouseDownAnswer = g_control_probe->keyDownAnswer = g_control_probe->wheelAnswer = 0;
        g_control_probe->acceptFocusAnswer = 0;
        g_control_probe->controlHandle = 0;
        g_control_probe->releaseInMouseDown = 0;
        definition()->version = 8;
        definition()->flags = 0;
        g_now = 1000;
        IdleSetClockForTesting(test_clock);
        m_parent = new ParentPane;
    }

    // Capture and focus are let go before the parent closes, so neither is left pointing at a pane
    // that is going away.
    void TearDown() override
    {
        ReleaseCapturePane();
        ClearFocusPane();
        m_parent->Close();
        IdleSetClockForTesting(nullptr);
        PluginControlClassMapResetForTesting();
    }

    static PluginControlDefinition* definition() { return static_cast<PluginControlDefinition*>(s_entry.record); }
    static std::string log() { return g_control_probe->log; }
    static void clear_log() { g_control_probe->log[0] = 0; }

    // A control of the application's subclass with its pane inside the
    // parent pane, at top 10, left 20, bottom 50, right 80.
    RuntimeObject* new_control()
    {
        // The new object carries one reference, which belongs to the calling test. Dropping it
        // with RuntimeUnlockObject ends the control.
        RuntimeObject* control = RuntimeNewObject(s_derived);
        ControlFields* fields = AsControl(control);
        // Bounds and parent have to be in place before CustomControlCreatePane, which builds the
        // pane from them.
        fields->bounds = { 10, 20, 50, 80 };
        fields->parentPane = m_parent;
        return control;
    }

    // Valid only after CustomControlCreatePane has succeeded. The cast is unchecked, so the
    // control's pane must be a plug-in control pane.
    static PluginControlPane* pane_of(RuntimeObject* control)
    {
        return static_cast<PluginControlPane*>(AsControl(control)->pane);
    }

    static inline PluginControlEntry s_entry;
    static inline RuntimeClass* s_base = nullptr;
    static inline RuntimeClass* s_derived = nullptr;
    static inline bool s_registrationKeptNothing = false;
    ParentPane* m_parent = nullptr;
};

TEST_F(CustomControls, RegistrationKeepsNothing)
{
    EXPECT_TRUE(g_control_probe->registered) << "the plug-in found PluginRegisterControl by name";
    EXPECT_TRUE(s_registrationKeptNothing) << "no control class is registered in a console program";
}

// Follows one control from construction to destruction and checks the log after each stage, so a
// callback that is missing, repeated or out of order changes the text.
TEST_F(CustomControls, CallbacksFollowTheControlsLife)
{
    RuntimeObject* control = new_control();
    ControlFields* fields = AsControl(control);
    EXPECT_EQ(log(), "ctor ");
    EXPECT_EQ(fields->enabled, 1);
    EXPECT_EQ(fields->mControl, &s_entry) << "found through the superclass's name";

    ASSERT_NE(CustomControlCreatePane(control), nullptr);
    PluginControlPane* pane = pane_of(control);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(log(), "ctor open ");
    EXPECT_EQ(pane->m_parent, m_parent);
    EXPECT_EQ(pane->m_bounds.top, 10);
    EXPECT_EQ(pane->m_bounds.left, 20);
    EXPECT_EQ(pane->m_bounds.bottom, 50);
    EXPECT_EQ(pane->m_bounds.right, 80);
    EXPECT_TRUE(pane->m_invalidateAfterResize);
    ASSERT_NE(pane->m_idleTask, nullptr);

    clear_log();
    // The first pass runs the idle callback at once, at clock 1000, and the period is counted from
    // there. At 1000 + kPeriod - 1 nothing happens; at exactly 1000 + kPeriod it runs again, so an
    // elapsed time equal to the period is enough.
    RunBackgroundTasks(true);
    EXPECT_EQ(log(), "idle ") << "an idle task that owns no timer";
    g_now += PluginControlIdleTask::kPeriod - 1;
    RunBackgroundTasks(true);
    EXPECT_EQ(log(), "idle ") << "the period has not passed";
    g_now += 1;
    RunBackgroundTasks(true);
    EXPECT_EQ(log(), "idle idle ");

    clear_log();
    // Other tasks may exist in the process, so the check is on the difference of one and not on a
    // count of zero.
    uint32_t const tasks = BackgroundTaskCount();
    // Drops the only reference. The pane closes before the destructor callback runs, so the
    // plug-in still has its control while it handles the close.
    RuntimeUnlockObject(control);
    EXPECT_EQ(log(), "close dtor ");
    EXPECT_EQ(BackgroundTaskCount(), tasks - 1) << "closing the pane ends its idle task";
    EXPECT_TRUE(m_parent->m_children.empty()) << "the pane is gone";
}

// Sends each kind of event straight to the pane and reads the arguments back from the log, which
// shows both that the callback ran and how the values were changed on the way.
TEST_F(CustomControls, EventsReachTheirCallbacks)
{
    RuntimeObject* control = new_control();
    CustomControlCreatePane(control);
    PluginControlPane* pane = pane_of(control);
    clear_log();

    // With an answer of 0 the click is still passed on and logged, but it counts as unhandled and
    // takes no capture.
    EXPECT_FALSE(pane->MouseDown(5, 6, 7));
    EXPECT_EQ(GetCapturePane(), nullptr);
    g_control_probe->mouseDownAnswer = 1;
    EXPECT_TRUE(pane->MouseDown(5, 6, 7));
    EXPECT_EQ(GetCapturePane(), pane) << "a handled click takes the capture";
    pane->MouseDrag(1, 2);
    pane->MouseUp(3, 4);
    // The pane sits at left 20, top 10, so (1,2) is logged as (21,12). The drag above has the same
    // point and stays (1,2), because only the move is shifted.
    pane->MouseMove(1, 2);
    pane->MouseEnter();
    pane->MouseExit();
    EXPECT_EQ(log(), "down(5,6,7) down(5,6,7) drag(1,2) up(3,4) move(21,12) enter exit ")
        << "mouseMove in the parent's coordinates";

    clear_log();
    EXPECT_FALSE(pane->MouseWheel(1, 2, 3, 4));
    g_control_probe->keyDownAnswer = 1;
    // The routed key's last argument 2 arrives as 258, which is 2 with 0x100 added, while the
    // typed key's -1 passes through unchanged. Code 200 is refused without a log entry even though
    // the probe would answer 1.
    EXPECT_TRUE(pane->RouteKey('a', 30, 2));
    EXPECT_TRUE(pane->KeyTyped('b', 31, -1));
    EXPECT_FALSE(pane->KeyTyped(200, 31, 0)) << "codes from 128 are not keys";
    EXPECT_EQ(log(), "wheel(1,2,4) key(97,30,258) key(98,31,-1) ")
        << "the wheel's vertical delta; routed keys carry 0x100";

    clear_log();
    EXPECT_TRUE(pane->HandleNotification(2000));
    EXPECT_EQ(log(), "notify(0) ");

    clear_log();
    // Each change is announced with its own number: 2 for enabling, 4 for visibility, 8 for
    // bounds. SetBounds is given the bounds the pane already has and still announces them.
    pane->SetEnabled(false, false);
    pane->SetVisible(false);
    pane->SetBounds(pane->m_bounds, false);
    EXPECT_EQ(log(), "state(2) state(4) state(8) ");
    pane->SetVisible(true);
    pane->SetEnabled(true, false);

    clear_log();
    uint32_t colour = 0;
    EXPECT_TRUE(pane->GetBackgroundColor(colour));
    EXPECT_EQ(colour, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(pane->GetHandle(), pane->m_window) << "a control handle of 0 leaves the pane's own";
    // A made-up value that is only compared. SetUp sets it back to 0 for the next test.
    g_control_probe->controlHandle = 0x1234;
    EXPECT_EQ(pane->GetHandle(), reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(log(), "background handle handle ");

    // The rectangle goes in zeroed, so the result has to come from the pane's own bounds, widened
    // by 4: top 10 becomes 6 and right 80 becomes 84.
    Rect drawn {};
    EXPECT_TRUE(pane->AdjustDrawBounds(drawn));
    EXPECT_EQ(drawn.top, 6);
    EXPECT_EQ(drawn.right, 84);
    // The point lies inside the pane whether it is read in the pane's or the parent's coordinates,
    // so only the flag can make the two answers differ.
    EXPECT_FALSE(pane->HitTest(30, 30));
    definition()->flags = kControlClaimsClicks;
    EXPECT_TRUE(pane->HitTest(30, 30));
    EXPECT_EQ(pane->m_lockCount, 0) << "every guarded call unlocked again";
    EXPECT_EQ(control->refCount, 1);
    RuntimeUnlockObject(control);
}

// From version 8 the callback decides, and for version 7 the definition's flag does. The third row
// has a probe that would say yes, yet the answer is no and the log stays empty.
TEST_F(CustomControls, FocusIsAskedOnlyOfNewDefinitions)
{
    RuntimeObject* control = new_control();
    CustomControlCreatePane(control);
    PluginControlPane* pane = pane_of(control);
    clear_log();

    struct Case {
        int32_t version;
        uint32_t flags;
        int answer;
        bool accepts;
        char const* log;
    } const cases[] = {
        { 8, 0, 1, true, "accept " },
        { 8, 0, 0, false, "accept " },
        { 7, 0, 1, false, "" },
        { 7, kControlAcceptsFocus, 0, true, "" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        definition()->version = c.version;
        definition()->flags = c.flags;
        g_control_probe->acceptFocusAnswer = c.answer;
        clear_log();
        EXPECT_EQ(pane->AcceptsFocus(), c.accepts);
        EXPECT_EQ(log(), c.log);
    }
    // The definition is still at version 7 from the last row, where this flag alone was enough to
    // accept, so the refusal below can only come from the disabled state.
    definition()->flags = kControlAcceptsFocus;
    pane->SetEnabled(false, false);
    EXPECT_FALSE(pane->AcceptsFocus()) << "a disabled pane takes no focus";
    RuntimeUnlockObject(control);
}

TEST_F(CustomControls, AControlReleasedInsideACallbackEndsTheEvent)
{
    RuntimeObject* control = new_control();
    CustomControlCreatePane(control);
    PluginControlPane* pane = pane_of(control);
    clear_log();
    g_control_probe->mouseDownAnswer = 1;
    g_control_probe->releaseInMouseDown = 1;   // drops the test's only reference
    // The guard around the callback holds its own reference, so "close dtor" comes after "down"
    // and not in the middle of it. Once this returns, control and pane are both gone; neither may
    // be used, and the test must not unlock the control.
    EXPECT_TRUE(pane->MouseDown(1, 2, 0));
    EXPECT_EQ(log(), "down(1,2,0) close dtor ") << "the control ended when the guard let it go";
    EXPECT_EQ(GetCapturePane(), nullptr) << "the capture was left alone";
    EXPECT_TRUE(m_parent->m_children.empty()) << "the pane went with the control";
}

// Both answers are set to 1, so an empty log and a refused wheel show that the plug-in was not
// consulted after the close.
TEST_F(CustomControls, AClosingPaneCallsNothing)
{
    RuntimeObject* control = new_control();
    CustomControlCreatePane(control);
    PluginControlPane* pane = pane_of(control);
    g_control_probe->mouseDownAnswer = 1;
    g_control_probe->wheelAnswer = 1;
    // Keeps the pane's memory valid after Close, so that it can still be sent events. The matching
    // Unlock comes last, and the pane is not touched after it.
    pane->Lock();   // as a callback further out would
    pane->Close();
    clear_log();
    EXPECT_TRUE(pane->MouseDown(1, 2, 0));
    EXPECT_FALSE(pane->MouseWheel(1, 2, 3, 4));
    EXPECT_FALSE(pane->AcceptsFocus());
    // The log was cleared after the first Close, so a second "close" callback would show up here.
    pane->Close();
    EXPECT_EQ(log(), "") << "close is called once";
    RuntimeUnlockObject(control);
    EXPECT_EQ(log(), "dtor ");
    // The control is gone by now, and the pane must not keep a pointer to it.
    EXPECT_EQ(pane->m_owner, nullptr) << "the pane outlives its control while locked";
    EXPECT_TRUE(pane->Unlock());
}

TEST_F(CustomControls, WithoutAnEntryTheHooksDoNothing)
{
    // The map holds only ProbeControl and this class has no parent, so the search for an entry
    // finds nothing at either hook.
    RuntimeClass* stranger = make_class("NotAControl", nullptr);
    stranger->initializer = CustomControlConstructor;
    stranger->finalizer = CustomControlDestructor;
    // Must exist before the object is made, because the constructor hook already reports during
    // RuntimeNewObject.
    ReportRecorder recorder;
    RuntimeObject* control = RuntimeNewObject(stranger);
    EXPECT_TRUE(recorder.takeAssertion("plugin", 118));
    EXPECT_EQ(AsControl(control)->mControl, nullptr);
    EXPECT_EQ(CustomControlCreatePane(control), nullptr);

    // A pane whose control has no entry answers nothing and reports the
    // incomplete entry when asked about the focus.
    PluginControlPane* pane = PluginControlPaneCreate(control, m_parent, 0, 0, 0x00500050, true);
    EXPECT_EQ(pane->m_idleTask, nullptr);
    EXPECT_FALSE(pane->MouseDown(1, 1, 0));
    pane->HandleNotification(1000);
    EXPECT_TRUE(recorder.takeAssertion("plugin", 420));
    pane->Close();
    RuntimeUnlockObject(control);
    // The destructor hook reports the missing entry just as the constructor did, so the same
    // assertion is expected a second time.
    EXPECT_TRUE(recorder.takeAssertion("plugin", 118));
    EXPECT_EQ(log(), "");
}

} // namespace
