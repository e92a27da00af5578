/* examples/smallest_application.c: prints one line and ends with exit code 7. */
#include "tools/app/talvex_app.h"

/* ExitProcess is a function of another library, bound when the image loads. */
__attribute__((stdcall, noreturn)) void ExitProcess(uint32_t exitCode);
TALVEX_LIBRARY_FUNCTION(ExitProcess, "kernel32.dll");

/* The entry: the first function of the first object. */
void smallest_main(void)
{
    RuntimeInit();
    RuntimeConsolePrint(TALVEX_LITERAL("Hello from my own application"));
    ExitProcess(7);
}
