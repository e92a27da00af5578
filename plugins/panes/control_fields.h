// plugins/panes/control_fields.h
//
// The fields of control and window objects that the plug-in callbacks, the
// control entry points and the plug-in custom controls read, right after
// the object header. No control or window class is registered in a console
// program; these are the fields any such object is read by.
#pragma once

#include "plugins/panes/pane.h"
#include "runtime/talvex_abi.h"

#include <cstddef>

struct PluginControlEntry;

struct ControlFields {
    RuntimeObject header;
    SubPane* pane;           // nil in a console program
    RuntimeObject* window;   // the window holding the control, or nil
    Rect bounds;             // as two words: top and left, then bottom and right
    uint8_t visible;
    uint8_t enabled;
    uint8_t unused[2];
    StringRecord* name;
    RuntimeObject* parentControl;
    int32_t panelIndex;
    SubPane* parentPane;
    // The edges that follow the parent pane's when it is resized.
    uint8_t lockLeft;
    uint8_t lockTop;
    uint8_t lockRight;
    uint8_t lockBottom;
    PluginControlEntry* mControl;   // a plug-in control's class entry
};
static_assert(offsetof(ControlFields, pane) == 24);
static_assert(offsetof(ControlFields, bounds) == 32);
static_assert(offsetof(ControlFields, visible) == 40);
static_assert(offsetof(ControlFields, name) == 44);
static_assert(offsetof(ControlFields, parentControl) == 48);
static_assert(offsetof(ControlFields, panelIndex) == 52);
static_assert(offsetof(ControlFields, parentPane) == 56);
static_assert(offsetof(ControlFields, lockLeft) == 60);
static_assert(offsetof(ControlFields, mControl) == 64);
static_assert(sizeof(ControlFields) == 68);

struct WindowFields {
    RuntimeObject header;
    SubPane* pane;
    RuntimeObject* parentWindow;
};
static_assert(offsetof(WindowFields, parentWindow) == 28);

inline ControlFields* AsControl(RuntimeObject* object) { return reinterpret_cast<ControlFields*>(object); }
inline WindowFields* AsWindow(RuntimeObject* object) { return reinterpret_cast<WindowFields*>(object); }
