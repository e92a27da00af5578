// program/application/windowed_application.h
//
// The member functions of the windowed Application class. A console program
// builds no such class, but the functions are exported under their names so
// that code and plug-ins written against them link; they act on an instance
// of the layout below.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

class stringmap;

struct WindowedApplicationObject {
    RuntimeObject header;
    int32_t exitCode;             // +24
    RuntimeObject* firstHeld;     // +28
    uint8_t balloonHelp;          // +32
    RuntimeObject* secondHeld;    // +36
    stringmap* menuHandlers;      // +40: nil until the first handler
    RuntimeObject* thirdHeld;     // +44
    uint8_t autoClose;            // +48
};
static_assert(offsetof(WindowedApplicationObject, firstHeld) == 28, "first held object at +28");
static_assert(offsetof(WindowedApplicationObject, balloonHelp) == 32, "balloon-help flag at +32");
static_assert(offsetof(WindowedApplicationObject, secondHeld) == 36, "second held object at +36");
static_assert(offsetof(WindowedApplicationObject, menuHandlers) == 40, "menu handlers at +40");
static_assert(offsetof(WindowedApplicationObject, thirdHeld) == 44, "third held object at +44");
static_assert(offsetof(WindowedApplicationObject, autoClose) == 48, "AutoClose at +48");

extern "C" {
void ApplicationInitializer(RuntimeObject* self);
void ApplicationFinalizer(RuntimeObject* self);
bool AppAutoCloseGetter(RuntimeObject* self);
void AppAutoCloseSetter(RuntimeObject* self, bool value);
uint32_t AppGetCurrentEventTime(RuntimeObject* self);
bool AppBalloonHelpVisibleGetter(RuntimeObject* self);
void AppBalloonHelpVisibleSetter(RuntimeObject* self, bool value);
RuntimeObject* AppMenuBarGetter(RuntimeObject* self);
void AppMenuBarSetter(RuntimeObject* self, RuntimeObject* menuBar);
void appMouseCursorSetter(RuntimeObject* self, RuntimeObject* cursor);
RuntimeObject* appResourceForkGetter(RuntimeObject* self);
int32_t AppIntegerVersionStuffGetter(RuntimeObject* self, int32_t which);
StringRecord* AppStringVersionStuffGetter(RuntimeObject* self, int32_t which);
int32_t Win32NonIDEIntVer();
int32_t MacNonIDEIntVer();
StringRecord* Win32NonIDEStringVer();
StringRecord* MacNonIDEStringVer();
void ApplicationNewDocument(RuntimeObject* app);
void ApplicationOpenDocument(RuntimeObject* app, RuntimeObject* item);
bool FireApplicationCancelCloseEvent();
void ApplicationDoSingleEvent();
int32_t RuntimeGetMenuEnablingState();
void ApplicationAddMenuHandler(RuntimeObject* self, StringRecord* name, void* handler);
}

// The handler stored under a menu-item name, or nil.
void* ApplicationMenuHandler(RuntimeObject* self, StringRecord* name);
