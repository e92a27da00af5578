/* platform/process/embedded_resources.S
 *
 * The runtime executable's resource directory (layout in
 * platform/process/embedded_resources.h): one entry, type "PICKLE", id 101, whose
 * eight data bytes are the placeholder "PICK" and a zero word until the
 * appending tool writes the image's offset and length over them.
 *
 * The section is allocated and read-only, so that it is mapped from the file
 * with the program; the retain flag ("R") keeps it through --gc-sections, and
 * the global symbols let the runtime find it in memory.
 */
    .section .talvex_rsrc, "aR", @progbits
    .balign 4
    .globl TalvexEmbeddedResources
    .type TalvexEmbeddedResources, @object
TalvexEmbeddedResources:
    .ascii "TLVXRSRC"                   /* magic, no terminator */
    .long 1                             /* entry count */

    .ascii "PICKLE"                     /* entry 0: type, zero-padded to 16 */
    .zero 16 - 6
    .long 101                           /* id */
    .long pickle_data - TalvexEmbeddedResources
    .long pickle_end - pickle_data      /* size */

pickle_data:
    .ascii "PICK"                       /* placeholder: no image appended */
    .long 0
pickle_end:
    .size TalvexEmbeddedResources, . - TalvexEmbeddedResources

    .globl TalvexEmbeddedResourcesEnd
    .type TalvexEmbeddedResourcesEnd, @object
TalvexEmbeddedResourcesEnd:
    .size TalvexEmbeddedResourcesEnd, 0

    .section .note.GNU-stack, "", @progbits
