/* tests/apps/libs/libs.c
 *
 * Functions of other libraries (kind-4 records):
 * - strlen and abs of the C library, declared with library names that
 *   differ only in letter case: the second finds the library that the
 *   first loaded (there is no file "LIBC.SO.6" to load a second time);
 * - a function the C library lacks, and one of a library that does not
 *   exist: each reported, never called;
 * - the platform's own kernel32 functions, stdcall: the last error set and
 *   read back, and ExitProcess, which ends the process with exit code 5. */
#include "tests/apps/common/app_output.h"

__SIZE_TYPE__ strlen(char const* text);
TALVEX_LIBRARY_FUNCTION(strlen, "libc.so.6");
int abs(int value);
TALVEX_LIBRARY_FUNCTION(abs, "LIBC.SO.6");
int talvex_function_libc_lacks(void);
TALVEX_LIBRARY_FUNCTION(talvex_function_libc_lacks, "libc.so.6");
int talvex_function_of_no_library(void);
TALVEX_LIBRARY_FUNCTION(talvex_function_of_no_library, "libtalvex_missing.so.1");

__attribute__((stdcall)) void SetLastError(uint32_t code);
TALVEX_LIBRARY_FUNCTION(SetLastError, "kernel32.dll");
__attribute__((stdcall)) uint32_t GetLastError(void);
TALVEX_LIBRARY_FUNCTION(GetLastError, "KERNEL32");
__attribute__((stdcall, noreturn)) void ExitProcess(uint32_t exitCode);
TALVEX_LIBRARY_FUNCTION(ExitProcess, "kernel32.dll");

static unsigned g_never;   /* stays 0: the unresolved functions are never called */

void libs_entry(void)
{
    /* strlen's call comes first, so its record loads the library. */
    print_number(TALVEX_LITERAL("strlen of \"Talvex\": "), (int32_t)strlen("Talvex"));
    print_number(TALVEX_LITERAL("abs of -17: "), abs(-17));
    if (g_never) {
        talvex_function_libc_lacks();
        talvex_function_of_no_library();
    }
    SetLastError(1234);
    print_number(TALVEX_LITERAL("last error: "), (int32_t)GetLastError());
    RuntimeConsolePrint(TALVEX_LITERAL("ending with exit code 5"));
    ExitProcess(5);
}
