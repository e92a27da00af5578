// plugins/panes/plugin_control_pane.cpp
//
// The hosting pane of plug-in custom controls: guarded forwarding of its
// events to the control's callbacks, and the idle task.
#include "plugins/panes/plugin_control_pane.h"

#include "plugins/panes/control_fields.h"
#include "runtime/error_reporter.h"
#include "runtime/objects/objects.h"

namespace {

// Forwards pane events to the callback table of the hosted control, which is looked up again
// through m_owner for each event. Mouse, key, focus-query and plug-in notification callbacks go
// through guarded, which brackets the call with BeginCallback and EndCallback and tells the
// handler whether it may still touch the pane. State changes, the background query, the handle
// query, open, close and idle call their callback directly. A missing callback gives the handler's
// default answer, or for some handlers the one of SubPane.
constexpr int32_t kLineIncompleteEntry = 420;
constexpr int32_t kNotifyFocusCheck = 1000;
constexpr int32_t kNotifyPlugin = 2000;
constexpr int32_t kRouteKeyModifier = 0x100;
constexpr int32_t kDrawMargin = 4;
constexpr uint32_t kExtendedStyleTransparent = 0x20;

// Gives nil both for a nil control and for a control without an entry, so callers test only the
// result.
PluginControlEntry* entry_of(RuntimeObject* control) { return control ? AsControl(control)->mControl : nullptr; }

} // namespace

Rect RectFromWords(uint32_t topLeft, uint32_t bottomRight)
{
    // The casts to int16_t keep the sign: topLeft 0x0014FFFF gives top -1 and left 20.
    return { int16_t(topLeft & 0xFFFF), int16_t(topLeft >> 16), int16_t(bottomRight & 0xFFFF),
             int16_t(bottomRight >> 16) };
}

PluginControlIdleTask::PluginControlIdleTask(PluginControlPane* pane, RuntimeObject* control)
    : BackgroundTask(kPeriod)
    , m_control(control)
    , m_pane(pane)
{
    StopTimer();   // runs from the idle pass and compiled loops
}

void PluginControlIdleTask::Run()
{
    // The callback may close the pane, which deletes this task: nothing of
    // it is touched after the call.
    PluginControlEntry* entry = entry_of(m_control);
    if (entry && entry->behaviour && entry->behaviour->idle)
        entry->behaviour->idle(m_control);
}

PluginControlPane::PluginControlPane(RuntimeObject* control, SubPane* parent, int32_t panelIndex, uint32_t topLeft,
                                     uint32_t bottomRight, bool invalidateAfterResize)
    : SubPane(parent, panelIndex, RectFromWords(topLeft, bottomRight), TALVstring(), "TL_Pane", 0,
              kExtendedStyleTransparent)
    , m_invalidateAfterResize(invalidateAfterResize)
    , m_owner(control)
{
    m_enabled = true;
    PluginControlBehaviour const* behaviour = Behaviour();
    // Without an idle callback m_idleTask stays nil, which the deletes in Close and in the
    // destructor accept.
    if (behaviour && behaviour->idle)
        m_idleTask = new PluginControlIdleTask(this, control);
    AfterCreate();
    if (behaviour && behaviour->open)
        behaviour->open(control);
}

PluginControlPane* PluginControlPaneCreate(RuntimeObject* control, SubPane* parent, int32_t panelIndex,
                                           uint32_t topLeft, uint32_t bottomRight, bool invalidateAfterResize)
{
    return new PluginControlPane(control, parent, panelIndex, topLeft, bottomRight, invalidateAfterResize);
}

PluginControlPane::~PluginControlPane()
{
    // This is nil already when Close has run. The link test below leaves the control alone when it
    // points to a different pane by now.
    delete m_idleTask;
    // The control must not keep a pane that is gone.
    if (m_owner && AsControl(m_owner)->pane == this)
        AsControl(m_owner)->pane = nullptr;
}

void PluginControlPane::Destroy()
{
    this->~PluginControlPane();
    ::operator delete(this);
}

PluginControlBehaviour const* PluginControlPane::Behaviour() const
{
    PluginControlEntry* entry = entry_of(m_owner);
    return entry ? entry->behaviour : nullptr;
}

PluginControlDefinition const* PluginControlPane::Definition() const
{
    PluginControlEntry* entry = entry_of(m_owner);
    return entry ? entry->ctl() : nullptr;
}

bool PluginControlPane::BeginCallback()
{
    // When the base refuses, no reference has been taken, so EndCallback must not follow a false
    // answer.
    if (!SubPane::BeginCallback())
        return false;
    RuntimeLockObject(m_owner);
    return true;
}

bool PluginControlPane::EndCallback()
{
    // Dropping the reference may end the control, whose finalizer clears
    // m_owner; the pane itself is still locked here.
    RuntimeUnlockObject(m_owner);
    // The result is read from the members before the base call below, because that call gives up
    // the pane's own lock and the pane may not be there afterwards.
    bool gone = !m_owner || m_closing;
    if (SubPane::EndCallback())
        gone = true;
    return gone;
}

// Closing means the call was never made, Gone that it was made but the pane or control must not be
// touched again, and Ran that the handler may go on. Handlers keep their results in locals, which
// stay readable in all three cases.
template <typename Call>
PluginControlPane::Guarded PluginControlPane::guarded(Call call)
{
    if (!BeginCallback())
        return Guarded::Closing;
    call();
    return EndCallback() ? Guarded::Gone : Guarded::Ran;
}

bool PluginControlPane::MouseDown(int32_t x, int32_t y, int32_t modifiers)
{
    PluginControlBehaviour const* b = Behaviour();
    if (!b || !b->mouseDown)
        return false;
    RuntimeObject* const control = m_owner;
    bool handled = false;
    switch (guarded([&] { handled = b->mouseDown(control, x, y, modifiers) != 0; })) {
    case Guarded::Closing:
    case Guarded::Gone: return true;
    case Guarded::Ran: break;
    }
    if (!handled)
        return false;
    // Reached only after Ran with a non-zero answer, so the pane still exists when it becomes the
    // capture pane.
    SetCapturePane(this);
    return true;
}

void PluginControlPane::MouseDrag(int32_t x, int32_t y)
{
    PluginControlBehaviour const* b = Behaviour();
    if (b && b->mouseDrag) {
        RuntimeObject* const control = m_owner;
        guarded([&] { b->mouseDrag(control, x, y); });
    }
}

void PluginControlPane::MouseMove(int32_t x, int32_t y)
{
    PluginControlBehaviour const* b = Behaviour();
    if (b && b->mouseMove) {
        RuntimeObject* const control = m_owner;
        // The move callback gets the point shifted by the pane's origin, while down, drag and up
        // pass it as received: with left 40, an x of 5 arrives as 45.
        int32_t const px = x + m_bounds.left;
        int32_t const py = y + m_bounds.top;
        guarded([&] { b->mouseMove(control, px, py); });
    }
}

void PluginControlPane::MouseUp(int32_t x, int32_t y)
{
    PluginControlBehaviour const* b = Behaviour();
    if (b && b->mouseUp) {
        RuntimeObject* const control = m_owner;
        guarded([&] { b->mouseUp(control, x, y); });
    }
}

void PluginControlPane::MouseEnter()
{
    PluginControlBehaviour const* b = Behaviour();
    if (b && b->mouseEnter) {
        RuntimeObject* const control = m_owner;
        guarded([&] { b->mouseEnter(control); });
    }
}

void PluginControlPane::MouseExit()
{
    PluginControlBehaviour const* b = Behaviour();
    if (b && b->mouseExit) {
        RuntimeObject* const control = m_owner;
        guarded([&] { b->mouseExit(control); });
    }
}

bool PluginControlPane::GetBackgroundColor(uint32_t& colour)
{
    PluginControlBehaviour const* b = Behaviour();
    if (!b || !b->backgroundQuery)
        return false;
    // The presence of this callback decides the answer; the colour itself is the system's button
    // face. Without the callback, colour is left unchanged.
    b->backgroundQuery(m_owner);
    colour = GetSysColor(COLOR_BTNFACE);
    return true;
}

bool PluginControlPane::AcceptsFocus()
{
    if (!m_visible || !m_panelVisible || !m_enabled)
        return false;
    PluginControlDefinition const* definition = Definition();
    if (!definition)
        return false;
    // The flag settles the question without calling the control.
    if (definition->flags & kControlAcceptsFocus)
        return true;
    PluginControlBehaviour const* b = Behaviour();
    // The version is tested before acceptFocus is read, so a version 7 definition without the flag
    // answers false whatever its table holds.
    if (definition->version < 8 || !b || !b->acceptFocus)
        return false;
    RuntimeObject* const control = m_owner;
    bool accepts = false;
    // The guarded call is the left operand, so accepts is set before it is read.
    return guarded([&] { accepts = b->acceptFocus(control) != 0; }) == Guarded::Ran && accepts;
}

void PluginControlPane::state_changed(int32_t what)
{
    PluginControlBehaviour const* b = Behaviour();
    if (b && b->stateChanged)
        b->stateChanged(m_owner, what);
}

void PluginControlPane::BoundsChanging(Rect const& rect, bool flag)
{
    // The base goes first, so the control hears of the change after SubPane has handled it;
    // SetEnabled and ShowStateChanged keep the same order.
    SubPane::BoundsChanging(rect, flag);
    state_changed(kControlStateBounds);
}

bool PluginControlPane::KeyDown(int32_t character, int32_t key, int32_t modifiers)
{
    PluginControlBehaviour const* b = Behaviour();
    if (!b || !b->keyDown)
        return false;
    RuntimeObject* const control = m_owner;
    bool handled = false;
    Guarded const result = guarded([&] {
        // The values are narrowed to the callback's types: only the low 8 bits of key and the low
        // 16 of modifiers arrive, which leaves room for kRouteKeyModifier.
        handled = b->keyDown(control, char(character), uint8_t(key), int16_t(modifiers)) != 0;
    });
    // A pane that is closing or gone counts as having handled the key, even if handled is still
    // false.
    return result != Guarded::Ran || handled;
}

bool PluginControlPane::RouteKey(int32_t character, int32_t key, int32_t modifiers)
{
    // The extra bit lets the callback tell a routed key from a direct one: modifiers 2 arrive as
    // 0x102.
    return KeyDown(character, key, modifiers | kRouteKeyModifier);
}

bool PluginControlPane::HandleNotification(int32_t code)
{
    if (code == kNotifyFocusCheck) {
        if (!Definition())
            ReportFailedAssertion(kPluginModule, kLineIncompleteEntry,
                                  "mOwner and mOwner->mControl and mOwner->mControl->ctl");
        // The answer is dropped; the call matters for the acceptFocus callback it may run. It
        // copes with a missing definition by answering false.
        AcceptsFocus();
        return SubPane::HandleNotification(code);
    }
    if (code == kNotifyPlugin) {
        PluginControlBehaviour const* b = Behaviour();
        if (b && b->notify) {
            RuntimeObject* const control = m_owner;
            guarded([&] { b->notify(control, 0); });
        }
        // The code counts as handled even when the control has no notify callback.
        return true;
    }
    return SubPane::HandleNotification(code);
}

bool PluginControlPane::HitTest(int32_t x, int32_t y)
{
    PluginControlDefinition const* definition = Definition();
    if (definition && (definition->flags & kControlClaimsClicks))
        return true;
    return SubPane::HitTest(x, y);
}

void PluginControlPane::Close()
{
    // Clearing the pointer after the delete keeps the destructor from deleting the task a second
    // time.
    delete m_idleTask;
    m_idleTask = nullptr;
    if (m_closing)
        return;
    // Set before the callback, so a nested Close from within it returns early, and an event
    // callback that led here sees Gone from its EndCallback.
    m_closing = true;
    PluginControlBehaviour const* b = Behaviour();
    if (b && b->close)
        b->close(m_owner);
    CloseMarked();
}

void PluginControlPane::SetEnabled(bool enabled, bool redraw)
{
    SubPane::SetEnabled(enabled, redraw);
    state_changed(kControlStateEnabled);
}

void PluginControlPane::ShowStateChanged(bool shown)
{
    SubPane::ShowStateChanged(shown);
    state_changed(kControlStateShown);
}

bool PluginControlPane::AdjustDrawBounds(Rect& rect)
{
    // The incoming rect is overwritten: bounds of top 10, left 20, bottom 50, right 100 give 6,
    // 16, 54, 104.
    rect = { int16_t(m_bounds.top - kDrawMargin), int16_t(m_bounds.left - kDrawMargin),
             int16_t(m_bounds.bottom + kDrawMargin), int16_t(m_bounds.right + kDrawMargin) };
    return true;
}

void PluginControlPane::SetBounds(Rect const& rect, bool redraw)
{
    SubPane::SetBounds(rect, redraw);
    if (m_invalidateAfterResize && m_visible && m_panelVisible)
        Invalidate(true);
}

bool PluginControlPane::MouseWheel(int32_t x, int32_t y, int32_t, int32_t deltaY)
{
    PluginControlBehaviour const* b = Behaviour();
    if (!b || !b->mouseWheel)
        return false;
    RuntimeObject* const control = m_owner;
    bool handled = false;
    switch (guarded([&] { handled = b->mouseWheel(control, x, y, deltaY) != 0; })) {
    // Unlike MouseDown and KeyDown, a wheel event refused by BeginCallback is reported as not
    // handled; one whose callback ended the pane is.
    case Guarded::Closing: return false;
    case Guarded::Gone: return true;
    case Guarded::Ran: break;
    }
    return handled;
}

HWND PluginControlPane::GetHandle()
{
    PluginControlBehaviour const* b = Behaviour();
    if (b && b->controlHandle) {
        // A zero handle falls through to the pane's own window. Going through uintptr_t widens the
        // 32-bit value without sign extension.
        if (uint32_t handle = b->controlHandle(m_owner))
            return reinterpret_cast<HWND>(uintptr_t(handle));
    }
    return m_window;
}
