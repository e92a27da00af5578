// tests/plugins/pane_test.cpp
//
// Pane bookkeeping driven directly: the focus pane, the capture pane,
// locking with deferred destruction, and the flags passed down the family.
#include "platform/windows/window_focus.h"
#include "plugins/panes/pane.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>

// Builds small pane trees on the heap and checks the exact text their callbacks append to g_log,
// so the order of calls counts as much as their number. LoggingPane adds its name and the event
// from its overrides and frees itself in Destroy, which is reached through Close or through the
// Unlock that drops the last hold. The fixture empties the log before a test and drops the focus
// and the capture afterwards, since both are kept outside the panes.
extern "C" void clearFocus();

namespace {

std::string g_log;

class LoggingPane : public SubPane {
public:
    LoggingPane(SubPane* parent, char const* name, Rect bounds = { 0, 0, 100, 100 })
        : SubPane(parent, 0, bounds, TALVstring(), "", 0, 0), m_name(name) { }
    // The name is logged first because the explicit destructor call ends m_name; after that there
    // is just the raw storage to free. A LoggingPane must therefore be created with plain new.
    void Destroy() override
    {
        g_log += m_name + "~ ";
        this->~LoggingPane();
        ::operator delete(this);
    }
    bool LostFocus() override { g_log += m_name + "-lost "; return false; }
    bool GotFocus() override { g_log += m_name + "-got "; return false; }
    void ShowStateChanged(bool shown) override { g_log += m_name + (shown ? "-shown " : "-hidden "); }
    void Invalidate(bool) override { g_log += m_name + "-inval "; }
    std::string m_name;
};

class Panes : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    void TearDown() override
    {
        ClearFocusPane();
        ReleaseCapturePane();
    }
};

TEST_F(Panes, FocusMovesOnceAndClearsTheProcessFocus)
{
    uint32_t calls = PlatformSetFocusCalls();
    clearFocus();
    EXPECT_EQ(PlatformSetFocusCalls(), calls + 1) << "SetFocus with a null window";
    EXPECT_EQ(GetFocusPane(), nullptr);

    auto* a = new LoggingPane(nullptr, "a");
    auto* b = new LoggingPane(nullptr, "b");
    RuntimeSetFocusControl(a);
    RuntimeSetFocusControl(a);
    EXPECT_EQ(g_log, "a-got ") << "the pane that has the focus is not told again";
    RuntimeSetFocusControl(b);
    EXPECT_EQ(g_log, "a-got a-lost b-got ");
    EXPECT_EQ(RuntimeGetFocusControl(), b);
    // Losing the focus this way still tells the pane, hence b-lost in the final log. No -inval
    // entry appears there, so this call does not reach Invalidate.
    b->SetEnabled(false, false);
    EXPECT_EQ(GetFocusPane(), nullptr) << "disabling the focus pane clears the focus";
    a->Close();
    b->Close();
    EXPECT_EQ(g_log, "a-got a-lost b-got b-lost a~ b~ ");
}

TEST_F(Panes, CaptureWithoutAWindowPaneReleasesTheOldOne)
{
    auto* a = new LoggingPane(nullptr, "a");
    auto* b = new LoggingPane(nullptr, "b");
    uint32_t releases = PlatformReleaseCaptureCalls();
    SetCapturePane(a);
    EXPECT_EQ(PlatformReleaseCaptureCalls(), releases) << "nothing held the capture";
    SetCapturePane(b);
    EXPECT_EQ(PlatformReleaseCaptureCalls(), releases + 1);
    EXPECT_EQ(GetCapturePane(), b);
    b->Close();
    EXPECT_EQ(GetCapturePane(), nullptr) << "a closing pane gives the capture up";
    SetCapturePane(a);
    // The count starts at 0: Lock makes it 1, the first Unlock brings it back to 0 and keeps the
    // pane, and the second takes it to -1 and destroys it. From then on a dangles, so just the
    // global capture is examined.
    a->Lock();
    a->Unlock();
    EXPECT_EQ(a->Unlock(), true) << "a count below zero destroys the pane";
    EXPECT_EQ(GetCapturePane(), nullptr) << "a destroyed pane leaves no capture behind";
}

TEST_F(Panes, ACallbackHoldsAClosedPaneUntilItEnds)
{
    auto* parent = new LoggingPane(nullptr, "p");
    auto* child = new LoggingPane(parent, "c", { 10, 10, 20, 20 });
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_TRUE(parent->IsAncestorOf(child, false));
    EXPECT_TRUE(parent->CanContain(child, true, true));
    // Starting a callback locks the pane and its parent, so both counts go from 0 to 1. A Close in
    // between leaves the destruction to EndCallback, which also gives back the parent's lock.
    ASSERT_TRUE(child->BeginCallback());
    EXPECT_EQ(child->m_lockCount, 1);
    EXPECT_EQ(parent->m_lockCount, 1);
    child->Close();
    EXPECT_EQ(g_log, "") << "locked: not destroyed yet";
    EXPECT_FALSE(child->BeginCallback()) << "a closing pane starts no callback";
    EXPECT_TRUE(child->EndCallback()) << "the pane is gone";
    EXPECT_EQ(g_log, "c~ ");
    EXPECT_TRUE(parent->m_children.empty());
    EXPECT_EQ(parent->m_lockCount, 0);
    parent->Close();
    EXPECT_EQ(g_log, "c~ p~ ");
}

TEST_F(Panes, FlagsPassDownTheFamily)
{
    auto* parent = new LoggingPane(nullptr, "p");
    auto* child = new LoggingPane(parent, "c");
    // Children are told before the pane itself, which is why c-hidden comes first in the log.
    parent->SetVisible(false);
    EXPECT_FALSE(child->m_visible);
    EXPECT_EQ(g_log, "c-hidden p-hidden ");
    g_log.clear();
    child->SetVisible(true);
    EXPECT_FALSE(child->m_visible) << "not shown while the parent is hidden";
    parent->SetVisible(true);
    parent->SetEnabled(false, true);
    EXPECT_FALSE(child->m_enabled);
    child->SetEnabled(true, true);
    EXPECT_FALSE(child->m_enabled) << "not enabled while the parent is disabled";
    parent->HandleNotification(5);
    EXPECT_TRUE(child->m_enabled);
    parent->SetPanelVisible(false);
    EXPECT_FALSE(child->m_panelVisible);
    EXPECT_FALSE(parent->HitTest(50, 50));
    parent->SetPanelVisible(true);

    parent->AddDropTypeB(TALVstring::FromCString("TEXT"));
    // The two names differ in case alone, so the second counts as a duplicate and the list keeps
    // one entry.
    parent->AddDropTypeB(TALVstring::FromCString("text"));
    EXPECT_EQ(parent->m_dropTypesB.size(), 1u);
    parent->ActivateTree();
    EXPECT_TRUE(child->m_windowActive);
    Rect visible {};
    EXPECT_TRUE(child->GetVisibleBounds(visible));
    EXPECT_EQ(SubPaneFindWindowPane(child), nullptr) << "no window pane exists";
    g_log.clear();
    parent->Close();
    EXPECT_EQ(g_log, "c~ p~ ") << "closing a pane closes its children";
}

} // namespace
