// database/sql/record_set_calls.h
//
// The RecordSet, DatabaseField and Database members that the SQL layer
// calls: it walks and changes the rows of a table cursor as an application
// would.
#pragma once

#include "database/engine_interface.h"

extern "C" {
void cursorMoveNext(RuntimeObject* set);
void cursorEdit(RuntimeObject* set);
void cursorUpdate(RuntimeObject* set);
void cursorDeleteRecord(RuntimeObject* set);
void cursorClose(RuntimeObject* set);
RuntimeObject* cursorGetFieldByIndex(RuntimeObject* set, int32_t index);
RuntimeObject* cursorGetFieldByName(RuntimeObject* set, StringRecord* name);
void databaseCursorFieldSetString(RuntimeObject* field, StringRecord* text);
StringRecord* databaseCursorFieldGetString(RuntimeObject* field);
RuntimeObject* databaseFieldSchema(RuntimeObject* database, StringRecord* table);
}
