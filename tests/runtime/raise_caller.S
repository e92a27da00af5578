/* tests/runtime/raise_caller.S
 *
 * Callers shaped like compiled code, for raises that really return into a
 * handler: each makes an EBP frame, calls a function, and puts a handler
 * marker right after the call.
 *
 * int32_t CallCatchingNear(void (*callee)(void*), void* argument, RuntimeObject** caught)
 * int32_t CallCatchingShort(same)
 *     Calls callee(argument) in a protected region whose exception variable
 *     is at EBP-4 (near and short marker forms). Returns 1 on the normal
 *     path; the handler stores the variable in *caught and returns 2.
 *
 * void PassThrough(PassThroughCall const* call)
 *     A frame between: calls call->callee(call->argument), no marker.
 *
 * double CallCatchingDouble(double (*callee)(void*), void* argument)
 *     Calls callee(argument) in a region without a variable. The normal path
 *     returns the callee's result; the handler pops the result the raising
 *     function left in ST(0) and returns -1.0.
 *
 * RaiseCallerCodeStart, RaiseCallerCodeEnd: the bounds of this code, to
 * stand for an image's code part.
 */
#include "tools/app/talvex_app_macros.inc"

    .text
    .globl  RaiseCallerCodeStart
RaiseCallerCodeStart:

/* Frame: saved EBP, variable at -4, 20 more bytes; ESP stays 16-aligned at
 * the call. The handler restores ESP from EBP, as compiled code does. */
.macro CATCHING name, form
    .globl  \name
    .type   \name, @function
\name:
    pushl   %ebp
    movl    %esp, %ebp
    subl    $24, %esp
    movl    $0, -4(%ebp)
    movl    12(%ebp), %eax
    movl    %eax, (%esp)
    call    *8(%ebp)
    .ifc \form,near
    TALVEX_HANDLER .Lnormal_\name, -4
    .else
    TALVEX_HANDLER_SHORT .Lnormal_\name, -4
    .endif
    leal    -24(%ebp), %esp
    movl    -4(%ebp), %eax
    movl    16(%ebp), %ecx
    movl    %eax, (%ecx)
    movl    $2, %eax
    leave
    ret
.Lnormal_\name:
    movl    $1, %eax
    leave
    ret
    .size   \name, . - \name
.endm

    CATCHING CallCatchingNear, near
    CATCHING CallCatchingShort, short

    .globl  PassThrough
    .type   PassThrough, @function
PassThrough:
    pushl   %ebp
    movl    %esp, %ebp
    subl    $24, %esp
    movl    8(%ebp), %ecx
    movl    4(%ecx), %eax
    movl    %eax, (%esp)
    call    *(%ecx)
    leave
    ret
    .size   PassThrough, . - PassThrough

    .globl  CallCatchingDouble
    .type   CallCatchingDouble, @function
CallCatchingDouble:
    pushl   %ebp
    movl    %esp, %ebp
    subl    $24, %esp
    movl    12(%ebp), %eax
    movl    %eax, (%esp)
    call    *8(%ebp)
    TALVEX_HANDLER .Lnormal_double, 0
    fstp    %st(0)
    fld1
    fchs
    leave
    ret
.Lnormal_double:
    leave
    ret
    .size   CallCatchingDouble, . - CallCatchingDouble

    .globl  RaiseCallerCodeEnd
RaiseCallerCodeEnd:

    .section .note.GNU-stack,"",@progbits
