/* tests/apps/console/args.c
 *
 * Run's args(): element 0 is the program path, then each argument as the
 * command line gives it (a quoted argument is one element, without its
 * quotes). Prints the upper bound, whether element 0 names this program,
 * and the other elements. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

static int32_t args_run(struct RuntimeObject* self, ArrayObject* args);

int32_t args_entry(void)
{
    return run_console_app(args_run, 0);
}

static bool ends_with(char const* text, char const* tail)
{
    char const* end = text;
    while (*end)
        ++end;
    char const* tailEnd = tail;
    while (*tailEnd)
        ++tailEnd;
    while (tailEnd > tail) {
        if (end == text || *--end != *--tailEnd)
            return false;
    }
    return true;
}

static int32_t args_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    int32_t const bound = RuntimeUBound(args);
    print_number(TALVEX_LITERAL("upper bound: "), bound);
    print_flag(TALVEX_LITERAL("element 0 is the program: "),
               ends_with(console_argument(args, 0), "app_console_args"));
    for (int32_t i = 1; i <= bound; ++i)
        print_text(TALVEX_LITERAL("element: "), ((StringRecord**)args->buffer)[i]);
    return 0;
}
