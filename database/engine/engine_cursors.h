// database/engine/engine_cursors.h
//
// The built-in engine's cursors: the rows of one table that pass a filter,
// the list of tables (from sys$tables) and the columns of one table (from
// sys$fields). A cursor starts before its first row and moves forward only;
// once its rows are exhausted its B-tree cursor is gone for good.
#pragma once

#include "database/engine/engine_filter.h"

struct Handle;

struct EngineCursorColumn {
    TALVstring name;
    uint16_t columnId;
    uint16_t type;
};

struct EngineCursor {
    TALVstring tableName;                  // nil for the schema cursors
    EngineTable* table { nullptr };        // one reference; nil for the schema cursors
    Handle* blob { nullptr };              // the BLOB value last delivered
    BTreeCursor* rows { nullptr };         // nil once the rows are exhausted
    std::vector<EngineCursorColumn> columns;
    KeyFilter* keyFilter { nullptr };      // the field schema cursor's
    EngineFilterNode* filter { nullptr };
    TALVstring updateIdentifier;
    TALVstring rowCondition;
    EngineDatabase* database { nullptr };  // where edits report their errors
    // The keys that the filter fixes on the primary key, sought before the
    // first row: the prefix its equalities fix, or else (keyRange) the
    // range its bounds on the leading key column give, from keyPrefix up
    // to keyUpper as keyEnd says.
    EngineKey keyPrefix;
    bool seekPrefix { false };
    bool keyRange { false };
    KeyRangeEnd keyEnd { KeyRangeEnd::None };
    EngineKey keyUpper;
    // A range's walk has met a key not below its lower end: the later
    // keys, in key order, are not either.
    bool pastLower { false };
    // Every row in the range passes the filter: its rows are not tested.
    bool keyDecides { false };
    // No row is tested: the key decides the filter, or there is none.
    bool untested { false };
    bool started { false };
    // The key decides the filter and its row was given: a whole primary key
    // of one column names one live row at most, so there is no other.
    bool keyRowGiven { false };
    // The file's damage count when the cursor last looked: damage met since
    // is reported, and stops the cursor.
    uint32_t damageSeen { 0 };
    // What the column list and the filter's columns were made from: every
    // column ("*") or not, and the table's columns version.
    bool allColumns { false };
    uint32_t columnsVersion { 0 };
    // An integer value read in place from the current row, in host order;
    // it stays until the next value is read.
    int32_t number { 0 };
};

// Gives a record its empty state.
void EngineCursorRecordInit(EngineCursor& cursor);
// Frees a cursor that its table kept (nil: nothing).
void FreeSpareCursor(EngineCursor* cursor);
// Before a rollback of the transaction: the updates that open table
// cursors deferred in it are dropped, so that closing those cursors does not
// insert rows the rollback undid.
void DropRolledBackDeferredInserts(EngineDatabase* database);
// When the cursor's rows stopped because a rollback removed its table,
// records that as the database's error (2003) and gives true.
bool NoteTableGone(EngineCursor* cursor);

// The first node of a column selection: only the next link and the name are
// read; the name "*" stands for every column.
struct SelectionNode {
    SelectionNode* next;
    StringRecord* name;
};

// The unwrapped cursors, standing before their first row; nil as the slots
// below give nil.
EngineCursor* OpenTableCursor(EngineDatabase* database, TALVstring const& table,
                              SelectionNode const* selection, FilterNode const* filter);
EngineCursor* OpenTableListCursor(EngineDatabase* database);
EngineCursor* OpenFieldSchemaCursor(EngineDatabase* database, TALVstring const& table);

extern DBCursorDefinition TableCursorDefinition;
extern DBCursorDefinition SchemaCursorDefinition;

extern "C" {
// The engine slots, each a RecordSet or nil.
RuntimeObject* TalvdbGetTableCursor(DBDatabase db, StringRecord* table, void* selection, FilterNode* filter);
RuntimeObject* TalvdbGetTableSchemaCursor(DBDatabase db);
RuntimeObject* TalvdbGetFieldSchemaCursor(DBDatabase db, StringRecord* table);
}

// While set, table cursors seek no key: each walks its whole table and
// tests every row, for tests that compare the seeks with that plain way.
void SetKeySeeksPlainForTesting(bool plain);

// The row-editing slots of a table cursor (engine_row_edit.cpp).
void TableCursorDeleteRow(DBCursor cursor);
bool TableCursorGetColumnUpdateInfo(DBCursor cursor, int32_t column, char const** identifier,
                                    int32_t* identifierLength, char const** condition,
                                    int32_t* conditionLength);
void TableCursorUpdateRow(DBCursor cursor, PendingEdit* edits);
// While set, an update looks up each kept column of the row by itself
// instead of reading the row's fields in one walk, copies each by itself,
// and deletes the row and inserts its new record by the cursor's two calls.
void SetRowUpdatePlainForTesting(bool plain);
