# runtime/strings/unlock_string.S
#
# RuntimeUnlockString(record), cdecl: drops one reference through
# StringRecordRelease and returns with EAX and EDX as the caller left them,
# so compiled code may call it after loading its own return value. It keeps
# an EBP frame like every runtime function, and calls the release with the
# stack 16-byte aligned when the caller's was.

    .text
    .globl  RuntimeUnlockString
    .type   RuntimeUnlockString, @function
RuntimeUnlockString:
    pushl   %ebp
    movl    %esp, %ebp
    pushl   %eax
    pushl   %edx
    subl    $12, %esp
    pushl   8(%ebp)
    call    StringRecordRelease
    addl    $16, %esp
    popl    %edx
    popl    %eax
    popl    %ebp
    ret
    .size   RuntimeUnlockString, .-RuntimeUnlockString

    .section .note.GNU-stack,"",@progbits
