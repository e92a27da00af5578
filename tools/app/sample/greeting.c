/* tools/app/sample/greeting.c
 *
 * The sample application's own work: a greeting (a string literal), a count
 * kept in data, a call through a function pointer (a code address), a call
 * into the C library (a library function) and the string functions of the
 * runtime. */
#include "tools/app/talvex_app.h"

int abs(int value);
TALVEX_LIBRARY_FUNCTION(abs, "libc.so.6");

static int g_greetings;
static char g_digit[2];

static void print_count(void)
{
    g_digit[0] = (char)('0' + abs(-g_greetings));
    StringRecord* digit = StringFromCString(g_digit);
    StringRecord* line = RuntimeAddString(TALVEX_LITERAL("Greetings: "), digit);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(digit);
}

void sample_greet(void)
{
    void (*print)(void) = print_count;
    RuntimeConsolePrint(TALVEX_LITERAL("Hello from an image"));
    ++g_greetings;
    print();
}
