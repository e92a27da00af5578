// plugins/window_globals.cpp
//
// The global functions compiled code calls on a window: giving it the focus
// and finding its controls by name. A window object here holds only its pane
// and its parent window (no window class is registered in a console
// program): it keeps no control-name map and no focus control, so the
// lookups find nothing and focusing a window reaches only its own pane.
#include "platform/windows/window_focus.h"
#include "plugins/panes/control_fields.h"
#include "plugins/panes/pane.h"
#include "runtime/objects/objects.h"
#include "runtime/talvex_abi.h"

extern "C" {

void formSetFocus(RuntimeObject* window)
{
    if (!window)
        return;
    if (SubPane* pane = AsWindow(window)->pane) {
        RuntimeSetFocusControl(pane);
        SetFocus(pane->GetHandle());
    }
}

// The control stored under the name, without a new reference.
RuntimeObject* RuntimeControlFetch(RuntimeObject*, StringRecord*) { return nullptr; }

// RuntimeControlFetch with one new reference.
RuntimeObject* RuntimeControlReference(RuntimeObject* window, StringRecord* name)
{
    RuntimeObject* const control = RuntimeControlFetch(window, name);
    RuntimeLockObject(control);
    return control;
}

// The control stored under the name, "$" and the index, with one new reference.
RuntimeObject* RuntimeControlArrayItemReference(RuntimeObject*, StringRecord*, int32_t) { return nullptr; }
}
