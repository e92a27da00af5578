// runtime/application/application_state.cpp
//
// The running application's state, which the program sets as it starts and
// the subsystems read: the one application object of the process (one
// reference held), whether Quit was called, the application's path and the
// system's script code; and the entry code's first and last calls.
#include "runtime/application/application_state.h"

#include "runtime/error_reporter.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/strings/string_record.h"

#include <utility>

namespace {

constexpr int32_t kLineExitWithoutApp = 1115;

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

// Start-up ran in main before the image was loaded: nothing is left to do.
void RuntimeInit() { }

int32_t RuntimeExit()
{
    auto const* app = reinterpret_cast<ConsoleApplicationObject const*>(g_app);
    if (!app) {
        ReportFailedAssertion(kRuntimeMainModule, kLineExitWithoutApp, "app");
        return 0;
    }
    return app->exitCode;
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
