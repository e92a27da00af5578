/* tests/apps/console/hello.c
 *
 * The whole entry protocol with a Run handler that prints one line and
 * returns 0: standard output is exactly "Hello, World!" and CR LF. */
#include "tests/apps/console/console_entry.h"

static int32_t hello_run(struct RuntimeObject* self, ArrayObject* args);

int32_t hello_entry(void)
{
    return run_console_app(hello_run, 0);
}

static int32_t hello_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    (void)args;
    RuntimeConsolePrint(TALVEX_LITERAL("Hello, World!"));
    return 0;
}
