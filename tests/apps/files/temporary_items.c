/* tests/apps/files/temporary_items.c
 *
 * Temporary items from an image: two new empty files in the private
 * temporary folder; the first is turned into a folder with a file in it and
 * both items are released. The runtime deletes both when it shuts down,
 * which the test that follows this one checks. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

struct RuntimeObject* getTemporaryFolderItem(void);
struct RuntimeObject* FolderChild(struct RuntimeObject* self, StringRecord* name);
void FolderItemCreateAsFolder(struct RuntimeObject* self);
void FolderItemDelete(struct RuntimeObject* self);
struct RuntimeObject* FolderItemCreateTextFile(struct RuntimeObject* self);
bool fileExistsGetter(struct RuntimeObject* self, int32_t parameter);
bool fileDirectoryGetter(struct RuntimeObject* self, int32_t parameter);
uint64_t fileSizeGetter(struct RuntimeObject* self, int32_t parameter);
void TextOutputStreamWriteLine(struct RuntimeObject* self, StringRecord* text);
void TextOutputStreamClose(struct RuntimeObject* self);

static int32_t temporary_items_run(struct RuntimeObject* self, ArrayObject* args);

int32_t temporary_items_entry(void)
{
    return run_console_app(temporary_items_run, 0);
}

static int32_t temporary_items_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    (void)args;
    struct RuntimeObject* first = getTemporaryFolderItem();
    struct RuntimeObject* second = getTemporaryFolderItem();
    print_flag(TALVEX_LITERAL("first exists: "), fileExistsGetter(first, 0));
    print_flag(TALVEX_LITERAL("second exists: "), fileExistsGetter(second, 0));
    print_number(TALVEX_LITERAL("first Length: "), (int32_t)fileSizeGetter(first, 0));

    FolderItemDelete(first);
    FolderItemCreateAsFolder(first);
    print_flag(TALVEX_LITERAL("first is a folder now: "), fileDirectoryGetter(first, 0));
    struct RuntimeObject* inner = FolderChild(first, TALVEX_LITERAL("inner.txt"));
    struct RuntimeObject* out = FolderItemCreateTextFile(inner);
    TextOutputStreamWriteLine(out, TALVEX_LITERAL("kept until shutdown"));
    TextOutputStreamClose(out);
    print_flag(TALVEX_LITERAL("inner exists: "), fileExistsGetter(inner, 0));

    RuntimeUnlockObject(out);
    RuntimeUnlockObject(inner);
    RuntimeUnlockObject(second);
    RuntimeUnlockObject(first);
    return 0;
}
