/* tools/app/sample/start.S
 *
 * The sample application's entry code, as a compiler would emit it: start
 * the runtime, register a plain console application object, greet (in C,
 * greeting.c), run, and return the exit code. One catch-all region covers
 * every call: an exception that escapes any of them, the EndException that
 * every end of Run raises included, goes to RuntimeUnhandledException. */
#include "tools/app/talvex_app_macros.inc"

#define EXCEPTION_VARIABLE -4

TALVEX_FUNCTION sample_entry
    push %ebp
    mov %esp, %ebp
    sub $8, %esp
    movl $0, EXCEPTION_VARIABLE(%ebp)
    call RuntimeInit
    call RuntimeInitExternalClasses
    push $0                     /* isService: false */
    push $0                     /* no object of our own: a ConsoleApplication */
    call RuntimeRegisterConsoleAppObject
    add $8, %esp
    call sample_greet
    call RuntimeRun
    TALVEX_HANDLER .Lafter_run, EXCEPTION_VARIABLE
    /* The handler: the callee's return left the stack pointer as it was;
     * take ours back from the frame, hand the exception on and drop the
     * reference that the variable holds. */
    lea -8(%ebp), %esp
    push EXCEPTION_VARIABLE(%ebp)
    call RuntimeUnhandledException
    add $4, %esp
    push EXCEPTION_VARIABLE(%ebp)
    call RuntimeUnlockObject
    add $4, %esp
    movl $0, EXCEPTION_VARIABLE(%ebp)
.Lafter_run:
    call RuntimeExit
    leave
    ret
TALVEX_END_FUNCTION sample_entry

    .section .note.GNU-stack, "", @progbits
