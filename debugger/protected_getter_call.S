# debugger/protected_getter_call.S
#
# RuntimeObject* DebuggerCallProtected(void (*body)(void*), void* argument),
# cdecl: calls body(argument) inside a protected region shaped as compiled
# code makes one, so that an exception raised under it (a property getter
# that the IDE had called) lands here and not in a handler of the stopped
# application further out, nor in the unhandled-exception policy. The call
# is followed by a handler marker (kind 1041) whose exception variable lies
# at -4 from this frame. The result is the exception caught, with the
# reference that the handler search gave the variable, or nil when the body
# returned normally.

    .text
    .globl  DebuggerCallProtected
    .type   DebuggerCallProtected, @function
DebuggerCallProtected:
    pushl   %ebp
    movl    %esp, %ebp
    subl    $24, %esp
    movl    $0, -4(%ebp)
    movl    12(%ebp), %eax
    movl    %eax, (%esp)
    call    *8(%ebp)
    # The handler marker: the normal path jumps over it and the handler.
    .byte   0xE9
    .long   .Lprotected_normal - (. + 4)
    .long   1041
    .word   0
    .word   -4
    leal    -24(%ebp), %esp
.Lprotected_normal:
    movl    -4(%ebp), %eax
    leave
    ret
    .size   DebuggerCallProtected, .-DebuggerCallProtected

    .section .note.GNU-stack,"",@progbits
