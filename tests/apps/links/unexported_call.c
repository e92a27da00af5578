/* tests/apps/links/unexported_call.c
 *
 * An image that prints and then calls a function the runtime does not
 * export. The loader reports the name; the call itself ends in the
 * runtime's trap, which reports the name again and ends the process with
 * exit code 1, so that nothing runs after it and the run does not pass for
 * a success. Built twice: the call through a relative site (a plain call),
 * and through an absolute one (the function's address taken). */
#include "tools/app/talvex_app.h"

/* No runtime function has this name. */
void RuntimeFunctionThatIsNotExported(void);

typedef void (*Function)(void);

void unexported_call_entry(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("Hello"));
#ifdef TAKE_ADDRESS
    Function function = RuntimeFunctionThatIsNotExported;
    function();
#else
    RuntimeFunctionThatIsNotExported();
#endif
    RuntimeConsolePrint(TALVEX_LITERAL("after the call"));
}
