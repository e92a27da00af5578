// plugins/panes/pane.cpp
//
// The pane family, locking and deferred destruction, visibility and enabled
// state, and the focus and capture references.
#include "plugins/panes/pane.h"

#include "platform/window_focus.h"
#include "plugins/current_pane.h"
#include "runtime/error_reporter.h"

#include <algorithm>

namespace {

constexpr char kSubPaneModule[] = "SubPane";
constexpr int32_t kLineNoOwner = 140;
constexpr int32_t kLineFocusPane = 610;
constexpr int32_t kLineCurrentPane = 611;
constexpr int32_t kLineLockCount = 612;

Pane* g_focusPane = nullptr;
Pane* g_capturePane = nullptr;
Pane* g_currentPane = nullptr;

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

SubPane::SubPane(SubPane* parent, int32_t panelIndex, Rect const& bounds, TALVstring const& title,
                 char const*, uint32_t, uint32_t)
    : Pane(bounds)
    , m_panelIndex(panelIndex)
{
    m_text = title;
    if (!parent)
        return;
    // No window pane exists, so the parent itself is the container.
    m_parent = parent;
    parent->AddChild(this);
    SetPanelVisible(parent->m_panelVisible);
}

SubPane::~SubPane()
{
    ForgetPaneReferences(this);
    if (this == g_focusPane)
        ClearFocusPane();
    if (this == g_currentPane)
        g_currentPane = nullptr;
    if (this == g_focusPane)
        ReportFailedAssertion(kSubPaneModule, kLineFocusPane, "this != GetFocusPane()");
    if (this == g_currentPane)
        ReportFailedAssertion(kSubPaneModule, kLineCurrentPane, "this != currentPane");
    if (m_lockCount > 0)
        ReportFailedAssertion(kSubPaneModule, kLineLockCount, "mLockCount <= 0");
}

Pane* SubPane::GetParent()
{
    Pane* owner = GetOwner();
    if (!owner) {
        ReportFailedAssertion(kSubPaneModule, kLineNoOwner, "owner", "No owner");
        return nullptr;
    }
    return owner == this ? m_parent : owner->GetParent();
}

bool SubPane::Unlock()
{
    --m_lockCount;
    if (m_lockCount >= 0)
        return false;
    destroy();
    return true;
}

void SubPane::destroy()
{
    for (size_t i = m_children.size(); i-- > 0;) {
        if (i < m_children.size())
            m_children[i]->Close();
    }
    if (m_parent)
        m_parent->RemoveChild(this);
    for (SubPane* child : m_children)
        child->m_parent = nullptr;   // left alive by a callback's lock
    delete this;
}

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

void SubPane::Close()
{
    if (m_closing)
        return;
    m_closing = true;
    if (this == g_capturePane)
        ReleaseCapturePane();
    if (this == g_focusPane)
        ClearFocusPane();
    if (this == g_currentPane)
        ReleaseCurrentPane();
    Unlock();
}

bool SubPane::MouseDown(int32_t x, int32_t y, int32_t modifiers)
{
    Pane* target = GetEventTarget();
    if (target == this || !target || !target->IsSubPane())
        return false;
    return static_cast<SubPane*>(target)->MouseDown(x, y, modifiers);
}

bool SubPane::MouseWheel(int32_t x, int32_t y, int32_t deltaX, int32_t deltaY)
{
    Pane* target = GetEventTarget();
    if (target == this || !target || !target->IsSubPane())
        return false;
    return static_cast<SubPane*>(target)->MouseWheel(x, y, deltaX, deltaY);
}

bool SubPane::AddChild(SubPane* pane)
{
    m_children.push_back(pane);
    pane->m_parent = this;
    return true;
}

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

bool SubPane::CanContain(SubPane const* pane, bool mustBeVisible, bool samePanel) const
{
    if (RectIsEmpty(m_bounds) || (mustBeVisible && !m_visible))
        return false;
    if (samePanel && pane->m_panelIndex != m_panelIndex)
        return false;
    Rect const& r = pane->m_bounds;
    return r.left >= m_bounds.left && r.top >= m_bounds.top && r.right <= m_bounds.right
        && r.bottom <= m_bounds.bottom;
}

bool SubPane::HitTest(int32_t x, int32_t y)
{
    for (size_t i = m_children.size(); i-- > 0;) {
        SubPane* child = m_children[i];
        if (child->m_visible && child->m_panelVisible && RectContains(child->m_bounds, x, y)
            && child->HitTest(x, y))
            return true;
    }
    return false;
}

bool SubPane::GetVisibleBounds(Rect& out)
{
    out = m_bounds;
    for (SubPane const* p = m_parent; p; p = p->m_parent) {
        out.top = std::max(out.top, p->m_bounds.top);
        out.left = std::max(out.left, p->m_bounds.left);
        out.bottom = std::min(out.bottom, p->m_bounds.bottom);
        out.right = std::min(out.right, p->m_bounds.right);
    }
    return !RectIsEmpty(out);
}

void SubPane::ActivateTree()
{
    if (m_closing || m_windowActive)
        return;
    m_windowActive = true;
    for (SubPane* child : m_children)
        child->ActivateTree();
}

void SubPane::DeactivateTree()
{
    if (m_closing || !m_windowActive)
        return;
    m_windowActive = false;
    for (SubPane* child : m_children)
        child->DeactivateTree();
}

bool SubPane::KeyTyped(int32_t code, int32_t, int32_t)
{
    if (code >= 128)
        return false;
    return KeyDown(code & 0xFF);
}

bool SubPane::HandleNotification(int32_t code)
{
    switch (code) {
    case 5: SetEnabled(true, true); break;
    case 6: SetEnabled(false, true); break;
    case 7: SetVisible(true); break;
    case 8: SetVisible(false); break;
    default: break;
    }
    for (SubPane* child : std::vector<SubPane*>(m_children))
        child->HandleNotification(code);
    return false;
}

void SubPane::SetEnabled(bool enabled, bool redraw)
{
    if (m_enabled == enabled || (enabled && m_parent && !m_parent->m_enabled))
        return;
    m_enabled = enabled;
    for (SubPane* child : m_children)
        child->SetEnabled(enabled, redraw);
    if (redraw && !m_noRedraw)
        Invalidate(true);
    if (!enabled && this == g_focusPane)
        ClearFocusPane();
}

void SubPane::SetVisible(bool shown)
{
    if (m_visible == shown)
        return;
    if (!m_panelVisible) {
        if (m_panelIndex > 0) {
            m_visible = shown;
            return;
        }
        m_panelVisible = shown;
    }
    if (shown && m_parent && !m_parent->m_visible)
        return;
    if (!shown && this == g_focusPane)
        ClearFocusPane();
    m_visible = shown;
    for (SubPane* child : m_children)
        child->SetVisible(shown);
    ShowStateChanged(shown);
}

void SubPane::SetPanelVisible(bool shown)
{
    for (SubPane* child : m_children)
        child->SetPanelVisible(shown);
    if (m_panelVisible == shown)
        return;
    if (!m_visible) {
        m_panelVisible = shown;
        return;
    }
    if (!shown && this == g_focusPane)
        ClearFocusPane();
    m_panelVisible = shown;
    ShowStateChanged(shown);
}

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

void SubPane::add_drop_type(std::vector<TALVstring>& list, TALVstring const& name)
{
    for (TALVstring const& present : list) {
        if (TALVstring::CompareText(present, name) == 0)
            return;
    }
    list.insert(list.begin(), name);
}

Pane* CurrentPane() { return g_currentPane; }
void SetCurrentPaneForTesting(Pane* pane) { g_currentPane = pane; }

extern "C" {

Pane* GetFocusPane() { return g_focusPane; }
Pane* RuntimeGetFocusControl() { return g_focusPane; }

void RuntimeSetFocusControl(Pane* pane)
{
    if (pane)
        pane = pane->GetOwner();
    if (pane == g_focusPane)
        return;
    Pane* old = g_focusPane;
    g_focusPane = nullptr;
    if (old)
        old->LostFocus();
    if (!g_focusPane && pane) {
        g_focusPane = pane;
        pane->GotFocus();
    }
}

void ClearFocusPane()
{
    RuntimeSetFocusControl(nullptr);
    SetFocus(nullptr);
}

void SetCapturePane(Pane* pane)
{
    if (Pane* window = SubPaneFindWindowPane(pane))
        SetCapture(window->GetHandle());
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

void ForgetPaneReferences(Pane* pane)
{
    // Nothing records pane references in a console program; the capture is
    // the one reference a dying pane can leave behind.
    if (pane && pane == g_capturePane)
        g_capturePane = nullptr;
}

void SubPaneSetFocus(Pane*) { }

Pane* SubPaneFindWindowPane(Pane* pane)
{
    if (!pane)
        return nullptr;
    Pane* root = pane;
    while (Pane* parent = root->GetParent())
        root = parent;
    return root->IsWindowPane() ? root : nullptr;
}

} // extern "C"
