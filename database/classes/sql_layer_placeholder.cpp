// database/classes/sql_layer_placeholder.cpp
//
// Stands in for the SQL layer's two statements until that layer joins this
// build: SQLSelect gives nil; SQLExecute reaches only an engine's own SQL
// (directExecute), as the real statement does when that slot is present.
#include "database/classes/database_classes.h"

extern "C" {

RuntimeObject* databaseSQLSelect(RuntimeObject*, StringRecord*) { return nullptr; }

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
