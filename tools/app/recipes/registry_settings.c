/* tools/app/recipes/registry_settings.c: keeps a log rotator's settings in the
 * registry, writing them the first time, and counts its rotations there. */
#include "tools/app/talvex_app.h"

/* Defined in protected_call.S: calls body(argument) inside a protected
 * region; returns nil, or the exception caught, with a reference. */
RuntimeObject* protected_call(void (*body)(void*), void* argument);

static int32_t rotate(RuntimeObject* settings);
static void open_missing_key(void* argument);
static void print_joined(StringRecord* label, StringRecord* text);

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();

    /* A RegistryItem is made as any object is, then given its key by the
     * constructor (the language's New RegistryItem(Path, Create)); with
     * Create true the key is made when it is missing. */
    RuntimeObject* settings = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("RegistryItem")));
    RegistryItemPathCtor(settings, TALVEX_LITERAL("HKEY_CURRENT_USER\\Software\\LogRotator"), true);

    /* Value(Name) gives a Variant with a reference for the caller, nil for a
     * missing value; Value(Name) = Variant writes one of the Variant's kind. */
    RuntimeObject* maxBytes = RegistryItemValueGetter(settings, TALVEX_LITERAL("MaxBytes"));
    if (!maxBytes) {
        RuntimeConsolePrint(TALVEX_LITERAL("no settings yet: writing MaxBytes and Folder"));
        RuntimeObject* value = intToVariant(1000000);
        RegistryItemValueSetter(settings, TALVEX_LITERAL("MaxBytes"), value);   /* an Integer */
        RuntimeUnlockObject(value);
        value = stringToVariant(TALVEX_LITERAL("logs"));
        RegistryItemValueSetter(settings, TALVEX_LITERAL("Folder"), value);     /* a String */
        RuntimeUnlockObject(value);
        maxBytes = RegistryItemValueGetter(settings, TALVEX_LITERAL("MaxBytes"));
    }
    RuntimeObject* folder = RegistryItemValueGetter(settings, TALVEX_LITERAL("Folder"));
    print_joined(TALVEX_LITERAL("MaxBytes: "), StringStrInt32(VariantToInt32(maxBytes)));
    print_joined(TALVEX_LITERAL("Folder: "), VariantToString(folder));
    RuntimeUnlockObject(folder);
    RuntimeUnlockObject(maxBytes);
    print_joined(TALVEX_LITERAL("rotation: "), StringStrInt32(rotate(settings)));

    /* The values by index: KeyCount, Name(i) and KeyType(i) (0 a String,
     * 1 an Integer, 2 binary, 5 a UInt64). */
    int32_t count = RegistryItemKeyCountGetter(settings, 0);
    for (int32_t i = 0; i < count; ++i) {
        StringRecord* name = RegistryItemNameGetter(settings, i);
        StringRecord* label = RuntimeAddString(name, TALVEX_LITERAL(", kind "));
        print_joined(label, StringStrInt32(RegistryItemKeyTypeGetter(settings, i)));
        RuntimeUnlockString(label);
        RuntimeUnlockString(name);
    }
    RuntimeUnlockObject(settings);

    /* A failure raises RegistryAccessErrorException, without a message. */
    RuntimeObject* caught = protected_call(open_missing_key, 0);
    StringRecord* line = RuntimeAddString(TALVEX_LITERAL("a missing key with Create false raised "),
                                          caught ? caught->classPtr->name : TALVEX_LITERAL("nothing"));
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockObject(caught);
}

/* The rotation's number, one more than the last run's, kept in the registry. */
static int32_t rotate(RuntimeObject* settings)
{
    RuntimeObject* last = RegistryItemValueGetter(settings, TALVEX_LITERAL("Rotation"));
    RuntimeObject* next = intToVariant(last ? VariantToInt32(last) + 1 : 1);
    RegistryItemValueSetter(settings, TALVEX_LITERAL("Rotation"), next);
    int32_t number = VariantToInt32(next);
    RuntimeUnlockObject(next);
    RuntimeUnlockObject(last);
    return number;
}

static void open_missing_key(void* argument)
{
    (void)argument;
    RuntimeObject* item = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("RegistryItem")));
    RegistryItemPathCtor(item, TALVEX_LITERAL("HKEY_CURRENT_USER\\Software\\NoSuchProgram"), false);
    RuntimeUnlockObject(item);   /* the raise returned here; the item holds no key */
}

/* Prints label + text and releases the text. */
static void print_joined(StringRecord* label, StringRecord* text)
{
    StringRecord* line = RuntimeAddString(label, text);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(text);
}
