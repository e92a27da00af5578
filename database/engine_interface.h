// database/engine_interface.h
//
// What crosses between the database classes, the SQL layer and an engine:
// the engine and cursor operation tables, the value type codes, the lists
// handed to the slots, the column definitions of CREATE and ALTER, the
// filter tree of a table cursor, and the instance layouts of Database and
// DatabaseCursor. Plug-in engines fill these tables with their own
// functions, so every layout here is fixed.
//
// Every slot is a plain cdecl function of 32-bit arguments; a Boolean result
// is the low byte of the result. Strings are runtime string records (nil is
// the empty text). A slot of 0 means the engine does not offer it; every
// caller tests the slot before calling it.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

typedef void* DBDatabase;
typedef void* DBCursor;

struct ColumnDefinition;
struct FilterNode;
struct RecordColumn;
struct ColumnUpdate;
struct PendingEdit;

// ---- value type codes

enum DBValueType : int32_t {
    kDBTypeNull = 0,
    kDBTypeSmallInt = 2,     // int16, host order
    kDBTypeInteger = 3,      // int32, host order
    kDBTypeText = 4,
    kDBTypeChar = 5,         // text of char, character, varchar columns
    kDBTypeFloat = 6,        // 32-bit IEEE
    kDBTypeDouble = 7,       // 64-bit IEEE
    kDBTypeDate = 8,         // year, month, day: 16-bit big-endian each
    kDBTypeTime = 9,         // hour, minute, second: 16-bit big-endian each
    kDBTypeTimestamp = 10,   // the six above: 16-bit big-endian each
    kDBTypeCurrency = 11,    // int64 count of ten-thousandths, host order
    kDBTypeBoolean = 12,     // one byte, 0 false
    kDBTypeBinary = 14,
    kDBTypeLongText = 15,
    kDBTypeLongBinary = 16,
    kDBTypeString = 18,      // one word holding a string record
    kDBTypeInt64 = 19,       // int64, host order
};

// ---- the engine operation table: one open database

typedef void (*DBCloseDatabase)(DBDatabase db);
typedef RuntimeObject* (*DBGetTableSchemaCursor)(DBDatabase db);
typedef RuntimeObject* (*DBGetFieldSchemaCursor)(DBDatabase db, StringRecord* table);
typedef RuntimeObject* (*DBDirectSelect)(DBDatabase db, StringRecord* sql);
typedef void (*DBDirectExecute)(DBDatabase db, StringRecord* sql);
typedef void (*DBCreateTable)(DBDatabase db, StringRecord* table, ColumnDefinition* columns,
                              uint8_t* primaryKey, int32_t primaryKeyCount);
typedef void (*DBAddTableRecord)(DBDatabase db, StringRecord* table, RecordColumn* columns);
// `selection` is a list of nodes of which only the next link (word 0) and
// the column name (word 1) are read; the SQL layer passes one node "*".
typedef RuntimeObject* (*DBGetTableCursor)(DBDatabase db, StringRecord* table, void* selection,
                                           FilterNode* filter);
typedef void (*DBUpdateFields)(DBDatabase db, ColumnUpdate* updates);
typedef void (*DBAddTableColumn)(DBDatabase db, StringRecord* table, ColumnDefinition* column);
typedef RuntimeObject* (*DBGetIndexSchemaCursor)(DBDatabase db, StringRecord* table);
typedef int32_t (*DBGetLastErrorCode)(DBDatabase db);
typedef StringRecord* (*DBGetLastErrorText)(DBDatabase db);   // one reference for the caller
typedef void (*DBCommitTransaction)(DBDatabase db);
typedef void (*DBRollbackTransaction)(DBDatabase db);
typedef StringRecord* (*DBGetProperty)(DBDatabase db, StringRecord* name);

struct DBEngineDefinition {
    int32_t version;                    // 4; not checked
    uint32_t registrationWord;          // first byte written at registration, never read
    DBCloseDatabase closeDatabase;
    DBGetTableSchemaCursor getTableSchemaCursor;
    DBGetFieldSchemaCursor getFieldSchemaCursor;
    DBDirectSelect directSelect;
    DBDirectExecute directExecute;
    DBCreateTable createTable;
    DBAddTableRecord addTableRecord;
    DBGetTableCursor getTableCursor;
    DBUpdateFields updateFields;
    DBAddTableColumn addTableColumn;
    DBGetIndexSchemaCursor getIndexSchemaCursor;
    DBGetLastErrorCode getLastErrorCode;
    DBGetLastErrorText getLastErrorText;
    DBCommitTransaction commitTransaction;
    DBRollbackTransaction rollbackTransaction;
    DBGetProperty getProperty;
    uint32_t reserved[10];
};
static_assert(sizeof(DBEngineDefinition) == 28 * 4);
static_assert(offsetof(DBEngineDefinition, closeDatabase) == 2 * 4);
static_assert(offsetof(DBEngineDefinition, getTableCursor) == 9 * 4);
static_assert(offsetof(DBEngineDefinition, getProperty) == 17 * 4);

// ---- the cursor operation table: one result set

typedef void (*DBCloseCursor)(DBCursor cursor);
typedef int32_t (*DBColumnCount)(DBCursor cursor);
typedef StringRecord* (*DBColumnName)(DBCursor cursor, int32_t column);   // one reference for the caller
typedef int32_t (*DBRowCount)(DBCursor cursor);
// Fills the current row's value of the column; valid until releaseValue.
typedef void (*DBColumnValue)(DBCursor cursor, int32_t column, void** data, uint8_t* type,
                              int32_t* length);
typedef void (*DBReleaseValue)(DBCursor cursor);
typedef bool (*DBNextRow)(DBCursor cursor);
typedef void (*DBDeleteRow)(DBCursor cursor);
// True when the column of the current row can be updated; the outputs then
// point at "table!column" and at a condition selecting exactly this row,
// valid until the next operation on the cursor.
typedef bool (*DBGetColumnUpdateInfo)(DBCursor cursor, int32_t column, const char** identifier,
                                      int32_t* identifierLength, const char** condition,
                                      int32_t* conditionLength);
typedef void (*DBUpdateRow)(DBCursor cursor, PendingEdit* edits);
typedef void (*DBEditRow)(DBCursor cursor);
typedef void (*DBMovePrevious)(DBCursor cursor);
typedef void (*DBMoveFirst)(DBCursor cursor);
typedef void (*DBMoveLast)(DBCursor cursor);
typedef int32_t (*DBColumnType)(DBCursor cursor, int32_t column);

struct DBCursorDefinition {
    int32_t version;                    // 4; not checked
    uint32_t registrationWord;
    DBCloseCursor closeCursor;
    DBColumnCount columnCount;
    DBColumnName columnName;
    DBRowCount rowCount;
    DBColumnValue columnValue;
    DBReleaseValue releaseValue;
    DBNextRow nextRow;
    DBDeleteRow deleteRow;
    uint32_t reserved10;                // never called; 0 in every table
    DBGetColumnUpdateInfo getColumnUpdateInfo;
    DBUpdateRow updateRow;
    DBEditRow editRow;
    DBMovePrevious movePrevious;
    DBMoveFirst moveFirst;
    DBMoveLast moveLast;
    DBColumnType columnType;
};
static_assert(sizeof(DBCursorDefinition) == 18 * 4);
static_assert(offsetof(DBCursorDefinition, nextRow) == 8 * 4);
static_assert(offsetof(DBCursorDefinition, getColumnUpdateInfo) == 11 * 4);
static_assert(offsetof(DBCursorDefinition, columnType) == 17 * 4);

// ---- lists handed across the interface

// A value edited between Edit and Update; newest first. Holds one reference
// to its value.
struct PendingEdit {
    PendingEdit* next;
    int32_t column;          // 0-based
    StringRecord* value;     // nil is the empty text
};
static_assert(sizeof(PendingEdit) == 12);

// One column written by updateFields. Identifier ("table!column") and
// condition (the text after WHERE) are byte copies owned by the list; the
// value is borrowed from the pending edit, nil meaning SQL NULL.
struct ColumnUpdate {
    ColumnUpdate* next;
    char* identifier;
    int32_t identifierLength;
    char* condition;
    int32_t conditionLength;
    StringRecord* value;
};
static_assert(sizeof(ColumnUpdate) == 24);

// One column of a DatabaseRecord and of the SQL layer's INSERT; most
// recently added first.
struct RecordColumn {
    RecordColumn* next;
    StringRecord* name;
    StringRecord* value;
    int32_t type;            // DBValueType
};
static_assert(sizeof(RecordColumn) == 16);

// One column of CREATE TABLE or ALTER TABLE ADD, built and freed by the SQL
// layer, borrowed by the engine for the call.
struct ColumnDefinition {
    ColumnDefinition* next;
    StringRecord* name;
    int32_t type;            // DBValueType
    int32_t allowsNull;      // 0 after NOT NULL
};
static_assert(sizeof(ColumnDefinition) == 16);

inline constexpr int32_t kMaxPrimaryKeyColumns = 256;

// ---- the filter tree of a table cursor

enum FilterOperator : uint32_t {
    kFilterEqual = 0,
    kFilterLess = 1,
    kFilterGreater = 2,
    kFilterLessOrEqual = 3,
    kFilterGreaterOrEqual = 4,
    kFilterNotEqual = 5,
    kFilterLike = 6,
    kFilterNotLike = 7,
    kFilterIsNull = 8,
    kFilterIsNotNull = 9,
    kFilterAnd = 64,
    kFilterOr = 65,
};

enum FilterFunction : uint32_t {
    kFilterFunctionNone = 0,
    kFilterFunctionUpper = 2,
    kFilterFunctionLower = 3,
};

// A nil tree or child is no condition. The tree owns one reference to each
// of its strings and is freed as soon as getTableCursor returns, so an
// engine copies what it needs to read rows later.
struct FilterNode {
    FilterNode* left;        // AND/OR only
    FilterNode* right;       // AND/OR only
    uint32_t op;             // FilterOperator
    uint32_t function;       // FilterFunction
    StringRecord* column;    // nil in AND/OR nodes
    StringRecord* value;     // nil in AND/OR nodes and for the NULL tests
};
static_assert(sizeof(FilterNode) == 24);

// ---- instance layouts

struct DatabaseObject {
    RuntimeObject header;
    DBDatabase engineDatabase;          // nil while not connected
    DBEngineDefinition* engineTable;    // nil while not connected
    StringRecord* typeName;             // chooses the opener on demand
    void* referenceData;                // bytes the opener receives
    int32_t referenceLength;            // 0: cannot connect on demand
    int32_t errorCode;                  // the SQL layer's own; 0 none
    StringRecord* errorMessage;
    StringRecord* databaseName;
    StringRecord* host;
    StringRecord* password;
    StringRecord* userName;
    uint8_t connected;
};
static_assert(offsetof(DatabaseObject, engineDatabase) == 24);
static_assert(offsetof(DatabaseObject, errorCode) == 44);
static_assert(offsetof(DatabaseObject, userName) == 64);
static_assert(offsetof(DatabaseObject, connected) == 68);

struct DatabaseCursorObject {
    RuntimeObject header;
    DBCursor engineCursor;              // nil once closed
    int32_t moveCount;                  // MoveNext calls, the wrapping one included
    RuntimeObject* database;            // the Database whose SQLSelect made it, one reference
    DBCursorDefinition* cursorTable;
    uint8_t eof;
    uint8_t bof;
    uint8_t editing;
    PendingEdit* pendingEdits;          // newest first
    StringRecord* sqlText;
};
static_assert(offsetof(DatabaseCursorObject, engineCursor) == 24);
static_assert(offsetof(DatabaseCursorObject, cursorTable) == 36);
static_assert(offsetof(DatabaseCursorObject, eof) == 40);
static_assert(offsetof(DatabaseCursorObject, pendingEdits) == 44);
static_assert(offsetof(DatabaseCursorObject, sqlText) == 48);

// ---- entry points shared between the database classes, the SQL layer and
// the engines

extern "C" {
// Marks a table registered (first byte of its registration word).
void PluginRegisterDBEngine(DBEngineDefinition* table);
void PluginRegisterDBCursor(DBCursorDefinition* table);
// Wrap an engine's handles; nil handles give nil. One reference for the caller.
RuntimeObject* TALVdbDatabaseFromDBDatabase(DBDatabase db, DBEngineDefinition* table);
RuntimeObject* TALVdbCursorFromDBCursor(DBCursor cursor, DBCursorDefinition* table);
// Stores the SQL layer's error code and message (a zero-terminated text or
// null) in a Database.
void TALVDatabaseSetError(RuntimeObject* database, int32_t code, char const* message);
}

// Opens the engine connection of a Database made with a type name and
// reference when it is not open; false when it cannot be.
bool DatabaseEnsureConnected(RuntimeObject* database);

// The SQL layer's statements: the Database class's SQLSelect and SQLExecute,
// bound by name in the symbol table.
extern "C" {
RuntimeObject* databaseSQLSelect(RuntimeObject* database, StringRecord* sql);
void databaseSQLExecute(RuntimeObject* database, StringRecord* sql);
}
