// tests/plugins/pane_window_test.cpp
//
// The window side of panes, driven directly: the slot order of the virtual
// operations, native windows of registered classes, containers inside a
// window pane, bounds and the resizing of children, parenting, drop
// targets, device contexts, drawing, the mouse among children and the
// delegate's routes.
#include "files/file_types/file_type_registry.h"
#include "platform/windows/window_geometry.h"
#include "plugins/panes/control_fields.h"
#include "plugins/panes/plugin_control_pane.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Drives panes directly and compares the outcome with bounds, window rectangles, paint counters
// and the exact text gathered in g_window_log. TestPane logs its callbacks, RecordingDelegate
// gives simple answers that a test can steer through m_widen and m_offer, RoutingRoot ends a chain
// of parents, and TestWindowPane stands at the top of a tree. Panes are made with new and freed by
// Close through Destroy, while delegates, controls, listeners and references are locals that must
// outlast the panes or lists pointing to them. Rect values are written top, left, bottom, right,
// but points are passed x first.
extern "C" void TALVInvalidateControlRect(RuntimeObject* control, int32_t left, int32_t top, int32_t right,
                                          int32_t bottom);

namespace {

std::string g_window_log;

class TestPane final : public SubPane {
public:
    TestPane(SubPane* parent, char const* name, Rect bounds, char const* className = "", int32_t panel = 0)
        : SubPane(parent, panel, bounds, TALVstring::FromCString(name), className, 0, 0), m_name(name) { }
    void Destroy() override
    {
        // Logged before the destructor runs, because m_name ends with the object.
        g_window_log += m_name + "~ ";
        this->~TestPane();
        ::operator delete(this);
    }
    void MouseEnter() override { g_window_log += m_name + "-enter "; }
    void MouseExit() override { g_window_log += m_name + "-exit "; }
    void MouseMove(int32_t x, int32_t y) override
    {
        // The logged point is relative to this pane: a parent's (35,35) reaches a pane at left 30,
        // top 30 as (5,5). The base call then passes the move on to any children.
        g_window_log += m_name + "-move(" + std::to_string(x) + "," + std::to_string(y) + ") ";
        SubPane::MouseMove(x, y);
    }
    bool DispatchMouseDown(int32_t x, int32_t y, int32_t modifiers) override
    {
        g_window_log += m_name + "-down ";
        // A leaf answers with m_claimsClicks, so the test decides who takes a click. A pane with
        // children uses the real dispatch, which asks them in turn.
        return m_children.empty() ? m_claimsClicks : SubPane::DispatchMouseDown(x, y, modifiers);
    }
    // A leaf accepts whatever point it is asked about, so a hit below a parent depends on the
    // bounds the parent compares and not on the leaf.
    bool HitTest(int32_t x, int32_t y) override { return m_children.empty() || SubPane::HitTest(x, y); }
    void Draw(RuntimeObject*) override
    {
        // Left is written before top, the reverse of the order in a Rect. The bounds are read
        // while drawing, so a shift that lasts just for the drawing shows up in the log.
        g_window_log += m_name + "-draw(" + std::to_string(m_bounds.left) + "," + std::to_string(m_bounds.top) + ")";
        for (SubPane* child : m_children)
            g_window_log += ":" + std::to_string(child->m_bounds.left) + "," + std::to_string(child->m_bounds.top);
        g_window_log += " ";
    }
    bool IsContainerA() override { return m_container; }

    std::string m_name;
    bool m_claimsClicks { false };
    bool m_container { false };
};

class RecordingDelegate final : public PaneDelegate {
public:
    void PaneClosing(SubPane*) override { g_window_log += "delegate-closing "; }
    void Notify(SubPane*, int32_t a, int32_t b) override { g_window_log += "notify(" + std::to_string(a + b) + ") "; }
    // Takes request 1 alone; a refused request goes on to the pane's parent.
    bool RouteRequest(SubPane*, int32_t request, void*) override { return request == 1; }
    bool RouteRequestB(SubPane*, int32_t, void*) override { return false; }
    // Moves the right edge alone. With m_widen at 30, a pane whose right edge is 40 is treated as
    // reaching 70. The sum is an int, hence the cast back to the 16-bit field.
    void AdjustBounds(SubPane*, Rect& bounds) override { bounds.right = int16_t(bounds.right + m_widen); }
    SubPane* OfferContainer(SubPane*) override { return m_offer; }
    bool QueryA(SubPane*, int32_t value) override { return value > 0; }
    void QueryB(SubPane*, int32_t) override { }
    // DelegateAllows gives the opposite of this answer: a first number of 0 is forbidden, so
    // DelegateAllows(0, 0, 0) is false.
    bool Forbids(SubPane*, int32_t a, int32_t, int32_t) override { return a == 0; }

    int16_t m_widen { 0 };
    SubPane* m_offer { nullptr };
};

class RoutingRoot final : public SubPane {
public:
    RoutingRoot() : SubPane(nullptr, 0, { 0, 0, 300, 300 }, TALVstring(), "", 0, 0) { }
    void Destroy() override
    {
        this->~RoutingRoot();
        ::operator delete(this);
    }
    // Accepts whatever reaches it and logs the number, so a root-route entry proves that neither
    // the pane below nor its delegate kept the request.
    bool RouteRequest(int32_t request, void*) override
    {
        g_window_log += "root-route(" + std::to_string(request) + ") ";
        return true;
    }
};

class TestWindowPane final : public WindowPane {
public:
    explicit TestWindowPane(char const* className = "") : WindowPane({ 0, 0, 300, 300 }, className) { }
    // Writes nothing to the log, so closing a window leaves just the entries of the panes inside
    // it.
    void Destroy() override
    {
        this->~TestWindowPane();
        ::operator delete(this);
    }
};

LRESULT WINAPI quiet_procedure(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Window classes for panes: registered once a process.
void register_classes()
{
    // The fixture calls this before each of its tests. Registering a name a second time in one
    // process would fail, so the later calls return at once.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    for (char const* name : { "cOmBoBoxList", "TL_CanvasPane", "PaneProbeClass" }) {
        WNDCLASSA c {};
        c.lpfnWndProc = quiet_procedure;
        // Room for one 32-bit word at offset 0, where the window of a canvas pane stores the
        // address of its pane.
        c.cbWndExtra = 4;
        c.lpszClassName = name;
        RegisterClassA(&c);
    }
}

// The vtable slot of a virtual member function, from its pointer-to-member
// form (odd: one more than the byte offset in the table).
template <typename Member>
int32_t slot_of(Member member)
{
    // Mirrors the two-word form of a pointer to member. The static_assert stops the build where
    // the sizes differ, and memcpy reads the words without an invalid cast.
    struct {
        intptr_t pointer;
        intptr_t adjustment;
    } form;
    static_assert(sizeof member == sizeof form);
    memcpy(&form, &member, sizeof form);
    // With 4-byte pointers, slot 6 lies at byte offset 24 and is stored as 25, and (25 - 1) / 4
    // gives 6 again. An even value is the plain address of a non-virtual function; it yields -1,
    // which matches no expected slot.
    return (form.pointer & 1) ? int32_t((form.pointer - 1) / intptr_t(sizeof(void*))) : -1;
}

class PaneWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests compare the whole log, so text left by an earlier one would make them fail.
        g_window_log.clear();
        register_classes();
    }
    void TearDown() override
    {
        ClearFocusPane();
        ReleaseCapturePane();
    }
};

// Slots count from 0. The operations of Pane end at 24 and those of SubPane start at 25, so a
// virtual function added to Pane shifts the SubPane rows, and one inserted in the middle shifts
// those after it. The two PluginControlPane rows show that its overrides reuse the slots of
// SubPane, 108 and 110, instead of adding new ones.
TEST(PaneSlots, VirtualOperationsKeepTheirOrder)
{
    struct Case {
        char const* name;
        int32_t slot;
        int32_t expected;
    } const cases[] = {
        { "SetShortValue", slot_of(&Pane::SetShortValue), 0 },
        { "Destroy", slot_of(&Pane::Destroy), 1 },
        { "RouteRequest", slot_of(&Pane::RouteRequest), 2 },
        { "IsSubPane", slot_of(&Pane::IsSubPane), 6 },
        { "MouseDown", slot_of(&Pane::MouseDown), 10 },
        { "GetBackgroundColor", slot_of(&Pane::GetBackgroundColor), 20 },
        { "ReleaseAcquiredDC", slot_of(&Pane::ReleaseAcquiredDC), 24 },
        { "BeginCallback", slot_of(&SubPane::BeginCallback), 25 },
        { "GetParent", slot_of(&SubPane::GetParent), 31 },
        { "IsWindowPane", slot_of(&SubPane::IsWindowPane), 44 },
        { "AcceptsFocus", slot_of(&SubPane::AcceptsFocus), 49 },
        { "KeyDown", slot_of(&SubPane::KeyDown), 51 },
        { "HandleNotification", slot_of(&SubPane::HandleNotification), 55 },
        { "HitTest", slot_of(&SubPane::HitTest), 60 },
        { "Close", slot_of(&SubPane::Close), 65 },
        { "SetEnabled", slot_of(&SubPane::SetEnabled), 68 },
        { "ForEachLeaf", slot_of(&SubPane::ForEachLeaf), 77 },
        { "AdjustDrawBounds", slot_of(&SubPane::AdjustDrawBounds), 82 },
        { "Lock", slot_of(&SubPane::Lock), 88 },
        { "AddChild", slot_of(&SubPane::AddChild), 92 },
        { "FindDropTarget", slot_of(&SubPane::FindDropTarget), 103 },
        { "SetBounds", slot_of(&SubPane::SetBounds), 106 },
        { "SetParent", slot_of(&SubPane::SetParent), 107 },
        { "MouseWheel", slot_of(&SubPane::MouseWheel), 108 },
        { "GetHandle", slot_of(&SubPane::GetHandle), 110 },
        { "Scroll", slot_of(&SubPane::Scroll), 112 },
        { "AnswerFalseH", slot_of(&SubPane::AnswerFalseH), 116 },
        { "PluginControlPane::MouseWheel", slot_of(&PluginControlPane::MouseWheel), 108 },
        { "PluginControlPane::GetHandle", slot_of(&PluginControlPane::GetHandle), 110 },
    };
    // EXPECT lets the loop run on, so a single run names each operation that has moved.
    for (Case const& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.name;
}

TEST_F(PaneWindows, WindowsOfRegisteredClasses)
{
    // Top 10, left 20, bottom 40, right 100: the window should start at (20,10), be 80 wide and
    // have 30 of its height from the bounds.
    auto* combo = new TestPane(nullptr, "combo", { 10, 20, 40, 100 }, "cOmBoBoxList");
    auto* canvas = new TestPane(nullptr, "canvas", { 0, 0, 10, 10 }, "TL_CanvasPane");
    auto* unknown = new TestPane(nullptr, "unknown", { 0, 0, 10, 10 }, "NoSuchClass");
    ASSERT_NE(combo->m_window, nullptr);
    RECT r {};
    ASSERT_TRUE(GetWindowRect(combo->m_window, &r));
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right - r.left, 80);
    EXPECT_EQ(r.bottom - r.top, 30 + 420) << "a combo box's list hangs below its bounds";
    EXPECT_TRUE(IsWindowVisible(combo->m_window));
    ASSERT_NE(canvas->m_window, nullptr);
    EXPECT_EQ(GetWindowLongW(canvas->m_window, 0), LONG(reinterpret_cast<intptr_t>(canvas)))
        << "a pane window's first extra word names its pane";
    EXPECT_EQ(unknown->m_window, nullptr) << "no such window class: no window";
    // Copied out because Close frees the pane, after which m_window can no longer be read.
    HWND const comboWindow = combo->m_window;
    combo->Close();
    canvas->Close();
    unknown->Close();
    EXPECT_FALSE(IsWindow(comboWindow)) << "the window goes with its pane";
}

TEST_F(PaneWindows, PanesFindTheirContainersInsideAWindowPane)
{
    auto* window = new TestWindowPane;
    // Both later panes are given the window as parent, but construction looks for a closer
    // container. The box spans 10 to 200 and holds inner's 20 to 50, so inner moves into it; other
    // has the same bounds but panel 1, so it stays with the window.
    auto* box = new TestPane(window, "box", { 10, 10, 200, 200 });
    auto* inner = new TestPane(window, "inner", { 20, 20, 50, 50 });
    auto* other = new TestPane(window, "other", { 20, 20, 50, 50 }, "", 1);
    EXPECT_EQ(inner->m_parent, box) << "the last pane of the window that holds it";
    EXPECT_EQ(other->m_parent, window) << "a pane of another panel";
    // The window's list is flat: inner is counted here although its parent is the box.
    ASSERT_EQ(window->m_panes.size(), 3u);
    EXPECT_EQ(SubPaneFindWindowPane(inner), window);

    // The box is taken out of the list while its children look for a new container, so inner
    // cannot pick it again and falls back to the window. The box then returns to index 0, and the
    // next ChooseContainer finds it once more.
    box->ReleaseChildren();
    EXPECT_EQ(inner->m_parent, window) << "no pane before it holds it once the box is out";
    EXPECT_TRUE(box->m_children.empty());
    ASSERT_EQ(window->m_panes.size(), 3u);
    EXPECT_EQ(window->m_panes[0], box) << "back at its old place";
    inner->ChooseContainer(false, true);
    EXPECT_EQ(inner->m_parent, box);

    RecordingDelegate delegate;
    // The offer overrides the usual search: other is accepted although its panel differs from
    // inner's.
    delegate.m_offer = other;
    inner->m_delegate = &delegate;
    inner->ChooseContainer(false, true);
    EXPECT_EQ(inner->m_parent, other) << "the delegate's container wins";
    // A delegate still attached at Close would add delegate-closing to the log compared below.
    inner->m_delegate = nullptr;

    window->m_defaultPane = box;
    RuntimeSetFocusControl(box);
    box->SetEnabled(false, false);
    EXPECT_EQ(window->m_defaultPane, nullptr) << "disabling the focus pane clears the default pane";
    // From the end of the list, other comes first, but its child inner goes before it; the box
    // follows. That gives inner, other, box.
    window->Close();
    EXPECT_EQ(g_window_log, "inner~ other~ box~ ") << "a window closes its panes, last first, children before them";
}

TEST_F(PaneWindows, ResizingMovesTheLockedEdgesOfChildren)
{
    auto* parent = new TestPane(nullptr, "p", { 0, 0, 100, 100 });
    struct Case {
        // The flags are listed left, top, right, bottom, while the expected Rect beside them runs
        // top, left, bottom, right.
        uint8_t left, top, right, bottom;
        Rect expected;
    } const cases[] = {
        { 0, 0, 1, 0, { 10, 30, 20, 40 } },   // right only: it moves
        { 1, 0, 1, 0, { 10, 10, 20, 40 } },   // left and right: it widens
        { 0, 0, 0, 1, { 60, 10, 70, 20 } },   // bottom only: it moves down
        { 0, 1, 0, 1, { 10, 10, 70, 20 } },   // top and bottom: it grows
        { 1, 1, 0, 0, { 10, 10, 20, 20 } },   // left and top: it stays
    };
    ControlFields controls[5] {};
    for (size_t i = 0; i < 5; ++i) {
        controls[i].lockLeft = cases[i].left;
        controls[i].lockTop = cases[i].top;
        controls[i].lockRight = cases[i].right;
        controls[i].lockBottom = cases[i].bottom;
        // Each control starts with the same bounds as its pane. The resize reads the lock flags
        // through m_control and writes the new bounds back to the control, which is where the
        // results are checked.
        controls[i].bounds = { 10, 10, 20, 20 };
        auto* child = new TestPane(parent, "c", { 10, 10, 20, 20 });
        child->m_control = reinterpret_cast<RuntimeObject*>(&controls[i]);
    }
    // The new bounds are stored before the call, so m_bounds no longer tells the old size; the
    // growth has to come from m_previousBounds. The right edge goes from 100 to 120 and the bottom
    // from 100 to 150. A control locked on the right alone thus moves from 10..20 to 30..40, and
    // one locked on the left and right stretches to 10..40.
    parent->m_bounds = { 0, 0, 150, 120 };   // 20 wider, 50 taller
    parent->SetBounds(parent->m_bounds, false);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Rect const& b = controls[i].bounds;
        Rect const& e = cases[i].expected;
        EXPECT_EQ(b.top, e.top);
        EXPECT_EQ(b.left, e.left);
        EXPECT_EQ(b.bottom, e.bottom);
        EXPECT_EQ(b.right, e.right);
    }
    EXPECT_EQ(parent->m_previousBounds.bottom, 150) << "the previous bounds follow";
    parent->Close();
}

TEST_F(PaneWindows, SetParentMovesThePaneAndItsWindow)
{
    auto* window = new TestWindowPane("PaneProbeClass");
    auto* box = new TestPane(window, "box", { 10, 10, 200, 200 }, "PaneProbeClass");
    // Panel 1 keeps this pane out of the box, whose bounds would otherwise hold it, so that
    // SetParent has a real move to make.
    auto* loose = new TestPane(window, "loose", { 50, 60, 70, 90 }, "PaneProbeClass", 1);
    ASSERT_NE(loose->m_window, nullptr);
    loose->SetParent(box);
    EXPECT_EQ(loose->m_parent, box);
    EXPECT_TRUE(box->IsAncestorOf(loose, false));
    EXPECT_FALSE(window->IsAncestorOf(loose, false));
    // With false only the direct parent counts; with true the search climbs further, from loose
    // through the box to the window.
    EXPECT_TRUE(window->IsAncestorOf(loose, true));
    RECT r {};
    // GetWindowRect reports screen coordinates. The box's window starts at (10,10), so staying at
    // (60,50) on the screen means lying at (50,40) inside it.
    ASSERT_TRUE(GetWindowRect(loose->m_window, &r));
    EXPECT_EQ(r.left, 60) << "the same place on the screen, now inside the box's window";
    EXPECT_EQ(r.top, 50);
    EXPECT_TRUE(IsWindowVisible(loose->m_window)) << "shown again";

    // The recorder has to exist before the call so that it catches the report. A null parent is
    // refused and the pane keeps the one it has.
    ReportRecorder recorder;
    loose->SetParent(nullptr);
    EXPECT_TRUE(recorder.takeAssertion("SubPane", 880));
    EXPECT_EQ(loose->m_parent, box);
    window->Close();
}

TEST_F(PaneWindows, DropTargetsAndDropTypes)
{
    TALVstring const none;
    TALVstring const name = TALVstring::FromCString("PaneText");
    TALVstring const extensions = TALVstring::FromCString(".txt");
    // Links the type name PaneText to the extension .txt. The drop checks below go from a type
    // name in a pane's list to the extensions registered for it.
    RuntimeRegisterFileType(name.record(), none.record(), none.record(), extensions.record());

    auto* parent = new TestPane(nullptr, "p", { 0, 0, 100, 100 });
    auto* child = new TestPane(parent, "c", { 10, 10, 50, 50 });
    // A null name makes an entry whose first field is false and whose text is empty, which is the
    // entry without a file.
    auto entry = [](char const* file) {
        return PaneDropEntry { file != nullptr, TALVstring::FromCString(file ? file : ""), 0 };
    };
    PaneDropItem const text { { entry("a.txt") } };
    PaneDropItem const binary { { entry("a.bin") } };
    PaneDropItem const noFile { { entry(nullptr) } };
    PaneDropItem const empty {};

    EXPECT_EQ(parent->FindDropTarget(20, 20, &empty), nullptr) << "no types: no target";
    child->AddDropTypeB(TALVstring::FromCString("PaneText"));
    EXPECT_EQ(parent->FindDropTarget(20, 20, &text), child) << "the child under the point, asked first";
    EXPECT_EQ(parent->FindDropTarget(20, 20, &binary), nullptr);
    // The point (80,80) lies beyond the child's 10 to 50, so the parent is left to answer for
    // itself.
    EXPECT_EQ(parent->FindDropTarget(80, 80, &text), nullptr) << "outside the child, the parent has no types";
    EXPECT_EQ(child->FindDropTarget(0, 0, &noFile), child) << "an entry without a file is taken";
    // The first list alone is enough for an item with no entries, but an item with entries is
    // matched against the second list, which is still empty here.
    parent->AddDropTypeA(TALVstring::FromCString("anything"));
    EXPECT_EQ(parent->FindDropTarget(80, 80, &empty), parent) << "no entries: either list will do";
    EXPECT_EQ(parent->FindDropTarget(80, 80, &text), nullptr) << "entries need the second list";

    // The extension is compared without regard to case: .TXT matches the registered .txt.
    EXPECT_TRUE(child->AcceptsDropType(TALVstring::FromCString("notes.TXT")));
    EXPECT_FALSE(child->AcceptsDropType(TALVstring::FromCString("notes.bin")));
    EXPECT_FALSE(parent->AcceptsDropType(TALVstring::FromCString("notes.txt"))) << "an empty list";
    parent->AddDropTypeB(TALVstring::FromCString("????"));
    EXPECT_TRUE(parent->AcceptsDropType(TALVstring::FromCString("notes.bin")));
    parent->Close();
    // The registration does not belong to a pane, so closing the parent would leave it in place
    // for later tests.
    RuntimeDeregisterFileType(name.record());
}

TEST_F(PaneWindows, DeviceContextsAreCountedAndDrawingMovesTheTree)
{
    auto* pane = new TestPane(nullptr, "p", { 10, 20, 60, 90 });
    auto* child = new TestPane(pane, "c", { 15, 25, 30, 40 });
    bool mustRelease = true;
    // Each acquisition adds one to the use count. Two are matched by two releases, and the third
    // release finds the count at 0 and leaves it there.
    pane->AcquireDC(mustRelease);
    pane->AcquireDC(mustRelease);
    EXPECT_TRUE(mustRelease);
    EXPECT_EQ(pane->m_dcUseCount, 2);
    pane->ReleaseAcquiredDC(true);
    pane->ReleaseAcquiredDC(true);
    pane->ReleaseAcquiredDC(true);
    EXPECT_EQ(pane->m_dcUseCount, 0) << "never below zero";
    // A made-up handle, used just for comparison. While a borrowed context is set, AcquireDC hands
    // out that one and tells the caller not to release it.
    HDC const borrowed = reinterpret_cast<HDC>(0x40);
    pane->m_borrowedDC = borrowed;
    EXPECT_EQ(pane->AcquireDC(mustRelease), borrowed);
    EXPECT_FALSE(mustRelease);

    // The pane starts at left 20, top 10 and its child at left 25, top 15. Moving the pane to
    // (0,0) takes the same 20 and 10 off the child, which gives 5,5 in the log. The shift is
    // undone once Draw returns.
    pane->DrawInto(nullptr, 0, 0);
    EXPECT_EQ(g_window_log, "p-draw(0,0):5,5 ") << "the pane and its children moved to the point";
    EXPECT_EQ(pane->m_bounds.left, 20) << "and back";
    EXPECT_EQ(child->m_bounds.top, 15);
    pane->SetVisible(false);
    g_window_log.clear();
    pane->DrawInto(nullptr, 0, 0);
    EXPECT_EQ(g_window_log, "") << "a hidden pane draws nothing";

    Rect visible {};
    // The child now reaches to bottom 100 and right 200, past the parent's 60 and 90, so its
    // visible part ends at the parent's edges.
    child->m_bounds = { 50, 80, 100, 200 };
    EXPECT_TRUE(child->GetVisibleBounds(visible));
    EXPECT_EQ(visible.bottom, 60) << "cut to the parent";
    EXPECT_EQ(visible.right, 90);
    pane->Close();
}

TEST_F(PaneWindows, TheMouseAmongChildren)
{
    auto* root = new TestPane(nullptr, "root", { 0, 0, 100, 100 });
    auto* a = new TestPane(root, "a", { 10, 10, 40, 40 });
    auto* b = new TestPane(root, "b", { 30, 30, 60, 60 });
    // The qualified call skips TestPane's override, so the root adds no entry of its own. The
    // point lies in both children, and each is told, with its own corner taken off: 35 - 10 = 25
    // for a and 35 - 30 = 5 for b.
    root->SubPane::MouseMove(35, 35);
    EXPECT_EQ(g_window_log, "a-enter a-move(25,25) b-enter b-move(5,5) ");
    g_window_log.clear();
    root->SubPane::MouseMove(50, 50);
    EXPECT_EQ(g_window_log, "a-exit b-move(20,20) ") << "entered once; left when the point left";
    g_window_log.clear();
    b->SetVisible(false);
    root->SubPane::MouseMove(50, 50);
    EXPECT_EQ(g_window_log, "b-exit ") << "a hidden child is left";

    b->SetVisible(true);
    g_window_log.clear();
    a->m_claimsClicks = true;
    // The point is in both panes. The search starts with b, the last one added, which declines; a
    // then claims the click and makes the result true.
    EXPECT_TRUE(root->SubPane::DispatchMouseDown(35, 35, 0));
    EXPECT_EQ(g_window_log, "b-down a-down ") << "the last child first";

    RecordingDelegate delegate;
    delegate.m_widen = 30;
    a->m_delegate = &delegate;
    // At x 65, y 20 the point is outside both children: a ends at 40 and b starts at y 30.
    // Widening a by 30 moves its right edge to 70 and brings the point inside; without the
    // delegate the hit is gone again.
    EXPECT_TRUE(root->SubPane::HitTest(65, 20)) << "the delegate widened a's bounds";
    a->m_delegate = nullptr;
    EXPECT_FALSE(root->SubPane::HitTest(65, 20));
    root->Close();
}

TEST_F(PaneWindows, TheDelegatesRoutes)
{
    auto* root = new RoutingRoot;
    auto* pane = new TestPane(root, "p", { 0, 0, 10, 10 });
    RecordingDelegate delegate;
    EXPECT_TRUE(pane->DelegateAllows(0, 0, 0)) << "no delegate";
    // Without a delegate the request goes straight to the parent. Once one is attached it is asked
    // first, and the parent hears of just what it refuses.
    EXPECT_TRUE(pane->RouteRequest(2, nullptr));
    EXPECT_EQ(g_window_log, "root-route(2) ");
    pane->m_delegate = &delegate;
    g_window_log.clear();
    EXPECT_TRUE(pane->RouteRequest(1, nullptr));
    EXPECT_EQ(g_window_log, "") << "the delegate took it";
    EXPECT_TRUE(pane->RouteRequest(2, nullptr));
    EXPECT_EQ(g_window_log, "root-route(2) ");
    EXPECT_FALSE(pane->DelegateAllows(0, 0, 0));
    EXPECT_TRUE(pane->DelegateAllows(1, 0, 0));
    EXPECT_TRUE(pane->DelegateQueryA(1));
    g_window_log.clear();
    // The delegate logs the sum, 2 + 3 = 5. At Close it is told before the pane is destroyed, so
    // it can still use the pane it is given.
    pane->DelegateNotify(2, 3);
    pane->Close();
    EXPECT_EQ(g_window_log, "notify(5) delegate-closing p~ ");
    root->Close();
}

TEST_F(PaneWindows, ReferencesAndListenersHearOfADyingPane)
{
    struct Listener final : PaneListener {
        void PaneEvent(int32_t) override { }
        void PaneGone(SubPane*) override { ++calls; }
        int calls = 0;
    } listener;
    PaneListeners().push_back(&listener);
    auto* pane = new TestPane(nullptr, "p", { 0, 0, 10, 10 });
    // The reference holds the pane's address without owning it. Adding it to the list is what lets
    // the dying pane set that address to null, so the holder can tell that the pane is gone.
    PaneReference reference { nullptr, pane };
    PaneReferenceAdd(&reference);
    pane->Close();
    EXPECT_EQ(reference.pane, nullptr);
    EXPECT_EQ(listener.calls, 2) << "told at Close and at destruction";
    // The reference and the listener are locals, so both leave the global lists before the
    // function returns; a pane closed later would otherwise call through a dead pointer. Note that
    // clear empties the whole listener list.
    PaneReferenceRemove(&reference);
    PaneListeners().clear();
}

TEST_F(PaneWindows, ScrollingAWindowPaintsIt)
{
    auto* pane = new TestPane(nullptr, "p", { 0, 0, 100, 100 }, "PaneProbeClass");
    uint32_t const before = PlatformPaintCalls();
    // Both distances are nonzero, so a strip is uncovered along each axis: one scroll, two strips
    // and one rectangle make 4 calls.
    pane->Scroll(0, 0, 50, 50, 5, -5);
    EXPECT_EQ(PlatformPaintCalls(), before + 4) << "the scroll, two uncovered strips and the rectangle";
    auto* windowless = new TestPane(nullptr, "w", { 0, 0, 100, 100 });
    windowless->Scroll(0, 0, 50, 50, 5, 5);
    EXPECT_EQ(PlatformPaintCalls(), before + 4) << "null handles paint nothing";
    pane->Close();
    windowless->Close();
}

TEST_F(PaneWindows, AControlsRectangleIsInvalidatedInItsWindow)
{
    auto* window = new TestWindowPane("PaneProbeClass");
    // This pane has no window class and so no window of its own; the invalidation goes to the
    // window of the pane above it. The control is linked in one direction, through control.pane,
    // and setting that to null cuts the path to any window.
    auto* pane = new TestPane(window, "p", { 10, 10, 50, 50 });
    ControlFields control {};
    control.pane = pane;
    uint32_t const before = PlatformPaintCalls();
    TALVInvalidateControlRect(reinterpret_cast<RuntimeObject*>(&control), 0, 0, 5, 5);
    EXPECT_EQ(PlatformPaintCalls(), before + 1);
    control.pane = nullptr;
    TALVInvalidateControlRect(reinterpret_cast<RuntimeObject*>(&control), 0, 0, 5, 5);
    EXPECT_EQ(PlatformPaintCalls(), before + 1) << "no pane: nothing";
    window->Close();
}

} // namespace
