/* examples/hello_world_regions.S
 *
 * The catch-all region of the example's entry code, shaped as compiled code
 * makes one: hello_world_protected_call(body, argument) calls body(argument)
 * with a handler marker after the call; it returns nil, or the exception
 * that escaped body with the reference its variable took. */
#include "tools/app/talvex_app_macros.inc"

    TALVEX_PROTECTED_CALL hello_world_protected_call

    .section .note.GNU-stack, "", @progbits
