// plugins/callbacks/database_callbacks.cpp
#include "plugins/callbacks/database_callbacks.h"

#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"


namespace {

// Shared by the accessors below. Before a layout is set it holds zeros, and zero is also a
// possible offset, so g_haveLayout is what tells whether these values may be used.
PluginDatabaseLayout g_layout {};
bool g_haveLayout = false;

// Offsets count bytes, so the address is moved as a uint8_t* before the cast. Neither the object
// nor the offset is tested here; callers test the object and g_haveLayout first.
template <typename T>
T* field(RuntimeObject* object, int32_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(object) + offset);
}

// The pointer to member picks which offset to use, so the four string getters share one nil check
// and one lock. The lock gives the caller a reference of its own to unlock.
StringRecord* string_field(RuntimeObject* database, int32_t PluginDatabaseLayout::*which)
{
    if (!database || !g_haveLayout)
        return nullptr;
    StringRecord* value = *field<StringRecord*>(database, g_layout.*which);
    RuntimeLockString(value);
    return value;
}

} // namespace

void PluginSetDatabaseLayout(PluginDatabaseLayout const* layout)
{
    g_haveLayout = layout != nullptr;
    g_layout = layout ? *layout : PluginDatabaseLayout {};
}

extern "C" {

StringRecord* TALVGetDBHost(RuntimeObject* d) { return string_field(d, &PluginDatabaseLayout::host); }
StringRecord* TALVGetDBDatabaseName(RuntimeObject* d) { return string_field(d, &PluginDatabaseLayout::databaseName); }
StringRecord* TALVGetDBUserName(RuntimeObject* d) { return string_field(d, &PluginDatabaseLayout::userName); }
StringRecord* TALVGetDBPassword(RuntimeObject* d) { return string_field(d, &PluginDatabaseLayout::password); }

void* TALVGetDBFromTALVdbDatabase(RuntimeObject* database)
{
    return database && g_haveLayout ? *field<void*>(database, g_layout.databaseHandle) : nullptr;
}

void* TALVGetCursorFromTALVdbCursor(RuntimeObject* recordSet)
{
    return recordSet && g_haveLayout ? *field<void*>(recordSet, g_layout.cursorHandle) : nullptr;
}

// The handle, engine and connected byte are stored before the callback runs, so registration sees
// a complete database. The callback is optional.
void TALVConstructDBDatabase(RuntimeObject* database, void* handle, void* engine)
{
    if (!database || !g_haveLayout)
        return;
    *field<void*>(database, g_layout.databaseHandle) = handle;
    *field<void*>(database, g_layout.engineDefinition) = engine;
    *field<uint8_t>(database, g_layout.connected) = 1;
    if (g_layout.registerOpenDatabase)
        g_layout.registerOpenDatabase(database);
}

void TALVSetDBIsConnected(RuntimeObject* database, bool connected)
{
    if (database && g_haveLayout)
        *field<uint8_t>(database, g_layout.connected) = connected ? 1 : 0;
}

} // extern "C"
