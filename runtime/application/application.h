// runtime/application/application.h
//
// The life of a console application: the guarded call through which the
// runtime calls application code and the policy every exception meets that
// leaves such code; the ConsoleApplication class, its object, its Run and
// UnhandledException events; start-up, run, Quit and the exit code. The
// standard streams are in program/application/standard_streams.h.
//
// State is process-wide and used by the main thread only: the flags are
// plain bytes.
#pragma once

#include "platform/system/services.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

// The application object's layout: the header and the exit code.
struct ConsoleApplicationObject {
    RuntimeObject header;
    int32_t exitCode;   // +24: the process exit code
};
static_assert(sizeof(ConsoleApplicationObject) == 28, "console application instance");
static_assert(offsetof(ConsoleApplicationObject, exitCode) == 24, "exit code at +24");

inline constexpr char kApplicationModule[] = "application";
inline constexpr char kMainLoopModule[] = "runtimemainloop";
inline constexpr char kConsoleModule[] = "ConsoleApplication";
inline constexpr char kRuntimeMainModule[] = "RuntimeMain";

extern "C" {
// ---- Guarded calls and the policy ----
using GuardedFunction = void (*)();
// Calls the function; an exception that leaves it meets the policy, and the
// call returns normally.
void RuntimeCallGuarded(GuardedFunction function);
// The guarded call's two halves in C++: the function to call (a reported
// null becomes one that does nothing), and its handler, which applies the
// policy and releases the reference the handler search gave the variable.
GuardedFunction RuntimeGuardedCallTarget(GuardedFunction function);
void RuntimeGuardedCallCaught(RuntimeObject* exception);
// True when the exception is to be ignored (ThreadEndException); fires
// UnhandledException for anything but EndException.
bool TryApplicationUnhandledException(RuntimeObject* exception);
// The three-line report on standard error (nothing for EndException), and
// the quitting flag.
void ReportUnhandledException(RuntimeObject* exception);
// The hook for exceptions that found no handler.
void UnhandledExceptionHandler(RuntimeObject* exception);
bool RuntimeIsQuitting();
void RuntimeSetQuitting();

// ---- The console application ----
ObjectDefinition* ConsoleApplicationDefinition();
void ConsoleApplicationInitializer(RuntimeObject* self);
RuntimeObject* GetConsoleAppObject();
// Keeps a new reference to the object and releases the previous one.
void SetConsoleAppObject(RuntimeObject* app);
// Fires Run with the command-line arguments and records its result.
void ConsoleRunApplication();
int32_t ConsoleAppRunResult();
void ConsoleFireUnhandledException(RuntimeObject* exception);
bool DaemonizeApp();
// ExecutableFile: the running program's FolderItem, one reference for the
// caller; nil when its name cannot be had.
RuntimeObject* AppFolderItemGetter(RuntimeObject* app);
// SleepCurrentThread: sleeps the running thread; a nil self is reported.
void AppSleepCurrentThread(RuntimeObject* self, int32_t milliseconds);

// ---- Start-up, run and shutdown ----
void RuntimeInitialize();
void RuntimeInit();
void RuntimeRegisterConsoleAppObject(RuntimeObject* app, bool isService);
void RuntimeRegisterAppObject(RuntimeObject* app);
void OpenCommandLineDocuments();
void RuntimeRun();
int32_t RuntimeExit();
void ApplicationQuit(int32_t exitCode, bool raise);
void TL_ApplicationQuit(int32_t status);
RuntimeObject* RuntimeProjectObject(int32_t index);
RuntimeObject* RuntimePictureReference(int32_t index);
void RuntimeSetApplicationPath(StringRecord* path);
}

// The script code of a user interface language (0 for most).
int32_t ScriptCodeOfLanguage(uint16_t languageId);
// Set by the process start-up from the user's language.
int32_t RuntimeSystemScriptCode();
void RuntimeSetSystemScriptCode(int32_t scriptCode);
// The service's start arguments, given by ServiceMain; none otherwise.
void RuntimeSetServiceArguments(int32_t count, char const* const* values);
int32_t ServiceArgumentCount();
char const* const* ServiceArgumentVector();
// The process arguments as main received them.
void RuntimeSetProcessArguments(int32_t count, char const* const* values);
int32_t ProcessArgumentCount();
char const* const* ProcessArgumentVector();
// The application path, empty until set.
StringRecord* RuntimeApplicationPath();
// The exit code that main returns: the application object's, or, without
// one, 1 after an unhandled-exception report and 0 otherwise.
int32_t RuntimeProcessExitCode();
// Whether the unhandled-exception report was written.
bool RuntimeUnhandledExceptionReported();
// The in-handler flag: set while UnhandledException is being fired.
bool RuntimeInUnhandledExceptionHandler();
bool RuntimeQuitRequested();
