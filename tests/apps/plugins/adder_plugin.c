/* tests/apps/plugins/adder_plugin.c
 *
 * A plug-in library that registers the class Adder (an Integer Total in its
 * instance data, set to 100 by its constructor; Add(x As Int32) As Int32
 * adds to it) and the global method Twice(x As Integer) As Integer. Its
 * entry counts the process attach, which TALVPluginMain reports: the
 * library's entry runs before the plug-in is started. */
#include "tests/apps/plugins/plugin_abi.h"

uint32_t WINAPI GetTickCount(void);

static int32_t g_attached;
/* The runtime writes where Adder's data starts in an object into the
 * class record when it builds the class. */
static PluginClass g_adder;

typedef void (*RegisterVersionFn)(int32_t);
typedef void (*RegisterClassFn)(PluginClass*);
typedef void (*RegisterMethodFn)(PluginMethod const*);
typedef StringRecord* (*StringFromCStringFn)(char const*);
typedef void (*PrintFn)(StringRecord*);
typedef void (*UnlockStringFn)(StringRecord*);

static int32_t* total_of(RuntimeObject* self) { return (int32_t*)((char*)self + g_adder.dataOffset); }

static void adder_constructor(RuntimeObject* self) { *total_of(self) = 100; }

static int32_t adder_add(RuntimeObject* self, int32_t x) { return *total_of(self) += x; }

static int32_t adder_total(RuntimeObject* self) { return *total_of(self); }

static int32_t twice(int32_t x) { return 2 * x; }

static PluginProperty g_properties[] = {
    { 0, "Total", "Integer", 0, (void*)adder_total, GENERIC_ACCESSOR, 0, { 0, 0, 0 } },
};

static PluginMethod g_methods[] = {
    { (void*)adder_add, 0, "Add(x As Int32) As Int32", 0 },
};

static PluginClass g_adder = {
    .version = 7,
    .name = "Adder",
    .dataSize = 4,
    .constructor = (void*)adder_constructor,
    .properties = g_properties,
    .propertyCount = 1,
    .methods = g_methods,
    .methodCount = 1,
};

static PluginMethod const g_twice = { (void*)twice, 0, "Twice(x As Integer) As Integer", 0 };

static void say(Resolver resolve, char const* text)
{
    StringRecord* s = ((StringFromCStringFn)resolve("StringFromCString"))(text);
    ((PrintFn)resolve("RuntimeConsolePrint"))(s);
    ((UnlockStringFn)resolve("RuntimeUnlockString"))(s);
}

int WINAPI DllMain(void* instance, uint32_t reason, void* reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == 1)
        g_attached += 1 + 0 * (int32_t)GetTickCount();
    return 1;
}

void TALVPluginMain(Resolver resolve)
{
    say(resolve, g_attached == 1 ? "adder: attached once, then started" : "adder: not attached");
    /* The other library took the base both were linked for. */
    say(resolve, (uintptr_t)&g_attached >> 24 == 0x10 ? "adder: at its preferred base"
                                                      : "adder: moved from its preferred base");
    ((RegisterVersionFn)resolve("registerpluginversion"))(4);
    ((RegisterClassFn)resolve("PluginRegisterClass"))(&g_adder);
    ((RegisterMethodFn)resolve("PluginRegisterMethod"))(&g_twice);
}
