/* tests/apps/print/print.c
 *
 * The smallest application: literals printed one a line (UTF-8 text among
 * them), and the empty string, which prints nothing at all, not even a line
 * end. The damaged images of the corrupt tests are made from it too. */
#include "tools/app/talvex_app.h"

void print_entry(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("Hello from a Talvex image"));
    RuntimeConsolePrint(0);   /* the empty string is nil */
    RuntimeConsolePrint(TALVEX_LITERAL("Gr\xc3\xbc\xc3\x9f" "e in UTF-8"));
    RuntimeConsolePrint(TALVEX_LITERAL("done"));
}
