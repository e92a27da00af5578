// debugger/debugger_stub.cpp
//
// The stub's state, its entry points (the line hook, Break, the requested
// break, the exception trap, start-up and shutdown), the connection to the
// IDE with its time-out, and the stopped loop with its wait step.
#include "debugger/debugger_stub.h"
#include "debugger/wire_codecs.h"

#include "arrays/array_object.h"
#include "platform/process/modules.h"
#include "platform/process/time.h"
#include "platform/windows/window_messages.h"
#include "runtime/application/application.h"
#include "runtime/application/common_globals.h"
#include "runtime/application/idle_flags.h"
#include "runtime/application/pollables.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/image/image_loader.h"
#include "runtime/objects/objects.h"
#include "services/serial/serial_control.h"
#include "services/sockets/socket_core.h"
#include "services/threads/thread_scheduler.h"
#include "services/timers/background_tasks.h"
#include "services/timers/timer_class.h"

#include <cstdlib>
#include <strings.h>

// Each entry takes the sInDebugger guard, saves its own frame address in sHookFrame, sends the IDE
// a message and waits in the stopped loop. The first line hook makes the connection and stops at
// once; later ones stop for a step or a breakpoint. While the loop waits, its pump lets the
// connection call the stub's listener, which runs the command and keeps its answer as the sign to
// resume. Commands change the step mode, the breakpoints and the other globals here, and the next
// entry reads them.
SmartRef<DebuggerConnection> sDebugClientSocket;
TALVstring sIDEAddress;
uint8_t* sBreakpoints = nullptr;
uint32_t sBreakpointsLen = 0;
uint32_t sStepMode = kStepNone;
void* sStepFrame = nullptr;
// Stays set after the entry returns, so what it points to is meaningful only while that entry is
// still running.
void* sHookFrame = nullptr;
uint8_t sBreakRequested = 0;
uint8_t sTrapExceptions = 0;
uint8_t* sDataBlockBase = nullptr;
uint8_t sInDebugger = 0;

namespace {

constexpr int32_t kLineStoppedWithoutConnection = 1558;
constexpr int32_t kLineConnectionMissing = 1592;
constexpr uint32_t kConnectTicks = 300;

class StubListener final : public DebuggerConnectionListener {
public:
    void MessageReceived(TALVstring word, TALVstring arguments) override
    {
        // Only recorded here: the loop that has to end is further up the stack and tests the flag
        // after the pump returns.
        m_resumeRequested = DebuggerHandleCommand(word, arguments);
    }
    void Connected() override { m_connected = true; }
    void Disconnected() override
    {
        m_connected = false;
        DebuggerEndProcess();
    }

    bool m_resumeRequested { false };
    bool m_connected { false };
};

// Serves a break asked for while no statement runs (DoEvents, a loop
// without statements of its own).
class BreakPollable final : public PollableObject {
public:
    void Poll() override
    {
        // The request stays pending when the guard or a missing connection turns the break away,
        // because only the stopped loop clears it.
        if (sBreakRequested)
            RuntimeDebuggerBreak();
    }
};

StubListener DebuggerStubListener;
BreakPollable DebuggerBreakPollable;
bool g_pollable_registered = false;

// The guard of every entry: false when the stub is already running.
bool take_guard()
{
    if (sInDebugger)
        return false;
    sInDebugger = 1;
    return true;
}

void free_guard() { sInDebugger = 0; }

bool has_connection() { return sDebugClientSocket.Get() != nullptr; }

void send_break_at(int32_t line) { DebuggerSendMessage("BREAK", DebuggerHex32(uint32_t(line))); }

// user32's AllowSetForegroundWindow, bound on first use.
void allow_any_foreground_window()
{
    using AllowFunction = BOOL(WINAPI*)(DWORD);
    static HMODULE s_user32 = nullptr;
    if (!s_user32)
        s_user32 = LoadLibraryA("user32");
    if (!s_user32)
        return;
    // DWORD(-1) is ASFW_ANY: any process, the IDE included, may then bring its window to the
    // front.
    if (auto allow = reinterpret_cast<AllowFunction>(
            reinterpret_cast<void*>(GetProcAddress(s_user32, "AllowSetForegroundWindow"))))
        allow(DWORD(-1));
}

void connect_to_ide()
{
    TALVstring const address = sIDEAddress.IsNil() ? TALVstring::FromCString(kDebuggerLocalAddress) : sIDEAddress;
    sDebugClientSocket = DebuggerCreateConnection(address);
    DebuggerConnection* const connection = sDebugClientSocket.Get();
    if (!connection) {
        ReportFailedAssertion(kDebuggerSupportModule, kLineConnectionMissing, "sDebugClientSocket");
        return;
    }
    // Added before Connect, so that a connection reported during that call is not missed.
    DebuggerConnectionAddListener(connection, &DebuggerStubListener);
    connection->Connect();
    uint32_t const start = RuntimeTicks();
    while (!DebuggerStubListener.m_connected) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        if (RuntimeTicks() - start > kConnectTicks) {
            ReportRuntimeError(kReportFromDebugger, kRuntimeErrorDebuggerConnect, kDebuggerSupportModule, 0,
                               "Could not locate the target IDE for debugging.",
                               "Since we could not locate the target IDE to start a debug session, this "
                               "application will now exit.");
            std::exit(1);
        }
        DebuggerPumpOnce();
    }
}

void debugger_startup()
{
    allow_any_foreground_window();
    connect_to_ide();
    RuntimeSetObjectDestroyHook(DebuggerObjectDestroyed);
    RuntimeSetRaiseHook(DebuggerTrapException);
    RuntimeSetArrayDestroyHook(DebuggerArrayDestroyed);
    // Start-up runs again at the next statement if no connection could be created; the flag keeps
    // the pollable from being added twice.
    if (!g_pollable_registered) {
        PollableAdd(&DebuggerBreakPollable);
        g_pollable_registered = true;
    }
    sDataBlockBase = LoaderGetDataBlock();
}

// Frames are compared as signed words: the stack grows down, so a caller's
// frame is greater than its callee's.
bool step_stops_here(void* methodFrame)
{
    auto const frame = int32_t(reinterpret_cast<intptr_t>(methodFrame));
    auto const stepFrame = int32_t(reinterpret_cast<intptr_t>(sStepFrame));
    // With a step frame of 0x19F000, a callee at 0x19EF00 stops neither step over nor step out.
    // The same frame stops step over alone, and a caller at 0x19F100 stops both, so stepping over
    // a method's last statement ends in its caller. A recursive call has a lower frame of its own
    // and is passed over too.
    switch (sStepMode) {
    case kStepInto:
        return true;
    case kStepOver:
        return frame >= stepFrame;
    case kStepOut:
        return frame > stepFrame;
    default:
        return false;
    }
}

bool is_end_exception(RuntimeObject* exception, TALVstring& className)
{
    if (exception && exception->classPtr)
        className = TALVstring::share(exception->classPtr->name);
    char const* const name = className.CString();
    return strcasecmp(name, "EndException") == 0 || strcasecmp(name, "ThreadEndException") == 0;
}

} // namespace

bool DebuggerBreakpointAt(int32_t line)
{
    return sBreakpoints && line >= 0 && uint32_t(line) < sBreakpointsLen && sBreakpoints[line] != 0;
}

// The first word of the entry's frame is the saved frame pointer of its caller, the method being
// debugged.
void* DebuggerStoppedFrame() { return sHookFrame ? *static_cast<void**>(sHookFrame) : nullptr; }

void DebuggerPumpOnce()
{
    MSG message {};
    // Takes at most one message a call. Other kinds are removed without being dispatched, so keys
    // and clicks do not reach the stopped application.
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)
        && (message.message == WM_PAINT || message.message == WM_USER))
        DispatchMessageA(&message);
    PollAllPollables();
    NetIdle(true);
    RunBackgroundTasks(false);
}

void DebuggerStoppedLoop()
{
    // Any stop satisfies a pending request; left set, it would cause a second break after
    // resuming.
    sBreakRequested = 0;
    RuntimeSuspendThreadSwitching();
    RuntimeSuspendTimers();
    SerialSuspendEvents();
    RuntimeSuspendSocketEvents();
    // Drops an answer left by a command that came while the application was running.
    DebuggerStubListener.m_resumeRequested = false;
    // Without a connection nothing could ever resume the application.
    if (!has_connection())
        ReportFailedAssertion(kDebuggerSupportModule, kLineStoppedWithoutConnection, "sDebugClientSocket");
    while (!DebuggerStubListener.m_resumeRequested && has_connection()) {
        Sleep(1);
        DebuggerPumpOnce();
    }
    // Must be reached on every path, as it undoes the four suspensions above; hence no early
    // return, even without a connection.
    RuntimeResumeThreadSwitching();
    RuntimeResumeTimers();
    SerialResumeEvents();
    RuntimeResumeSocketEvents();
}

extern "C" {

void DebugRuntimeInit()
{
    RuntimeSetDebugMode(true);
    RuntimeInit();
}

// Only stores the address, so it has to be called before the first line hook connects.
void RemoteDebuggerStartup(StringRecord* address) { sIDEAddress = TALVstring::share(address); }

void RuntimeDebuggerEntry(int32_t line)
{
    if (!take_guard())
        return;
    // Taken in the entry itself: in a helper, level 0 would be the helper's frame and
    // DebuggerStoppedFrame would give the entry, not the method.
    sHookFrame = __builtin_frame_address(0);
    if (!has_connection()) {
        debugger_startup();
        send_break_at(line);
        DebuggerStoppedLoop();
        free_guard();
        return;
    }
    if (step_stops_here(DebuggerStoppedFrame()) || DebuggerBreakpointAt(line)) {
        // Cleared before the loop, since a command run there may set the next step; clearing it
        // afterwards would lose that.
        sStepMode = kStepNone;
        send_break_at(line);
        DebuggerStoppedLoop();
    }
    free_guard();
}

void RuntimeDebuggerBreak()
{
    if (!take_guard())
        return;
    sHookFrame = __builtin_frame_address(0);
    if (has_connection()) {
        DebuggerSendMessage("BREAK", TALVstring());
        DebuggerStoppedLoop();
    }
    free_guard();
}

void DebugBreakASAP()
{
    // Two ways to stop: step into catches the next statement, and the request lets the pollable
    // break when no statement runs.
    sStepMode = kStepInto;
    sStepFrame = nullptr;
    sBreakRequested = 1;
}

int32_t RuntimeDebuggerShutdown()
{
    if (DebuggerConnection* const connection = sDebugClientSocket.Get())
        connection->Close();
    sDebugClientSocket.Reset();
    if (g_pollable_registered) {
        PollableRemove(&DebuggerBreakPollable);
        g_pollable_registered = false;
    }
    return RuntimeExit();
}

void DebuggerTrapException(RuntimeObject* exception)
{
    if (!sTrapExceptions)
        return;
    TALVstring className;
    // These two classes are let through without a stop, even with trapping on.
    if (is_end_exception(exception, className))
        return;
    // An exception raised by a getter that the IDE runs during a stop ends here, so it does not
    // start a nested stop.
    if (!take_guard())
        return;
    sHookFrame = __builtin_frame_address(0);
    DebuggerSendMessage("TRAP", className);
    DebuggerStoppedLoop();
    free_guard();
}

} // extern "C"
