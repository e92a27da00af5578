// program/application/console_application.cpp
//
// The ConsoleApplication class and the console application object: the one
// application object of the process (one reference held), whose exit code is
// the process exit code. Firing Run hands it the command-line arguments as a
// String array: the wide command line split by the Windows rules where the
// system offers both functions by name, else the process arguments.
#include "program/application/console_application.h"

#include "arrays/array_object.h"
#include "files/folder_item/folder_item.h"
#include "platform/process/modules.h"
#include "program/application/idle_pass.h"
#include "runtime/application/application.h"
#include "runtime/application/pollables.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/threads/thread_classes.h"
#include "services/threads/thread_scheduler.h"

#include <cstring>
#include <iterator>

namespace {

// These numbers go to ReportFailedAssertion as constants, so they stay the same when lines of this
// file move.
constexpr int32_t kLineNoAppForRun = 470;
constexpr int32_t kLineNoLibraries = 499;
constexpr int32_t kLineNilInitializer = 679;
constexpr int32_t kLineSleepNilSelf = 560;

// Stays 0 until a Run handler returns. RuntimeRun reads it through ConsoleAppRunResult and passes
// it to ApplicationQuit.
int32_t g_run_result = 0;

using RunHandler = int32_t (*)(RuntimeObject* app, ArrayObject* args);
using UnhandledHandler = void (*)(RuntimeObject* app, RuntimeObject* exception);
using CommandLineToArgvWFn = LPWSTR* WINAPI (*)(LPCWSTR line, int* count);
using GetCommandLineWFn = LPWSTR WINAPI (*)();
using LocalFreeFn = void* WINAPI (*)(void* block);

ParameterDefinition g_sleep_parameters[] = {
    { "milliseconds", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};

// The optional argument carries -1, for which RuntimeDoEvents skips its sleep. A value of 0 is not
// the same: it passes the milliseconds >= 0 test and still calls ThreadSleepCurrent.
ParameterDefinition g_do_events_parameters[] = {
    { "milliseconds", TypeOf(IntrinsicType::Integer), kParameterOptional, uintptr_t(-1), 0, {} },
};

// The item's type is _Pollable, stored when the class is built.
ParameterDefinition g_pollable_parameters[] = {
    { "item", nullptr, 0, 0, 0, {} },
};

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD_FLAGS("DoEvents", nullptr, g_do_events_parameters, 1, RuntimeDoEvents, 0x804, 0),
    CLASS_TABLE_METHOD_FLAGS("Daemonize", TypeOf(IntrinsicType::Boolean), nullptr, 0, DaemonizeApp, 0x804, 0),
    CLASS_TABLE_METHOD_FLAGS("_AddPollableObject", nullptr, g_pollable_parameters, 1, ApplicationAddPollableObject,
                             0x804, 0),
    CLASS_TABLE_METHOD_FLAGS("_RemovePollableObject", nullptr, g_pollable_parameters, 1,
                             ApplicationRemovePollableObject, 0x804, 0),
    CLASS_TABLE_METHOD_FLAGS("YieldToNextThread", nullptr, nullptr, 0, YieldToNextThread, 0x804, 0),
    CLASS_TABLE_METHOD("SleepCurrentThread", nullptr, g_sleep_parameters, 1, AppSleepCurrentThread),
};

// Both are class-typed; their types are stored when the class is built.
PropertyDefinition g_properties[] = {
    CLASS_TABLE_READ_ONLY(0x4, "ExecutableFile", nullptr, AppFolderItemGetter),
    CLASS_TABLE_READ_ONLY(0x4, "CurrentThread", nullptr, TALVGetCurrentThread),
};

// event_handler finds handlers by these names, and the callers cast the result to RunHandler or
// UnhandledHandler. A changed name or signature here needs the matching change there.
EventDefinition g_events[] = {
    { 0x804, "Run", "args() as String", "Integer", nullptr, 0 },
    { 0x804, "UnhandledException", "error As RuntimeException", nullptr, nullptr, 0 },
};

// The service's start arguments, `extra` of them, follow the command line's
// words.
void append_service_arguments(ArrayObject* args, int32_t from, int32_t count)
{
    // Writes straight into the array's buffer, so the caller must have created the array with room
    // for from + count elements. With a count of 0 the argument vector, which may be null, is
    // never read.
    auto** elements = static_cast<StringRecord**>(args->buffer);
    char const* const* values = ServiceArgumentVector();
    for (int32_t j = 0; j < count; ++j)
        elements[from + j] = TALVstring::FromCString(values[j], kEncodingASCII).leak();
}

ArrayObject* wide_arguments(int32_t extra, CommandLineToArgvWFn split, GetCommandLineWFn line,
                            LocalFreeFn release)
{
    int count = 0;
    LPWSTR* words = split(line(), &count);
    // A null result makes run_arguments fall back to the process arguments.
    if (!words)
        return nullptr;
    // CreateArray takes the highest index, not the length: 3 words and 2 service arguments give 3
    // - 1 + 2 = 4, that is elements 0 to 4.
    ArrayObject* args = CreateArray(1, kArrayString, count - 1 + extra);
    auto** elements = static_cast<StringRecord**>(args->buffer);
    for (int i = 0; i < count; ++i) {
        // Counts UTF-16 units up to the terminator, which is left out. FromBytes wants bytes,
        // hence the doubling: "ab" is 2 units and 4 bytes.
        uint32_t units = 0;
        while (words[i][units])
            ++units;
        // leak gives up the temporary's hold on the record, so the array slot becomes its owner.
        elements[i] = TALVstring::FromBytes(words[i], units * 2, kEncodingUTF16).leak();
    }
    // The words all lie in the block that CommandLineToArgvW allocated, so it may be released only
    // after the loop has read the last of them.
    if (release)
        release(words);
    append_service_arguments(args, count, extra);
    return args;
}

ArrayObject* process_arguments(int32_t extra)
{
    // Before RuntimeSetProcessArguments has run, count is 0 and the vector null. The loop then
    // reads nothing, and the array's highest index is extra - 1.
    int32_t const count = ProcessArgumentCount();
    char const* const* values = ProcessArgumentVector();
    ArrayObject* args = CreateArray(1, kArrayString, count - 1 + extra);
    auto** elements = static_cast<StringRecord**>(args->buffer);
    for (int32_t i = 0; i < count; ++i)
        elements[i] = TALVstring::FromCString(values[i], kEncodingASCII).leak();
    append_service_arguments(args, count, extra);
    return args;
}

// The Run event's args(): element 0 is the program path; the service's
// `extra` start arguments come last.
ArrayObject* run_arguments(int32_t extra)
{
    HMODULE shell = LoadLibraryA("Shell32");
    HMODULE kernel = LoadLibraryA("Kernel32");
    // Reported but not fatal here: if the call returns, each lookup below tests its own handle,
    // and a missing library leads to the fallback.
    if (!shell || !kernel)
        ReportFailedAssertion(kConsoleModule, kLineNoLibraries, "hLib and hLib2");
    auto split = shell ? reinterpret_cast<CommandLineToArgvWFn>(reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")))
                       : nullptr;
    auto line = kernel ? reinterpret_cast<GetCommandLineWFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetCommandLineW")))
                       : nullptr;
    auto release = kernel ? reinterpret_cast<LocalFreeFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "LocalFree"))) : nullptr;
    // Splitting needs both functions, while the release function is optional. The libraries are
    // freed only after this call, because the pointers are valid only while their modules stay
    // loaded.
    ArrayObject* args = split && line ? wide_arguments(extra, split, line, release) : nullptr;
    if (!args)
        args = process_arguments(extra);
    if (shell)
        FreeLibrary(shell);
    if (kernel)
        FreeLibrary(kernel);
    return args;
}

void* event_handler(RuntimeObject* app, char const* name)
{
    return AppEventHandler(app, ConsoleApplicationDefinition(), name);
}

} // namespace

extern "C" {

ObjectDefinition* ConsoleApplicationDefinition()
{
    static ObjectDefinition s_definition;
    // A class name that is already set marks the definition as begun, so later calls return the
    // same static object without adding the members again.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "ConsoleApplication", sizeof(ConsoleApplicationObject), nullptr);
    // This type and the two property types come from calls, so the static tables start with null.
    // They must be filled in before the tables are handed to the builders below.
    g_pollable_parameters[0].type = PollableDefinition();
    s_definition.initializer = CLASS_TABLE_MEMBER(ConsoleApplicationInitializer);
    // The indexes follow the order of g_properties: 0 is ExecutableFile and 1 is CurrentThread.
    // Reordering that table means changing these two lines.
    g_properties[0].type = FolderItemDefinition();
    g_properties[1].type = ThreadDefinition();
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    ClassAddEvents(&s_definition, g_events, int32_t(std::size(g_events)));
    s_definition.built = 1;
    return &s_definition;
}

void ConsoleApplicationInitializer(RuntimeObject* self)
{
    if (!self) {
        ReportFailedAssertion(kConsoleModule, kLineNilInitializer, "obj");
        return;
    }
    reinterpret_cast<ConsoleApplicationObject*>(self)->exitCode = 0;
    SetConsoleAppObject(self);   // creating any ConsoleApplication makes it the current one
}

void ConsoleRunApplication(int32_t serviceArgumentCount)
{
    RuntimeObject* const app = GetConsoleAppObject();
    if (!app) {
        ReportFailedAssertion(kConsoleModule, kLineNoAppForRun, "app",
                              "Trying to call the Run event before making the console application object.");
        return;
    }
    auto const handler = reinterpret_cast<RunHandler>(event_handler(app, "Run"));
    // Without a Run handler g_run_result keeps its 0, and no argument array is built.
    if (!handler)
        return;
    ArrayObject* args = run_arguments(serviceArgumentCount);
    int32_t const result = handler(app, args);
    auto* fields = reinterpret_cast<ConsoleApplicationObject*>(app);
    // ApplicationQuit may already have stored an exit code while the handler ran, and that code
    // wins over the handler's result. If Quit stored 3 and Run then returns 0, exitCode stays 3.
    if (!RuntimeQuitRequested())
        fields->exitCode = result;
    // Read back from the field rather than from result, so that RuntimeRun passes a code set by
    // Quit on to ApplicationQuit unchanged.
    g_run_result = fields->exitCode;
    // The array created for this call is let go only here, after the handler has finished with it.
    RuntimeUnlockArray(args);
}

int32_t ConsoleAppRunResult() { return g_run_result; }

void ConsoleFireUnhandledException(RuntimeObject* exception)
{
    RuntimeObject* const app = GetConsoleAppObject();
    if (!app)
        return;
    // The handler returns nothing, so it has no return value with which to mark the exception as
    // handled.
    if (auto const handler = reinterpret_cast<UnhandledHandler>(event_handler(app, "UnhandledException")))
        handler(app, exception);
}

bool DaemonizeApp() { return true; }

RuntimeObject* AppFolderItemGetter(RuntimeObject*)
{
    constexpr DWORD kPathUnits = 1024;
    WCHAR path[kPathUnits];
    // A null module handle asks for the path of the running executable. The result counts UTF-16
    // units without the terminator, so 20 units become 40 bytes below; 0 means failure and gives
    // nil.
    DWORD const units = GetModuleFileNameW(nullptr, path, kPathUnits);
    if (units == 0)
        return nullptr;
    TALVstring const text = TALVstring::FromBytes(path, units * 2, kEncodingUTF16);
    return RuntimeGetFolderItem(text.record(), 0);
}

void AppSleepCurrentThread(RuntimeObject* self, int32_t milliseconds)
{
    // self serves only this check. If the report returns, the sleep still takes place, since it
    // concerns the running thread and not the object.
    if (!self)
        ReportFailedAssertion("application", kLineSleepNilSelf, "self");
    ThreadSleepCurrent(uint32_t(milliseconds));
}

} // extern "C"
