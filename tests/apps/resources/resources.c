/* tests/apps/resources/resources.c
 *
 * The image's 'TEXT' resources read back by id: id 128 is given twice and
 * the first record wins, id 129 once, id 130 not at all (nil). The options
 * part holds an empty option text (a five-byte record) and then a record of
 * an unknown kind, which is reported before this code runs; the kind-0
 * record after it must still read. */
#include "tools/app/talvex_app.h"

StringRecord* RuntimeGetTextFileFromResourceManager(int32_t id);

static void print_text(int32_t id);

void resources_entry(void)
{
    print_text(128);
    print_text(129);
    print_text(130);
}

static void print_text(int32_t id)
{
    StringRecord* text = RuntimeGetTextFileFromResourceManager(id);
    if (!text) {
        RuntimeConsolePrint(TALVEX_LITERAL("no text: nil"));
        return;
    }
    StringRecord* line = RuntimeAddString(TALVEX_LITERAL("text: "), text);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(text);
}
