/* tests/platform/call_probe.S
 *
 * uint32_t PlatformTestCallCountingPops(void const* function,
 *                                       uint32_t const* arguments,
 *                                       uint32_t count, uint32_t* popped)
 *
 * Calls `function` with `count` 32-bit arguments (the first at the lowest
 * address, as both conventions pass them) on a 16-byte aligned stack, returns
 * its EAX, and stores how many bytes of arguments the callee took off the
 * stack: 4 * count in the Win32 convention, 0 in the C convention.
 */
    .text
    .globl PlatformTestCallCountingPops
    .type PlatformTestCallCountingPops, @function
PlatformTestCallCountingPops:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    mov 16(%ebp), %ecx          /* count */
    lea 0(,%ecx,4), %eax
    mov %esp, %ebx
    sub %eax, %ebx
    and $-16, %ebx              /* the stack pointer at the call */
    mov %ebx, %esp
    mov 12(%ebp), %esi          /* arguments */
    xor %edx, %edx
1:  cmp %ecx, %edx
    jae 2f
    mov (%esi,%edx,4), %eax
    mov %eax, (%esp,%edx,4)
    inc %edx
    jmp 1b
2:  call *8(%ebp)
    mov %esp, %ecx
    sub %ebx, %ecx              /* what the callee popped */
    mov 20(%ebp), %edx
    mov %ecx, (%edx)
    lea -12(%ebp), %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
    .size PlatformTestCallCountingPops, . - PlatformTestCallCountingPops

    .section .note.GNU-stack, "", @progbits
