// runtime/exceptions/unhandled_exception_policy.cpp
//
// The guarded call's handler and the policy for an exception that leaves
// application code: ThreadEndException is ignored; EndException ends the
// application quietly; any other exception fires UnhandledException,
// through the hook that the program installs, and, unless the application is
// already quitting, writes one report to standard error. After that report
// the application's exit code is 1 (a failed run must not look like a
// success to whoever started it), unless Quit was called in the meantime:
// Quit decides its own code.
#include "runtime/exceptions/unhandled_exception_policy.h"

#include "runtime/application/application_state.h"
#include "runtime/application/console_output.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

#include <string>

namespace {

constexpr int32_t kLineNullFunction = 504;
constexpr int32_t kLineNoException = 572;

UnhandledExceptionEvent g_event = nullptr;
bool g_in_handler = false;
bool g_quitting = false;
bool g_reported = false;

void do_nothing() { }

TALVstring ascii(char const* text)
{
    return TALVstring::FromCString(text, kEncodingASCII);
}

TALVstring report_text(RuntimeObject* exception)
{
    RuntimeExceptionObject const* fields = AsExceptionObject(exception);
    bool const hasFields = exception->classPtr
        && exception->classPtr->objectSize >= sizeof(RuntimeExceptionObject);
    TALVstring text = ascii("Exception Message: ");
    if (hasFields)
        text.Append(TALVstring::share(fields->message));
    text.Append(ascii("\nException Error Number: "));
    text.Append(ascii(std::to_string(hasFields ? fields->errorNumber : 0).c_str()));
    text.Append(ascii("\n"));
    TALVstring className = exception->classPtr ? TALVstring::share(exception->classPtr->name) : TALVstring();
    // The class line, with every %1 replaced by the class name.
    static char const kClassLine[]
        = "An exception of class %1 was not handled.  The application must shut down.";
    char const* from = kClassLine;
    for (char const* p = kClassLine; *p; ++p) {
        if (p[0] == '%' && p[1] == '1') {
            text.Append(ascii(std::string(from, p).c_str()));
            text.Append(className);
            from = p + 2;
            ++p;
        }
    }
    text.Append(ascii(from));
    return text;
}

} // namespace

extern "C" {

GuardedFunction RuntimeGuardedCallTarget(GuardedFunction function)
{
    if (!function) {
        ReportFailedAssertion(kMainLoopModule, kLineNullFunction, "fp");
        return do_nothing;
    }
    return function;
}

void RuntimeGuardedCallCaught(RuntimeObject* exception)
{
    if (!exception) {
        ReportFailedAssertion(kMainLoopModule, kLineNoException, "0");
        return;
    }
    if (!TryApplicationUnhandledException(exception) && !RuntimeIsQuitting())
        ReportUnhandledException(exception);
    RuntimeUnlockObject(exception);   // the reference the handler search gave the variable
}

bool TryApplicationUnhandledException(RuntimeObject* exception)
{
    g_in_handler = true;
    bool const isEnd = ObjectIsOfDefinition(exception, EndExceptionDefinition());
    bool const isThreadEnd = ObjectIsOfDefinition(exception, ThreadEndExceptionDefinition());
    if (isThreadEnd) {
        g_in_handler = false;
        return true;
    }
    if (!isEnd && g_event)
        g_event(exception);
    g_in_handler = false;
    return false;
}

void ReportUnhandledException(RuntimeObject* exception)
{
    if (!exception || ObjectIsOfDefinition(exception, EndExceptionDefinition())) {
        RuntimeSetQuitting();
        return;
    }
    TALVstring const text = report_text(exception);
    RuntimeConsolePrintError(text.record());
    g_reported = true;
    if (!RuntimeQuitRequested()) {
        if (auto* app = reinterpret_cast<ConsoleApplicationObject*>(GetConsoleAppObject()))
            app->exitCode = 1;
    }
    RuntimeSetQuitting();
}

void UnhandledExceptionHandler(RuntimeObject* exception)
{
    if (!TryApplicationUnhandledException(exception) && !RuntimeIsQuitting())
        ReportUnhandledException(exception);
}

bool RuntimeIsQuitting() { return g_quitting; }

void RuntimeSetQuitting() { g_quitting = true; }

} // extern "C"

void RuntimeSetUnhandledExceptionEvent(UnhandledExceptionEvent fire) { g_event = fire; }

bool RuntimeUnhandledExceptionReported() { return g_reported; }

bool RuntimeInUnhandledExceptionHandler() { return g_in_handler; }
