/* tests/debugger/protected_region.S
 *
 * RuntimeObject* test_protected_call(void (*body)(void*), void* argument):
 * body(argument) inside a protected region as compiled code makes one,
 * standing for an application stopped inside its own handler's region; the
 * exception that reached the region (with the variable's reference), nil
 * when none did. */
#include "tools/app/talvex_app_macros.inc"

    TALVEX_PROTECTED_CALL test_protected_call

    .section .note.GNU-stack,"",@progbits
