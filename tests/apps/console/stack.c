/* tests/apps/console/stack.c
 *
 * Exceptions caught inside Run:
 * - a NilObjectException from RuntimeNewObject(nil) three application
 *   methods deep: its Stack names the image's methods of the raise's call
 *   chain, innermost first (built without a symbols part, it is empty);
 * - the message of RuntimeRaiseFunctionNotFoundException. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

static int32_t stack_run(struct RuntimeObject* self, ArrayObject* args);

int32_t stack_entry(void)
{
    return run_console_app(stack_run, 0);
}

void stack_level3(void* unused)
{
    (void)unused;
    RuntimeNewObject(0);
}

void stack_level2(void* unused)
{
    stack_level3(unused);
}

void stack_level1(void* unused)
{
    stack_level2(unused);
}

void stack_missing_function(void* unused)
{
    (void)unused;
    RuntimeRaiseFunctionNotFoundException(TALVEX_LITERAL("MissingFunction"),
                                          TALVEX_LITERAL("nolib.dll"));
}

/* console_regions.S */
struct RuntimeObject* console_protected_call(void (*body)(void*), void* argument);

static int32_t stack_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    (void)args;
    struct RuntimeObject* caught = console_protected_call(stack_level1, 0);
    print_flag(TALVEX_LITERAL("caught: "), caught != 0);
    if (caught) {
        print_text(TALVEX_LITERAL("class: "), caught->classPtr->name);
        ArrayObject* stack = RuntimeExceptionStack(caught);
        int32_t const last = RuntimeUBound(stack);
        print_number(TALVEX_LITERAL("Stack upper bound: "), last);
        for (int32_t i = 0; i <= last; ++i)
            print_text(TALVEX_LITERAL("  "), ((StringRecord**)stack->buffer)[i]);
        RuntimeUnlockArray(stack);
        RuntimeUnlockObject(caught);
    }
    caught = console_protected_call(stack_missing_function, 0);
    if (caught) {
        RuntimeExceptionObject* fields = (RuntimeExceptionObject*)caught;
        print_text(TALVEX_LITERAL("class: "), caught->classPtr->name);
        print_text(TALVEX_LITERAL("message: "), fields->message);
        RuntimeUnlockObject(caught);
    }
    return 0;
}
