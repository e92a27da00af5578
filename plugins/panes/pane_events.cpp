// plugins/panes/pane_events.cpp
//
// What a SubPane does with the mouse, keys and notifications, and how its
// enabled, visible, panel-visible and active states pass down the family.
#include "plugins/panes/pane.h"

namespace {

// A copy of the children: an operation on one may change the list.
std::vector<SubPane*> children_of(SubPane const* pane) { return pane->m_children; }

// Looks at the pane's own two flags and not at its ancestors.
bool shown(SubPane const* pane) { return pane->m_visible && pane->m_panelVisible; }

} // namespace

// The delegate adjusts a copy, so m_bounds itself stays unchanged.
Rect SubPane::DelegateBounds()
{
    Rect bounds = m_bounds;
    if (m_delegate)
        m_delegate->AdjustBounds(this, bounds);
    return bounds;
}

// The press is handed on only when the event target is another pane. With the default target,
// which is the pane itself, the test stops endless recursion and the answer is false.
bool SubPane::MouseDown(int32_t x, int32_t y, int32_t modifiers)
{
    SubPane* target = AsSubPane(GetEventTarget());
    return target && target != this && target->MouseDown(x, y, modifiers);
}

// Later children are tried first, and one that answers false lets an overlapping earlier one try.
// The point is passed down unchanged, and a pane without children answers false.
bool SubPane::DispatchMouseDown(int32_t x, int32_t y, int32_t modifiers)
{
    std::vector<SubPane*> const children = children_of(this);
    for (size_t i = children.size(); i-- > 0;) {
        SubPane* child = children[i];
        if (shown(child) && RectContains(child->DelegateBounds(), x, y) && child->DispatchMouseDown(x, y, modifiers))
            return true;
    }
    return false;
}

void SubPane::MouseMove(int32_t x, int32_t y)
{
    // The point arrives relative to this pane, while the children's bounds are compared in the
    // coordinates of m_bounds. With left 10, an x of 5 becomes 15, and a child at left 12 is given
    // 3. A window pane's point needs no shift.
    if (!IsWindowPane()) {
        x += m_bounds.left;
        y += m_bounds.top;
    }
    // The exits are done in a pass of their own before any enter, so the child being left hears
    // MouseExit before its neighbour hears MouseEnter.
    for (SubPane* child : children_of(this)) {
        if (child->m_mouseInside && (!shown(child) || !RectContains(child->m_bounds, x, y))) {
            child->MouseExit();
            child->m_mouseInside = false;
        }
    }
    for (SubPane* child : children_of(this)) {
        if (!shown(child) || !RectContains(child->m_bounds, x, y))
            continue;
        if (!child->m_mouseInside) {
            child->m_mouseInside = true;
            child->MouseEnter();
        }
        child->MouseMove(x - child->m_bounds.left, y - child->m_bounds.top);
    }
}

bool SubPane::MouseWheel(int32_t x, int32_t y, int32_t deltaX, int32_t deltaY)
{
    SubPane* target = AsSubPane(GetEventTarget());
    return target && target != this && target->MouseWheel(x, y, deltaX, deltaY);
}

// Same walk as DispatchMouseDown. This version finds no hit by itself, so a true has to come from
// a subclass further down.
bool SubPane::HitTest(int32_t x, int32_t y)
{
    std::vector<SubPane*> const children = children_of(this);
    for (size_t i = children.size(); i-- > 0;) {
        SubPane* child = children[i];
        if (shown(child) && RectContains(child->DelegateBounds(), x, y) && child->HitTest(x, y))
            return true;
    }
    return false;
}

// Keys climb to the parents until a subclass takes them; an untaken key ends at the root with
// false.
bool SubPane::RouteKey(int32_t character, int32_t key, int32_t modifiers)
{
    return m_parent && m_parent->RouteKey(character, key, modifiers);
}

bool SubPane::KeyTyped(int32_t code, int32_t key, int32_t modifiers)
{
    // Codes from 128 up are refused. A negative code passes this test and is cut to its low byte,
    // so -1 reaches KeyDown as 255.
    if (code >= 128)
        return false;
    return KeyDown(code & 0xFF, key, modifiers);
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
    // The children get the code after this pane has changed, so a child being enabled or shown
    // finds its parent already in that state. A child that SetEnabled or SetVisible has already
    // reached returns early on the repeat.
    for (SubPane* child : children_of(this))
        child->HandleNotification(code);
    return false;
}

void SubPane::BroadcastToChildren(int32_t value)
{
    for (SubPane* child : children_of(this))
        child->BroadcastToChildren(value);
}

// The flag is set before the children are visited. A pane that is already active returns without
// walking its tree again.
void SubPane::ActivateTree()
{
    if (m_closing || m_windowActive)
        return;
    m_windowActive = true;
    for (SubPane* child : children_of(this))
        child->ActivateTree();
}

void SubPane::DeactivateTree()
{
    if (m_closing || !m_windowActive)
        return;
    m_windowActive = false;
    for (SubPane* child : children_of(this))
        child->DeactivateTree();
}

void SubPane::SetEnabled(bool enabled, bool redraw)
{
    // A pane cannot be enabled under a disabled parent, and the refused wish is not remembered.
    if (m_enabled == enabled || (enabled && m_parent && !m_parent->m_enabled))
        return;
    // Must come before the loop: each child tests its parent's m_enabled and would refuse to be
    // enabled while the old value stood.
    m_enabled = enabled;
    for (SubPane* child : children_of(this))
        child->SetEnabled(enabled, redraw);
    if (redraw && !m_noRedraw)
        Invalidate(true);
    if (!enabled && this == GetFocusPane()) {
        if (WindowPane* windowPane = FindWindowPane())
            windowPane->m_defaultPane = nullptr;
        ClearFocusPane();
    }
}

void SubPane::SetVisible(bool show)
{
    if (m_visible == show)
        return;
    if (!m_panelVisible) {
        // On a hidden panel a pane with an index above 0 just records the wish. With index 2,
        // SetVisible(true) sets m_visible and nothing appears until SetPanelVisible(true). With an
        // index of 0 or less, the panel flag follows the call.
        if (m_panelIndex > 0) {
            m_visible = show;
            return;
        }
        m_panelVisible = show;
    }
    if (show && m_parent && !m_parent->m_visible)
        return;
    if (!show && this == GetFocusPane())
        ClearFocusPane();
    // Set before the children are called, because showing a child is refused while its parent's
    // m_visible is false.
    m_visible = show;
    for (SubPane* child : children_of(this))
        child->SetVisible(show);
    ShowStateChanged(show);
}

// The children are told first, and even when this pane's own flag already matches. A pane hidden
// by m_visible takes the new flag without a ShowStateChanged call, as nothing changes on screen.
void SubPane::SetPanelVisible(bool show)
{
    for (SubPane* child : children_of(this))
        child->SetPanelVisible(show);
    if (m_panelVisible == show)
        return;
    if (!m_visible) {
        m_panelVisible = show;
        return;
    }
    if (!show && this == GetFocusPane())
        ClearFocusPane();
    m_panelVisible = show;
    ShowStateChanged(show);
}

// This version finds nothing by itself; a subclass override supplies the candidate. A candidate
// that is hidden or disabled is passed over and the next child is tried.
SubPane* SubPane::FindChildA()
{
    for (SubPane* child : children_of(this)) {
        SubPane* found = child->FindChildA();
        if (found && shown(found) && found->m_enabled)
            return found;
    }
    return nullptr;
}

SubPane* SubPane::FindChildB()
{
    for (SubPane* child : children_of(this)) {
        SubPane* found = child->FindChildB();
        if (found && shown(found) && found->m_enabled)
            return found;
    }
    return nullptr;
}

// A pane without children is its own leaf, and the first false from the function stops the whole
// walk. The copied list keeps no pane alive, so the function must not free one still to be
// visited.
bool SubPane::ForEachLeaf(bool (*function)(SubPane* leaf, void* argument), void* argument)
{
    if (m_children.empty())
        return function(this, argument);
    for (SubPane* child : children_of(this)) {
        if (!child->ForEachLeaf(function, argument))
            return false;
    }
    return true;
}
