/* tests/apps/objects/objects_regions.S
 *
 * The protected region around the casts and lookups that fail:
 *
 *     RuntimeObject* objects_protected_call(void (*body)(void*), void* argument)
 *
 * calls body(argument) and gives the exception that its handler caught (the
 * caller releases it), or nil. */
#include "tools/app/talvex_app_macros.inc"

    TALVEX_PROTECTED_CALL objects_protected_call

    .section .note.GNU-stack, "", @progbits
