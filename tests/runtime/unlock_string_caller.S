# tests/runtime/unlock_string_caller.S
#
# uint32_t UnlockStringKeepingRegisters(StringRecord* record, uint32_t eax,
#                                       uint32_t edx, uint32_t* edxAfter)
# Loads EAX and EDX as compiled code loads its result, calls
# RuntimeUnlockString(record) and returns what EAX holds afterwards; what EDX
# holds goes to *edxAfter.

    .text
    .globl  UnlockStringKeepingRegisters
    .type   UnlockStringKeepingRegisters, @function
UnlockStringKeepingRegisters:
    pushl   %ebp
    movl    %esp, %ebp
    subl    $4, %esp
    pushl   8(%ebp)
    movl    12(%ebp), %eax
    movl    16(%ebp), %edx
    call    RuntimeUnlockString
    addl    $8, %esp
    movl    20(%ebp), %ecx
    movl    %edx, (%ecx)
    popl    %ebp
    ret
    .size   UnlockStringKeepingRegisters, .-UnlockStringKeepingRegisters

    .section .note.GNU-stack,"",@progbits
