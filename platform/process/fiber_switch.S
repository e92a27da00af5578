/* platform/process/fiber_switch.S
 *
 * The context switch under the fibers of platform/process/fibers.cpp, cdecl:
 *
 *     void PlatformFiberSwitch(uint32_t* saveStack, uint32_t newStack);
 *
 * Saves what the i386 calling convention makes the callee keep (EBX, ESI,
 * EDI, EBP), the x87 control word and MXCSR on the running stack, stores
 * the stack pointer at *saveStack, loads newStack and restores the same from
 * there. A switch makes no system call.
 *
 * A fresh fiber's stack is laid out by platform/process/fibers.cpp so that the
 * restore pops its start values and returns into PlatformFiberTrampoline
 * with ESI holding the fiber and EBP 0. The trampoline builds a frame whose
 * saved frame pointer and return address are 0, so that a walk of saved
 * frame pointers ends at the fiber's base, and calls PlatformFiberMain,
 * which never returns. */

    .text
    .globl  PlatformFiberSwitch
    .type   PlatformFiberSwitch, @function
PlatformFiberSwitch:
    pushl   %ebp
    movl    %esp, %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    subl    $8, %esp
    fnstcw  (%esp)
    stmxcsr 4(%esp)
    movl    8(%ebp), %eax
    movl    %esp, (%eax)
    movl    12(%ebp), %esp
    ldmxcsr 4(%esp)
    fldcw   (%esp)
    addl    $8, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret
    .size   PlatformFiberSwitch, .-PlatformFiberSwitch

    .globl  PlatformFiberTrampoline
    .type   PlatformFiberTrampoline, @function
PlatformFiberTrampoline:
    pushl   $0              /* no return address */
    pushl   $0              /* no caller's frame: frame walks end here */
    movl    %esp, %ebp
    andl    $-16, %esp
    subl    $12, %esp
    pushl   %esi
    call    PlatformFiberMain
    ud2                     /* PlatformFiberMain never returns */
    .size   PlatformFiberTrampoline, .-PlatformFiberTrampoline

    .section .note.GNU-stack, "", @progbits
