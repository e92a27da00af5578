/* tests/apps/console/object_services.c
 *
 * Services on single objects and declared functions, from an image:
 * - cursor: Walker, the image's subclass of ObjectCursor, hooks NextObject
 *   and yields three objects, then nil; GetItem(3) raises the event three
 *   times and a second GetItem(3) no more; after nil the event is not
 *   raised again;
 * - props: _SetProperties on an instance of the image's class Target sets
 *   an Integer (42) and a one-byte field (its neighbour untouched); a
 *   read-only property stops the stream with a report; installing a handler
 *   for one object's event twice reports the second time and keeps it;
 * - declare: abs of the C library through LoadFunctionPointerFromLibrary;
 *   a missing library gives 0 twice and IsFunctionAvailable is false. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

/* Runs three independent sections in order from the Run handler: an object cursor subclass,
   properties and events of a class built at run time, and functions loaded from shared libraries.
   Each class is a record that the section fills in by hand before it makes the first instance.
   Results are printed rather than checked, so the order of calls is also the order of the output.
   The cursor section and its event handler share two globals, the count of raises and the objects
   to hand out. */
struct RuntimeObject* objectCursorGetItem(struct RuntimeObject* self, int32_t value);
struct RuntimeObject* objectCursorNextObject(struct RuntimeObject* self);
void RuntimeMassPropertySetter(struct RuntimeObject* target, StringRecord* values);
void RuntimeInstallInstanceEventHandler(struct RuntimeObject* target, StringRecord* eventName, void* handler);
void* LoadFunctionPointerFromLibrary(StringRecord* function, StringRecord* library);
bool IsFunctionAvailable(struct RuntimeObject* unused, StringRecord* function, StringRecord* library);

/* The offsets must agree with the fieldOffset values that props_section writes into the property
   table: 24, 28 and 32, counted from the start of the 24-byte header. Moving a field here means
   changing them there. */
typedef struct Target {
    struct RuntimeObject header;
    int32_t count;   /* +24 */
    uint8_t tiny;    /* +28 */
    uint8_t guard;   /* +29 */
    int16_t spare;
    int32_t fixed;   /* +32 */
} Target;

static int32_t services_run(struct RuntimeObject* self, ArrayObject* args);

int32_t object_services_entry(void)
{
    return run_console_app(services_run, 0);
}

/* ---- cursor ---- */

static int32_t g_asked;
/* Holds one reference to each object from its creation to the end of cursor_section. */
static struct RuntimeObject* g_items[3];

/* Counts before it tests, so raise 1 gives g_items[0], raise 3 gives g_items[2] and raise 4 gives
   nil. The count is global and not kept per cursor: a second Walker would go on where the first
   stopped. */
static struct RuntimeObject* walker_next(struct RuntimeObject* self)
{
    (void)self;
    print_number(TALVEX_LITERAL("  NextObject raised, time "), ++g_asked);
    if (g_asked > 3)
        return 0;
    struct RuntimeObject* item = g_items[g_asked - 1];
    /* The caller gets a reference of its own; the one in g_items stays for the count printed at
       the end. */
    RuntimeLockObject(item);
    return item;
}

static void cursor_section(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- cursor"));
    RuntimeClass* base = RuntimeLookupClass(TALVEX_LITERAL("ObjectCursor"));
    /* The subclass needs tables as large as the base's, so the counts are copied from it; the 0 is
       the number of interfaces. */
    RuntimeClass* walker = RuntimeNewClass(base, base->methodCount, 0, base->eventCount, base->accessorCount,
                                           base->propertyCount);
    walker->name = TALVEX_LITERAL("Walker");
    /* Walker adds no fields, so an instance is as large as one of the base class. */
    walker->objectSize = base->objectSize;
    walker->eventTable[0].vector = (void*)walker_next;
    RuntimeClass* plain = RuntimeLookupClass(TALVEX_LITERAL("Object"));
    for (int i = 0; i < 3; ++i)
        g_items[i] = RuntimeNewObject(plain);

    struct RuntimeObject* cursor = RuntimeNewObject(walker);
    RuntimeConsolePrint(TALVEX_LITERAL("GetItem(3)"));
    /* Items count from 1, so GetItem(3) is compared with g_items[2]. */
    struct RuntimeObject* third = objectCursorGetItem(cursor, 3);
    print_flag(TALVEX_LITERAL("  the third object: "), third == g_items[2]);
    RuntimeUnlockObject(third);
    RuntimeConsolePrint(TALVEX_LITERAL("GetItem(3) again"));
    /* A further raise would show as another "NextObject raised" line between the two titles. */
    third = objectCursorGetItem(cursor, 3);
    RuntimeUnlockObject(third);
    RuntimeConsolePrint(TALVEX_LITERAL("NextObject twice"));
    print_flag(TALVEX_LITERAL("  nil: "), objectCursorNextObject(cursor) == 0);
    print_flag(TALVEX_LITERAL("  nil: "), objectCursorNextObject(cursor) == 0);
    /* The cursor goes first, so that references it holds are given back before the counts are
       read. A reference from walker_next that was not returned would show as a higher number. */
    RuntimeUnlockObject(cursor);
    for (int i = 0; i < 3; ++i) {
        print_number(TALVEX_LITERAL("  references left: "), g_items[i]->refCount);
        RuntimeUnlockObject(g_items[i]);
    }
}

/* ---- props ---- */

static void ping(struct RuntimeObject* self) { (void)self; }
/* Neither handler does anything; they are two functions so that the address in the event table
   tells which one was installed. */
static void pong(struct RuntimeObject* self) { (void)self; }

static void props_section(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- props"));
    /* No base class and no interfaces, one event and three properties. */
    RuntimeClass* target = RuntimeNewClass(0, 0, 0, 1, 0, 3);
    target->name = TALVEX_LITERAL("Target");
    target->objectSize = sizeof(Target);
    target->propertyTable[0].signature = TALVEX_LITERAL("Count%i4%");
    target->propertyTable[0].fieldOffset = 24;
    target->propertyTable[1].signature = TALVEX_LITERAL("Tiny%i1%");
    target->propertyTable[1].fieldOffset = 28;
    target->propertyTable[2].signature = TALVEX_LITERAL("Fixed%i4%");
    target->propertyTable[2].fieldOffset = 32;
    /* All three properties can be read, but only the first two get a setter below. The missing one
       makes Fixed read-only. */
    for (int i = 0; i < 3; ++i)
        target->propertyTable[i].getter = TALVEX_DEFAULT_ACCESSOR;
    target->propertyTable[0].setter = TALVEX_DEFAULT_ACCESSOR;
    target->propertyTable[1].setter = TALVEX_DEFAULT_ACCESSOR;
    target->eventTable[0].name = TALVEX_LITERAL("Ping");

    struct RuntimeObject* object = RuntimeNewObject(target);
    Target* fields = (Target*)object;
    /* The guard lies directly behind the one-byte field, so a write wider than one byte would
       change it. Left alone it prints as 90 (0x5A). */
    fields->guard = 0x5A;
    /* The values are binary and begin with a zero byte: code that took them for a C string would
       see an empty text. */
    RuntimeMassPropertySetter(object, TALVEX_LITERAL("\x00\x00\x00\x00\x00\x2A\x00\x01\x00\x00\x01\x7F"));
    print_number(TALVEX_LITERAL("Count: "), fields->count);
    print_number(TALVEX_LITERAL("Tiny: "), fields->tiny);
    print_number(TALVEX_LITERAL("its neighbour: "), fields->guard);
    RuntimeConsolePrint(TALVEX_LITERAL("a read-only property stops the stream:"));
    RuntimeMassPropertySetter(object, TALVEX_LITERAL("\x00\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x07"));
    /* Count still holds 42 from the first stream if nothing after the read-only property was
       applied. */
    print_number(TALVEX_LITERAL("Count: "), fields->count);
    RuntimeConsolePrint(TALVEX_LITERAL("a handler installed twice:"));
    /* The class calls the event "Ping"; the two spellings here reach the same slot only if case is
       ignored. */
    RuntimeInstallInstanceEventHandler(object, TALVEX_LITERAL("ping"), (void*)ping);
    RuntimeInstallInstanceEventHandler(object, TALVEX_LITERAL("PING"), (void*)pong);
    /* A handler for one object needs an event table of its own. Written into the class's table, it
       would reach other instances too, which is why the class's slot is checked for 0 below. */
    print_flag(TALVEX_LITERAL("the object's own table: "), object->eventTable != target->eventTable);
    print_flag(TALVEX_LITERAL("the second handler kept: "), object->eventTable[0].vector == (void*)pong);
    print_flag(TALVEX_LITERAL("the class unchanged: "), target->eventTable[0].vector == 0);
    RuntimeUnlockObject(object);
}

/* ---- declare ---- */

static void declare_section(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- declare"));
    /* The cast has to match the C signature of the function, since a bare pointer carries no
       types. */
    int (*absolute)(int) = (int (*)(int))LoadFunctionPointerFromLibrary(TALVEX_LITERAL("abs"),
                                                                       TALVEX_LITERAL("libc.so.6"));
    /* -1 stands for a failed lookup and cannot be mistaken for the result 5. */
    print_number(TALVEX_LITERAL("abs(-5): "), absolute ? absolute(-5) : -1);
    StringRecord* function = TALVEX_LITERAL("talvex_anything");
    StringRecord* library = TALVEX_LITERAL("libtalvex_missing.so.1");
    /* The same pair is looked up twice, so an answer that changed after the first failure would
       show. */
    print_flag(TALVEX_LITERAL("missing library, 0: "), LoadFunctionPointerFromLibrary(function, library) == 0);
    print_flag(TALVEX_LITERAL("missing library, 0 again: "),
               LoadFunctionPointerFromLibrary(function, library) == 0);
    print_flag(TALVEX_LITERAL("IsFunctionAvailable: "), IsFunctionAvailable(0, function, library));
}

static int32_t services_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    (void)args;
    cursor_section();
    props_section();
    declare_section();
    return 0;
}
