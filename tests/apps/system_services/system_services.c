/* tests/apps/system_services/system_services.c
 *
 * The registry, the System and Keyboard modules and the serial classes as
 * an image reaches them: classes found by name, entry points bound by name.
 * - System: an environment variable set and read back, fixed answers;
 * - Keyboard: a fixed key name, no key down in a console;
 * - RegistryItem: a key opened (created), a subkey added, counted, named
 *   and deleted; a missing key without Create raises;
 * - Serial: a new object with its default settings, a failed open. */
#include "tests/apps/common/app_output.h"

struct RuntimeObject* getSystemObject(void);
StringRecord* SystemGetEnvVariable(struct RuntimeObject* self, StringRecord* name);
void SystemSetEnvVariable(struct RuntimeObject* self, StringRecord* name, StringRecord* value);
bool SystemGetPenButton(struct RuntimeObject* self, int32_t index);
bool systemGestalt(struct RuntimeObject* self, StringRecord* code, int32_t* result);
struct RuntimeObject* getKeyboardObject(void);
StringRecord* keyboardKeyName(struct RuntimeObject* self, int32_t code);
bool keyboardAsyncKeyDown(struct RuntimeObject* self, int32_t code);
void RegistryItemPathCtor(struct RuntimeObject* item, StringRecord* path, bool create);
struct RuntimeObject* RegistryItemAddFolder(struct RuntimeObject* item, StringRecord* name);
int32_t RegistryItemFolderCountGetter(struct RuntimeObject* item, int32_t parameter);
StringRecord* RegistryItemPathGetter(struct RuntimeObject* item, int32_t parameter);
void RegistryItemDelete(struct RuntimeObject* item, StringRecord* name);
struct RuntimeObject* RuntimeGetDefaultApplicationRegistryItem(void);
bool serialOpen(struct RuntimeObject* serial);
int32_t intGetter(struct RuntimeObject* object, int32_t offset);
int32_t shortGetter(struct RuntimeObject* object, int32_t offset);
int32_t GetWin32DriverHandle(struct RuntimeObject* serial, int32_t parameter);

static struct RuntimeObject* new_of(StringRecord* name);

void system_services_entry(void)
{
    /* Kept ahead of every class lookup in this function, both the two flags below and the ones
       made through new_of. */
    RuntimeInitExternalClasses();
    print_flag(TALVEX_LITERAL("RegistryItem is a built-in class: "), RuntimeLookupClass(TALVEX_LITERAL("RegistryItem")) != 0);
    print_flag(TALVEX_LITERAL("Serial is a built-in class: "), RuntimeLookupClass(TALVEX_LITERAL("Serial")) != 0);

    /* One reference serves all the System calls below and is given back after the last of them. */
    struct RuntimeObject* module = getSystemObject();
    /* The variable is set here before it is read, so the printed text does not depend on the
       environment that the program was started in. */
    SystemSetEnvVariable(module, TALVEX_LITERAL("TALVEX_APP_VALUE"), TALVEX_LITERAL("set by the image"));
    print_text(TALVEX_LITERAL("EnvironmentVariable: "), SystemGetEnvVariable(module, TALVEX_LITERAL("TALVEX_APP_VALUE")));
    print_flag(TALVEX_LITERAL("PenButtonPushed(0): "), SystemGetPenButton(module, 0));
    /* Starts at a value other than 0 so that the printed number tells whether systemGestalt wrote
       to it: 5 means it was left alone, 0 that it was cleared. */
    int32_t result = 5;
    print_flag(TALVEX_LITERAL("Gestalt: "), systemGestalt(module, TALVEX_LITERAL("sysv"), &result));
    print_number(TALVEX_LITERAL("Gestalt result: "), result);
    RuntimeUnlockObject(module);

    /* Like the System object, the Keyboard object is a reference that this function has to
       release. */
    struct RuntimeObject* keyboard = getKeyboardObject();
    print_text(TALVEX_LITERAL("KeyName(53): "), keyboardKeyName(keyboard, 53));
    print_flag(TALVEX_LITERAL("AsyncKeyDown(0): "), keyboardAsyncKeyDown(keyboard, 0));
    RuntimeUnlockObject(keyboard);

    struct RuntimeObject* item = new_of(TALVEX_LITERAL("RegistryItem"));
    /* The path constructor is a separate call on the object that new_of returned. The last
       argument is Create: with true a missing key is made, so the first run on a fresh registry
       works too. Each doubled backslash in the literal is a single one in the path. */
    RegistryItemPathCtor(item, TALVEX_LITERAL("HKEY_CURRENT_USER\\Software\\TalvexApp"), true);
    /* The result is a second item that stands for the subkey, with a reference of its own beside
       the parent's. */
    struct RuntimeObject* child = RegistryItemAddFolder(item, TALVEX_LITERAL("Child"));
    print_text(TALVEX_LITERAL("child path: "), RegistryItemPathGetter(child, 0));
    /* Counted on the parent while Child exists, and again after the Delete, so the two printed
       numbers show its effect. */
    print_number(TALVEX_LITERAL("folders: "), RegistryItemFolderCountGetter(item, 0));
    /* The item for the subkey is released before the parent deletes the key it stands for. */
    RuntimeUnlockObject(child);
    /* The name is relative to the parent item. Only the subkey is deleted; the TalvexApp key
       itself stays. */
    RegistryItemDelete(item, TALVEX_LITERAL("Child"));
    print_number(TALVEX_LITERAL("folders after Delete: "), RegistryItemFolderCountGetter(item, 0));
    RuntimeUnlockObject(item);
    print_flag(TALVEX_LITERAL("GetApplicationRegistryItem is nil: "), RuntimeGetDefaultApplicationRegistryItem() == 0);

    struct RuntimeObject* serial = new_of(TALVEX_LITERAL("Serial"));
    /* intGetter and shortGetter read a field at a byte offset, so these numbers are tied to the
       layout of Serial: Bits at 24, Baud at 32, LastErrorCode at 48. A change of that layout has
       to be followed here. */
    print_number(TALVEX_LITERAL("Baud: "), intGetter(serial, 32));
    print_number(TALVEX_LITERAL("Bits: "), shortGetter(serial, 24));
    /* Read before the open, so it shows the handle of a port that was never opened. */
    print_number(TALVEX_LITERAL("Win32DriverHandle: "), GetWin32DriverHandle(serial, 0));
    /* The object still has its default settings. The open has to come before the read of
       LastErrorCode, which reports why it failed. */
    print_flag(TALVEX_LITERAL("Open of a missing port: "), serialOpen(serial));
    print_number(TALVEX_LITERAL("LastErrorCode: "), intGetter(serial, 48));
    RuntimeUnlockObject(serial);
    /* Printed last, so output that lacks this line stopped at an earlier step. */
    RuntimeConsolePrint(TALVEX_LITERAL("-- done"));
}

/* Takes only the class name; constructor arguments are up to the caller, as with
   RegistryItemPathCtor. The caller owns the result and unlocks it. */
static struct RuntimeObject* new_of(StringRecord* name) { return CreateInstance(RuntimeLookupClass(name)); }
