/* tests/apps/debugger/debuggee.c
 *
 * A debug build for the scripted IDE of ide_session.py: a line hook before
 * each statement, numbered as the breakpoint table counts them. The entry
 * prints the addresses of its two globals (the IDE reads and writes them)
 * before its first statement, which connects to the IDE and stops. Lines:
 *   0-4   the entry: set the counter, bump it twice in a method, print
 *         it and stop at a Break statement, raise a NilObjectException
 *         into a handler, print the text and "done";
 *   10-13 bump_twice, called at line 1 (12 and 13 do nothing, so that a
 *         step out can start with statements of the method still to come).
 * Built with DEBUGGEE_WIRE the IDE is at 127.0.0.2 (TCP); otherwise no
 * address is given, which means the local transport on 127.0.0.1. */
#include "tests/apps/common/app_output.h"

/* debuggee_regions.S */
RuntimeObject* debuggee_protected_call(void (*body)(void*), void* argument);

static void bump_twice(void);
static void raise_nil(void* unused);

static int32_t g_counter;
static StringRecord* g_text;

void debuggee_entry(void)
{
    TALVEX_RUNTIME_INIT();
    RuntimeInitExternalClasses();
    RuntimeRegisterConsoleAppObject(0, false);
#ifdef DEBUGGEE_WIRE
    RemoteDebuggerStartup(TALVEX_LITERAL("127.0.0.2"));
#endif
    print_number(TALVEX_LITERAL("counter at "), (int32_t)(intptr_t)&g_counter);
    print_number(TALVEX_LITERAL("text at "), (int32_t)(intptr_t)&g_text);

    TALVEX_LINE(0);
    g_counter = 5;
    TALVEX_LINE(1);
    bump_twice();
    TALVEX_LINE(2);
    print_number(TALVEX_LITERAL("counter: "), g_counter);
    RuntimeDebuggerBreak();
    TALVEX_LINE(3);
    RuntimeObject* caught = debuggee_protected_call(raise_nil, 0);
    print_flag(TALVEX_LITERAL("caught: "), caught != 0);
    RuntimeUnlockObject(caught);
    TALVEX_LINE(4);
    print_text(TALVEX_LITERAL("text: "), g_text);
    RuntimeConsolePrint(TALVEX_LITERAL("done"));
    RuntimeUnlockString(g_text);
    g_text = 0;
    RuntimeDebuggerShutdown();
}

static void bump_twice(void)
{
    TALVEX_LINE(10);
    g_counter = g_counter + 1;
    TALVEX_LINE(11);
    g_counter = g_counter + 1;
    TALVEX_LINE(12);
    TALVEX_LINE(13);
}

static void raise_nil(void* unused)
{
    (void)unused;
    RaiseNilObjectException();
}
