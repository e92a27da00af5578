// debugger/debugger_stub.h
//
// The debugger stub of debug builds: the line hook that compiled code calls
// before each statement, the start-up that connects to the development
// environment (the IDE) at the first statement, breakpoints and stepping by
// method frame, the Break statement, requested breaks, the exception trap,
// and the stopped loop that keeps the IDE's commands flowing while timers,
// thread switches, serial and socket class events are held. The commands
// themselves (debugger_commands.cpp, debugger_views.cpp) change the state
// below. Everything runs on the process's one thread; sInDebugger keeps the
// stub from being entered again by what runs inside it (a property getter's
// own statements, an exception raised there). The module name of the
// reports is DebuggerSupport.
#pragma once

#include "debugger/debugger_connection.h"
#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

inline constexpr char kDebuggerSupportModule[] = "DebuggerSupport";

enum : uint32_t {
    kStepNone = 0,
    kStepInto = 1,
    kStepOver = 2,
    kStepOut = 3,
};

// The stub's state; the commands set it.
extern SmartRef<DebuggerConnection> sDebugClientSocket;
extern TALVstring sIDEAddress;
extern uint8_t* sBreakpoints;
extern uint32_t sBreakpointsLen;
extern uint32_t sStepMode;
extern void* sStepFrame;
extern void* sHookFrame;
extern uint8_t sBreakRequested;
extern uint8_t sTrapExceptions;
extern uint8_t* sDataBlockBase;
extern uint8_t sInDebugger;

// The longest breakpoint table that BRLA makes (one byte a statement).
inline constexpr uint32_t kMostBreakpointLines = 1u << 24;

// True when the line lies in the breakpoint table and its byte is set.
bool DebuggerBreakpointAt(int32_t line);

// The frame of the method that the running stub entry was called from: the
// frame saved in sHookFrame (0 without one).
void* DebuggerStoppedFrame();

// ---- the protocol (debugger_commands.cpp)

// Runs the command of that word (bytes, case counts) with the arguments;
// true when it lets a stopped application run again. An unknown word does
// nothing and gives false.
bool DebuggerHandleCommand(TALVstring const& word, TALVstring const& arguments);
// Sends through the stub's connection; dropped without one.
void DebuggerSendMessage(TALVstring const& word, TALVstring const& arguments);
void DebuggerSendMessage(char const* word, TALVstring const& arguments);
// Closes and drops the connection and ends the process with status 1.
[[noreturn]] void DebuggerEndProcess();

// Tests see what would be sent, in place of the connection.
using DebuggerSendHook = void (*)(TALVstring const& word, TALVstring const& arguments);
void DebuggerSetSendHookForTesting(DebuggerSendHook hook);

// A command of the table: its handler gets its own copy of the arguments.
struct DebuggerCommand {
    char const* word;
    bool (*handle)(TALVstring arguments);
};
// The entry of that word in a table, or nil.
DebuggerCommand const* DebuggerFindCommandIn(DebuggerCommand const* table, size_t count, TALVstring const& word);
// The inspection commands (debugger_views.cpp); nil for another word.
DebuggerCommand const* DebuggerFindViewCommand(TALVstring const& word);

// ---- the views' hooks (debugger_views.cpp)

extern "C" {
void DebuggerObjectDestroyed(RuntimeObject* object);
void DebuggerArrayDestroyed(ArrayObject* array);
}
// The most addresses a watch list holds; OWLS and AWLS past it are ignored.
inline constexpr uint32_t kDebuggerMostWatches = 65536;
// The watch lists (tests).
uint32_t DebuggerObjectWatchCount();
uint32_t DebuggerArrayWatchCount();
void DebuggerClearWatchListsForTesting();

// ---- the stub (debugger_stub.cpp)

extern "C" {
void DebugRuntimeInit();
void RemoteDebuggerStartup(StringRecord* address);
void RuntimeDebuggerEntry(int32_t line);
void RuntimeDebuggerBreak();
void DebugBreakASAP();
int32_t RuntimeDebuggerShutdown();
// The raise hook: stops with TRAP when trapping is on.
void DebuggerTrapException(RuntimeObject* exception);
}
// One wait step: a paint or user message, the pollables, the ownerless
// sockets (the IDE's commands), the due background tasks.
void DebuggerPumpOnce();
// Holds the application until a resuming command arrives.
void DebuggerStoppedLoop();
