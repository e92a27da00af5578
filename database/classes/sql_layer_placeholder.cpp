// database/classes/sql_layer_placeholder.cpp
//
// Stands in for the SQL layer's two statements until that layer joins this
// build. They reach only an engine's own SQL (directSelect and
// directExecute), as the real statements do when those slots are present;
// without them SQLSelect gives nil and SQLExecute does nothing.
#include "database/classes/database_classes.h"

#include "runtime/objects/objects.h"

extern "C" {

RuntimeObject* databaseSQLSelect(RuntimeObject* database, StringRecord* sql)
{
    if (!database)
        return nullptr;
    AsDatabase(database)->errorCode = 0;
    if (!DatabaseEnsureConnected(database))
        return nullptr;
    DatabaseObject* db = AsDatabase(database);
    if (!db->engineTable->directSelect)
        return nullptr;
    RuntimeObject* set = db->engineTable->directSelect(db->engineDatabase, sql);
    if (set) {
        RuntimeLockString(sql);
        AsCursor(set)->sqlText = sql;
        RuntimeLockObject(database);
        AsCursor(set)->database = database;
    }
    return set;
}

void databaseSQLExecute(RuntimeObject* database, StringRecord* sql)
{
    if (!database)
        return;
    AsDatabase(database)->errorCode = 0;
    if (!DatabaseEnsureConnected(database))
        return;
    DatabaseObject* db = AsDatabase(database);
    if (db->engineTable->directExecute)
        db->engineTable->directExecute(db->engineDatabase, sql);
}

} // extern "C"
