// runtime/error_reporter.cpp
//
// ReportRuntimeError prints its fixed nine-line report to standard output and
// returns. An absent message or a code without text prints as an empty text,
// so the report keeps its shape.
#include "runtime/error_reporter.h"

#include <cstdio>

namespace {

RuntimeErrorHook g_hook = nullptr;

char const* const kTexts[] = {
    "Plugin TOC Load Failure",
    "Invalid Class Definition",
    "Unknown Class",
    "Failed Assertion",
    "Unable to Write to Handle",
    "CarbonLib 1.1 or Later Required",
    "Cannot Connect to Debugger",
    "Unhandled Exception",
};

char const* or_empty(char const* text) { return text ? text : ""; }

} // namespace

char const* RuntimeErrorText(int16_t code)
{
    if (code < 1 || code > int16_t(sizeof kTexts / sizeof kTexts[0]))
        return nullptr;
    return kTexts[code - 1];
}

void ReportRuntimeError(int32_t kind, int16_t code, char const* module, int32_t line,
                        char const* condition, char const* message)
{
    if (g_hook) {
        g_hook(RuntimeErrorReport { kind, code, module, line, condition, message });
        return;
    }
    printf("Runtime Error %d:%s\n\nPlease report what caused this error\nalong with the information below.\n\n"
           "%s: %d\nFailure Condition: %s\n%s\n\n",
           int(code), or_empty(RuntimeErrorText(code)), or_empty(module), int(line),
           or_empty(condition), or_empty(message));
    fflush(stdout);
}

void SetRuntimeErrorHookForTesting(RuntimeErrorHook hook) { g_hook = hook; }
