/* tests/apps/console/console_entry.c: see console_entry.h. */
#include "tests/apps/console/console_entry.h"

/* console_regions.S */
struct RuntimeObject* console_protected_call(void (*body)(void*), void* argument);

/* Carries the settings through the single void* that console_protected_call hands to its body; it
   lives on run_app's stack for that call. */
struct ConsoleHooks {
    ConsoleRunHandler run;
    ConsoleUnhandledHandler unhandled;
    bool isService;
};

static void set_up_and_run(void* argument)
{
    struct ConsoleHooks* hooks = argument;
    RuntimeInitExternalClasses();
    RuntimeClass* base = hooks->isService ? RuntimeLookupClass(TALVEX_LITERAL("ServiceApplication"))
                                          : RuntimeLookupClass(TALVEX_LITERAL("ConsoleApplication"));
    /* Passing the base's own counts gives the subclass room for the inherited events, whose two
       entries are then replaced below. */
    RuntimeClass* appClass = RuntimeNewClass(base, base->methodCount, 0, base->eventCount,
                                             base->accessorCount, base->propertyCount);
    appClass->name = TALVEX_LITERAL("TestApplication");
    appClass->objectSize = base->objectSize;
    appClass->eventTable[TALVEX_EVENT_RUN].vector = (void*)hooks->run;
    appClass->eventTable[TALVEX_EVENT_UNHANDLED_EXCEPTION].vector = (void*)hooks->unhandled;
    struct RuntimeObject* app = RuntimeNewObject(appClass);
    RuntimeRegisterConsoleAppObject(app, hooks->isService);
    RuntimeUnlockObject(app);
    RuntimeRun();
    RuntimeRun();   /* as after a service dispatcher returns: does nothing */
}

static int32_t run_app(ConsoleRunHandler run, ConsoleUnhandledHandler unhandled, bool isService)
{
    RuntimeInit();
    struct ConsoleHooks hooks;
    hooks.run = run;
    hooks.unhandled = unhandled;
    hooks.isService = isService;
    /* Nil when nothing escaped; otherwise the exception is reported and then released here, and
       RuntimeExit still runs. */
    struct RuntimeObject* escaped = console_protected_call(set_up_and_run, &hooks);
    if (escaped) {
        RuntimeUnhandledException(escaped);
        RuntimeUnlockObject(escaped);
    }
    return RuntimeExit();
}

/* Shared by all calls of console_argument, so each result overwrites the one before; at most 255
   characters fit. */
static char g_argument[256];

/* The elements are UTF-16 text: the ASCII characters are kept, any other
 * becomes '?'. */
int32_t run_console_app(ConsoleRunHandler run, ConsoleUnhandledHandler unhandled)
{
    return run_app(run, unhandled, false);
}

int32_t run_service_app(ConsoleRunHandler run)
{
    return run_app(run, 0, true);
}

char const* console_argument(ArrayObject* args, int32_t index)
{
    g_argument[0] = 0;
    if (!args || index > RuntimeUBound(args))
        return g_argument;
    StringRecord* element = ((StringRecord**)args->buffer)[index];
    if (!element)
        return g_argument;
    uint16_t* units = StringToWString(element);
    unsigned n = 0;
    /* Works per UTF-16 unit, so a surrogate pair gives two question marks. Longer text is cut to
       leave room for the terminator. */
    for (; units[n] && n < sizeof g_argument - 1; ++n)
        g_argument[n] = units[n] < 0x80 ? (char)units[n] : '?';
    g_argument[n] = 0;
    UnlockWString(units);
    return g_argument;
}

bool same_text(char const* a, char const* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    /* The loop stops at the first difference or at the end of a. For "ab" and "abc" this compares
       0 with 'c' and gives false. */
    return *a == *b;
}
