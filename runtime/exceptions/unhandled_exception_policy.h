// runtime/exceptions/unhandled_exception_policy.h
//
// The guarded call through which the runtime calls application code
// (guarded_call.S) and the policy every exception meets that leaves such
// code (unhandled_exception_policy.cpp): ThreadEndException is ignored,
// EndException ends the application quietly, any other exception fires the
// application's UnhandledException event, through the hook below, and is
// reported once on standard error.
//
// State is process-wide and used by the main thread only: the flags are
// plain bytes.
#pragma once

#include "runtime/talvex_abi.h"

inline constexpr char kMainLoopModule[] = "runtimemainloop";

extern "C" {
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
}

// The application's UnhandledException event, which the program installs as
// the process starts; without one no event is fired, and the exception is
// still reported.
using UnhandledExceptionEvent = void (*)(RuntimeObject* exception);
void RuntimeSetUnhandledExceptionEvent(UnhandledExceptionEvent fire);
// Whether the unhandled-exception report was written.
bool RuntimeUnhandledExceptionReported();
// The in-handler flag: set while UnhandledException is being fired.
bool RuntimeInUnhandledExceptionHandler();
