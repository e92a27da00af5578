/* tests/apps/links/links.c
 *
 * Every kind of import record the loader links, each proved by output that
 * only a correctly linked image can give:
 * - runtime functions by name: relative chains (calls) and an absolute
 *   chain (addresses taken) of several sites each, and a name written in
 *   lower case, which links to the runtime function of that name;
 * - a name that the runtime does not export: reported, its chain goes
 *   to the runtime's trap (and is never called), everything else still links;
 * - data addresses (initialised data, read-only data and zeroed data) and
 *   code addresses (calls through function pointers);
 * - string literals, printed and joined. */
#include "tools/app/talvex_app.h"

/* RuntimeConsolePrint under a name in lower case. */
void runtimeconsoleprint(StringRecord* text);
/* No runtime function has this name. */
void RuntimeFunctionThatIsNotExported(void);

typedef void (*PrintFunction)(StringRecord* text);
typedef void (*Step)(void);

static void print_number(StringRecord* label, unsigned value);
static void count_step(void);
static void double_step(void);

static unsigned g_seed = 41;            /* initialised data */
static char const kDigits[] = "0123456789";   /* read-only data */
static unsigned g_steps;                /* zeroed data */
static unsigned g_never;                /* stays 0: the trapped chain is never called */
static char g_number[12];

void links_entry(void)
{
    if (g_never)
        RuntimeFunctionThatIsNotExported();

    /* Three sites of one absolute chain: each takes the function's address. */
    PrintFunction first = RuntimeConsolePrint;
    PrintFunction second = RuntimeConsolePrint;
    PrintFunction third = RuntimeConsolePrint;
    first(TALVEX_LITERAL("absolute site 1"));
    second(TALVEX_LITERAL("absolute site 2"));
    third(TALVEX_LITERAL("absolute site 3"));

    runtimeconsoleprint(TALVEX_LITERAL("a name in lower case links"));
    runtimeconsoleprint(TALVEX_LITERAL("and so does its second site"));

    /* Code addresses: each assignment is one fix-up. */
    Step steps[3];
    steps[0] = count_step;
    steps[1] = double_step;
    steps[2] = count_step;
    for (unsigned i = 0; i < 3; ++i)
        steps[i]();
    print_number(TALVEX_LITERAL("steps through code addresses: "), g_steps);

    g_seed += 1;
    print_number(TALVEX_LITERAL("initialised data plus one: "), g_seed);
    print_number(TALVEX_LITERAL("a large number: "), 4000000000u);

    StringRecord* joined = RuntimeAddString(TALVEX_LITERAL("literals "), TALVEX_LITERAL("join"));
    RuntimeConsolePrint(joined);
    RuntimeUnlockString(joined);
    RuntimeConsolePrint(TALVEX_LITERAL("relative chain: last site"));
}

static void count_step(void) { g_steps += 1; }

static void double_step(void) { g_steps *= 10; }

/* The label and the decimal digits of `value`, on one line. */
static void print_number(StringRecord* label, unsigned value)
{
    char* p = g_number + sizeof g_number - 1;
    *p = 0;
    do {
        *--p = kDigits[value % 10];
        value /= 10;
    } while (value);
    StringRecord* digits = StringFromCString(p);
    StringRecord* line = RuntimeAddString(label, digits);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(digits);
}
