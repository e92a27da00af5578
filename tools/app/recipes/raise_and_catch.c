/* tools/app/recipes/raise_and_catch.c: raises an exception and catches it. */
#include "tools/app/talvex_app.h"

/* Defined in protected_call.S: calls body(argument) inside a protected
 * region; returns nil, or the exception caught, with a reference. */
RuntimeObject* protected_call(void (*body)(void*), void* argument);

static void fail_on_purpose(void* argument);

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();
    RuntimeObject* caught = protected_call(fail_on_purpose, 0);
    if (caught) {
        StringRecord* text = RuntimeAddString(TALVEX_LITERAL("caught: "),
                                              ((RuntimeExceptionObject*)caught)->message);
        RuntimeConsolePrint(text);
        RuntimeUnlockString(text);
        RuntimeUnlockObject(caught);
    }
}

static void fail_on_purpose(void* argument)
{
    (void)argument;
    RuntimeClass* kind = RuntimeLookupClass(TALVEX_LITERAL("RuntimeException"));
    RuntimeExceptionObject* error = (RuntimeExceptionObject*)RuntimeNewObject(kind);
    error->message = TALVEX_LITERAL("something went wrong");
    RuntimeLockString(error->message);   /* the field holds a reference of its own */
    RuntimeRaiseException(&error->header);
    /* The raise returned here: release our reference and return at once,
     * which goes to the handler. */
    RuntimeUnlockObject(&error->header);
}
