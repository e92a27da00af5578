// program/application/windowed_application.cpp
//
// The windowed Application class's entry points. No class of this runtime
// declares its events (NewDocument, OpenDocument, CancelClose, ...), so the
// functions that would fire them find no handler; nothing reads the
// menu-handler map. There is never a windowed application object.
#include "program/application/windowed_application.h"

#include "files/streams/stream_classes.h"
#include "runtime/application/application.h"
#include "runtime/application/pollables.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stringmap.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <cstring>

namespace {

// Sets up, queries and tears down the fields of a windowed application instance, and gives fixed
// answers for the rest of its interface. All functions that touch state reach it by casting self
// to WindowedApplicationObject. ApplicationInitializer has to come before the others, because the
// menu functions and the finalizer test pointers that it sets to null. The handler map is made by
// the first ApplicationAddMenuHandler, read by ApplicationMenuHandler and deleted by
// ApplicationFinalizer.
constexpr int32_t kLineAutoCloseGet = 525;
constexpr int32_t kLineAutoCloseSet = 543;
constexpr int32_t kLineEventTime = 575;
constexpr int32_t kLineMenuSelf = 1473;
constexpr int32_t kLineMenuName = 1474;
constexpr int32_t kLineMenuMap = 1479;
constexpr uint32_t kMenuHandlerBuckets = 256;

// A plain cast with no check of null or of the class; callers must test self before using a field
// where null can occur.
WindowedApplicationObject* app(RuntimeObject* self) { return reinterpret_cast<WindowedApplicationObject*>(self); }

} // namespace

extern "C" {

void ApplicationInitializer(RuntimeObject* self)
{
    WindowedApplicationObject* fields = app(self);
    fields->firstHeld = nullptr;
    fields->balloonHelp = 0;
    fields->menuHandlers = nullptr;
    fields->thirdHeld = nullptr;
    fields->autoClose = 1;
}

void ApplicationFinalizer(RuntimeObject* self)
{
    WindowedApplicationObject* fields = app(self);
    // This call takes no instance, so it is not limited to objects that belong to self.
    ApplicationRemoveAllPollableObjects();
    RuntimeUnlockObject(fields->firstHeld);
    // Each field is cleared once its reference is given up, so no stale pointer stays behind in
    // the instance.
    fields->firstHeld = nullptr;
    if (fields->thirdHeld) {
        RuntimeUnlockObject(fields->thirdHeld);
        fields->thirdHeld = nullptr;
    }
    // Deleting a null map is allowed, which covers an instance that never got a handler. The map
    // stores handler addresses as plain numbers, so the handlers themselves are not released.
    delete fields->menuHandlers;
    fields->menuHandlers = nullptr;
    RuntimeUnlockObject(fields->secondHeld);
    fields->secondHeld = nullptr;
}

bool AppAutoCloseGetter(RuntimeObject* self)
{
    if (!self) {
        ReportFailedAssertion(kApplicationModule, kLineAutoCloseGet, "self");
        return false;
    }
    return app(self)->autoClose != 0;
}

void AppAutoCloseSetter(RuntimeObject* self, bool value)
{
    if (!self) {
        ReportFailedAssertion(kApplicationModule, kLineAutoCloseSet, "self");
        return;
    }
    app(self)->autoClose = value ? 1 : 0;
}

uint32_t AppGetCurrentEventTime(RuntimeObject* self)
{
    // The report does not end the function, because the tick count does not depend on self.
    if (!self)
        ReportFailedAssertion(kApplicationModule, kLineEventTime, "self");
    return TickCount60();
}

// A null self quietly gives false here, without the report that the AutoClose getter makes. The
// setter ignores its value, so the flag stays at the 0 from the initializer.
bool AppBalloonHelpVisibleGetter(RuntimeObject* self) { return self && app(self)->balloonHelp != 0; }
void AppBalloonHelpVisibleSetter(RuntimeObject*, bool) { }
RuntimeObject* AppMenuBarGetter(RuntimeObject*) { return nullptr; }
void AppMenuBarSetter(RuntimeObject*, RuntimeObject*) { }
void appMouseCursorSetter(RuntimeObject*, RuntimeObject*) { }
// A new ResourceFork, whose operations do nothing here.
RuntimeObject* appResourceForkGetter(RuntimeObject*) { return CreateInstance(ResourceForkDefinition()); }
// The selector is ignored, so each version number asked for comes back as -1, and each version
// string below as null.
int32_t AppIntegerVersionStuffGetter(RuntimeObject*, int32_t) { return Win32NonIDEIntVer(); }
StringRecord* AppStringVersionStuffGetter(RuntimeObject*, int32_t) { return Win32NonIDEStringVer(); }
int32_t Win32NonIDEIntVer() { return -1; }
int32_t MacNonIDEIntVer() { return -1; }
StringRecord* Win32NonIDEStringVer() { return nullptr; }
StringRecord* MacNonIDEStringVer() { return nullptr; }
void ApplicationNewDocument(RuntimeObject*) { }
void ApplicationOpenDocument(RuntimeObject*, RuntimeObject*) { }
bool FireApplicationCancelCloseEvent() { return false; }
void ApplicationDoSingleEvent() { }
int32_t RuntimeGetMenuEnablingState() { return 0; }

void ApplicationAddMenuHandler(RuntimeObject* self, StringRecord* name, void* handler)
{
    if (!self) {
        ReportFailedAssertion(kApplicationModule, kLineMenuSelf, "self");
        return;
    }
    if (!name || name->length == 0)
        ReportFailedAssertion(kApplicationModule, kLineMenuName, "name");
    // A null handler returns before the map is touched, so passing null does not remove a handler
    // added earlier.
    if (!handler)
        return;
    WindowedApplicationObject* fields = app(self);
    if (!fields->menuHandlers)
        fields->menuHandlers = new stringmap(kMenuHandlerBuckets);
    if (!fields->menuHandlers) {
        ReportFailedAssertion(kApplicationModule, kLineMenuMap, "self->mMenuHandlers");
        return;
    }
    // The address is stored as a 32-bit number, which fits the asserted layout, where pointers
    // take 4 bytes. ApplicationMenuHandler widens it back through uintptr_t.
    fields->menuHandlers->Set(TALVstring::share(name), uint32_t(reinterpret_cast<uintptr_t>(handler)));
}

} // extern "C"

void* ApplicationMenuHandler(RuntimeObject* self, StringRecord* name)
{
    WindowedApplicationObject* fields = app(self);
    uint32_t value = 0;
    // self must not be null here, as its map is read unchecked. An instance without a map and a
    // name that is not found both give null; value is used only after Find succeeds.
    if (!fields->menuHandlers || !fields->menuHandlers->Find(TALVstring::share(name), &value))
        return nullptr;
    return reinterpret_cast<void*>(uintptr_t(value));
}
