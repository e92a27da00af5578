// debugger/debugger_commands.cpp
//
// The dispatcher of the IDE's commands, the control commands (run, quit,
// breakpoints, stepping, break, trapping, the identification replies), the
// sending of messages and the end of the process. The inspection commands
// are in debugger_views.cpp.
#include "debugger/debugger_stub.h"
#include "debugger/wire_codecs.h"

#include "platform/process/modules.h"
#include "platform/windows/window_focus.h"
#include "runtime/error_reporter.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kLineSetBreakpoint = 393;
constexpr int32_t kLineClearBreakpoint = 408;

DebuggerSendHook g_send_hook = nullptr;

// The console runtime has no application window to bring forward.
bool preset_window_flag() { return false; }
HWND preset_window_handle() { return nullptr; }

int32_t decode_int32(TALVstring const& text)
{
    int32_t value = 0;
    DebuggerDecodeHex(text, &value, 4);
    return value;
}

bool line_in_table(int32_t line) { return line >= 0 && uint32_t(line) < sBreakpointsLen; }

bool command_run(TALVstring)
{
    if (preset_window_flag())
        SetForegroundWindow(preset_window_handle());
    sStepMode = kStepNone;
    sBreakRequested = 0;
    return true;
}

bool command_quit(TALVstring) { DebuggerEndProcess(); }

bool command_set_breakpoint(TALVstring arguments)
{
    int32_t const line = decode_int32(arguments);
    if (!line_in_table(line)) {
        ReportFailedAssertion(kDebuggerSupportModule, kLineSetBreakpoint,
                              "breakline >= 0 && breakline < sBreakpointsLen");
        return false;
    }
    sBreakpoints[line] = 1;
    return false;
}

bool command_clear_breakpoint(TALVstring arguments)
{
    int32_t const line = decode_int32(arguments);
    if (!line_in_table(line)) {
        ReportFailedAssertion(kDebuggerSupportModule, kLineClearBreakpoint,
                              "breakline >= 0 && breakline < sBreakpointsLen");
        return false;
    }
    sBreakpoints[line] = 0;
    return false;
}

// A table the machine cannot give is no table: every line is then out of
// range, as before any BRLA. The count comes from the peer and is bounded
// before anything is allocated: a line is a statement with a call of the
// line hook, and no image holds more statements than this.
bool command_breakpoint_table(TALVstring arguments)
{
    uint32_t const count = uint32_t(decode_int32(arguments));
    std::free(sBreakpoints);
    sBreakpoints = count && count <= kMostBreakpointLines ? static_cast<uint8_t*>(std::calloc(count, 1)) : nullptr;
    sBreakpointsLen = sBreakpoints ? count : 0;
    return false;
}

bool command_step(TALVstring)
{
    sStepMode = kStepInto;
    sStepFrame = nullptr;
    return true;
}

bool command_step_over(TALVstring)
{
    sStepMode = kStepOver;
    sStepFrame = DebuggerStoppedFrame();
    return true;
}

bool command_step_out(TALVstring)
{
    sStepMode = kStepOut;
    sStepFrame = DebuggerStoppedFrame();
    return true;
}

bool command_break(TALVstring)
{
    DebugBreakASAP();
    return true;
}

bool command_trap(TALVstring arguments)
{
    uint8_t flag = 0;
    DebuggerDecodeHex(arguments, &flag, 1);
    sTrapExceptions = flag;
    return false;
}

bool command_pid(TALVstring)
{
    DebuggerSendMessage("PID", TALVstring());
    return false;
}

bool command_toc(TALVstring)
{
    DebuggerSendMessage("TOC", DebuggerHex32(uint32_t(reinterpret_cast<uintptr_t>(sDataBlockBase))));
    return false;
}

// A window handle as decimal text: leading blanks, an optional sign, digits.
bool command_switch_to_debugger(TALVstring arguments)
{
    std::string const text(reinterpret_cast<char const*>(arguments.Bytes()), arguments.Length());
    long const handle = std::strtol(text.c_str(), nullptr, 10);
    SetForegroundWindow(reinterpret_cast<HWND>(intptr_t(handle)));
    return false;
}

bool command_get_hwnd(TALVstring)
{
    std::string const text = std::to_string(int32_t(reinterpret_cast<intptr_t>(preset_window_handle())));
    DebuggerSendMessage("HWND", TALVstring::FromCString(text.c_str()));
    return false;
}

DebuggerCommand const kControlCommands[] = {
    { "RUN", command_run },
    { "QUIT", command_quit },
    { "BR", command_set_breakpoint },
    { "BRC", command_clear_breakpoint },
    { "BRLA", command_breakpoint_table },
    { "STEP", command_step },
    { "STEPOVER", command_step_over },
    { "STEPOUT", command_step_out },
    { "BREAK", command_break },
    { "TRAP", command_trap },
    { "PID", command_pid },
    { "TOC", command_toc },
    { "SwitchToDebugger", command_switch_to_debugger },
    { "GetHWND", command_get_hwnd },
};

bool word_is(TALVstring const& word, char const* name)
{
    size_t const length = std::strlen(name);
    return word.Length() == length && std::memcmp(word.Bytes(), name, length) == 0;
}

// msvcrt.dll's exit, looked up once; the process's own when it has none.
[[noreturn]] void exit_with_status_one()
{
    using ExitFunction = void (*)(int);
    static bool s_looked_up = false;
    static ExitFunction s_exit = nullptr;
    if (!s_looked_up) {
        s_looked_up = true;
        if (HMODULE const library = LoadLibraryA("msvcrt.dll"))
            s_exit = reinterpret_cast<ExitFunction>(reinterpret_cast<void*>(GetProcAddress(library, "exit")));
    }
    if (s_exit)
        s_exit(1);
    std::exit(1);
}

} // namespace

bool DebuggerHandleCommand(TALVstring const& word, TALVstring const& arguments)
{
    for (DebuggerCommand const& command : kControlCommands) {
        if (word_is(word, command.word))
            return command.handle(arguments);
    }
    if (DebuggerCommand const* command = DebuggerFindViewCommand(word))
        return command->handle(arguments);
    return false;
}

DebuggerCommand const* DebuggerFindCommandIn(DebuggerCommand const* table, size_t count, TALVstring const& word)
{
    for (size_t i = 0; i < count; ++i) {
        if (word_is(word, table[i].word))
            return &table[i];
    }
    return nullptr;
}

void DebuggerSendMessage(TALVstring const& word, TALVstring const& arguments)
{
    if (g_send_hook) {
        g_send_hook(word, arguments);
        return;
    }
    if (DebuggerConnection* const connection = sDebugClientSocket.Get())
        connection->SendMessageWithArguments(word, arguments);
}

void DebuggerSendMessage(char const* word, TALVstring const& arguments)
{
    DebuggerSendMessage(TALVstring::FromCString(word), arguments);
}

void DebuggerEndProcess()
{
    if (DebuggerConnection* const connection = sDebugClientSocket.Get())
        connection->Close();
    sDebugClientSocket.Reset();
    exit_with_status_one();
}

void DebuggerSetSendHookForTesting(DebuggerSendHook hook) { g_send_hook = hook; }
