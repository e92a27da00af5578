// platform/system/services.cpp: the stand-in's service control (see services.h).
// One handler at a time, as a process with one service has; the record is
// kept under a lock, since a manager would call from its own thread.
#include "platform/system/services.h"

#include "platform/process/last_error.h"

#include <mutex>

namespace {

struct ServiceState {
    std::mutex lock;
    LPHANDLER_FUNCTION handler = nullptr;
    std::vector<SERVICE_STATUS> statuses;
};

ServiceState& state()
{
    static ServiceState* s_state = new ServiceState;   // lives through the exit processing
    return *s_state;
}

// The one handle given out: the state's address, never dereferenced by callers.
SERVICE_STATUS_HANDLE the_handle() { return &state(); }

} // namespace

BOOL StartServiceCtrlDispatcherA(SERVICE_TABLE_ENTRYA const*)
{
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler)
{
    if (!name || !handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(state().lock);
    state().handler = handler;
    return the_handle();
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS const* status)
{
    if (!handle || handle != the_handle() || !status) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(state().lock);
    state().statuses.push_back(*status);
    return TRUE;
}

std::vector<SERVICE_STATUS> PlatformServiceStatusesForTesting()
{
    std::lock_guard<std::mutex> hold(state().lock);
    return state().statuses;
}

void PlatformClearServiceStatusesForTesting()
{
    std::lock_guard<std::mutex> hold(state().lock);
    state().statuses.clear();
}

LPHANDLER_FUNCTION PlatformServiceHandlerForTesting()
{
    std::lock_guard<std::mutex> hold(state().lock);
    return state().handler;
}
