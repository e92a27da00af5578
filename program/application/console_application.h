// program/application/console_application.h
//
// The console application: the ConsoleApplication class and its Run and
// UnhandledException events, start-up, run, Quit and the exit code that main
// returns, and what main keeps for later (the script code, the arguments).
// The application's state that the subsystems read is declared in
// runtime/application/application.h; the standard streams are in
// standard_streams.h, the service application, which is built on this one,
// in service_application.h.
#pragma once

#include "runtime/application/application.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
// ---- The console application ----
ObjectDefinition* ConsoleApplicationDefinition();
void ConsoleApplicationInitializer(RuntimeObject* self);
// Fires Run with the command-line arguments, followed by that many of the
// service's start arguments, and records its result.
void ConsoleRunApplication(int32_t serviceArgumentCount);
int32_t ConsoleAppRunResult();
// Fires the application object's UnhandledException event, if it has a
// handler; the policy reaches it through its hook.
void ConsoleFireUnhandledException(RuntimeObject* exception);
bool DaemonizeApp();
// ExecutableFile: the running program's FolderItem, one reference for the
// caller; nil when its name cannot be had.
RuntimeObject* AppFolderItemGetter(RuntimeObject* app);
// SleepCurrentThread: sleeps the running thread; a nil self is reported.
void AppSleepCurrentThread(RuntimeObject* self, int32_t milliseconds);

// ---- Start-up, run and shutdown ----
void RuntimeInitialize();
void RuntimeRegisterConsoleAppObject(RuntimeObject* app, bool isService);
void RuntimeRegisterAppObject(RuntimeObject* app);
void OpenCommandLineDocuments();
void RuntimeRun();
void ApplicationQuit(int32_t exitCode, bool raise);
void TL_ApplicationQuit(int32_t status);
RuntimeObject* RuntimeProjectObject(int32_t index);
RuntimeObject* RuntimePictureReference(int32_t index);
}

// The script code of a user interface language (0 for most).
int32_t ScriptCodeOfLanguage(uint16_t languageId);
// The service's start arguments, given by ServiceMain; none otherwise.
void RuntimeSetServiceArguments(int32_t count, char const* const* values);
int32_t ServiceArgumentCount();
char const* const* ServiceArgumentVector();
// The process arguments as main received them.
void RuntimeSetProcessArguments(int32_t count, char const* const* values);
int32_t ProcessArgumentCount();
char const* const* ProcessArgumentVector();
// The exit code that main returns: the application object's, or, without
// one, 1 after an unhandled-exception report and 0 otherwise.
int32_t RuntimeProcessExitCode();
