/* tests/apps/debugger/debuggee_regions.S
 *
 * RuntimeObject* debuggee_protected_call(void (*body)(void*), void* argument):
 * calls the body inside a protected region and answers the exception it
 * caught (with the variable's reference), nil when none was raised. */
#include "tools/app/talvex_app_macros.inc"

    TALVEX_PROTECTED_CALL debuggee_protected_call
