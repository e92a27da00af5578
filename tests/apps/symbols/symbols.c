/* tests/apps/symbols/symbols.c
 *
 * The symbols part of a real image, appended and as symbols.dat: the
 * loader's lookup from a code address to the application method and the
 * offset in it, and the method that a frame's return address lies in, as a
 * raise names the methods of an exception's Stack. Runs on the probe
 * runtime (tests/apps/common/probe_runtime.cpp). */
#include "tests/apps/common/app_output.h"
#include "tests/apps/common/probe_runtime.h"

static void helper_method(void);
static void print_owned(StringRecord* label, StringRecord* text);

void symbols_entry(void)
{
    print_owned(TALVEX_LITERAL("the entry method, 1 byte in: "),
                ProbeMethodAt((char const*)(void*)symbols_entry + 1));
    print_owned(TALVEX_LITERAL("a static method, 3 bytes in: "),
                ProbeMethodAt((char const*)(void*)helper_method + 3));
    print_owned(TALVEX_LITERAL("the runtime's own code: "),
                ProbeMethodAt((void const*)RuntimeConsolePrint));
    print_owned(TALVEX_LITERAL("the method that called the probe: "), ProbeCallerMethod());
    helper_method();
}

static void helper_method(void)
{
    print_owned(TALVEX_LITERAL("the method that called the probe: "), ProbeCallerMethod());
}

static void print_owned(StringRecord* label, StringRecord* text)
{
    print_text(label, text);
    RuntimeUnlockString(text);
}
