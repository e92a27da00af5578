/* tests/apps/console/console_entry.h
 *
 * The entry protocol of a compiled console application, shared by the
 * console test applications: RuntimeInit, then inside one catch-all region
 * RuntimeInitExternalClasses, a ConsoleApplication subclass with the given
 * handlers hooked (nil: not hooked), RuntimeRegisterConsoleAppObject and
 * RuntimeRun; an exception that escapes the region goes to
 * RuntimeUnhandledException; then RuntimeExit, whose result it returns. */
#ifndef TALVEX_CONSOLE_ENTRY_H
#define TALVEX_CONSOLE_ENTRY_H

#include "tools/app/talvex_app.h"

int32_t run_console_app(ConsoleRunHandler run, ConsoleUnhandledHandler unhandled);
/* The same with a ServiceApplication subclass registered as a service: with
 * no service manager the dispatcher fails at once and the application runs
 * as a console application. */
int32_t run_service_app(ConsoleRunHandler run);

/* Element i of Run's args() as a C string ("" when there is none), valid
 * until the next call. */
char const* console_argument(ArrayObject* args, int32_t index);
/* Whether two C strings are equal. */
bool same_text(char const* a, char const* b);

#endif
