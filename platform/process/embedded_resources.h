/* platform/process/embedded_resources.h
 *
 * The small resource directory that the runtime executable carries in its own
 * ELF section, since Linux executables have no resource table. The section is
 * allocated (mapped with the program), so the runtime reads it in memory; the
 * appending tool finds it through the ELF section headers and patches entries
 * in the file. All numbers are little-endian.
 *
 * Layout of the section:
 *   EmbeddedResourceDirectory header
 *   count x EmbeddedResourceEntry
 *   the entries' data, each at the offset its entry gives (from the start of
 *   the section)
 *
 * The runtime carries one entry: type "PICKLE", id 101, 8 bytes, holding the
 * placeholder "PICK" and a zero word until an image is appended; then the
 * image's file offset and length.
 */
#ifndef TALVEX_EMBEDDED_RESOURCES_H
#define TALVEX_EMBEDDED_RESOURCES_H

#include <stdint.h>

#define TALVEX_RESOURCE_SECTION ".talvex_rsrc"
#define TALVEX_RESOURCE_MAGIC "TLVXRSRC"

typedef struct EmbeddedResourceDirectory {
    char magic[8];    /* TALVEX_RESOURCE_MAGIC, no terminator */
    uint32_t count;   /* entries that follow */
} EmbeddedResourceDirectory;

typedef struct EmbeddedResourceEntry {
    char type[16];    /* zero-padded name, e.g. "PICKLE" */
    uint32_t id;
    uint32_t offset;  /* of the data, from the start of the section */
    uint32_t size;    /* bytes of data */
} EmbeddedResourceEntry;

#endif
