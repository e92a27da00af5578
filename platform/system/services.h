// platform/system/services.h: service control of the stand-in.
//
// Linux has no service control manager: the dispatcher fails at once, as it
// does for a program that the manager did not start. A control handler can
// still be registered (it is kept, with a handle for it) so that status
// reports are made and recorded as the manager would receive them; tests
// read the record.
#pragma once

#include "platform/win_types.h"

#include <vector>

typedef void(WINAPI* LPSERVICE_MAIN_FUNCTIONA)(DWORD argc, LPSTR* argv);
typedef void(WINAPI* LPHANDLER_FUNCTION)(DWORD control);
typedef HANDLE SERVICE_STATUS_HANDLE;

struct SERVICE_TABLE_ENTRYA {
    LPSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
static_assert(sizeof(SERVICE_STATUS) == 28, "seven words");

enum : DWORD {
    SERVICE_WIN32_OWN_PROCESS = 0x10,
    SERVICE_STOPPED = 1,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,
    SERVICE_CONTINUE_PENDING = 5,
    SERVICE_PAUSE_PENDING = 6,
    SERVICE_PAUSED = 7,
    SERVICE_CONTROL_STOP = 1,
    SERVICE_CONTROL_PAUSE = 2,
    SERVICE_CONTROL_CONTINUE = 3,
    SERVICE_CONTROL_INTERROGATE = 4,
    SERVICE_CONTROL_SHUTDOWN = 5,
};

// FALSE with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT: no manager started us.
BOOL StartServiceCtrlDispatcherA(SERVICE_TABLE_ENTRYA const* table);
// A handle for the handler; null (ERROR_INVALID_PARAMETER) for a null
// handler or name.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler);
// Records the status for a handle that RegisterServiceCtrlHandlerA gave;
// FALSE (ERROR_INVALID_HANDLE) for any other.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS const* status);

// The statuses reported so far, oldest first; the registered handler.
std::vector<SERVICE_STATUS> PlatformServiceStatusesForTesting();
void PlatformClearServiceStatusesForTesting();
LPHANDLER_FUNCTION PlatformServiceHandlerForTesting();
