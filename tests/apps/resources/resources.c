/* tests/apps/resources/resources.c
 *
 * The image's 'TEXT' resources read back by id: id 128 is given twice and
 * the first record wins, id 129 once, id 300 (above one byte) once, ids 130
 * and 44 (300 without its high byte) not at all (nil). Each resource's data
 * lies in the executable at the file position that its entry records (no
 * position when the image comes from .dat files). The options part holds an
 * empty option text (a five-byte record) and then a record of an unknown
 * kind, which is reported before this code runs; the kind-0 record after it
 * still reads and gives the option text "opt". Runs on the probe runtime
 * (tests/apps/common/probe_runtime.cpp). */
#include "tests/apps/common/app_output.h"
#include "tests/apps/common/probe_runtime.h"

StringRecord* RuntimeGetTextFileFromResourceManager(int32_t id);

static void print_text_of(int32_t id);
static void print_file_position(int32_t id);

void resources_entry(void)
{
    print_text_of(128);
    print_text_of(129);
    print_text_of(300);
    print_text_of(130);
    print_text_of(44);
    print_file_position(128);
    print_file_position(129);
    print_file_position(300);
    StringRecord* option = ProbeOptionText();
    print_text(TALVEX_LITERAL("option text: "), option);
    RuntimeUnlockString(option);
}

static void print_text_of(int32_t id)
{
    StringRecord* text = RuntimeGetTextFileFromResourceManager(id);
    if (!text) {
        print_number(TALVEX_LITERAL("no text: nil for id "), id);
        return;
    }
    print_text(TALVEX_LITERAL("text: "), text);
    RuntimeUnlockString(text);
}

static void print_file_position(int32_t id)
{
    int32_t found = ProbeTextResourceInFile(id);
    if (found == 1)
        print_number(TALVEX_LITERAL("its data is at its file position: id "), id);
    else if (found == 0)
        print_number(TALVEX_LITERAL("no file position (.dat files): id "), id);
    else
        print_number(TALVEX_LITERAL("WRONG file position or no resource: id "), id);
}
