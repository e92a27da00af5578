// program/start_up/start_up_hooks.cpp
//
// The list of what start-up installs. The subsystems below the program never
// call up into it, nor into a higher subsystem: where one needs what a
// higher one provides (the string record its converter, the exception
// machinery the running thread's stack top, a long walk the background
// step), it calls through a slot, and every such slot is filled here.
//
// Order: the Load rows run from one constructor whose priority puts it
// before every ordinary static initialiser of the program, because those
// may already convert strings, build classes or raise; the converter comes
// first, since building any class or exception converts its names. The
// rest fill plain pointers that nothing reads before main, in floor order,
// lowest first. The unhandled-exception handler is installed by the runtime
// initialisation, the first thing main does, so that an exception before it
// is reported as one that found no hook.
//
// The debugger stub installs its own three hooks (object and array
// destruction, raises) when a debug session connects: they exist only for
// that session.
#include "program/start_up/start_up_hooks.h"

#include "database/engine/engine_database.h"
#include "plugins/current_pane.h"
#include "plugins/registration/plugin_registration.h"
#include "program/application/console_application.h"
#include "program/application/idle_pass.h"
#include "program/application/windowed_application.h"
#include "program/builtin_tables/global_method_records.h"
#include "runtime/application/background_step.h"
#include "runtime/application/menu_enabling.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/exceptions/unhandled_exception_policy.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/global_method_table.h"
#include "runtime/strings/string_encodings.h"
#include "services/threads/thread_scheduler.h"
#include "text/encodings/text_encoding.h"

namespace {

struct StartUpHook {
    StartUpMoment moment;
    char const* slot;      // what the slot gives its floor, for a reader
    void (*install)();
};

constexpr StartUpHook kStartUpHooks[] = {
    { StartUpMoment::Load, "string encoding conversion (runtime/strings <- text/encodings)",
      [] { RuntimeSetStringEncodingConverter(TextEncodingConverter()); } },
    { StartUpMoment::Load, "the running thread's stack top (runtime/exceptions <- services/threads)",
      [] { RuntimeSetStackTopHook(ThreadRunningStackTop); } },
    { StartUpMoment::Load, "statement savepoints of the engine (database <- database/engine)",
      [] { RegisterStatementHooks(&TalvdbEngineDefinition, TalvdbStatementHooks()); } },
    { StartUpMoment::Load, "plug-in classes by name and before use (runtime/objects <- plugins)",
      [] { RuntimeSetPluginClassHooks(PluginRegistrationClassHooks()); } },
    { StartUpMoment::Load, "the current pane let go for want of memory (runtime/memory <- plugins)",
      [] { RuntimeSetOutOfMemoryHook(ReleaseCurrentPane); } },
    { StartUpMoment::Load, "the global-method records (runtime/objects <- program)",
      [] { RuntimeSetGlobalMethodTable(GlobalMethodRecords(), GlobalMethodRecordCount()); } },
    { StartUpMoment::Load, "the background step of long walks (runtime/application <- program)",
      [] { RuntimeSetBackgroundStep(RuntimeBackgroundTask); } },
    { StartUpMoment::Load, "the menu-enabling state (runtime/application <- program)",
      [] { RuntimeSetMenuEnablingState(RuntimeGetMenuEnablingState); } },
    { StartUpMoment::Load, "the application's UnhandledException event (runtime/exceptions <- program)",
      [] { RuntimeSetUnhandledExceptionEvent(ConsoleFireUnhandledException); } },
    { StartUpMoment::RuntimeInitialisation, "the handler of exceptions that find none (runtime/exceptions)",
      [] { RuntimeSetUnhandledExceptionHook(UnhandledExceptionHandler); } },
};

[[gnu::constructor(101)]] void install_at_load() { InstallStartUpHooks(StartUpMoment::Load); }

} // namespace

void InstallStartUpHooks(StartUpMoment moment)
{
    for (StartUpHook const& hook : kStartUpHooks)
        if (hook.moment == moment)
            hook.install();
}
