// runtime/error_reporter.h
//
// The one place through which internal consistency checks and a few fatal
// conditions report. A report is printed to standard output and the caller
// goes on: a failed check never stops the program by itself.
#pragma once

#include <cstdint>

enum : int16_t {
    kRuntimeErrorPluginLoad = 1,
    kRuntimeErrorInvalidClassDefinition = 2,
    kRuntimeErrorUnknownClass = 3,
    kRuntimeErrorFailedAssertion = 4,
    kRuntimeErrorWriteToHandle = 5,
    kRuntimeErrorCarbonLib = 6,
    kRuntimeErrorDebuggerConnect = 7,
    kRuntimeErrorUnhandledException = 8,
};

enum : int32_t {
    kReportFromRuntime = 131,
    kReportFromDebugger = 132,
};

extern "C" {
void ReportRuntimeError(int32_t kind, int16_t code, char const* module, int32_t line,
                        char const* condition, char const* message);
char const* RuntimeErrorText(int16_t code);
}

// A failed consistency check: code 4 from the runtime, with the reporting
// module's name and line as the report shows them.
inline void ReportFailedAssertion(char const* module, int32_t line, char const* condition,
                                  char const* message = nullptr)
{
    ReportRuntimeError(kReportFromRuntime, kRuntimeErrorFailedAssertion, module, line, condition,
                       message);
}

// Tests install a hook that receives every report instead of standard output.
struct RuntimeErrorReport {
    int32_t kind;
    int16_t code;
    char const* module;
    int32_t line;
    char const* condition;
    char const* message;   // may be null
};
using RuntimeErrorHook = void (*)(RuntimeErrorReport const& report);
void SetRuntimeErrorHookForTesting(RuntimeErrorHook hook);
