// plugins/callbacks/database_callbacks.h
//
// The link between the Database and RecordSet classes and plug-in engines:
// the connection strings, the engine handles and the connected flag, read
// and written on the objects. The database classes tell where these fields
// are (PluginSetDatabaseLayout) and how an opened database joins the list
// closed at shutdown; until they do, every accessor answers nil or 0 and
// stores nothing, as it does for a nil object.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

struct PluginDatabaseLayout {
    // Byte offsets in a Database object.
    int32_t databaseHandle;     // DBDatabase, a word
    int32_t engineDefinition;   // DBEngineDefinition*, a word
    int32_t databaseName;       // String fields
    int32_t host;
    int32_t password;
    int32_t userName;
    int32_t connected;          // a byte
    // Byte offset of the DBCursor word in a RecordSet object.
    int32_t cursorHandle;
    // RegisterOpenDatabase with the database's shutdown context.
    void (*registerOpenDatabase)(RuntimeObject* database);
};

// The layout is copied; nil forgets it.
void PluginSetDatabaseLayout(PluginDatabaseLayout const* layout);

extern "C" {
StringRecord* TALVGetDBHost(RuntimeObject* database);
StringRecord* TALVGetDBDatabaseName(RuntimeObject* database);
StringRecord* TALVGetDBUserName(RuntimeObject* database);
StringRecord* TALVGetDBPassword(RuntimeObject* database);
void* TALVGetDBFromTALVdbDatabase(RuntimeObject* database);
void* TALVGetCursorFromTALVdbCursor(RuntimeObject* recordSet);
void TALVConstructDBDatabase(RuntimeObject* database, void* handle, void* engine);
void TALVSetDBIsConnected(RuntimeObject* database, bool connected);
}
