/* tests/apps/common/app_output.c */
#include "tests/apps/common/app_output.h"

/* Numbers and flags are turned into text and go through print_text, which joins label and text
   into one line; twelve bytes hold "-2147483648" and its terminator. */
static char g_number[12];

void print_text(StringRecord* label, StringRecord* text)
{
    StringRecord* line = RuntimeAddString(label, text);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
}

void print_number(StringRecord* label, int32_t value)
{
    /* Unsigned negation gives 2147483648 for the lowest int32_t, where -value would overflow. */
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    char* p = g_number + sizeof g_number - 1;
    *p = 0;
    do {
        *--p = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    StringRecord* digits = StringFromCString(p);
    print_text(label, digits);
    RuntimeUnlockString(digits);
}

void print_flag(StringRecord* label, bool value)
{
    print_text(label, value ? TALVEX_LITERAL("true") : TALVEX_LITERAL("false"));
}
