// database/engine/engine_database.h
//
// One open database of the built-in engine: the record that holds its file,
// schema cache and last error, the engine's operation table, and the slots
// that close it, report its errors and end its transactions. A transaction
// begins with the first change after a commit or rollback; closing commits.
#pragma once

#include "database/engine/engine_tables.h"
#include "database/statement_hooks.h"

extern DBEngineDefinition TalvdbEngineDefinition;
// What a statement of the SQL layer calls around its changes: a savepoint
// of the file, put back when the statement fails. Start-up registers them
// for the engine.
StatementHooks TalvdbStatementHooks();

// A new file at the path (an existing one is replaced) with the three
// system tables; nil when it cannot be made.
EngineDatabase* CreateEngineDatabase(TALVstring const& path);
// The file at the path with its tables loaded from sys$tables; nil when it
// cannot be opened, its header or journal is refused, or reading its
// catalog or system tables meets damage (LastEngineOpenRefusal tells why).
EngineDatabase* OpenEngineDatabase(TALVstring const& path);

// Frees a record that TalvdbCloseDatabase closed; nothing for any other.
void ReleaseClosedEngineDatabase(EngineDatabase* database);

extern "C" {
// Commits, closes the file and frees the schema cache. The record keeps its
// last error, for the Database that owns it, until it is released.
void TalvdbCloseDatabase(DBDatabase db);
int32_t TalvdbGetLastErrorCode(DBDatabase db);
StringRecord* TalvdbGetLastErrorText(DBDatabase db);
void TalvdbCommitTransaction(DBDatabase db);
void TalvdbRollbackTransaction(DBDatabase db);
}
