/* tools/testing/locator_probe_resources.S
 *
 * The resource directory of the locator probe, laid out as the runtime's
 * own: a directory with two entries, an unrelated one first (so that a tool
 * must search), then the locator PICKLE/101 with its placeholder. */
    .section .talvex_rsrc, "a", @progbits
    .balign 4
    .globl talvex_probe_resources
talvex_probe_resources:
    .ascii "TLVXRSRC"
    .long 2
    /* entry 0: "PROBE" 7, four bytes */
    .ascii "PROBE"
    .zero 11
    .long 7
    .long .Lprobe_data - talvex_probe_resources
    .long 4
    /* entry 1: the locator */
    .ascii "PICKLE"
    .zero 10
    .long 101
    .long .Llocator_data - talvex_probe_resources
    .long 8
.Lprobe_data:
    .ascii "prob"
.Llocator_data:
    .ascii "PICK"
    .long 0
    .section .note.GNU-stack, "", @progbits
