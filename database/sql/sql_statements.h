// database/sql/sql_statements.h
//
// The statements of SQLExecute, each given the text after its first word:
// CREATE TABLE and ALTER TABLE ADD (column definitions for the engine),
// INSERT, UPDATE and DELETE. Each returns true when the statement was
// accepted (also when it turned out to be nothing to do) and false after it
// reported an error into the database; nothing reaches the engine before
// the whole statement has been parsed.
#pragma once

#include "database/engine_interface.h"
#include "database/sql/sql_tokenizer.h"

// A primary key lists at most this many columns.
inline constexpr int32_t kMaxPrimaryKeyEntries = kMaxPrimaryKeyColumns;

bool SQLCreateTable(RuntimeObject* database, SqlText& text);
bool SQLAlterTable(RuntimeObject* database, SqlText& text);
bool SQLInsert(RuntimeObject* database, SqlText& text);
bool SQLUpdate(RuntimeObject* database, SqlText& text);
bool SQLDelete(RuntimeObject* database, SqlText& text);

void FreeColumnDefinitions(ColumnDefinition* columns);
