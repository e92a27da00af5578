/* tests/apps/plugins/plugins.c
 *
 * An application whose image carries two plug-in libraries with the same
 * preferred base: relocated.dll (the later resource, started first, mapped
 * at its base) and adder.dll (started second, so it is moved). After
 * RuntimeInitExternalClasses the image finds the plug-in class Adder by
 * name, creates an Adder (its constructor runs), calls its method and its
 * property getter and the plug-in's global method through the entry-point
 * table, and sees that a class registered by a library that never declared
 * its interface version does not exist. */
#include "tests/apps/common/app_output.h"

typedef int32_t (*AddFunction)(struct RuntimeObject* self, int32_t x);
typedef int32_t (*TotalGetter)(struct RuntimeObject* self);
typedef int32_t (*TwiceFunction)(int32_t x);

void plugins_entry(void)
{
    print_flag(TALVEX_LITERAL("Adder before the plug-ins are installed: nil "),
               RuntimeLookupClass(TALVEX_LITERAL("Adder")) == 0);
    RuntimeInitExternalClasses();
    RuntimeClass* adder = RuntimeLookupClass(TALVEX_LITERAL("adder"));
    print_flag(TALVEX_LITERAL("Adder found ignoring case: "), adder != 0);
    if (!adder)
        return;
    print_text(TALVEX_LITERAL("its name: "), adder->name);
    print_number(TALVEX_LITERAL("its size: "), (int32_t)adder->objectSize);

    AddFunction add = (AddFunction)RuntimeLookupPluginEntrypoint(
        TALVEX_LITERAL("Adder.Add(x As Int32) As Int32"));
    TotalGetter total = (TotalGetter)RuntimeLookupPluginEntrypoint(TALVEX_LITERAL("Adder.Total.Get"));
    TwiceFunction twice = (TwiceFunction)RuntimeLookupPluginEntrypoint(
        TALVEX_LITERAL("twice(x as integer) as integer"));
    print_flag(TALVEX_LITERAL("entry points found: "), add && total && twice);
    if (!add || !total || !twice)
        return;

    struct RuntimeObject* a = CreateInstance(adder);
    print_number(TALVEX_LITERAL("Total after construction: "), total(a));
    print_number(TALVEX_LITERAL("Add(5): "), add(a, 5));
    print_number(TALVEX_LITERAL("Add(-7): "), add(a, -7));
    print_number(TALVEX_LITERAL("Total: "), total(a));
    print_number(TALVEX_LITERAL("Twice(21): "), twice(21));
    RuntimeUnlockObject(a);

    print_flag(TALVEX_LITERAL("the version-1 library's class is nil: "),
               RuntimeLookupClass(TALVEX_LITERAL("Ignored")) == 0);
    RuntimeConsolePrint(TALVEX_LITERAL("-- done"));
}
