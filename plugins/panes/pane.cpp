// plugins/panes/pane.cpp
//
// The pane's life: construction and the family, locking and deferred
// destruction, closing, the delegate's routes, and the process-wide focus,
// capture and current-pane references.
#include "plugins/panes/pane.h"

#include "platform/windows/window_focus.h"
#include "plugins/current_pane.h"
#include "runtime/error_reporter.h"
#include "runtime/windows_helpers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kSubPaneModule[] = "SubPane";
constexpr int32_t kLineNoOwner = 140;
constexpr int32_t kLineFocusPane = 610;
constexpr int32_t kLineCurrentPane = 611;
constexpr int32_t kLineLockCount = 612;

// These pointers own nothing: a pane that dies must be taken out of them first, which closing, the
// destructor and ForgetPaneReferences see to.
Pane* g_focusPane = nullptr;
Pane* g_capturePane = nullptr;
Pane* g_currentPane = nullptr;
PaneReference* g_references = nullptr;

void notify_listeners(SubPane* pane)
{
    // A copy: a listener may leave the list while it is told.
    std::vector<PaneListener*> const listeners = PaneListeners();
    for (PaneListener* listener : listeners)
        listener->PaneGone(pane);
}

bool is_pane_window_class(char const* name)
{
    return strcmp(name, "TL_Pane") == 0 || strcmp(name, "TL_CanvasPane") == 0;
}

} // namespace

Pane::Pane(Rect const& bounds)
    : m_bounds(bounds)
    , m_previousBounds(bounds)
    , m_width(bounds.right - bounds.left)
    , m_height(bounds.bottom - bounds.top)
{
}

Pane::~Pane()
{
    if (this == g_currentPane)
        ReleaseCurrentPane();
}

// The object must come from the global operator new, because its memory goes back through the
// global operator delete. After the call the pointer is dead, so a caller may touch nothing of the
// pane.
void Pane::Destroy()
{
    this->~Pane();
    ::operator delete(this);
}

SubPane::SubPane(SubPane* parent, int32_t panelIndex, Rect const& bounds, TALVstring const& title,
                 char const* className, uint32_t style, uint32_t extendedStyle)
    : Pane(bounds)
    , m_panelIndex(panelIndex)
{
    // The window is made before the pane joins the family, so create_window works from the parent
    // argument while m_parent is still nil. A nil parent skips the family step, which is how a
    // WindowPane becomes a root.
    if (className && *className)
        create_window(parent, title, className, style, extendedStyle);
    if (parent)
        join_family(parent);
}

// Picks the container when the parent given is the window pane itself: its list is searched from
// the newest pane back for one on the same panel whose bounds hold this pane. Any other parent is
// taken as it is.
void SubPane::join_family(SubPane* parent)
{
    WindowPane* windowPane = parent->FindWindowPane();
    SubPane* container = parent;
    if (windowPane && parent == windowPane) {
        for (size_t i = windowPane->m_panes.size(); i-- > 0;) {
            if (windowPane->m_panes[i] != this && windowPane->m_panes[i]->CanContain(this, false, true)) {
                container = windowPane->m_panes[i];
                break;
            }
        }
    }
    m_parent = container;
    // AddChild is virtual and may refuse a pane; the window pane then takes it, so the pane does
    // not stay with a container that does not list it.
    if (!container->AddChild(this) && windowPane) {
        m_parent = windowPane;
        windowPane->AddChild(this);
    }
    // Just the panes made directly under the window pane enter its list. A pane made under a
    // deeper parent is reached through m_children alone.
    if (windowPane && parent == windowPane)
        windowPane->m_panes.push_back(this);
    SetPanelVisible(parent->m_panelVisible);
}

// Runs on the way out of Destroy, normally with a lock count of -1. Any subclass part is already
// gone, so virtual calls made from here reach SubPane's own versions, not the overrides of a
// subclass.
SubPane::~SubPane()
{
    ForgetPaneReferences(this);
    if (this == g_focusPane)
        ClearFocusPane();
    if (this == g_currentPane) {
        RouteRequestB(0, nullptr);
        g_currentPane = nullptr;
    }
    // Clearing the focus calls SetFocus, which sends window messages, so the pointer is tested
    // again instead of being taken as cleared.
    if (this == g_focusPane)
        ReportFailedAssertion(kSubPaneModule, kLineFocusPane, "this != GetFocusPane()");
    if (this == g_currentPane)
        ReportFailedAssertion(kSubPaneModule, kLineCurrentPane, "this != currentPane");
    // A positive count means that Destroy was reached without Unlock while a callback still held
    // the pane.
    if (m_lockCount > 0)
        ReportFailedAssertion(kSubPaneModule, kLineLockCount, "mLockCount <= 0");
    for (SubPane* child : m_children)
        child->m_parent = nullptr;   // children a callback still holds
    m_children.clear();
    if (m_window) {
        char name[256];
        int const length = GetClassNameA(m_window, name, sizeof name);
        // GetClassNameA answers 0 on failure and the buffer then holds no usable name, so the
        // length is tested first. For the two pane classes the window's slot holds this pane's
        // address, and it is zeroed before DestroyWindow sends its last messages.
        if (length > 0 && is_pane_window_class(name))
            SystemSetWindowLong(m_window, 0, 0);
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    // CloseMarked has already told the listeners once, so one that stays on the list hears of a
    // closed pane twice and must bear the repeat.
    notify_listeners(this);
}

void SubPane::Destroy()
{
    this->~SubPane();
    ::operator delete(this);
}

void WindowPane::Destroy()
{
    this->~WindowPane();
    ::operator delete(this);
}

// The parent is taken from the owner, not from this pane, so a pane owned by another reports that
// one's parent. A plain Pane as owner has no family and gives nil.
Pane* SubPane::GetParent()
{
    Pane* owner = GetOwner();
    if (!owner) {
        ReportFailedAssertion(kSubPaneModule, kLineNoOwner, "owner", "No owner");
        return nullptr;
    }
    SubPane* sub = AsSubPane(owner);
    return sub ? sub->m_parent : nullptr;
}

WindowPane* SubPane::FindWindowPane()
{
    return static_cast<WindowPane*>(SubPaneFindWindowPane(this));
}

// A request climbs from the pane to the root: at each step the delegate is asked before the
// parent, and the first true ends the climb. False means that nobody took it.
bool SubPane::RouteRequest(int32_t request, void* data)
{
    if (m_delegate && m_delegate->RouteRequest(this, request, data))
        return true;
    return m_parent && m_parent->RouteRequest(request, data);
}

bool SubPane::RouteRequestB(int32_t request, void* data)
{
    if (m_delegate && m_delegate->RouteRequestB(this, request, data))
        return true;
    return m_parent && m_parent->RouteRequestB(request, data);
}

void SubPane::DelegateNotify(int32_t a, int32_t b)
{
    if (m_delegate)
        m_delegate->Notify(this, a, b);
}

// Turns the delegate's Forbids around, so a pane without a delegate allows everything.
bool SubPane::DelegateAllows(int32_t a, int32_t b, int32_t c)
{
    return !m_delegate || !m_delegate->Forbids(this, a, b, c);
}

bool SubPane::DelegateQueryA(int32_t value) { return m_delegate && m_delegate->QueryA(this, value); }

void SubPane::DelegateQueryB(int32_t value)
{
    if (m_delegate)
        m_delegate->QueryB(this, value);
}

// The three parent requests climb until a subclass overrides them. With no override on the way,
// the root ends the climb with no action, 0 or false.
void SubPane::ParentRequestA()
{
    if (m_parent)
        m_parent->ParentRequestA();
}

int32_t SubPane::ParentRequestB(int32_t value) { return m_parent ? m_parent->ParentRequestB(value) : 0; }
bool SubPane::ParentRequestC(int32_t value) { return m_parent && m_parent->ParentRequestC(value); }

// The count rests at 0, and the pane dies when it falls to -1. Closed with no callback running, it
// goes 0 to -1 at once. Closed inside one callback, it goes 1 to 0 in Close and to -1 in
// EndCallback. After true the pane's memory is gone.
bool SubPane::Unlock()
{
    --m_lockCount;
    if (m_lockCount >= 0)
        return false;
    DestroyDeferred();
    return true;
}

void SubPane::DestroyDeferred()
{
    // A closed child normally removes itself from m_children, and its closing may remove others
    // too, so the index is tested again before use. A child that is still locked stays listed
    // until the destructor cuts its parent link.
    for (size_t i = m_children.size(); i-- > 0;) {
        if (i < m_children.size())
            m_children[i]->Close();
    }
    if (m_parent)
        m_parent->RemoveChild(this);
    // RemoveChild leaves m_parent set, so the climb to the window pane still works here. The list
    // must lose this pane before Destroy frees it.
    if (WindowPane* windowPane = FindWindowPane(); windowPane && windowPane != this)
        std::erase(windowPane->m_panes, this);
    Destroy();
}

// False means that no lock was taken, so EndCallback must not follow. After true it must follow
// once, with the same chain of parents, or the counts no longer balance.
bool SubPane::BeginCallback()
{
    if (m_closing)
        return false;
    for (SubPane* p = this; p; p = p->m_parent)
        p->Lock();
    return true;
}

bool SubPane::EndCallback()
{
    // The flag is read before the loop because the first Unlock may free this pane.
    bool gone = m_closing;
    SubPane* p = this;
    while (p) {
        SubPane* next = p->m_parent;   // fetched before the Unlock can free p
        if (p->Unlock())
            gone = true;
        p = next;
    }
    return gone;
}

// The flag is set before anyone is told, so a listener or delegate that calls Close again returns
// at once and the final Unlock is not run twice.
void SubPane::Close()
{
    if (m_closing)
        return;
    m_closing = true;
    CloseMarked();
}

void SubPane::CloseMarked()
{
    notify_listeners(this);
    if (this == g_capturePane)
        ReleaseCapturePane();
    if (this == g_focusPane)
        ClearFocusPane();
    if (this == g_currentPane)
        ReleaseCurrentPane();
    if (WindowPane* windowPane = FindWindowPane(); windowPane && windowPane->m_defaultPane == this)
        windowPane->m_defaultPane = nullptr;
    if (m_delegate)
        m_delegate->PaneClosing(this);
    // This gives up the pane's own hold and may free it, so it has to stay the last step.
    Unlock();
}

// Appends without looking for a duplicate or an old parent; SetParent takes the pane out of its
// former family first. Mouse handling walks the list backward, so a later child is asked before an
// earlier one.
bool SubPane::AddChild(SubPane* pane)
{
    m_children.push_back(pane);
    pane->m_parent = this;
    return true;
}

// An unlisted pane is ignored, and the pane's m_parent is left as it was.
void SubPane::RemoveChild(SubPane* pane)
{
    auto found = std::find(m_children.begin(), m_children.end(), pane);
    if (found != m_children.end())
        m_children.erase(found);
}

bool SubPane::IsAncestorOf(SubPane const* pane, bool deep) const
{
    for (size_t i = m_children.size(); i-- > 0;) {
        SubPane const* child = m_children[i];
        if (child == pane || (deep && child->IsAncestorOf(pane, true)))
            return true;
    }
    return false;
}

// Equal edges count as inside, so a pane of the same size fits. An empty container holds nothing.
bool SubPane::CanContain(SubPane const* pane, bool mustBeVisible, bool samePanel) const
{
    if (RectIsEmpty(m_bounds) || (mustBeVisible && !m_visible))
        return false;
    if (samePanel && pane->m_panelIndex != m_panelIndex)
        return false;
    return RectInside(pane->m_bounds, m_bounds);
}

// The pane given is skipped together with everything below it, so focus inside its own subtree
// does not count.
bool SubPane::HasOtherFocusable(SubPane const* pane)
{
    if (this != pane && AcceptsFocus())
        return true;
    for (SubPane* child : m_children) {
        if (child != pane && child->HasOtherFocusable(pane))
            return true;
    }
    return false;
}

bool SubPane::InsideContainerB()
{
    for (SubPane* p = m_parent; p; p = p->m_parent) {
        if (p->IsContainerB())
            return true;
    }
    return false;
}

// A name already present under CompareText keeps its old place instead of moving to the front.
void SubPane::add_drop_type(std::vector<TALVstring>& list, TALVstring const& name)
{
    for (TALVstring const& present : list) {
        if (TALVstring::CompareText(present, name) == 0)
            return;
    }
    list.insert(list.begin(), name);
}


std::vector<PaneListener*>& PaneListeners()
{
    static std::vector<PaneListener*> s_listeners;   // emptied at exit
    return s_listeners;
}

// The caller owns the record and must remove it before freeing it. Adding a linked record again
// would tie the list into a loop.
void PaneReferenceAdd(PaneReference* reference)
{
    reference->next = g_references;
    g_references = reference;
}

void PaneReferenceRemove(PaneReference* reference)
{
    // Walking the links instead of the records lets the head be removed like any other; a record
    // that is not listed changes nothing.
    for (PaneReference** link = &g_references; *link; link = &(*link)->next) {
        if (*link == reference) {
            *link = reference->next;
            return;
        }
    }
}

extern "C" {

Pane* GetFocusPane() { return g_focusPane; }
Pane* RuntimeGetFocusControl() { return g_focusPane; }

void RuntimeSetFocusControl(Pane* pane)
{
    // The owner stands in for the pane, so an owner of nil turns the call into dropping the focus.
    if (SubPane* sub = AsSubPane(pane))
        pane = sub->GetOwner();
    if (pane == g_focusPane)
        return;
    Pane* old = g_focusPane;
    // The focus is emptied before LostFocus runs, so that call may set another focus pane. If it
    // does, its choice stands and the pane given here gets neither the focus nor GotFocus.
    g_focusPane = nullptr;
    if (SubPane* sub = AsSubPane(old))
        sub->LostFocus();
    if (!g_focusPane && pane) {
        g_focusPane = pane;
        if (SubPane* sub = AsSubPane(pane))
            sub->GotFocus();
    }
}

void ClearFocusPane()
{
    RuntimeSetFocusControl(nullptr);
    SetFocus(nullptr);
}

// The native capture goes to the window at the root, while g_capturePane remembers which pane
// asked. With no window pane to be found, an earlier capture is released.
void SetCapturePane(Pane* pane)
{
    if (Pane* window = SubPaneFindWindowPane(pane))
        SetCapture(static_cast<SubPane*>(window)->GetHandle());
    else if (g_capturePane)
        ReleaseCapture();
    g_capturePane = pane;
}

void ReleaseCapturePane()
{
    if (g_capturePane)
        ReleaseCapture();
    g_capturePane = nullptr;
}

Pane* GetCapturePane() { return g_capturePane; }

// The records stay linked and just lose their pane. The walk does not stop at the first match,
// since several records may name the same pane.
void ForgetPaneReferences(Pane* pane)
{
    if (!pane)
        return;
    for (PaneReference* r = g_references; r; r = r->next) {
        if (r->pane == pane)
            r->pane = nullptr;
    }
    // The capture is a reference too: a pane destroyed without Close would
    // leave it dangling.
    if (pane == g_capturePane)
        g_capturePane = nullptr;
}

void SubPaneSetFocus(Pane*) { }

Pane* SubPaneFindWindowPane(Pane* pane)
{
    SubPane* root = AsSubPane(pane);
    if (!root)
        return nullptr;
    // The limit ends the climb if the parents form a loop; the pane reached by then is tested like
    // a root.
    for (int32_t guard = 0; guard < 100000; ++guard) {
        SubPane* parent = AsSubPane(root->GetParent());
        if (!parent)
            break;
        root = parent;
    }
    return root->IsWindowPane() ? root : nullptr;
}

} // extern "C"
