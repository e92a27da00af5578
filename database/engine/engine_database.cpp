// database/engine/engine_database.cpp
#include "database/engine/engine_database.h"

#include "database/engine/engine_cursors.h"

#include <algorithm>

namespace {

EngineDatabase* database_of(DBDatabase db)
{
    return static_cast<EngineDatabase*>(db);
}

// Closed records: a Database still reads the last error of its closed
// connection, so a record stays until its owner releases it. The list is
// never destroyed: records that no owner releases stay reachable to the end.
std::vector<EngineDatabase*>& closed_records()
{
    static auto* s_closed = new std::vector<EngineDatabase*>;
    return *s_closed;
}

EngineDatabase* new_record(EngineFile* file)
{
    auto* database = new EngineDatabase {};
    database->file = file;
    return database;
}

// A statement of the SQL layer runs inside a savepoint of the file; a failed
// one puts back every page it changed. Its error code stays.
void begin_statement(DBDatabase db)
{
    EngineDatabase* database = database_of(db);
    if (database && database->file)
        database->file->BeginSavepoint();
}

void end_statement(DBDatabase db, bool keep)
{
    EngineDatabase* database = database_of(db);
    if (!database || !database->file)
        return;
    if (keep) {
        database->file->EndSavepoint();
        return;
    }
    // The kept cursors may stand in pages that the rollback cuts off.
    DropKeptCursors(database);
    if (!database->file->RollbackToSavepoint()) {
        if (database->file->Failed())
            NoteEngineFileError(database);
        else
            SetEngineError(database, kEngineErrorFile, "The statement's changes could not be undone");
        return;
    }
    // As after a rollback of the transaction, the cache follows what the
    // file holds again: a table the statement made is gone.
    ReloadSchemaCache(database);
}

}   // namespace

DBEngineDefinition TalvdbEngineDefinition = {
    4,
    0,
    TalvdbCloseDatabase,
    TalvdbGetTableSchemaCursor,
    TalvdbGetFieldSchemaCursor,
    nullptr,
    nullptr,
    TalvdbCreateTable,
    TalvdbAddTableRecord,
    TalvdbGetTableCursor,
    nullptr,
    TalvdbAddTableColumn,
    nullptr,
    TalvdbGetLastErrorCode,
    TalvdbGetLastErrorText,
    TalvdbCommitTransaction,
    TalvdbRollbackTransaction,
    nullptr,
    {},
};

StatementHooks TalvdbStatementHooks() { return StatementHooks { begin_statement, end_statement }; }

EngineDatabase* CreateEngineDatabase(TALVstring const& path)
{
    EngineFile* file = CreateEngineFile(path);
    if (!file)
        return nullptr;
    // The system tables are committed with the file, so that no rollback
    // of the first changes can take them away.
    for (char const* name : { "sys$tables", "sys$fields", "sys$blob" })
        if (!CreateEngineTable(file, TALVstring::FromCString(name))) {
            file->Close();
            delete file;
            return nullptr;
        }
    if (!file->Commit()) {
        file->Close();
        delete file;
        return nullptr;
    }
    return new_record(file);
}

EngineDatabase* OpenEngineDatabase(TALVstring const& path)
{
    EngineFile* file = OpenEngineFile(path);
    if (!file)
        return nullptr;
    EngineDatabase* database = new_record(file);
    for (StoredTable const& table : ReadStoredTables(file))
        LoadEngineTable(database, table.tableId, table.name);
    // Damage met in the catalog or the system tables would leave tables or
    // columns out: such a file is refused rather than opened without them,
    // and whatever reading it began is undone.
    if (file->DamageCount()) {
        NoteEngineOpenRefusal(EngineOpenRefusal::FileDamaged, file->DamagedPage());
        file->Rollback();
        TalvdbCloseDatabase(database);
        ReleaseClosedEngineDatabase(database);
        return nullptr;
    }
    return database;
}

extern "C" void TalvdbCloseDatabase(DBDatabase db)
{
    EngineDatabase* database = database_of(db);
    if (!database)
        return;
    FreeSchemaCache(database);
    if (database->file) {
        database->file->Close();
        delete database->file;
        database->file = nullptr;
    }
    closed_records().push_back(database);
}

void ReleaseClosedEngineDatabase(EngineDatabase* database)
{
    std::vector<EngineDatabase*>& closed = closed_records();
    auto found = std::find(closed.begin(), closed.end(), database);
    if (found == closed.end())
        return;
    closed.erase(found);
    delete database;
}

extern "C" int32_t TalvdbGetLastErrorCode(DBDatabase db)
{
    EngineDatabase* database = database_of(db);
    return database ? database->lastErrorCode : -1;
}

extern "C" StringRecord* TalvdbGetLastErrorText(DBDatabase db)
{
    EngineDatabase* database = database_of(db);
    if (!database || database->lastErrorCode == 0)
        return nullptr;
    return database->lastErrorText.Retain();
}

extern "C" void TalvdbCommitTransaction(DBDatabase db)
{
    EngineDatabase* database = database_of(db);
    if (!database || !database->file)
        return;
    database->lastErrorCode = 0;
    if (!database->file->Commit())
        NoteEngineFileError(database);
}

extern "C" void TalvdbRollbackTransaction(DBDatabase db)
{
    EngineDatabase* database = database_of(db);
    if (!database || !database->file)
        return;
    database->lastErrorCode = 0;
    DropRolledBackDeferredInserts(database);
    DropKeptCursors(database);
    if (!database->file->Rollback())
        NoteEngineFileError(database);
    // Tables and columns made in the rolled-back transaction are gone from
    // the file; the cache follows, so that nothing is written into them.
    ReloadSchemaCache(database);
}
