/* tests/apps/console/setup_raise.c
 *
 * An exception raised while the image sets itself up, before it has an
 * application object: its catch-all region hands it to
 * RuntimeUnhandledException, the report goes to standard error, RuntimeExit
 * reports that there is no application object, and the process ends with
 * exit code 1. */
#include "tools/app/talvex_app.h"

/* console_regions.S */
struct RuntimeObject* console_protected_call(void (*body)(void*), void* argument);

static void set_up(void* unused);

int32_t setup_raise_entry(void)
{
    RuntimeInit();
    struct RuntimeObject* escaped = console_protected_call(set_up, 0);
    if (escaped) {
        RuntimeUnhandledException(escaped);
        RuntimeUnlockObject(escaped);
    }
    return RuntimeExit();
}

static void set_up(void* unused)
{
    (void)unused;
    RuntimeInitExternalClasses();
    RuntimeNilObject();
    RuntimeConsolePrint(TALVEX_LITERAL("set-up goes on after the raise"));
}
