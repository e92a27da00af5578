/* tools/app/recipes/protected_call.S: the protected region of
 * raise_and_catch.c, made by the macro that compiled code's regions follow. */
#include "tools/app/talvex_app_macros.inc"

TALVEX_PROTECTED_CALL protected_call

    .section .note.GNU-stack, "", @progbits
