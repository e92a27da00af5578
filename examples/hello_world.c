/* examples/hello_world.c
 *
 * The example console application, written as the compiler writes one. Its
 * entry code follows the whole entry protocol: RuntimeInit; then, inside one
 * catch-all region (hello_world_regions.S), RuntimeInitExternalClasses, a
 * subclass of the built-in ConsoleApplication whose Run event it hooks, its
 * application object handed to RuntimeRegisterConsoleAppObject, and
 * RuntimeRun; an exception that escapes the region goes to
 * RuntimeUnhandledException; last RuntimeExit, whose result it returns.
 *
 * Run greets, prints each of its arguments on a line of its own and returns
 * the number of arguments, which becomes the process exit code. */
#include "tools/app/talvex_app.h"

/* hello_world_regions.S: body(argument) inside a catch-all region; nil, or
 * the exception that escaped (the caller releases it). */
struct RuntimeObject* hello_world_protected_call(void (*body)(void*), void* argument);

static void set_up_and_run(void* unused);
static int32_t hello_world_run(struct RuntimeObject* self, ArrayObject* args);

/* The entry: the first function of the file. */
int32_t hello_world_main(void)
{
    RuntimeInit();
    struct RuntimeObject* escaped = hello_world_protected_call(set_up_and_run, 0);
    if (escaped) {
        RuntimeUnhandledException(escaped);
        RuntimeUnlockObject(escaped);
    }
    return RuntimeExit();
}

static void set_up_and_run(void* unused)
{
    (void)unused;
    RuntimeInitExternalClasses();
    RuntimeClass* base = RuntimeLookupClass(TALVEX_LITERAL("ConsoleApplication"));
    RuntimeClass* appClass = RuntimeNewClass(base, base->methodCount, 0, base->eventCount,
                                             base->accessorCount, base->propertyCount);
    appClass->name = TALVEX_LITERAL("HelloWorldApp");
    appClass->objectSize = base->objectSize;
    appClass->eventTable[TALVEX_EVENT_RUN].vector = (void*)hello_world_run;
    struct RuntimeObject* app = RuntimeNewObject(appClass);
    RuntimeRegisterConsoleAppObject(app, false);
    RuntimeUnlockObject(app);
    RuntimeRun();
}

/* args(0) is the program's path; the arguments follow. */
static int32_t hello_world_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    RuntimeConsolePrint(TALVEX_LITERAL("Hello, World!"));
    int32_t const last = RuntimeUBound(args);
    StringRecord** elements = (StringRecord**)args->buffer;
    for (int32_t i = 1; i <= last; ++i) {
        StringRecord* line = RuntimeAddString(TALVEX_LITERAL("Argument: "), elements[i]);
        RuntimeConsolePrint(line);
        RuntimeUnlockString(line);
    }
    return last;
}
