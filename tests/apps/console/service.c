/* tests/apps/console/service.c
 *
 * A ServiceApplication started from a command prompt: the service dispatcher
 * fails at once and Run fires as for a console application, with the
 * command line's arguments only; Run's result is the exit code. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

static int32_t service_run(struct RuntimeObject* self, ArrayObject* args);

int32_t service_entry(void)
{
    return run_service_app(service_run);
}

static int32_t service_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    RuntimeConsolePrint(TALVEX_LITERAL("Run of the service application"));
    print_number(TALVEX_LITERAL("upper bound of args: "), RuntimeUBound(args));
    print_text(TALVEX_LITERAL("args(1): "), ((StringRecord**)args->buffer)[1]);
    return 4;
}
