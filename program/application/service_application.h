// program/application/service_application.h
//
// ServiceApplication: a console application that runs as a service. Its
// instance layout, the class, the status reports to the service manager, the
// events its controls fire, and ServiceMain, which runs the application on
// the service thread.
#pragma once

#include "platform/system/services.h"
#include "runtime/application/application_state.h"
#include "runtime/objects/class_definitions.h"

#include <cstdint>

// A service application: the console application's fields, the status
// record it reports and the handle it reports with; instances are 88 bytes.
struct ServiceApplicationObject {
    ConsoleApplicationObject console;
    SERVICE_STATUS status;               // +28
    SERVICE_STATUS_HANDLE statusHandle;  // +56: nil until registered
};
inline constexpr uint32_t kServiceApplicationSize = 88;
static_assert(offsetof(ServiceApplicationObject, status) == 28, "status record at +28");
static_assert(offsetof(ServiceApplicationObject, statusHandle) == 56, "status handle at +56");
static_assert(sizeof(ServiceApplicationObject) <= kServiceApplicationSize, "fits the instance");

extern "C" {
ObjectDefinition* ServiceApplicationDefinition();
// Registers the control handler and reports the service running.
void ServiceRegisterControlHandler(RuntimeObject* app);
// A control of the service manager: acted on at once on the application's
// thread; from another thread the pending state is reported at once and the
// event waits for ServiceDeliverControls.
void WINAPI ServiceControlHandler(DWORD control);
void ServiceFireStop(RuntimeObject* app, bool shuttingDown);
void ServiceFirePause(RuntimeObject* app);
void ServiceFireResume(RuntimeObject* app);
bool ServiceFireDontDaemonize(RuntimeObject* app);
// Stores the exit code in the status record and stops the service.
void ServiceApplicationQuit(RuntimeObject* app, int32_t exitCode);
// Fires the controls queued from other threads; the idle pass calls it.
void ServiceDeliverControls();
void WINAPI ServiceMain(DWORD argc, LPSTR* argv);
}

bool IsServiceApplication(RuntimeObject* object);
// The thread that runs application code (the main thread unless a service
// thread runs it); controls from other threads are queued.
void ServiceSetApplicationThread();
