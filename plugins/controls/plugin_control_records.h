// plugins/controls/plugin_control_records.h
//
// The records of a plug-in custom control: the plug-in's class description
// (PluginControlDefinition) and its table of callbacks
// (PluginControlBehaviour), both shared with plug-in libraries as they lie
// in memory, and the runtime's entry for a control class, found by class
// name in PluginControlClassMap.
//
// In a console program PluginRegisterControl keeps nothing, so the map and
// the list of control entries stay empty and no plug-in control class
// exists; the entry points, the hosting pane and the idle task work for an
// entry that is in the map all the same.
//
// Callbacks are plain C functions taking the control object first. Main
// thread only.
#pragma once

#include "plugins/registration/plugin_registration.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kControlAcceptsFocus = 0x01;       // takes the focus without asking
inline constexpr uint32_t kControlClaimsClicks = 0x20;       // every click inside its pane
inline constexpr uint32_t kControlNoInvalidateOnResize = 0x100;

struct PluginControlDefinition {
    int32_t version;          // acceptFocus is used from 8; 16-byte method entries from 7
    char const* name;
    uint32_t unused8;
    uint32_t flags;
    uint32_t unused16[4];
    PluginPropertyDefinition* properties;
    int32_t propertyCount;
    void* methods;
    int32_t methodCount;
    uint32_t unused48[4];
    PluginEventInstanceDefinition* eventInstances;
    int32_t eventInstanceCount;
};
static_assert(offsetof(PluginControlDefinition, flags) == 12);
static_assert(offsetof(PluginControlDefinition, properties) == 32);
static_assert(offsetof(PluginControlDefinition, methods) == 40);
static_assert(offsetof(PluginControlDefinition, eventInstances) == 64);
static_assert(sizeof(PluginControlDefinition) == 72);

// A Boolean answer is the low byte of the result.
using ControlHook = void (*)(RuntimeObject* control);
using ControlPointHook = void (*)(RuntimeObject* control, int32_t x, int32_t y);

struct PluginControlBehaviour {
    ControlHook constructor;
    ControlHook destructor;
    void* unused8;
    uint8_t (*mouseDown)(RuntimeObject* control, int32_t x, int32_t y, int32_t modifiers);
    ControlPointHook mouseDrag;
    ControlPointHook mouseUp;
    void* unused24[2];
    uint8_t (*keyDown)(RuntimeObject* control, char character, uint8_t key, int16_t modifiers);
    ControlHook open;
    ControlHook close;
    ControlHook idle;
    void* unused48;
    ControlHook backgroundQuery;
    void* unused56[2];
    ControlHook mouseEnter;
    ControlHook mouseExit;
    ControlPointHook mouseMove;   // in the parent's coordinates
    void (*stateChanged)(RuntimeObject* control, int32_t what);
    void (*notify)(RuntimeObject* control, int32_t value);
    uint32_t (*controlHandle)(RuntimeObject* control);
    uint8_t (*mouseWheel)(RuntimeObject* control, int32_t x, int32_t y, int32_t delta);
    void* unused92[2];
    uint8_t (*acceptFocus)(RuntimeObject* control);
};
static_assert(offsetof(PluginControlBehaviour, mouseDown) == 12);
static_assert(offsetof(PluginControlBehaviour, keyDown) == 32);
static_assert(offsetof(PluginControlBehaviour, idle) == 44);
static_assert(offsetof(PluginControlBehaviour, backgroundQuery) == 52);
static_assert(offsetof(PluginControlBehaviour, mouseEnter) == 64);
static_assert(offsetof(PluginControlBehaviour, stateChanged) == 76);
static_assert(offsetof(PluginControlBehaviour, mouseWheel) == 88);
static_assert(offsetof(PluginControlBehaviour, acceptFocus) == 100);

// What stateChanged is told.
inline constexpr int32_t kControlStateEnabled = 2;
inline constexpr int32_t kControlStateShown = 4;
inline constexpr int32_t kControlStateBounds = 8;

// A control class: a class entry whose record is the control definition,
// and the callbacks.
struct PluginControlEntry : PluginClassEntry {
    PluginControlBehaviour const* behaviour { nullptr };
    PluginControlDefinition* ctl() const { return static_cast<PluginControlDefinition*>(record); }
};

// The entry of a control class by name, or nil; nothing is ever added to the
// map by a registration in this runtime.
PluginControlEntry* PluginControlClassMapFind(TALVstring const& name);
// What a registration would do: enter a control class under its name.
// Tests only.
void PluginControlClassMapAddForTesting(PluginControlEntry* entry);
void PluginControlClassMapResetForTesting();
uint32_t PluginControlClassMapCount();

extern "C" {
// The initializer of a control class: sets the enabled byte, finds the
// class entry (stored in mControl) and calls the constructor callback.
void CustomControlConstructor(RuntimeObject* control);
// The finalizer: closes the control's pane, calls the destructor callback
// and leaves the pane without its owner.
void CustomControlDestructor(RuntimeObject* control);
// The pane factory: a PluginControlPane in the control's parent pane, stored
// in the control and put under the parent control's pane. Nil without a
// class entry.
void* CustomControlCreatePane(RuntimeObject* control);
}
