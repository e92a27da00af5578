/* tests/apps/threads/threads_regions.S
 *
 * threads_protected_call(body, argument): nil, or the exception that
 * escaped body (the caller releases it). */
#include "tools/app/talvex_app_macros.inc"

    TALVEX_PROTECTED_CALL threads_protected_call

    .section .note.GNU-stack, "", @progbits
