// runtime/application/application_state.cpp
//
// The running application's state, which the program sets as it starts and
// the subsystems read: the one application object of the process (one
// reference held), whether Quit was called, the application's path and the
// system's script code.
#include "runtime/application/application_state.h"

#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/strings/string_record.h"

#include <utility>

namespace {

RuntimeObject* g_app = nullptr;
StringRecord* g_application_path = nullptr;
int32_t g_script_code = 0;
bool g_quit_requested = false;

} // namespace

extern "C" {

RuntimeObject* GetConsoleAppObject() { return g_app; }

void SetConsoleAppObject(RuntimeObject* app)
{
    RuntimeObject* const previous = g_app;
    RuntimeLockObject(app);
    g_app = app;
    RuntimeUnlockObject(previous);
}

void RuntimeSetApplicationPath(StringRecord* path)
{
    RuntimeLockString(path);
    StringRecordRelease(std::exchange(g_application_path, path));
}

} // extern "C"

StringRecord* RuntimeApplicationPath() { return g_application_path; }

int32_t RuntimeSystemScriptCode() { return g_script_code; }

void RuntimeSetSystemScriptCode(int32_t scriptCode) { g_script_code = scriptCode; }

bool RuntimeQuitRequested() { return g_quit_requested; }

void RuntimeSetQuitRequested() { g_quit_requested = true; }
