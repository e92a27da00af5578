# text/strings/chr_entry.S
#
# StringChr(value) and StringDBCSChr(value), cdecl: for a value from 0 to
# 255 both give the shared record of its byte (ASCII below 128, else no
# particular encoding) with one more reference, read from g_chr_records and
# counted with one atomic add; every other value goes to the C side in
# len_asc_chr.cpp (chr_byte_outside and dbcs_chr_outside), which each entry
# reaches by a jump, with the caller's frame and argument as they came. Both
# keep an EBP frame like every runtime function.

    .text
    .globl  StringChr
    .type   StringChr, @function
StringChr:
    pushl   %ebp
    movl    %esp, %ebp
    movl    8(%ebp), %eax
    cmpl    $0xFF, %eax
    ja      1f
    call    2f
2:  popl    %ecx
    movl    g_chr_records-2b(%ecx,%eax,4), %eax
    lock addl $1, (%eax)
    popl    %ebp
    ret
1:  popl    %ebp
    jmp     chr_byte_outside
    .size   StringChr, .-StringChr

    .globl  StringDBCSChr
    .type   StringDBCSChr, @function
StringDBCSChr:
    pushl   %ebp
    movl    %esp, %ebp
    movl    8(%ebp), %eax
    cmpl    $0xFF, %eax
    ja      1f
    call    2f
2:  popl    %ecx
    movl    g_chr_records-2b(%ecx,%eax,4), %eax
    lock addl $1, (%eax)
    popl    %ebp
    ret
1:  popl    %ebp
    jmp     dbcs_chr_outside
    .size   StringDBCSChr, .-StringDBCSChr

    .section .note.GNU-stack,"",@progbits
