/* tests/apps/raise/raise_regions.S
 *
 * Protected regions shaped as compiled code makes them: each function keeps
 * an EBP frame, and a handler marker follows the call it protects. Unless a
 * function says otherwise it returns 1 on the normal path and 2 from its
 * handler, and a handler that keeps a variable releases it. Handlers take
 * the stack pointer back from the frame first, as compiled code does.
 *
 * Code that a scan has to read before it reaches the marker it should find
 * calls nothing outside the image: the loader writes the displacements of
 * such calls, and their bytes would differ from one build to the next. */
#include "tools/app/talvex_app_macros.inc"

/* RuntimeObject* raise_protected_call(void (*body)(void*), void* argument),
 * with a near and a short handler marker. */
    TALVEX_PROTECTED_CALL raise_protected_call
    TALVEX_PROTECTED_CALL raise_protected_call_short, short

/* int32_t raise_nested_regions(RuntimeObject* exception, int32_t where)
 * A call of the outer region, which raises when `where` is 0; a nested
 * region (1042 ... 1043) around a second call, which raises when `where` is
 * 1, with its own handler (returns 3); then the outer region's handler. The
 * inner handler jumps to its work behind the epilogue, so the bytes that a
 * scan from the first call reads are all the image's own. */
TALVEX_FUNCTION raise_nested_regions
    push %ebp
    mov %esp, %ebp
    sub $24, %esp
    movl $0, -4(%ebp)              /* the outer region's variable */
    movl $0, -8(%ebp)              /* the inner region's */
    xor %eax, %eax
    cmpl $0, 12(%ebp)
    sete %al
    mov %eax, 4(%esp)
    mov 8(%ebp), %eax
    mov %eax, (%esp)
    call raise_when
    TALVEX_OPEN_REGION
    xor %eax, %eax
    cmpl $1, 12(%ebp)
    sete %al
    mov %eax, 4(%esp)
    mov 8(%ebp), %eax
    mov %eax, (%esp)
    call raise_when
    TALVEX_HANDLER .Lnested_inner_done, -8
    jmp .Lnested_inner_handler
.Lnested_inner_done:
    TALVEX_CLOSE_REGION
    TALVEX_HANDLER .Lnested_normal, -4
    lea -24(%ebp), %esp
    mov -4(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeUnlockObject
    mov $2, %eax
    jmp .Lnested_exit
.Lnested_normal:
    mov $1, %eax
.Lnested_exit:
    leave
    ret
.Lnested_inner_handler:
    lea -24(%ebp), %esp
    mov -8(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeUnlockObject
    mov $3, %eax
    leave
    ret
TALVEX_END_FUNCTION raise_nested_regions

/* int32_t raise_past_stray_close(RuntimeObject* exception)
 * A close marker (1043) right after the call, at depth 0, then the
 * handler. */
TALVEX_FUNCTION raise_past_stray_close
    push %ebp
    mov %esp, %ebp
    sub $24, %esp
    movl $0, -4(%ebp)
    mov 8(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeRaiseException
    TALVEX_CLOSE_REGION
    TALVEX_HANDLER .Lstray_normal, -4
    lea -24(%ebp), %esp
    mov -4(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeUnlockObject
    mov $2, %eax
    leave
    ret
.Lstray_normal:
    mov $1, %eax
    leave
    ret
TALVEX_END_FUNCTION raise_past_stray_close

/* int32_t raise_without_variable(RuntimeObject* exception)
 * A handler whose variable offset is 0: nothing is stored, no reference
 * taken. */
TALVEX_FUNCTION raise_without_variable
    push %ebp
    mov %esp, %ebp
    sub $24, %esp
    mov 8(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeRaiseException
    TALVEX_HANDLER .Lnovar_normal, 0
    lea -24(%ebp), %esp
    mov $2, %eax
    leave
    ret
.Lnovar_normal:
    mov $1, %eax
    leave
    ret
TALVEX_END_FUNCTION raise_without_variable

/* int32_t raise_past_jumps(RuntimeObject* exception, RuntimeObject** caught)
 * Between the call and its handler lie a near and a short jump whose words
 * at +5 are no marker kind; each must be passed over as a whole instruction.
 * Read one byte at a time, the near jump's displacement holds a marker that
 * leads to a decoy handler (returns 99); a short jump passed over by one
 * byte or by five misses the real marker and finds a second decoy (97). The
 * real handler stores its variable in *caught (the caller releases it) and
 * returns 2. The normal path takes the near jump. */
TALVEX_FUNCTION raise_past_jumps
    push %ebp
    mov %esp, %ebp
    sub $24, %esp
    movl $0, -4(%ebp)
    mov 8(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeRaiseException
.Ljumps:
    /* E9 EB 00 00 00: 235 bytes ahead, to .Ljumps_normal. Its word at +5
     * is 90 11 04 00. */
    .byte 0xE9
    .long 0xEB
    /* Never run. From the EB at .Ljumps + 1 these bytes read as a 1041
     * marker without a variable, its handler the decoy at .Ljumps + 14. */
    .byte 0x90
    .long TALVEX_MARKER_HANDLER
    .word 0, 0
.Ljumps_decoy_near:
    movl $99, %eax
    .byte 0xE9
    .long .Ljumps_exit - (. + 4)
.Ljumps_short:
    /* EB E9, never taken. Its word at +5 lies inside the real marker and is
     * no kind; from the E9 at +1 the word at +5 is none either. */
    .byte 0xEB, 0xE9
.Ljumps_marker:
    TALVEX_HANDLER .Ljumps_normal, -4
    mov -4(%ebp), %ecx
    mov 12(%ebp), %edx
    mov %ecx, (%edx)
    movl $2, %eax
    .byte 0xE9
    .long .Ljumps_exit - (. + 4)
    TALVEX_HANDLER .Ljumps_normal, 0
    movl $97, %eax
    .byte 0xE9
    .long .Ljumps_exit - (. + 4)
    .org .Ljumps + 240, 0x90
.Ljumps_normal:
    movl $1, %eax
.Ljumps_exit:
    leave
    ret
    .if (.Ljumps_decoy_near - .Ljumps) != 14
    .error "the near decoy's handler must lie 14 bytes after the near jump"
    .endif
    .if (.Ljumps_marker - .Ljumps_short) != 2
    .error "the real marker must follow the short jump's two bytes"
    .endif
TALVEX_END_FUNCTION raise_past_jumps

/* void raise_in_big_frame(void* exception)
 * A frame of 5000 bytes: the search stops at the frame it calls, so
 * neither its own handler nor its caller's is consulted. Tells
 * raise_report_big_frame which path it took. */
TALVEX_FUNCTION raise_in_big_frame
    push %ebp
    mov %esp, %ebp
    sub $5000, %esp
    movl $0, -4(%ebp)
    mov 8(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeRaiseException
    TALVEX_HANDLER .Lbig_normal, -4
    lea -5000(%ebp), %esp
    movl $1, (%esp)
    call raise_report_big_frame
    mov -4(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeUnlockObject
    leave
    ret
.Lbig_normal:
    movl $0, (%esp)
    call raise_report_big_frame
    leave
    ret
TALVEX_END_FUNCTION raise_in_big_frame

/* void raise_clean_up_and_reraise(void* exception)
 * A region that only cleans up: its handler reports its variable, passes
 * the exception on with RuntimeReraiseException, which redirects this
 * function's own return to the caller's handler, and then releases its
 * variable and returns. */
TALVEX_FUNCTION raise_clean_up_and_reraise
    push %ebp
    mov %esp, %ebp
    sub $24, %esp
    movl $0, -4(%ebp)
    mov 8(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeRaiseException
    TALVEX_HANDLER .Lclean_normal, -4
    lea -24(%ebp), %esp
    mov -4(%ebp), %eax
    mov %eax, (%esp)
    call raise_report_clean_up
    mov -4(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeReraiseException
    mov -4(%ebp), %eax
    mov %eax, (%esp)
    call RuntimeUnlockObject
    movl $0, -4(%ebp)
.Lclean_normal:
    leave
    ret
TALVEX_END_FUNCTION raise_clean_up_and_reraise

/* double raise_call_double(RuntimeObject* exception)
 * Calls raise_in_double(exception) in a region without a variable. The
 * normal path returns its result; the handler pops the value that the
 * raising function left in ST(0) and returns -1.0. */
TALVEX_FUNCTION raise_call_double
    push %ebp
    mov %esp, %ebp
    sub $24, %esp
    mov 8(%ebp), %eax
    mov %eax, (%esp)
    call raise_in_double
    TALVEX_HANDLER .Ldouble_normal, 0
    fstp %st(0)
    fld1
    fchs
.Ldouble_normal:
    leave
    ret
TALVEX_END_FUNCTION raise_call_double

    .section .note.GNU-stack, "", @progbits
