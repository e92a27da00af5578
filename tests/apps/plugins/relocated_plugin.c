/* tests/apps/plugins/relocated_plugin.c
 *
 * A plug-in library with the same preferred base as the adder, so that
 * whichever is mapped second is relocated. It says so through text reached
 * through an absolute pointer in its data, and registers nothing: its
 * version stays 1, so its class registration is ignored. */
#include "tests/apps/plugins/plugin_abi.h"

typedef StringRecord* (*StringFromCStringFn)(char const*);
typedef void (*PrintFn)(StringRecord*);
typedef void (*UnlockStringFn)(StringRecord*);
typedef void (*RegisterClassFn)(PluginClass*);

static char const g_text[] = "relocated: started, text reached through its data";
static char const* const g_texts[] = { g_text };

static PluginClass g_ignored = { .version = 7, .name = "Ignored" };

void TALVPluginMain(Resolver resolve)
{
    StringRecord* s = ((StringFromCStringFn)resolve("StringFromCString"))(g_texts[0]);
    ((PrintFn)resolve("RuntimeConsolePrint"))(s);
    ((UnlockStringFn)resolve("RuntimeUnlockString"))(s);
    ((RegisterClassFn)resolve("PluginRegisterClass"))(&g_ignored);
}
