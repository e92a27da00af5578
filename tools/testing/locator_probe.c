/* tools/testing/locator_probe.c
 *
 * A stand-in for the runtime executable in the tools' own tests, until the
 * runtime loads images itself: it carries a resource directory with the
 * locator entry, and when run it reports what a loader would find through
 * the locator. The image builder appends to it as to the runtime.
 *
 * Output and exit code:
 *   placeholder: "development mode" and, for each of the six part files in
 *     the current folder, "<file>: present" or "<file>: missing"; exit 0
 *     when all are present, else 1.
 *   appended: where the magic was found ("image at the recorded offset",
 *     "image found only before the end of the file", "no image": exit 1),
 *     the sizes of the resources and options parts, and whether the image
 *     ends at the end of the file; exit 0 when the magic is at the recorded
 *     offset and every part lies inside the file, 2 when it was found only
 *     before the end, 3 when a part overruns the file.
 */
#include "platform/process/embedded_resources.h"

#include <stdio.h>
#include <string.h>

extern unsigned char const talvex_probe_resources[];

static uint32_t read_le32(unsigned char const* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static unsigned char const* find_locator(void)
{
    EmbeddedResourceDirectory directory;
    memcpy(&directory, talvex_probe_resources, sizeof directory);
    for (uint32_t i = 0; i < directory.count; ++i) {
        EmbeddedResourceEntry entry;
        memcpy(&entry, talvex_probe_resources + sizeof directory + i * sizeof entry, sizeof entry);
        if (strncmp(entry.type, "PICKLE", sizeof entry.type) == 0 && entry.id == 101)
            return talvex_probe_resources + entry.offset;
    }
    return NULL;
}

static int development_mode(void)
{
    static char const* const files[] = { "import.dat", "code.dat", "data.dat",
                                         "rsrc.dat", "options.dat", "symbols.dat" };
    int missing = 0;
    printf("development mode\n");
    for (unsigned i = 0; i < sizeof files / sizeof files[0]; ++i) {
        FILE* f = fopen(files[i], "rb");
        printf("%s: %s\n", files[i], f ? "present" : "missing");
        missing |= !f;
        if (f)
            fclose(f);
    }
    return missing ? 1 : 0;
}

static int read_at(FILE* f, long position, unsigned char* buffer, size_t size)
{
    return position >= 0 && fseek(f, position, SEEK_SET) == 0 && fread(buffer, 1, size, f) == size;
}

int main(void)
{
    unsigned char const* locator = find_locator();
    if (!locator) {
        printf("no locator\n");
        return 1;
    }
    if (memcmp(locator, "PICK", 4) == 0)
        return development_mode();

    uint32_t offset = read_le32(locator);
    uint32_t length = read_le32(locator + 4);
    FILE* self = fopen("/proc/self/exe", "rb");
    if (!self || fseek(self, 0, SEEK_END) != 0) {
        printf("cannot read the executable\n");
        return 1;
    }
    long size = ftell(self);
    unsigned char magic[6];
    long image = offset;
    int status = 0;
    if (read_at(self, image, magic, 6) && memcmp(magic, "112358", 6) == 0) {
        printf("image at the recorded offset\n");
    } else {
        image = size - 6 - (long)length;
        if (read_at(self, image, magic, 6) && memcmp(magic, "112358", 6) == 0) {
            printf("image found only before the end of the file\n");
            status = 2;
        } else {
            printf("no image\n");
            return 1;
        }
    }

    static char const* const parts[] = { "code", "data", "import", "symbols", "resources", "options" };
    long position = image + 6;
    for (unsigned i = 0; i < 6; ++i) {
        unsigned char word[4];
        if (!read_at(self, position, word, 4) || read_le32(word) > (uint32_t)(size - position - 4)) {
            printf("the %s part overruns the file\n", parts[i]);
            return 3;
        }
        if (i >= 4)
            printf("%s: %u bytes\n", parts[i], (unsigned)read_le32(word));
        position += 4 + (long)read_le32(word);
    }
    if (position == size)
        printf("the image ends at the end of the file\n");
    else
        printf("%ld bytes follow the image\n", size - position);
    fclose(self);
    return status;
}
