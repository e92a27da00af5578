// program/application/service_application.cpp
//
// ServiceApplication: a console application that runs as a service. Its
// status record goes to the service manager with every change; the manager's
// controls (stop, pause, continue, shutdown) fire the Stop, Pause and Resume
// events. A control that arrives on another thread than the application's
// (a service manager calls from its dispatcher thread) is reported as
// pending at once and queued: ServiceDeliverControls fires it on the
// application's thread, so that application code never runs on two threads
// at once. The status record is guarded by one lock for that reason.
#include "program/application/service_application.h"

#include "platform/system/services.h"
#include "program/application/console_application.h"
#include "runtime/application/application.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr char kServiceName[] = "Tobrel's Service";
constexpr int32_t kLineRegisterNil = 806;
constexpr int32_t kLinePauseNil = 694;
constexpr int32_t kLineResumeNil = 716;
constexpr int32_t kLineStopNil = 737;

using StopHandler = void (*)(RuntimeObject* app, bool shuttingDown);
using PlainHandler = void (*)(RuntimeObject* app);
using BooleanHandler = bool (*)(RuntimeObject* app);

std::mutex g_lock;                  // the status records and the queue
std::vector<DWORD> g_queued;        // controls waiting for the application thread
std::thread::id g_app_thread = std::this_thread::get_id();

ServiceApplicationObject* service(RuntimeObject* app)
{
    return reinterpret_cast<ServiceApplicationObject*>(app);
}

void report_state(ServiceApplicationObject* app, DWORD state)
{
    std::lock_guard<std::mutex> hold(g_lock);
    app->status.dwCurrentState = state;
    SetServiceStatus(app->statusHandle, &app->status);   // a failure changes nothing
}

EventDefinition g_events[] = {
    { 0x804, "Stop", "shuttingDown as Boolean", nullptr, nullptr, 0 },
    { 0x804, "Pause", nullptr, nullptr, nullptr, 0 },
    { 0x804, "Resume", nullptr, nullptr, nullptr, 0 },
    { 0x804, "DontDaemonize", nullptr, "Boolean", nullptr, 0 },
};

void* handler_of(RuntimeObject* app, char const* name)
{
    return AppEventHandler(app, ServiceApplicationDefinition(), name);
}

// The pending state a control reports before its event fires, or 0.
DWORD pending_state(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        return SERVICE_STOP_PENDING;
    case SERVICE_CONTROL_PAUSE:
        return SERVICE_PAUSE_PENDING;
    case SERVICE_CONTROL_CONTINUE:
        return SERVICE_CONTINUE_PENDING;
    default:
        return 0;
    }
}

// Fires the control's event and reports the state it leads to.
void finish_control(RuntimeObject* app, DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        if (auto handler = reinterpret_cast<StopHandler>(handler_of(app, "Stop")))
            handler(app, control == SERVICE_CONTROL_SHUTDOWN);
        report_state(service(app), SERVICE_STOPPED);
        break;
    case SERVICE_CONTROL_PAUSE:
        if (auto handler = reinterpret_cast<PlainHandler>(handler_of(app, "Pause")))
            handler(app);
        report_state(service(app), SERVICE_PAUSED);
        break;
    case SERVICE_CONTROL_CONTINUE:
        if (auto handler = reinterpret_cast<PlainHandler>(handler_of(app, "Resume")))
            handler(app);
        report_state(service(app), SERVICE_RUNNING);
        break;
    default:
        break;
    }
}

bool check_app(RuntimeObject* app, int32_t line)
{
    if (!app)
        ReportFailedAssertion(kConsoleModule, line, "obj");
    return app != nullptr;
}

} // namespace

extern "C" {

ObjectDefinition* ServiceApplicationDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "ServiceApplication", kServiceApplicationSize,
                    ConsoleApplicationDefinition());
    ClassAddEvents(&s_definition, g_events, int32_t(std::size(g_events)));
    s_definition.built = 1;
    return &s_definition;
}

void ServiceRegisterControlHandler(RuntimeObject* app)
{
    if (!check_app(app, kLineRegisterNil))
        return;
    ServiceApplicationObject* fields = service(app);
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerA(kServiceName, ServiceControlHandler);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        fields->statusHandle = handle;
        std::memset(&fields->status, 0, sizeof fields->status);
        fields->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        fields->status.dwControlsAccepted = 7;   // stop, pause and continue
    }
    report_state(fields, SERVICE_RUNNING);
}

void WINAPI ServiceControlHandler(DWORD control)
{
    RuntimeObject* app = GetConsoleAppObject();
    if (!app || !IsServiceApplication(app))
        return;
    if (control == SERVICE_CONTROL_INTERROGATE) {
        std::lock_guard<std::mutex> hold(g_lock);
        SetServiceStatus(service(app)->statusHandle, &service(app)->status);
        return;
    }
    DWORD const pending = pending_state(control);
    if (!pending)
        return;
    if (std::this_thread::get_id() == g_app_thread) {
        report_state(service(app), pending);
        finish_control(app, control);
        return;
    }
    report_state(service(app), pending);   // status reports stay immediate
    std::lock_guard<std::mutex> hold(g_lock);
    g_queued.push_back(control);
}

void ServiceFirePause(RuntimeObject* app)
{
    if (!check_app(app, kLinePauseNil))
        return;
    report_state(service(app), SERVICE_PAUSE_PENDING);
    finish_control(app, SERVICE_CONTROL_PAUSE);
}

void ServiceFireResume(RuntimeObject* app)
{
    if (!check_app(app, kLineResumeNil))
        return;
    report_state(service(app), SERVICE_CONTINUE_PENDING);
    finish_control(app, SERVICE_CONTROL_CONTINUE);
}

void ServiceFireStop(RuntimeObject* app, bool shuttingDown)
{
    if (!check_app(app, kLineStopNil))
        return;
    report_state(service(app), SERVICE_STOP_PENDING);
    finish_control(app, shuttingDown ? SERVICE_CONTROL_SHUTDOWN : SERVICE_CONTROL_STOP);
}

bool ServiceFireDontDaemonize(RuntimeObject* app)
{
    auto handler = reinterpret_cast<BooleanHandler>(handler_of(app, "DontDaemonize"));
    return handler && handler(app);
}

void ServiceApplicationQuit(RuntimeObject* app, int32_t exitCode)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        service(app)->status.dwWin32ExitCode = DWORD(exitCode);
    }
    ServiceFireStop(app, false);
}

void ServiceDeliverControls()
{
    RuntimeObject* app = GetConsoleAppObject();
    std::vector<DWORD> controls;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        controls.swap(g_queued);
    }
    if (!app || !IsServiceApplication(app))
        return;
    for (DWORD control : controls)
        finish_control(app, control);
}

void WINAPI ServiceMain(DWORD argc, LPSTR* argv)
{
    g_app_thread = std::this_thread::get_id();   // the service thread runs the application
    RuntimeSetServiceArguments(int32_t(argc), argv);
    ServiceRegisterControlHandler(GetConsoleAppObject());
    OpenCommandLineDocuments();
    RuntimeRun();
}

} // extern "C"

bool IsServiceApplication(RuntimeObject* object)
{
    return ObjectIsOfDefinition(object, ServiceApplicationDefinition());
}

void ServiceSetApplicationThread() { g_app_thread = std::this_thread::get_id(); }
