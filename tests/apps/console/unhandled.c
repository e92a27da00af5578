/* tests/apps/console/unhandled.c
 *
 * Exceptions that escape Run, the case chosen by the first argument:
 *   bounds      an array read out of range raises OutOfBoundsException:
 *               UnhandledException fires once, the three-line report goes
 *               to standard error, exit code 1;
 *   end         an instance of the image's own subclass of EndException:
 *               silent, exit code 0;
 *   threadend   a ThreadEndException: silent, exit code 0. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

static int32_t unhandled_run(struct RuntimeObject* self, ArrayObject* args);
static void unhandled_event(struct RuntimeObject* self, struct RuntimeObject* error);

static int32_t g_fired;

int32_t unhandled_entry(void)
{
    return run_console_app(unhandled_run, unhandled_event);
}

static void raise_new(StringRecord* className, bool subclass)
{
    RuntimeClass* theClass = RuntimeLookupClass(className);
    if (subclass) {
        RuntimeClass* base = theClass;
        theClass = RuntimeNewClass(base, base->methodCount, 0, base->eventCount,
                                   base->accessorCount, base->propertyCount);
        theClass->name = TALVEX_LITERAL("AppEndException");
        theClass->objectSize = base->objectSize;
    }
    struct RuntimeObject* exception = RuntimeNewObject(theClass);
    RuntimeRaiseException(exception);
    RuntimeUnlockObject(exception);
}

static int32_t unhandled_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    char const* which = console_argument(args, 1);
    if (same_text(which, "bounds")) {
        ArrayObject* empty = CreateArray(1, 0, -1);
        int32_t (*get)(ArrayObject*, int32_t) = (int32_t (*)(ArrayObject*, int32_t))empty->methodTable[0];
        get(empty, 0);
        RuntimeUnlockArray(empty);
    } else if (same_text(which, "end")) {
        raise_new(TALVEX_LITERAL("EndException"), true);
    } else if (same_text(which, "threadend")) {
        raise_new(TALVEX_LITERAL("ThreadEndException"), false);
    }
    RuntimeConsolePrint(TALVEX_LITERAL("Run returns"));
    return 0;
}

static void unhandled_event(struct RuntimeObject* self, struct RuntimeObject* error)
{
    (void)self;
    ++g_fired;
    print_number(TALVEX_LITERAL("UnhandledException fired, time "), g_fired);
    print_text(TALVEX_LITERAL("  class: "), error->classPtr->name);
}
