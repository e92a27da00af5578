/* tools/app/recipes/raise_rules.c: tells a call that raised from one that
 * gave nil, and raises twice before returning. */
#include "tools/app/talvex_app.h"

/* Defined in protected_call.S: calls body(argument) inside a protected
 * region; returns nil, or the exception caught, with a reference. */
RuntimeObject* protected_call(void (*body)(void*), void* argument);

static void internet_encoding(void* result);
static void shell_path(void* result);
static void raise_twice(void* argument);
static void raise_twice_in_a_region(void* inner);
static void tell(StringRecord* what, RuntimeObject* caught);
static void raise_message(StringRecord* message);

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();

    /* Both calls give nil; only the region tells which one raised. */
    RuntimeObject* result = 0;
    RuntimeObject* caught = protected_call(internet_encoding, &result);
    if (!result)
        tell(TALVEX_LITERAL("getInternetTextEncoding(\"UTF-8\") gave nil; the region"), caught);
    caught = protected_call(shell_path, &result);
    if (!result)
        tell(TALVEX_LITERAL("RuntimeGetFolderItem(\"/tmp/x\", 1) gave nil; the region"), caught);

    /* A region receives the first exception; the second goes to the
     * region around it, and with none it is unhandled. */
    RuntimeObject* inner = 0;
    caught = protected_call(raise_twice_in_a_region, &inner);
    tell(TALVEX_LITERAL("raise_twice in a region in a region: the inner one"), inner);
    tell(TALVEX_LITERAL("the outer one"), caught);
    caught = protected_call(raise_twice, 0);
    tell(TALVEX_LITERAL("raise_twice in one region: the region"), caught);
}

static void internet_encoding(void* result)
{
    *(RuntimeObject**)result = getInternetTextEncoding(TALVEX_LITERAL("UTF-8"));
}

static void shell_path(void* result)
{
    *(RuntimeObject**)result = RuntimeGetFolderItem(TALVEX_LITERAL("/tmp/x"), 1);
}

static void raise_twice(void* argument)
{
    (void)argument;
    raise_message(TALVEX_LITERAL("the first"));
    raise_message(TALVEX_LITERAL("the second"));
}

static void raise_twice_in_a_region(void* inner)
{
    *(RuntimeObject**)inner = protected_call(raise_twice, 0);
}

/* a + b, releasing a. */
static StringRecord* then(StringRecord* a, StringRecord* b)
{
    StringRecord* joined = RuntimeAddString(a, b);
    RuntimeUnlockString(a);
    return joined;
}

/* One line: what happened, and the exception that a region caught. */
static void tell(StringRecord* what, RuntimeObject* caught)
{
    StringRecord* line;
    if (caught) {
        line = then(RuntimeAddString(what, TALVEX_LITERAL(" caught ")), caught->classPtr->name);
        line = then(then(line, TALVEX_LITERAL(": ")), ((RuntimeExceptionObject*)caught)->message);
        RuntimeUnlockObject(caught);
    } else {
        line = RuntimeAddString(what, TALVEX_LITERAL(" caught nothing"));
    }
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
}

static void raise_message(StringRecord* message)
{
    RuntimeClass* kind = RuntimeLookupClass(TALVEX_LITERAL("RuntimeException"));
    RuntimeExceptionObject* error = (RuntimeExceptionObject*)RuntimeNewObject(kind);
    error->message = message;
    RuntimeLockString(error->message);   /* the field holds a reference of its own */
    RuntimeRaiseException(&error->header);
    RuntimeUnlockObject(&error->header);
}
