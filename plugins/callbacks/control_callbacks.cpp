// plugins/callbacks/control_callbacks.cpp
//
// Queries about controls and windows for plug-ins, and the control entry
// points of compiled code: a field of a control's pane when it has one,
// else of the control. In a console program no control has a pane.
#include "platform/windows/window_focus.h"
#include "plugins/panes/control_fields.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"

extern "C" {
// Answers control and window queries from a control's pane if it has one and otherwise from the
// control's own fields, or with nil or false where just a pane could know. pane_of makes that
// choice for controls and also absorbs a nil control. The typed pane accessors go through pane_get
// and pane_set, which unpack the offset for the place they touch and hand the work to the
// runtime's generic field accessors. Objects and names given out are locked first, so the caller
// holds a reference of its own.
void PluginGetControlBounds(RuntimeObject* control, Rect* out);
int32_t GetControlVisible(RuntimeObject* control);
void SetControlVisible(RuntimeObject* control, bool flag);
bool GetTabPanelVisible(RuntimeObject* control);
bool TALVGetControlEnabled(RuntimeObject* control);
bool TALVGetControlFocus(RuntimeObject* control);
void TALVSetControlFocus(RuntimeObject* control, bool focus);
void TALVInvalidateControl(RuntimeObject* control);
void TALVInvalidateControlRect(RuntimeObject* control, int32_t left, int32_t top, int32_t right,
                               int32_t bottom);
WindowRecord* TALVGetControlHandle(RuntimeObject* control);
WindowRecord* GetControlHWND(RuntimeObject* control);
WindowRecord* TALVGetWindowHandle(RuntimeObject* window);
bool TALVIsHIViewWindow(RuntimeObject* window);
RuntimeObject* TALVGetControlParent(RuntimeObject* control);
RuntimeObject* getControlWindow(RuntimeObject* control);
void TALVSetSpecialBackground(RuntimeObject* control, uint32_t value);
void TALVSetAccelerator(RuntimeObject* control, uint32_t value);
StringRecord* TALVGetControlName(RuntimeObject* control);

bool RuntimeThreed();
StringRecord* paneStringGetter(RuntimeObject* control, uint32_t offsets);
bool paneBoolGetter(RuntimeObject* control, uint32_t offsets);
int32_t paneIntGetter(RuntimeObject* control, uint32_t offsets);
int32_t paneShortGetter(RuntimeObject* control, uint32_t offsets);
RuntimeObject* paneObjGetter(RuntimeObject* control, uint32_t offsets);
void paneStringSetter(RuntimeObject* control, uint32_t offsets, StringRecord* value);
void paneBoolSetter(RuntimeObject* control, uint32_t offsets, uint8_t value);
void paneIntSetter(RuntimeObject* control, uint32_t offsets, int32_t value);
void paneShortSetter(RuntimeObject* control, uint32_t offsets, int32_t value);
void paneObjSetter(RuntimeObject* control, uint32_t offsets, RuntimeObject* value);
int32_t RuntimeControlDefaultHeight(RuntimeObject* control);
void RuntimeControlDrawInto(RuntimeObject*, RuntimeObject*, int32_t, int32_t);
void RuntimeControlMove(RuntimeObject*, int32_t, int32_t);
void RuntimeControlRefresh(RuntimeObject*);
void RuntimeControlRefreshRect(RuntimeObject*, int32_t, int32_t, int32_t, int32_t);
void RuntimeControlInvalidate(RuntimeObject*);
void RuntimeControlInvalidateRect(RuntimeObject*, int32_t, int32_t, int32_t, int32_t);
void* NilCreatePane(RuntimeObject*);
void controlEnabledSetter(RuntimeObject*, int32_t, uint8_t);
void ctlPosSetter(RuntimeObject*, int32_t, int32_t);
int32_t ctlPosGetter(RuntimeObject*, int32_t);
void RuntimeSetFocus(RuntimeObject* control);
}

namespace {

// Nil stands both for a nil control and for a control without a pane. A function that falls back
// to the control's fields must therefore test the control itself first.
SubPane* pane_of(RuntimeObject* control) { return control ? AsControl(control)->pane : nullptr; }

// The packed offsets: bits 0-9 in the control, 10-19 in the pane, 20-29 in
// the pane with the three-dimensional look (never used here).
int32_t control_offset(uint32_t offsets) { return int32_t(offsets & 0x3FF); }
// Each packed field holds 0 to 1023. The value 41012 is 40 * 1024 + 52: offset 52 in the control
// and offset 40 in the pane. RuntimeThreed chooses between the two pane fields and answers false,
// so bits 10-19 are used.
int32_t pane_offset(uint32_t offsets) { return int32_t((offsets >> (RuntimeThreed() ? 20 : 10)) & 0x3FF); }
// Lets the generic accessors, which take an object and an offset, reach the fields of a pane. The
// result is no runtime object and must not be used as one.
RuntimeObject* pane_as_object(SubPane* pane) { return reinterpret_cast<RuntimeObject*>(pane); }

// With a pane the value is written twice, to the pane and then to the control, each at its own
// offset. The control's copy thus stays current, and pane_get finds the last value there once the
// control has no pane.
template <typename T, typename Set>
void pane_set(RuntimeObject* control, uint32_t offsets, T value, Set set)
{
    if (!control)
        return;
    if (SubPane* pane = pane_of(control)) {
        set(pane_as_object(pane), pane_offset(offsets), value);
        // Done after the write, and also when the value is the same as before.
        pane->Invalidate(true);
    }
    set(control, control_offset(offsets), value);
}

// The result type is taken from the getter, so one template serves strings, objects, booleans and
// integers.
template <typename Get>
auto pane_get(RuntimeObject* control, uint32_t offsets, Get get) -> decltype(get(control, 0))
{
    // The empty braces become nil, false or 0, whichever suits the getter's type.
    if (!control)
        return {};
    if (SubPane* pane = pane_of(control))
        return get(pane_as_object(pane), pane_offset(offsets));
    return get(control, control_offset(offsets));
}

// The rectangle (low 16 bits of each value) in the window pane's window,
// as the pane's delegate adjusts it, below the window's vertical offset.
// Out of line: its rectangle may be kept in a vector register, which would
// make the entry point realign the stack.
__attribute__((noinline)) void invalidate_pane_rect(SubPane* pane, int32_t left, int32_t top, int32_t right,
                                                    int32_t bottom)
{
    // Rect begins with top and left, while the arguments begin with left and top. The narrowing
    // wraps: 40000 becomes -25536.
    Rect r { int16_t(top), int16_t(left), int16_t(bottom), int16_t(right) };
    // The delegate changes `r` in place, so this has to come before the area is computed from it.
    if (pane->m_delegate)
        pane->m_delegate->AdjustBounds(pane, r);
    WindowPane* windowPane = pane->FindWindowPane();
    // Added after the delegate's adjustment and in 32 bits, so the sum does not wrap as a 16-bit
    // field would. With an offset of 20, rows 10 to 30 become 30 to 50; the columns stay as they
    // are.
    int32_t const offset = windowPane ? windowPane->m_verticalOffset : 0;
    RECT const area { r.left, r.top + offset, r.right, r.bottom + offset };
    InvalidateRect(windowPane ? windowPane->m_window : nullptr, &area, TRUE);
}

} // namespace

extern "C" {

void PluginGetControlBounds(RuntimeObject* control, Rect* out)
{
    // A nil control leaves `out` untouched, so the caller cannot take its contents as bounds
    // without knowing that the control exists.
    if (!control || !out)
        return;
    SubPane* pane = pane_of(control);
    *out = pane ? pane->m_bounds : AsControl(control)->bounds;
}

int32_t GetControlVisible(RuntimeObject* control)
{
    if (!control)
        return 0;
    SubPane* pane = pane_of(control);
    // The control's field may hold a nonzero value other than 1; the comparison brings it to
    // exactly 0 or 1.
    return (pane ? pane->m_visible : AsControl(control)->visible != 0) ? 1 : 0;
}

void SetControlVisible(RuntimeObject*, bool) { }

bool GetTabPanelVisible(RuntimeObject* control)
{
    SubPane* pane = pane_of(control);
    // There is no field of the control to fall back on, so a control without a pane counts as not
    // visible on its panel.
    return pane && pane->m_panelVisible;
}

bool TALVGetControlEnabled(RuntimeObject* control)
{
    if (!control)
        return false;
    SubPane* pane = pane_of(control);
    // Reports the control's own state; whether its window or a parent is enabled is not looked at.
    return pane ? pane->m_enabled : AsControl(control)->enabled != 0;
}

bool TALVGetControlFocus(RuntimeObject* control)
{
    SubPane* pane = pane_of(control);
    // The test for a pane is needed: when nothing has the focus, a nil pane would equal a nil
    // focus pane and the control would seem focused.
    return pane && pane == GetFocusPane();
}

void TALVSetControlFocus(RuntimeObject* control, bool focus)
{
    SubPane* pane = pane_of(control);
    if (!pane)
        return;
    if (focus) {
        // A pane that already has the focus is left alone, so a repeated request causes no further
        // focus changes.
        if (pane != GetFocusPane()) {
            // The system focus is given up before the pane becomes the focus pane.
            SetFocus(nullptr);
            SubPaneSetFocus(pane);
        }
    } else if (pane == GetFocusPane()) {
        // Reached just when this pane holds the focus, so dropping the focus of one control cannot
        // take it from another.
        ClearFocusPane();
    }
}

void TALVInvalidateControl(RuntimeObject* control)
{
    // Without a pane nothing is on the screen, and the call does nothing.
    if (SubPane* pane = pane_of(control))
        pane->Invalidate(true);
}

void TALVInvalidateControlRect(RuntimeObject* control, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (SubPane* pane = pane_of(control))
        invalidate_pane_rect(pane, left, top, right, bottom);
}

WindowRecord* TALVGetControlHandle(RuntimeObject* control)
{
    SubPane* pane = pane_of(control);
    // Reads the pane's stored window directly, whereas GetControlHWND asks the pane through
    // GetHandle.
    return pane ? pane->m_window : nullptr;
}

WindowRecord* GetControlHWND(RuntimeObject* control)
{
    SubPane* pane = pane_of(control);
    return pane ? pane->GetHandle() : nullptr;
}

WindowRecord* TALVGetWindowHandle(RuntimeObject* window)
{
    // Windows are records of another kind than controls, so pane_of cannot be used; the nil test
    // is repeated here.
    SubPane* pane = window ? AsWindow(window)->pane : nullptr;
    return pane ? pane->m_window : nullptr;
}

// Window panes have no such flag here: no window pane exists.
bool TALVIsHIViewWindow(RuntimeObject*) { return false; }
RuntimeObject* TALVGetControlParent(RuntimeObject*) { return nullptr; }

RuntimeObject* getControlWindow(RuntimeObject* control)
{
    // Starts at the control's window and climbs to the outermost one: for a window inside B inside
    // C the answer is C. A control without a window gives nil.
    RuntimeObject* window = control ? AsControl(control)->window : nullptr;
    // Up through the parent windows; a loop of parents ends where it closes.
    for (int32_t guard = 0; window && AsWindow(window)->parentWindow && guard < 1000; ++guard)
        window = AsWindow(window)->parentWindow;
    // Locks the window that is returned, not the one the climb started from; the caller has to
    // unlock it when done.
    RuntimeLockObject(window);
    return window;
}

void TALVSetSpecialBackground(RuntimeObject*, uint32_t) { }
void TALVSetAccelerator(RuntimeObject*, uint32_t) { }

StringRecord* TALVGetControlName(RuntimeObject* control)
{
    if (!control)
        return nullptr;
    StringRecord* name = AsControl(control)->name;
    // The control keeps its own reference to the name, so the caller needs another that it can
    // drop independently.
    RuntimeLockString(name);
    return name;
}

// pane_offset depends on this answer: with true, the pane accessors would read bits 20-29 of their
// offsets.
bool RuntimeThreed() { return false; }

// The name of each of these wrappers tells which generic accessor it passes on, and that accessor
// fixes the type that is read or written. The offsets must be packed for a field of that type in
// both the control and the pane.
StringRecord* paneStringGetter(RuntimeObject* c, uint32_t o) { return pane_get(c, o, stringGetter); }
bool paneBoolGetter(RuntimeObject* c, uint32_t o) { return pane_get(c, o, boolGetter); }
int32_t paneIntGetter(RuntimeObject* c, uint32_t o) { return pane_get(c, o, intGetter); }
int32_t paneShortGetter(RuntimeObject* c, uint32_t o) { return pane_get(c, o, shortGetter); }
RuntimeObject* paneObjGetter(RuntimeObject* c, uint32_t o) { return pane_get(c, o, objGetter); }
void paneStringSetter(RuntimeObject* c, uint32_t o, StringRecord* v) { pane_set(c, o, v, stringSetter); }
void paneBoolSetter(RuntimeObject* c, uint32_t o, uint8_t v) { pane_set(c, o, v, boolSetter); }
void paneIntSetter(RuntimeObject* c, uint32_t o, int32_t v) { pane_set(c, o, v, intSetter); }
// The value arrives as 32 bits although the field is a short one; shortSetter does the storing.
void paneShortSetter(RuntimeObject* c, uint32_t o, int32_t v) { pane_set(c, o, v, shortSetter); }
void paneObjSetter(RuntimeObject* c, uint32_t o, RuntimeObject* v) { pane_set(c, o, v, objSetter); }

int32_t RuntimeControlDefaultHeight(RuntimeObject*) { return 0; }
void RuntimeControlDrawInto(RuntimeObject*, RuntimeObject*, int32_t, int32_t) { }
void RuntimeControlMove(RuntimeObject*, int32_t, int32_t) { }
void RuntimeControlRefresh(RuntimeObject*) { }
void RuntimeControlRefreshRect(RuntimeObject*, int32_t, int32_t, int32_t, int32_t) { }
void RuntimeControlInvalidate(RuntimeObject*) { }
void RuntimeControlInvalidateRect(RuntimeObject*, int32_t, int32_t, int32_t, int32_t) { }
// Callers have to expect nil here, which pane_of and its users treat as a control without a pane.
void* NilCreatePane(RuntimeObject*) { return nullptr; }
void controlEnabledSetter(RuntimeObject*, int32_t, uint8_t) { }
void ctlPosSetter(RuntimeObject*, int32_t, int32_t) { }
int32_t ctlPosGetter(RuntimeObject*, int32_t) { return 0; }

void RuntimeSetFocus(RuntimeObject* control)
{
    // Unlike TALVSetControlFocus, this neither tests whether the pane already has the focus nor
    // clears the system focus first.
    if (SubPane* pane = pane_of(control))
        SubPaneSetFocus(pane);
}

} // extern "C"
