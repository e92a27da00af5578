// database/classes/engine_wrapping.cpp
//
// The entry points through which an engine, built in or plugged in, hands
// its handles to the database classes: registering its operation tables
// and wrapping an open database into a Database and a result set into a
// RecordSet, each registered as open.
#include "database/classes/database_classes.h"
#include "database/classes/database_shutdown_context.h"

#include "runtime/objects/class_registry.h"

extern "C" {

void PluginRegisterDBEngine(DBEngineDefinition* table)
{
    if (table)
        *reinterpret_cast<uint8_t*>(&table->registrationWord) = 0;
}

void PluginRegisterDBCursor(DBCursorDefinition* table)
{
    if (table)
        *reinterpret_cast<uint8_t*>(&table->registrationWord) = 0;
}

RuntimeObject* TALVdbDatabaseFromDBDatabase(DBDatabase handle, DBEngineDefinition* table)
{
    if (!handle)
        return nullptr;
    RuntimeObject* object = CreateInstance(DatabaseDefinition());
    if (!object)
        return nullptr;
    DatabaseObject* db = AsDatabase(object);
    db->engineDatabase = handle;
    db->engineTable = table;
    db->connected = 1;
    RegisterOpenDatabase(GetDatabaseShutdownContext(), object);
    return object;
}

RuntimeObject* TALVdbCursorFromDBCursor(DBCursor handle, DBCursorDefinition* table)
{
    if (!handle)
        return nullptr;
    RuntimeObject* object = CreateInstance(RecordSetDefinition());
    if (!object)
        return nullptr;
    DatabaseCursorObject* set = AsCursor(object);
    set->engineCursor = handle;
    set->cursorTable = table;
    cursorMoveNext(object);
    set->bof = set->eof;
    RegisterOpenCursor(GetDatabaseShutdownContext(), object);
    return object;
}

} // extern "C"
