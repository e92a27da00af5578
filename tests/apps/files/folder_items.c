/* tests/apps/files/folder_items.c
 *
 * The main road of file work from an image: a folder under the temporary
 * folder, a text file created, read back and appended to, renamed, copied
 * and moved into a sub-folder, counted and listed, deleted, and the codes
 * that failures leave in LastErrorCode. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

/* Takes one working folder through its whole life, printing a length, name, count or error code
   after the steps of interest. An item object stands for a path, which need not exist yet, and the
   same objects are used before, during and after the life of what they name. Steps depend on those
   before them: the copy needs the renamed file and the sub-folder, and folders can go only once
   they are empty. Leftovers are cleared at the start, so that a run that was cut short does not
   change the next one's output. */
struct RuntimeObject* getTemporaryItemsFolder(void);
struct RuntimeObject* FolderChild(struct RuntimeObject* self, StringRecord* name);
struct RuntimeObject* FolderItemItem(struct RuntimeObject* self, int32_t index);
void FolderItemCreateAsFolder(struct RuntimeObject* self);
void FolderItemDelete(struct RuntimeObject* self);
void FolderItemCopyFileTo(struct RuntimeObject* self, struct RuntimeObject* destination);
void FolderItemMoveFileTo(struct RuntimeObject* self, struct RuntimeObject* destination);
struct RuntimeObject* FolderItemCreateTextFile(struct RuntimeObject* self);
struct RuntimeObject* FolderItemAppendTextFile(struct RuntimeObject* self);
struct RuntimeObject* FolderItemOpenTextFile(struct RuntimeObject* self);
bool fileExistsGetter(struct RuntimeObject* self, int32_t parameter);
bool fileDirectoryGetter(struct RuntimeObject* self, int32_t parameter);
int32_t fileCountGetter(struct RuntimeObject* self, int32_t parameter);
StringRecord* fileNameGetter(struct RuntimeObject* self, int32_t parameter);
void fileNameSetter(struct RuntimeObject* self, int32_t parameter, StringRecord* name);
uint64_t fileSizeGetter(struct RuntimeObject* self, int32_t parameter);
int32_t FolderItemGetLastError(struct RuntimeObject* self, int32_t parameter);
void TextOutputStreamWriteLine(struct RuntimeObject* self, StringRecord* text);
void TextOutputStreamClose(struct RuntimeObject* self);
StringRecord* TextInputStreamReadLine(struct RuntimeObject* self, struct RuntimeObject* encoding);
void TextInputStreamClose(struct RuntimeObject* self);

static int32_t folder_items_run(struct RuntimeObject* self, ArrayObject* args);

int32_t folder_items_entry(void)
{
    return run_console_app(folder_items_run, 0);
}

/* Opens, writes and closes on each call, so the text is complete in the file before the next step
   reads its size or content. With append 0 the file is created; otherwise the line goes after what
   is there. */
static void write_line(struct RuntimeObject* file, int append, StringRecord* text)
{
    struct RuntimeObject* out = append ? FolderItemAppendTextFile(file) : FolderItemCreateTextFile(file);
    TextOutputStreamWriteLine(out, text);
    TextOutputStreamClose(out);
    RuntimeUnlockObject(out);
}

static void remove_child(struct RuntimeObject* folder, StringRecord* name)
{
    /* Without this folder there is no child to look up, as when an earlier run stopped before it
       made "sub". */
    if (!fileDirectoryGetter(folder, 0))
        return;
    struct RuntimeObject* child = FolderChild(folder, name);
    FolderItemDelete(child);
    RuntimeUnlockObject(child);
}

static int32_t folder_items_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    (void)args;
    struct RuntimeObject* temporary = getTemporaryItemsFolder();
    /* The name is fixed so that a later run can find what an earlier one left; two runs at the
       same time would disturb each other. */
    struct RuntimeObject* folder = FolderChild(temporary, TALVEX_LITERAL("talvex-folder-items-app"));
    if (fileExistsGetter(folder, 0)) {
        /* What an earlier run may have left. */
        struct RuntimeObject* old = FolderChild(folder, TALVEX_LITERAL("sub"));
        /* Innermost first, since a folder that still has content is not deleted. A leftover
           copy.txt would also turn the first copy below into a copy onto an existing file. */
        remove_child(old, TALVEX_LITERAL("copy.txt"));
        FolderItemDelete(old);
        RuntimeUnlockObject(old);
        /* Both names are tried, because the earlier run may have stopped before or after the
           rename. Deleting the absent one only leaves an error code that is not read here. */
        remove_child(folder, TALVEX_LITERAL("renamed.txt"));
        remove_child(folder, TALVEX_LITERAL("in.txt"));
        FolderItemDelete(folder);
    }

    FolderItemCreateAsFolder(folder);
    /* Only names the sub-folder; it is created on disk further down, after the rename. */
    struct RuntimeObject* sub = FolderChild(folder, TALVEX_LITERAL("sub"));
    print_flag(TALVEX_LITERAL("folder is a folder: "), fileDirectoryGetter(folder, 0));
    struct RuntimeObject* file = FolderChild(folder, TALVEX_LITERAL("in.txt"));
    write_line(file, 0, TALVEX_LITERAL("first line"));
    write_line(file, 1, TALVEX_LITERAL("second line"));
    /* The two texts have 10 and 11 characters, so the length is 21 plus two line ends, well within
       the int32_t that print_number takes. */
    print_number(TALVEX_LITERAL("Length: "), (int32_t)fileSizeGetter(file, 0));
    struct RuntimeObject* in = FolderItemOpenTextFile(file);
    print_text(TALVEX_LITERAL("ReadLine: "), TextInputStreamReadLine(in, 0));
    print_text(TALVEX_LITERAL("ReadLine: "), TextInputStreamReadLine(in, 0));
    TextInputStreamClose(in);
    RuntimeUnlockObject(in);

    /* Renames the file on disk, and the same object is then used for the copies and the delete. */
    fileNameSetter(file, 0, TALVEX_LITERAL("renamed.txt"));
    print_text(TALVEX_LITERAL("Name: "), fileNameGetter(file, 0));
    FolderItemCreateAsFolder(sub);
    struct RuntimeObject* copy = FolderChild(sub, TALVEX_LITERAL("copy.txt"));
    FolderItemCopyFileTo(file, copy);
    print_number(TALVEX_LITERAL("copy LastErrorCode: "), FolderItemGetLastError(file, 0));
    /* The destination now exists, which is what sets this call apart from the first. The code is
       read from the source item, and at once, before another operation on it can replace it. */
    FolderItemCopyFileTo(file, copy);
    print_number(TALVEX_LITERAL("second copy LastErrorCode: "), FolderItemGetLastError(file, 0));
    /* The folder directly holds renamed.txt and sub; copy.txt lies one level down and belongs to
       the count of sub. */
    print_number(TALVEX_LITERAL("Count: "), fileCountGetter(folder, 0));
    print_number(TALVEX_LITERAL("sub Count: "), fileCountGetter(sub, 0));
    /* Items count from 1, so with a single file in sub, Item(1) is the copy and Item(2) is past
       the end. */
    struct RuntimeObject* first = FolderItemItem(sub, 1);
    print_text(TALVEX_LITERAL("sub Item(1): "), fileNameGetter(first, 0));
    print_flag(TALVEX_LITERAL("Item(2) is nil: "), FolderItemItem(sub, 2) == 0);
    RuntimeUnlockObject(first);

    /* Tried while copy.txt is still inside, to get the error code of a folder that is not empty.
       The deletes that follow then go from the inside out: copy, sub, file and last the folder. */
    FolderItemDelete(sub);
    print_number(TALVEX_LITERAL("delete of a full folder: "), FolderItemGetLastError(sub, 0));
    FolderItemDelete(copy);
    FolderItemDelete(sub);
    FolderItemDelete(file);
    print_flag(TALVEX_LITERAL("file exists after Delete: "), fileExistsGetter(file, 0));
    /* The object outlives its file, so a second delete through it gives the code for a missing
       file. */
    FolderItemDelete(file);
    print_number(TALVEX_LITERAL("delete of a missing file: "), FolderItemGetLastError(file, 0));
    FolderItemDelete(folder);
    print_flag(TALVEX_LITERAL("folder exists at the end: "), fileExistsGetter(folder, 0));

    /* Releases the item objects only; what they named on disk was removed by the deletes above. */
    RuntimeUnlockObject(copy);
    RuntimeUnlockObject(file);
    RuntimeUnlockObject(sub);
    RuntimeUnlockObject(folder);
    RuntimeUnlockObject(temporary);
    return 0;
}
