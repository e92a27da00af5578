/* tests/apps/misaligned/misaligned_call.S
 *
 * uint32_t misaligned_call(void* function, int32_t offset, int32_t count,
 *                          uint32_t const* arguments, RuntimeObject** caught)
 *
 * Calls function(arguments[0], ..., arguments[count - 1]) with ESP `offset`
 * bytes below a 16-byte boundary at the call (0, 4, 8 or 12), as compiled
 * code that keeps only 4-byte alignment may call the runtime. The call lies
 * in a protected region whose exception variable is at -12 from the frame
 * pointer: the function's result comes back on the normal path (*caught
 * untouched); when the function raises, the handler stores the exception,
 * with the variable's reference, in *caught and the result is 0. */
#include "tools/app/talvex_app_macros.inc"

TALVEX_FUNCTION misaligned_call
    push %ebp
    mov %esp, %ebp
    push %esi
    push %edi
    sub $4, %esp
    movl $0, -12(%ebp)            /* the region's exception variable */
    mov 16(%ebp), %ecx            /* count */
    mov 20(%ebp), %esi            /* arguments */
    lea 0(,%ecx,4), %eax
    mov %esp, %edi
    sub %eax, %edi
    and $-16, %edi
    sub 12(%ebp), %edi            /* off the boundary by `offset` */
    mov %edi, %esp
    cld
    rep movsl                     /* the arguments, first one at ESP */
    call *8(%ebp)
    TALVEX_HANDLER .Lmisaligned_normal, -12
    lea -12(%ebp), %esp
    mov 24(%ebp), %ecx
    mov -12(%ebp), %eax
    mov %eax, (%ecx)
    xor %eax, %eax
.Lmisaligned_normal:
    lea -8(%ebp), %esp
    pop %edi
    pop %esi
    pop %ebp
    ret
TALVEX_END_FUNCTION misaligned_call

/* The stack pointer's distance below a 16-byte boundary at a call from here:
 * what the called function sees, for the application to print. */
TALVEX_FUNCTION misaligned_probe
    lea 4(%esp), %eax
    and $15, %eax
    neg %eax
    and $15, %eax
    ret
TALVEX_END_FUNCTION misaligned_probe
