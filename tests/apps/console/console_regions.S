/* tests/apps/console/console_regions.S
 *
 * The catch-all region of the entry code: console_protected_call(body,
 * argument) returns nil, or the exception that escaped body (the caller
 * releases it). */
#include "tools/app/talvex_app_macros.inc"

    TALVEX_PROTECTED_CALL console_protected_call

    .section .note.GNU-stack, "", @progbits
