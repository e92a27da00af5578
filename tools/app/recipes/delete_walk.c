/* tools/app/recipes/delete_walk.c: deletes the items of a folder, walking
 * forward (which skips items) and backward (which does not). */
#include "tools/app/talvex_app.h"

static RuntimeObject* folder_of_four(void);
static void print_count(char const* label, RuntimeObject* folder);

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();

    /* Item(i) is counted afresh: deleting Item(1) makes the next item
     * Item(1), so a forward walk passes it by, and only every other item
     * goes. */
    RuntimeObject* folder = folder_of_four();
    int32_t count = fileCountGetter(folder, 0);
    for (int32_t i = 1; i <= count; ++i) {
        RuntimeObject* item = FolderItemItem(folder, i);   /* nil past the end */
        if (item)
            FolderItemDelete(item);
        RuntimeUnlockObject(item);
    }
    print_count("left after deleting forward: ", folder);

    /* Backward, each deletion moves only the items already passed. */
    for (int32_t i = fileCountGetter(folder, 0); i >= 1; --i) {
        RuntimeObject* item = FolderItemItem(folder, i);
        FolderItemDelete(item);
        RuntimeUnlockObject(item);
    }
    print_count("left after deleting backward: ", folder);
    RuntimeUnlockObject(folder);
}

/* The folder "walk" in the application's folder, with four empty files. */
static RuntimeObject* folder_of_four(void)
{
    RuntimeObject* folder = RuntimeGetFolderItem(TALVEX_LITERAL("walk"), 0);
    FolderItemCreateAsFolder(folder);
    char text[] = "a.txt";   /* an image's data holds no pointers: no table of names */
    for (int i = 0; i < 4; ++i) {
        text[0] = (char)('a' + i);
        StringRecord* name = StringFromCString(text);
        RuntimeObject* file = FolderChild(folder, name);
        RuntimeObject* stream = FolderItemCreateTextFile(file);
        TextOutputStreamClose(stream);
        RuntimeUnlockObject(stream);
        RuntimeUnlockObject(file);
        RuntimeUnlockString(name);
    }
    print_count("made: ", folder);
    return folder;
}

/* Prints the label and the folder's Count. */
static void print_count(char const* label, RuntimeObject* folder)
{
    StringRecord* text = StringFromCString(label);
    StringRecord* number = StringStrInt32(fileCountGetter(folder, 0));
    StringRecord* line = RuntimeAddString(text, number);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(number);
    RuntimeUnlockString(text);
}
