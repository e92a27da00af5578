/* tests/apps/console/exit_codes.c
 *
 * How the exit code is decided, the case chosen by the first argument:
 *   return3  Run returns 3: exit code 3;
 *   quit5    Quit(5) in Run, which then returns 9: exit code 5;
 *   handler  Run raises; the UnhandledException handler calls Quit(7),
 *            which raises nothing and returns: exit code 7, no report;
 *   none     no Run handler: exit code 0. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

StringRecord* SystemGetCommandLine(struct RuntimeObject* self);

static int32_t exit_run(struct RuntimeObject* self, ArrayObject* args);
static void exit_unhandled(struct RuntimeObject* self, struct RuntimeObject* error);

static char g_case[16];

int32_t exit_codes_entry(void)
{
    /* Without a Run handler the case cannot be read from args(): the
     * process command line tells whether "none" was asked for. */
    StringRecord* line = SystemGetCommandLine(0);
    char const* text = StringToCString(line);
    char const* last = text;
    for (char const* p = text; *p; ++p) {
        if (*p == ' ')
            last = p + 1;
    }
    bool const none = same_text(last, "none");
    RuntimeUnlockString(line);
    if (none)
        return run_console_app(0, 0);
    return run_console_app(exit_run, exit_unhandled);
}

static int32_t exit_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    char const* which = console_argument(args, 1);
    unsigned n = 0;
    for (; which[n] && n < sizeof g_case - 1; ++n)
        g_case[n] = which[n];
    g_case[n] = 0;
    if (same_text(g_case, "return3"))
        return 3;
    if (same_text(g_case, "quit5")) {
        TL_ApplicationQuit(5);
        RuntimeConsolePrint(TALVEX_LITERAL("Run goes on after Quit and returns 9"));
        return 9;
    }
    if (same_text(g_case, "handler")) {
        RuntimeNilObject();
        RuntimeConsolePrint(TALVEX_LITERAL("Run goes on after the raise"));
        return 4;
    }
    return 8;
}

static void exit_unhandled(struct RuntimeObject* self, struct RuntimeObject* error)
{
    print_flag(TALVEX_LITERAL("UnhandledException fired for the application: "),
               self != 0 && error != 0);
    TL_ApplicationQuit(7);
    RuntimeConsolePrint(TALVEX_LITERAL("Quit in the handler returned"));
}
