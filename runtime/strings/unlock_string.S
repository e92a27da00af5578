# runtime/strings/unlock_string.S
#
# RuntimeUnlockString(record), cdecl: drops one reference as
# StringRecordRelease does and returns with EAX and EDX as the caller left
# them, so compiled code may call it after loading its own return value. The
# count falls here, with one atomic instruction; only the release that brings
# it to 0 calls StringRecordFreeReleased, with EAX and EDX saved around the
# call and the stack 16-byte aligned when the caller's was. It keeps an EBP
# frame like every runtime function.

    .text
    .globl  RuntimeUnlockString
    .type   RuntimeUnlockString, @function
RuntimeUnlockString:
    pushl   %ebp
    movl    %esp, %ebp
    movl    8(%ebp), %ecx
    testl   %ecx, %ecx
    jz      1f
    lock decl (%ecx)
    jz      2f
1:
    popl    %ebp
    ret
2:
    pushl   %eax
    pushl   %edx
    subl    $12, %esp
    pushl   %ecx
    call    StringRecordFreeReleased
    addl    $16, %esp
    popl    %edx
    popl    %eax
    popl    %ebp
    ret
    .size   RuntimeUnlockString, .-RuntimeUnlockString

    .section .note.GNU-stack,"",@progbits
