/* tests/apps/classes/classes.c
 *
 * The built-in classes as an image finds them by name:
 * - before RuntimeInitExternalClasses no class is known;
 * - afterwards "Object" is found whatever its case, the same class every
 *   time, with the root class's size and no parent;
 * - a name that no built-in class has gives nil, asked twice;
 * - the image makes its own subclass of Object with RuntimeNewClass and
 *   creates an instance through CreateInstance, which the symbol table binds
 *   to object creation from a class record. */
#include "tests/apps/common/app_output.h"

static int32_t g_initialized;

static void counter_initializer(RuntimeObject* self);
static void check_lookup(StringRecord* label, StringRecord* name, RuntimeClass* expected);

void classes_entry(void)
{
    print_flag(TALVEX_LITERAL("Object before the classes are built: nil "),
               RuntimeLookupClass(TALVEX_LITERAL("Object")) == 0);

    RuntimeInitExternalClasses();
    RuntimeClass* object = RuntimeLookupClass(TALVEX_LITERAL("Object"));
    print_flag(TALVEX_LITERAL("Object after: found "), object != 0);
    if (!object)
        return;
    print_text(TALVEX_LITERAL("its name: "), object->name);
    print_number(TALVEX_LITERAL("its size: "), (int32_t)object->objectSize);
    print_flag(TALVEX_LITERAL("its parent is nil: "), object->parent == 0);
    check_lookup(TALVEX_LITERAL("\"object\" is the same class: "), TALVEX_LITERAL("object"), object);
    check_lookup(TALVEX_LITERAL("\"OBJECT\" is the same class: "), TALVEX_LITERAL("OBJECT"), object);
    check_lookup(TALVEX_LITERAL("\"Object\" again is the same class: "), TALVEX_LITERAL("Object"),
                 object);
    check_lookup(TALVEX_LITERAL("\"NoSuchClass\" is nil: "), TALVEX_LITERAL("NoSuchClass"), 0);
    check_lookup(TALVEX_LITERAL("and nil when asked again: "), TALVEX_LITERAL("NoSuchClass"), 0);

    RuntimeClass* counter = RuntimeNewClass(object, 0, 0, 0, 0, 0);
    counter->name = TALVEX_LITERAL("Counter");
    counter->objectSize = 28;
    counter->initializer = counter_initializer;
    RuntimeObject* instance = CreateInstance(counter);
    print_flag(TALVEX_LITERAL("an instance of the image's subclass: "), instance != 0);
    if (!instance)
        return;
    print_number(TALVEX_LITERAL("  its initializer ran: "), g_initialized);
    print_flag(TALVEX_LITERAL("  it is an Object: "), RuntimeObjectIsa(instance, object));
    print_flag(TALVEX_LITERAL("  it is a Counter: "), RuntimeObjectIsa(instance, counter));
    print_number(TALVEX_LITERAL("  references: "), instance->refCount);
    RuntimeUnlockObject(instance);
    check_lookup(TALVEX_LITERAL("the image's class is not a built-in class: "),
                 TALVEX_LITERAL("Counter"), 0);
    RuntimeConsolePrint(TALVEX_LITERAL("-- done"));
}

/* ---- Helpers ---- */

static void counter_initializer(RuntimeObject* self)
{
    (void)self;
    ++g_initialized;
}

static void check_lookup(StringRecord* label, StringRecord* name, RuntimeClass* expected)
{
    print_flag(label, RuntimeLookupClass(name) == expected);
}
