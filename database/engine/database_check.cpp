// database/engine/database_check.cpp
#include "database/engine/database_check.h"

#include "database/engine/engine_tables.h"
#include "database/storage/integrity_check.h"

// Maps each tree's name to its key columns and to its permitted column ids, starting with the
// system tables and adding the schema cache's live tables, then returns CheckEngineFile's result
// unchanged.
std::string CheckEngineDatabase(EngineDatabase* database)
{
    if (!database || !database->file)
        return "no database file";
    KeyColumnsByTable keys {
        { kSysTablesName, { std::begin(kSysTablesKey), std::end(kSysTablesKey) } },
        { kSysFieldsName, { std::begin(kSysFieldsKey), std::end(kSysFieldsKey) } },
    };
    // sys$blob gets column ids here but no entry in keys.
    ColumnIdsByTable columns {
        { kSysTablesName, { 0, 1 } },
        { kSysFieldsName, { 0, 1, 2, 3, 4, 5, 6 } },
        { "sys$blob", { 1 } },
    };
    for (EngineTable* table = SchemaCache(database); table; table = table->next) {
        if (table->removed)
            continue;
        TALVstring storage = TableStorageName(table->tableId);
        std::string name(storage.CString(), storage.Length());
        // Key ids start at element 1: a count of 2 copies elements 1 and 2, and 0 leaves an empty
        // list.
        keys[name].assign(table->primaryKey + 1, table->primaryKey + 1 + table->primaryKeyCount);
        std::set<uint8_t>& ids = columns[name];
        for (EngineColumn const& column : table->columns)
            ids.insert(uint8_t(column.columnId));
    }
    return CheckEngineFile(database->file, keys, columns);
}
