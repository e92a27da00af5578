// plugins/panes/control_fields.h
//
// The fields of control and window objects that the plug-in callbacks and
// the control entry points read, right after the object header. No control
// or window class is registered in a console program; these are the fields
// any such object is read by.
#pragma once

#include "plugins/panes/pane.h"
#include "runtime/talvex_abi.h"

#include <cstddef>

struct ControlFields {
    RuntimeObject header;
    SubPane* pane;           // nil in a console program
    RuntimeObject* window;   // the window holding the control, or nil
    Rect bounds;
    uint8_t visible;
    uint8_t enabled;
    uint8_t unused[2];
    StringRecord* name;
};
static_assert(offsetof(ControlFields, pane) == 24);
static_assert(offsetof(ControlFields, bounds) == 32);
static_assert(offsetof(ControlFields, visible) == 40);
static_assert(offsetof(ControlFields, name) == 44);

struct WindowFields {
    RuntimeObject header;
    SubPane* pane;
    RuntimeObject* parentWindow;
};
static_assert(offsetof(WindowFields, parentWindow) == 28);

inline ControlFields* AsControl(RuntimeObject* object) { return reinterpret_cast<ControlFields*>(object); }
inline WindowFields* AsWindow(RuntimeObject* object) { return reinterpret_cast<WindowFields*>(object); }
