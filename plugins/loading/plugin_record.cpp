// plugins/loading/plugin_record.cpp
//
// The plug-in list and the current plug-in.
#include "plugins/loading/plugin_record.h"

#include "runtime/memory/memory.h"

namespace {

// Construction links a record at the head and makes it current, so what the library's entry point
// registers lands on that record until the loader sets the current plug-in back to null.
PluginRecord* g_plugins = nullptr;
PluginRecord* g_current = nullptr;

} // namespace

PluginRecord* PluginRecordConstructor()
{
    auto* record = RuntimeNew<PluginRecord>();
    record->next = g_plugins;
    g_plugins = record;
    g_current = record;
    return record;
}

PluginRecord* PluginCurrent() { return g_current; }

// Leaves the list alone; the loader passes null once an entry point returns or a load fails.
void PluginSetCurrent(PluginRecord* plugin) { g_current = plugin; }

PluginRecord* PluginListHead() { return g_plugins; }

void PluginRecordsResetForTesting()
{
    // Kept where they can be found: the libraries they hold stay loaded.
    static PluginRecord*& s_forgotten = *new PluginRecord*(nullptr);
    if (g_plugins) {
        PluginRecord* last = g_plugins;
        while (last->next)
            last = last->next;
        // Joins the records of earlier resets behind the tail, so none is lost: with A already
        // forgotten, resetting the list C, B leaves C, B, A.
        last->next = s_forgotten;
        s_forgotten = g_plugins;
    }
    g_plugins = nullptr;
    g_current = nullptr;
}

extern "C" {

void RegisterPluginVersion(int32_t version)
{
    if (g_current)
        g_current->version = version;
}

void RegisterPluginExports(uint32_t const* table)
{
    if (g_current)
        g_current->exportTable = table;
}

void PluginMarkSocketUsage()
{
    if (g_current)
        g_current->usesSockets = 1;
}

} // extern "C"
