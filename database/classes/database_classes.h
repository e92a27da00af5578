// database/classes/database_classes.h
//
// The database classes that applications use: Database, DatabaseCursor and
// RecordSet, DatabaseCursorField and DatabaseField, DatabaseRecord and
// DatabaseQuery, with their class
// definitions, entry points and the registration of every database class.
// They reach an engine only through the operation tables of
// database/engine_interface.h, and fall back as each empty slot requires.
//
// Failures are results, not exceptions: a member without a connection or
// without a slot gives nil, 0, False or the empty text.
#pragma once

#include "database/engine_interface.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/strings/string_record.h"

#include <cstddef>
#include <cstdint>

// A DatabaseField: the set it reads (one reference) and its 0-based column.
struct DatabaseFieldObject {
    RuntimeObject header;
    RuntimeObject* recordSet;
    int32_t column;
};
static_assert(offsetof(DatabaseFieldObject, recordSet) == 24);
static_assert(offsetof(DatabaseFieldObject, column) == 28);
static_assert(sizeof(DatabaseFieldObject) == 32);

// A DatabaseRecord: its columns, the most recently added first.
struct DatabaseRecordObject {
    RuntimeObject header;
    RecordColumn* columns;
};
static_assert(offsetof(DatabaseRecordObject, columns) == 24);
static_assert(sizeof(DatabaseRecordObject) == 28);

// A DatabaseQuery.
struct DatabaseQueryObject {
    RuntimeObject header;
    RuntimeObject* database;             // the Database queried (property)
    StringRecord* sqlQuery;              // the text; "%1" takes the parameter
    int16_t hasRun;                      // 0 until the query has run once
    int16_t suppressionDepth;            // above 0: running notifies nobody
    RuntimeObject* result;               // the ScrollableCursor of the last run
    NotificationReceiverList receivers;  // listDataNotificationReceiver objects
    StringRecord* parameter;
};
static_assert(offsetof(DatabaseQueryObject, database) == 24);
static_assert(offsetof(DatabaseQueryObject, hasRun) == 32);
static_assert(offsetof(DatabaseQueryObject, suppressionDepth) == 34);
static_assert(offsetof(DatabaseQueryObject, result) == 36);
static_assert(offsetof(DatabaseQueryObject, receivers) == 40);
static_assert(offsetof(DatabaseQueryObject, parameter) == 44);
static_assert(sizeof(DatabaseQueryObject) == 48);

static_assert(sizeof(DatabaseObject) == 72);
static_assert(sizeof(DatabaseCursorObject) == 52);

inline DatabaseObject* AsDatabase(RuntimeObject* object)
{
    return reinterpret_cast<DatabaseObject*>(object);
}

inline DatabaseCursorObject* AsCursor(RuntimeObject* object)
{
    return reinterpret_cast<DatabaseCursorObject*>(object);
}

inline DatabaseRecordObject* AsRecord(RuntimeObject* object)
{
    return reinterpret_cast<DatabaseRecordObject*>(object);
}

inline DatabaseFieldObject* AsField(RuntimeObject* object)
{
    return reinterpret_cast<DatabaseFieldObject*>(object);
}

// ---- class definitions, built on first request
ObjectDefinition* DatabaseDefinition();
ObjectDefinition* DatabaseCursorDefinition();
ObjectDefinition* RecordSetDefinition();
ObjectDefinition* DatabaseCursorFieldDefinition();
ObjectDefinition* DatabaseFieldDefinition();
ObjectDefinition* DatabaseRecordDefinition();
ObjectDefinition* DatabaseQueryDefinition();

extern "C" {
// Registers Database, DatabaseCursor, DatabaseCursorField, RecordSet,
// DatabaseField, DatabaseRecord, ScrollableCursor and TALVDatabaseOldFormat,
// in this order (the last two when this build has them).
void RegisterDatabaseClasses();

// ---- Database
void DatabaseConstructor(RuntimeObject* db);
void databaseDestructor(RuntimeObject* db);
bool DatabaseConnect(RuntimeObject* db);
void databaseCommit(RuntimeObject* db);
void databaseRollback(RuntimeObject* db);
StringRecord* getDatabaseProperty(RuntimeObject* db, StringRecord* name);
RuntimeObject* databaseTableSchema(RuntimeObject* db);
RuntimeObject* databaseFieldSchema(RuntimeObject* db, StringRecord* tableName);
RuntimeObject* databaseIndexSchema(RuntimeObject* db, StringRecord* tableName);
int32_t databaseErrorCodeGetter(RuntimeObject* db, int32_t parameter);
StringRecord* databaseErrorStringGetter(RuntimeObject* db, int32_t parameter);
bool databaseErrorGetter(RuntimeObject* db, int32_t parameter);
void databaseClose(RuntimeObject* db);
void databaseInsertRecord(RuntimeObject* db, StringRecord* tableName, RuntimeObject* record);
// A Database from a type name ("talvdb" is the built-in engine, any other
// name a plug-in's data source) and reference bytes; one reference for the
// caller, or nil.
RuntimeObject* OpenDatabaseByType(StringRecord* typeName, void const* content, uint32_t length);
RuntimeObject* RuntimeGetDatabaseFromResource(int32_t id);

// ---- DatabaseCursor and RecordSet
void databaseCursorDestructor(RuntimeObject* set);
void cursorMoveNext(RuntimeObject* set);
void CursorMovePrev(RuntimeObject* set);
void CursorMoveFirst(RuntimeObject* set);
void CursorMoveLast(RuntimeObject* set);
void cursorDeleteRecord(RuntimeObject* set);
RuntimeObject* cursorGetFieldByName(RuntimeObject* set, StringRecord* name);
RuntimeObject* cursorGetFieldByIndex(RuntimeObject* set, int32_t index);
int32_t cursorFieldCount(RuntimeObject* set, int32_t parameter);
int32_t RecordSetRecordCount(RuntimeObject* set);
int32_t RecordSetColumnType(RuntimeObject* set, int32_t index);
bool cursorEOFGetter(RuntimeObject* set, int32_t parameter);
bool cursorBOFGetter(RuntimeObject* set, int32_t parameter);
void cursorEdit(RuntimeObject* set);
void cursorUpdate(RuntimeObject* set);
void cursorClose(RuntimeObject* set);

// ---- DatabaseCursorField and DatabaseField
void databaseCursorFieldDestructor(RuntimeObject* field);
StringRecord* cursorFieldNameGetter(RuntimeObject* field, int32_t parameter);
StringRecord* cursorFieldStringValueGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldStringValueSetter(RuntimeObject* field, int32_t parameter, StringRecord* value);
double cursorFieldDoubleValueGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldDoubleValueSetter(RuntimeObject* field, int32_t parameter, double value);
int32_t cursorFieldIntegerValueGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldIntegerValueSetter(RuntimeObject* field, int32_t parameter, int32_t value);
int64_t CursorFieldInt64ValueGetter(RuntimeObject* field, int32_t parameter);
void CursorFieldInt64ValueSetter(RuntimeObject* field, int32_t parameter, int64_t value);
int64_t CursorFieldCurrencyValueGetter(RuntimeObject* field, int32_t parameter);
void CursorFieldCurrencyValueSetter(RuntimeObject* field, int32_t parameter, int64_t value);
StringRecord* cursorFieldNativeValueGetter(RuntimeObject* field, int32_t parameter);
RuntimeObject* cursorFieldDateValueGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldDateValueSetter(RuntimeObject* field, int32_t parameter, RuntimeObject* date);
bool CursorFieldBooleanValueGetter(RuntimeObject* field, int32_t parameter);
void CursorFieldBooleanValueSetter(RuntimeObject* field, int32_t parameter, bool value);
RuntimeObject* CursorFieldValueGetter(RuntimeObject* field, int32_t parameter);
void CursorFieldValueSetter(RuntimeObject* field, int32_t parameter, RuntimeObject* value);
StringRecord* databaseCursorFieldGetString(RuntimeObject* field);
void databaseCursorFieldSetString(RuntimeObject* field, StringRecord* text);
RuntimeObject* CursorFieldConvertToDate(RuntimeObject* field);
StringRecord* CursorFieldConvertToString(RuntimeObject* field);
int32_t CursorFieldConvertToInteger(RuntimeObject* field);
int64_t CursorFieldConvertToInt64(RuntimeObject* field);
double CursorFieldConvertToDouble(RuntimeObject* field);
bool CursorFieldConvertToBoolean(RuntimeObject* field);
RuntimeObject* cursorFieldMactPictGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldMactPictSetter(RuntimeObject* field, int32_t parameter, RuntimeObject* picture);
RuntimeObject* cursorFieldJPEGGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldJPEGSetter(RuntimeObject* field, int32_t parameter, RuntimeObject* picture);

// ---- DatabaseRecord: the readers take the column name, the setters (the
// assignment forms) the name and the value
void databaseRecordDestructor(RuntimeObject* record);
StringRecord* getDatabaseRecordColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordColumn(RuntimeObject* record, StringRecord* name, StringRecord* value);
double getDatabaseRecordDoubleColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordDoubleColumn(RuntimeObject* record, StringRecord* name, double value);
int32_t getDatabaseRecordIntegerColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordIntegerColumn(RuntimeObject* record, StringRecord* name, int32_t value);
int64_t GetDatabaseRecordInt64Column(RuntimeObject* record, StringRecord* name);
void SetDatabaseRecordInt64Column(RuntimeObject* record, StringRecord* name, int64_t value);
int64_t GetDatabaseRecordCurrencyColumn(RuntimeObject* record, StringRecord* name);
void SetDatabaseRecordCurrencyColumn(RuntimeObject* record, StringRecord* name, int64_t value);
RuntimeObject* getDatabaseRecordDateColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordDateColumn(RuntimeObject* record, StringRecord* name, RuntimeObject* date);
StringRecord* GetDatabaseRecordBlobColumn(RuntimeObject* record, StringRecord* name);
void SetDatabaseRecordBlobColumn(RuntimeObject* record, StringRecord* name, StringRecord* value);
bool GetDatabaseRecordBooleanColumn(RuntimeObject* record, StringRecord* name);
void SetDatabaseRecordBooleanColumn(RuntimeObject* record, StringRecord* name, bool value);
RuntimeObject* getDatabaseRecordMacPictColumn(RuntimeObject* record, StringRecord* name);
RuntimeObject* getDatabaseRecordJPEGColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordMacPictColumn(RuntimeObject* record, StringRecord* name, RuntimeObject* picture);
void setDatabaseRecordJPEGColumn(RuntimeObject* record, StringRecord* name, RuntimeObject* picture);
int32_t getDatabaseRecordFieldCount(RuntimeObject* record);
StringRecord* getDatabaseRecordIndString(RuntimeObject* record, int32_t v);

// ---- DatabaseQuery
void databaseQueryDestructor(RuntimeObject* query);
void databaseQueryRunQuery(RuntimeObject* query);
int32_t databaseQueryGetCount(RuntimeObject* query);
RuntimeObject* databaseQueryGetRow(RuntimeObject* query, int32_t v);
void databaseQuerySetParameter(RuntimeObject* query, StringRecord* text);
void databaseQueryAddLDNR(RuntimeObject* query, RuntimeObject* receiver);
void databaseQueryRemoveLDNR(RuntimeObject* query, RuntimeObject* receiver);
}

// The query text with every "%1" replaced by the parameter as an SQL
// literal: inside a quoted string its quotes of that kind doubled; outside
// one in single quotes with its single quotes doubled (and inside a
// bracketed name without "]"). A nil parameter is the empty text.
TALVstring SubstituteQueryParameter(StringRecord* sql, StringRecord* parameter);

// Defined by the other parts of the database subsystem: the built-in
// engine's opener of "talvdb" references (a Database with one reference,
// or nil) and its class, and ScrollableCursor over the row store.
RuntimeObject* OpenTALVDatabaseReference(void const* data, uint32_t length);
ObjectDefinition* TALVDatabaseOldFormatDefinition();
ObjectDefinition* ScrollableCursorDefinition();
extern "C" {
void scrollableCursorConstructor(RuntimeObject* cursor, RuntimeObject* recordSet);
void scrollableCursorDestructor(RuntimeObject* cursor);
int32_t scrollableCursorGetCount(RuntimeObject* cursor);
RuntimeObject* scrollableCursorGetRow(RuntimeObject* cursor, int32_t v);
}

// The INSERT statement of InsertRecord for an engine without
// addTableRecord: names as they are, values quoted (quotes doubled) except
// those of the integer, double and Int64 types.
TALVstring BuildInsertStatement(StringRecord* tableName, RecordColumn const* columns);

// A new DatabaseField for the set's 0-based column.
RuntimeObject* NewDatabaseField(RuntimeObject* set, int32_t column);
// What setString of the field IdxField(index) gives does, without making
// the field: false, and nothing recorded, where IdxField gives nil.
bool CursorSetColumnText(RuntimeObject* set, int32_t index, StringRecord* text);
// The 0-based column of that name (case ignored) of an open set, the first
// of equal names; -1 for none or a set that is closed.
int32_t CursorColumnIndex(RuntimeObject* set, StringRecord* name);
// The text a DatabaseField of the set's 0-based column gives as its
// StringValue (a pending edit's text where there is one), read without
// making the field.
TALVstring CursorColumnText(RuntimeObject* set, int32_t column);
// Whether a cursor of one of the runtime's own cursor tables stands on a
// row. A set over a table that has one registered takes its EOF and BOF
// flags from it after MovePrevious, MoveFirst and MoveLast (both up when it
// stands on no row, which these moves leave only for a set without rows),
// so that the flags follow every move, and counts 0 rows while both are
// up; over any other table those moves leave the flags as they were, since
// their slots give no result. Registration is made once a table, before any
// set over it moves (a full list refuses more and gives false).
using DBCursorStandsOnRow = bool (*)(DBCursor cursor);
bool RegisterCursorRowTest(DBCursorDefinition const* table, DBCursorStandsOnRow standsOnRow);
// Drops a set's pending edits: each value released, each node freed.
void DropPendingEdits(DatabaseCursorObject* set);
// The pending edit of the column, or nil.
PendingEdit* FindPendingEdit(DatabaseCursorObject const* set, int32_t column);
// The name of a column that its cursor does not name: "field" and the
// 1-based number.
TALVstring UnnamedColumnName(int32_t column);
// The name of a cursor's column: columnName, else UnnamedColumnName.
TALVstring CursorColumnName(DatabaseCursorObject const* set, int32_t column);
// What Close does to a set; a set kept for the next wrap (below) stays
// registered as open, the next wrap finding its node in place.
enum class Registration { Drop, Keep };
void CloseRecordSet(RuntimeObject* set, Registration registration);
// A RecordSet lent from one wrap to the next: KeepClosedRecordSet closes a
// plain RecordSet whose only reference is the caller's and clears it to a
// new set's state (true), or leaves it alone (false: release it as usual).
// OfferRecordSet lends such a kept set to the next TALVdbCursorFromDBCursor,
// which fills it instead of making an object (false, nothing lent, when
// another is on offer); WithdrawRecordSet takes it back, or gives nil when a
// wrap took it, its reference going with it. A kept set that no wrap takes
// is let go by ReleaseKeptRecordSet (nil is ignored).
bool KeepClosedRecordSet(RuntimeObject* set);
bool OfferRecordSet(RuntimeObject* set);
RuntimeObject* WithdrawRecordSet(RuntimeObject* set);
void ReleaseKeptRecordSet(RuntimeObject* set);
// The Database's own error code and message, set by the SQL layer and the
// database classes alike (a nil message stores nil).
void DatabaseStoreError(DatabaseObject* db, int32_t code, TALVstring message);
