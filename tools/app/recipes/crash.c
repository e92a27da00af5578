/* tools/app/recipes/crash.c: prints a line, then reads through a bad pointer. */
#include "tools/app/talvex_app.h"

void talvex_main(void)
{
    RuntimeInit();
    RuntimeConsolePrint(TALVEX_LITERAL("about to crash"));
    int32_t* pointer = (int32_t*)16;
    RuntimeConsolePrint(StringStrInt32(*pointer));
}
