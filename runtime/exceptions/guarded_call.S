# runtime/exceptions/guarded_call.S
#
# RuntimeCallGuarded(function), cdecl: calls function() inside a protected
# region shaped as compiled code makes one, so that an exception raised in
# it with no nearer handler lands here. The call is followed by a handler
# marker (kind 1041) whose exception variable lies at -4 from this frame;
# the handler takes the stack pointer back from the frame and hands the
# exception to RuntimeGuardedCallCaught, which applies the unhandled-
# exception policy and releases the variable's reference. Both paths return
# normally to the caller. A null function is reported and not called.

    .text
    .globl  RuntimeCallGuarded
    .type   RuntimeCallGuarded, @function
RuntimeCallGuarded:
    pushl   %ebp
    movl    %esp, %ebp
    subl    $24, %esp
    movl    $0, -4(%ebp)
    movl    8(%ebp), %eax
    movl    %eax, (%esp)
    call    RuntimeGuardedCallTarget      # the function, or one that does nothing
    call    *%eax
    # The handler marker: the normal path jumps over it and the handler.
    .byte   0xE9
    .long   .Lguarded_normal - (. + 4)
    .long   1041
    .word   0
    .word   -4
    leal    -24(%ebp), %esp
    movl    -4(%ebp), %eax
    movl    %eax, (%esp)
    call    RuntimeGuardedCallCaught
.Lguarded_normal:
    leave
    ret
    .size   RuntimeCallGuarded, .-RuntimeCallGuarded

    .section .note.GNU-stack,"",@progbits
