// program/application/application_lifecycle.cpp
//
// Start-up, run and shutdown: what main keeps for later (the arguments), the
// runtime initialisation, the calls through which the image's entry code
// registers and runs its application object, Quit, and the exit code.
// RuntimeRun and the work of ApplicationQuit happen at most once per
// process.
#include "program/application/console_application.h"

#include "program/application/service_application.h"
#include "program/start_up/start_up_hooks.h"
#include "runtime/application/application.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/ole/ole_binding.h"
#include "services/sockets/socket_core.h"
#include "services/threads/thread_scheduler.h"

namespace {

constexpr uint32_t kStackCheckSize = 0x40000;

int32_t g_argument_count = 0;
int32_t g_service_argument_count = 0;
char const* const* g_service_argument_vector = nullptr;
char const* const* g_argument_vector = nullptr;
bool g_ran = false;
bool g_quit_done = false;

ConsoleApplicationObject* app_fields()
{
    return reinterpret_cast<ConsoleApplicationObject*>(GetConsoleAppObject());
}

} // namespace

extern "C" {

void RuntimeInitialize()
{
    InstallStartUpHooks(StartUpMoment::RuntimeInitialisation);
    RuntimeOleInitialize();   // a failure shows later, in the OLE classes
    TALVInitStackChecker(kStackCheckSize, 0);
    NetworkStartup();
}

void RuntimeRegisterConsoleAppObject(RuntimeObject* app, bool isService)
{
    ServiceSetApplicationThread();
    if (app) {
        SetConsoleAppObject(app);
        RuntimeLockObject(app);   // alive to the end of the process
    } else {
        RuntimeObject* made = CreateInstance(isService ? ServiceApplicationDefinition()
                                                       : ConsoleApplicationDefinition());
        SetConsoleAppObject(made);
        RuntimeUnlockObject(made);
    }
    if (!isService) {
        OpenCommandLineDocuments();
        return;
    }
    // Blocks while a service manager runs the service; fails at once when
    // none started the process, which then runs as a console application.
    static char serviceName[] = "Tobrel's Service";
    SERVICE_TABLE_ENTRYA const table[] = { { serviceName, ServiceMain }, { nullptr, nullptr } };
    StartServiceCtrlDispatcherA(table);
}

void RuntimeRegisterAppObject(RuntimeObject*) { }

namespace {
void open_no_documents() { }

// Run, through the guarded call: a service application first asks
// DontDaemonize, and its Run is given the service's start arguments too.
void run_application()
{
    RuntimeObject* const app = GetConsoleAppObject();
    bool const service = app && IsServiceApplication(app);
    if (service && !ServiceFireDontDaemonize(app))
        DaemonizeApp();
    ConsoleRunApplication(service ? ServiceArgumentCount() : 0);
}
} // namespace

void OpenCommandLineDocuments() { RuntimeCallGuarded(open_no_documents); }

void RuntimeRun()
{
    if (g_ran)
        return;
    g_ran = true;
    RuntimeCallGuarded(run_application);
    // After an unhandled-exception report the run failed: exit code 1.
    ApplicationQuit(RuntimeUnhandledExceptionReported() ? 1 : ConsoleAppRunResult(), true);
    NetShutdown();
}

void ApplicationQuit(int32_t exitCode, bool raise)
{
    RuntimeSetQuitRequested();
    if (g_quit_done)
        return;
    g_quit_done = true;
    if (ConsoleApplicationObject* app = app_fields()) {
        app->exitCode = exitCode;
        if (IsServiceApplication(&app->header))
            ServiceApplicationQuit(&app->header, exitCode);
    }
    if (raise && !RuntimeInUnhandledExceptionHandler()) {
        ThreadKillAll();
        RuntimeRaiseNewException(EndExceptionDefinition());
    }
    RuntimeSetQuitting();
}

void TL_ApplicationQuit(int32_t status) { ApplicationQuit(status, true); }

// No project-object table is installed in a console run.
RuntimeObject* RuntimeProjectObject(int32_t) { return nullptr; }

RuntimeObject* RuntimePictureReference(int32_t index) { return RuntimeProjectObject(index); }

} // extern "C"

int32_t ScriptCodeOfLanguage(uint16_t languageId)
{
    switch (languageId) {
    case 0x0404:
    case 0x0C04:
        return 21;   // Chinese of Taiwan and of Hong Kong
    case 0x0411:
        return 13;   // Japanese
    case 0x0804:
    case 0x1004:
        return 20;   // Chinese of the People's Republic and of Singapore
    default:
        return 0;
    }
}

void RuntimeSetProcessArguments(int32_t count, char const* const* values)
{
    g_argument_count = count;
    g_argument_vector = values;
}

int32_t ProcessArgumentCount() { return g_argument_count; }

char const* const* ProcessArgumentVector() { return g_argument_vector; }

void RuntimeSetServiceArguments(int32_t count, char const* const* values)
{
    g_service_argument_count = values ? count : 0;
    g_service_argument_vector = values;
}

int32_t ServiceArgumentCount() { return g_service_argument_count; }

char const* const* ServiceArgumentVector() { return g_service_argument_vector; }

int32_t RuntimeProcessExitCode()
{
    if (ConsoleApplicationObject* app = app_fields())
        return app->exitCode;
    return RuntimeUnhandledExceptionReported() ? 1 : 0;
}
