// tests/database/fake_engine.h
//
// An engine and a cursor written for the tests of the database classes:
// operation tables filled with functions that record every call in one log,
// answer from rows the test gives, and can have any slot emptied. A value
// is a DBValueType and the bytes columnValue delivers.
#pragma once

#include "tests/support/string_bytes.h"

#include "database/classes/database_classes.h"
#include "database/classes/database_shutdown_context.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fake {

// Plays the part of a database behind the cursor and engine operation tables: each handle is a
// pointer to a Cursor or Engine that the test fills, and the functions answer from its fields or
// note there what they were given. Other calls go to one log of strings, shared by the whole
// program and never emptied here, so entries stay until a test clears them. An engine has a single
// cursor for selects and schema requests, so two sets obtained from it share one position. A test
// must set schemaTable before it asks for a set.
inline std::vector<std::string>& log()
{
    static std::vector<std::string> s_log;
    return s_log;
}

// The tests' short name for reading a record they do not own.
inline std::string text(StringRecord const* record) { return borrowed_bytes(record); }


// A default Value is a database null with no bytes.
struct Value {
    uint8_t type { kDBTypeNull };
    std::string bytes;
};

// Copies the value's memory as it stands, in the machine's own byte order, unlike fields below. T
// must be a type that may be copied with memcpy.
template <typename T>
Value scalar(uint8_t type, T value)
{
    Value v { type, std::string(sizeof(T), '\0') };
    std::memcpy(v.bytes.data(), &value, sizeof(T));
    return v;
}

// The length delivered later is the string's size, so zero bytes inside it count.
inline Value bytes(uint8_t type, std::string b) { return Value { type, std::move(b) }; }

// Three or six 16-bit numbers, big-endian each.
inline Value fields(uint8_t type, std::vector<uint16_t> numbers)
{
    // 2006 is 0x07D6 and becomes the bytes 07 D6, whatever the machine's byte order.
    Value v { type, {} };
    for (uint16_t n : numbers) {
        v.bytes += char(n >> 8);
        v.bytes += char(n & 0xFF);
    }
    return v;
}

// Holds the rows and the traces of calls. Rows are never changed by the functions below: deletes
// and updates are only noted.
struct Cursor {
    std::string name { "cursor" };
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    int32_t position { -1 };     // nextRow moves to position + 1
    std::string table { "people" };
    std::string condition { "rowid = 7" };
    bool updatable { true };
    std::vector<std::pair<int32_t, std::string>> updatedRow;   // what updateRow got
    // For a string value columnValue delivers the address of this pointer, so the test sets it
    // beforehand and remains responsible for the record.
    StringRecord* heldString { nullptr };
    // True from columnValue until releaseValue, so a test can see whether a value was given back.
    bool pinned { false };
};

// An unchecked cast: the handle must really point at a fake Cursor.
inline Cursor* cursor_of(DBCursor c) { return static_cast<Cursor*>(c); }

// Only logs. The Cursor belongs to the test and can still be examined after it was closed.
inline void closeCursor(DBCursor c) { log().push_back("closeCursor " + cursor_of(c)->name); }
inline int32_t columnCount(DBCursor c) { return int32_t(cursor_of(c)->columns.size()); }
inline StringRecord* columnName(DBCursor c, int32_t column)
{
    // leak() hands the new record's reference to the caller. A column out of range throws from
    // at().
    return TALVstring::FromCString(cursor_of(c)->columns.at(size_t(column)).c_str()).leak();
}
inline int32_t rowCount(DBCursor c) { return int32_t(cursor_of(c)->rows.size()); }
// Points the caller at the row's own bytes without copying, so they hold only while rows is
// unchanged. Before the first nextRow the position is -1, which at() sees as a huge index and
// throws.
inline void columnValue(DBCursor c, int32_t column, void** data, uint8_t* type, int32_t* length)
{
    Cursor* cursor = cursor_of(c);
    Value const& value = cursor->rows.at(size_t(cursor->position)).at(size_t(column));
    *type = value.type;
    *length = int32_t(value.bytes.size());
    *data = const_cast<char*>(value.bytes.data());
    // Strings are passed one level deeper: data receives the address of heldString, while the
    // length still comes from bytes.
    if (value.type == kDBTypeString)
        *data = &cursor->heldString;
    cursor->pinned = true;
}
inline void releaseValue(DBCursor c) { cursor_of(c)->pinned = false; }
// With two rows the position goes from -1 to 0, 1 and 2, and the third call returns false. Further
// calls keep counting up.
inline bool nextRow(DBCursor c)
{
    Cursor* cursor = cursor_of(c);
    ++cursor->position;
    return cursor->position < int32_t(cursor->rows.size());
}
inline void deleteRow(DBCursor c) { log().push_back("deleteRow " + std::to_string(cursor_of(c)->position)); }
inline bool getColumnUpdateInfo(DBCursor c, int32_t column, char const** identifier, int32_t* identifierLength,
                                char const** condition, int32_t* conditionLength)
{
    Cursor* cursor = cursor_of(c);
    // A cursor that is not updatable returns false and leaves the four outputs untouched.
    if (!cursor->updatable)
        return false;
    // One static string serves all cursors, so an identifier such as people!name is valid only
    // until the next call.
    static std::string s_identifier;
    s_identifier = cursor->table + "!" + cursor->columns.at(size_t(column));
    *identifier = s_identifier.c_str();
    *identifierLength = int32_t(s_identifier.size());
    *condition = cursor->condition.c_str();
    *conditionLength = int32_t(cursor->condition.size());
    return true;
}
// Appends to what earlier calls left, copying each value's text, so the list can be checked after
// the edits are gone.
inline void updateRow(DBCursor c, PendingEdit* edits)
{
    for (PendingEdit* e = edits; e; e = e->next)
        cursor_of(c)->updatedRow.emplace_back(e->column, text(e->value));
}
inline void editRow(DBCursor c) { log().push_back("editRow " + cursor_of(c)->name); }
inline void movePrevious(DBCursor c) { log().push_back("movePrevious"); --cursor_of(c)->position; }
inline void moveFirst(DBCursor c) { log().push_back("moveFirst"); cursor_of(c)->position = 0; }
// With no rows this gives -1, the position before the first row.
inline void moveLast(DBCursor c) { log().push_back("moveLast"); cursor_of(c)->position = int32_t(cursor_of(c)->rows.size()) - 1; }
// Gives each column its own number, 102 for column 2, so a mixed-up column shows.
inline int32_t columnType(DBCursor c, int32_t column) { return 100 + column + 0 * columnCount(c); }

// The entries are matched by position, so they must keep the order of the members of
// DBCursorDefinition. The table is returned by value, and a test can empty a slot in its own copy.
inline DBCursorDefinition fullCursorTable()
{
    return DBCursorDefinition { 4, 0xABCDEF11, closeCursor, columnCount, columnName, rowCount, columnValue,
                                releaseValue, nextRow, deleteRow, 0, getColumnUpdateInfo, updateRow, editRow,
                                movePrevious, moveFirst, moveLast, columnType };
}

struct Engine {
    std::string name { "engine" };
    int32_t lastErrorCode { 0 };
    std::string lastErrorText;
    std::vector<std::string> executed;   // directExecute texts
    std::vector<std::string> selected;   // directSelect texts
    std::vector<std::string> updates;    // updateFields nodes: identifier|condition|value
    std::vector<std::string> added;      // addTableRecord: table, then name=value:type
    Cursor schemaCursor;
    // The operation table used for every set this engine returns. While it is null, directSelect
    // returns no set.
    DBCursorDefinition* schemaTable { nullptr };
};

inline Engine* engine_of(DBDatabase d) { return static_cast<Engine*>(d); }

inline void closeDatabase(DBDatabase d) { log().push_back("closeDatabase " + engine_of(d)->name); }
// Wraps the engine's own cursor at its present position; unlike directSelect it does not go back
// to the start.
inline RuntimeObject* getTableSchemaCursor(DBDatabase d)
{
    Engine* e = engine_of(d);
    return TALVdbCursorFromDBCursor(&e->schemaCursor, e->schemaTable);
}
inline RuntimeObject* getFieldSchemaCursor(DBDatabase d, StringRecord* table)
{
    log().push_back("fieldSchema " + text(table));
    return getTableSchemaCursor(d);
}
// The text is recorded before the check, so a select that yields no set is still seen.
inline RuntimeObject* directSelect(DBDatabase d, StringRecord* sql)
{
    Engine* e = engine_of(d);
    e->selected.push_back(text(sql));
    if (!e->schemaTable)
        return nullptr;
    // Back before the first row, so a repeated select delivers all rows again.
    e->schemaCursor.position = -1;
    return TALVdbCursorFromDBCursor(&e->schemaCursor, e->schemaTable);
}
inline void directExecute(DBDatabase d, StringRecord* sql) { engine_of(d)->executed.push_back(text(sql)); }
// Flattens the call into one list: the table first, then an entry such as name=Ann:5 per column in
// the order of the chain.
inline void addTableRecord(DBDatabase d, StringRecord* table, RecordColumn* columns)
{
    Engine* e = engine_of(d);
    e->added.push_back(text(table));
    for (RecordColumn* c = columns; c; c = c->next)
        e->added.push_back(text(c->name) + "=" + text(c->value) + ":" + std::to_string(c->type));
}
// Identifier and condition are read by their lengths, and a null value is written as <null> to
// tell it from an empty text.
inline void updateFields(DBDatabase d, ColumnUpdate* list)
{
    for (ColumnUpdate* u = list; u; u = u->next)
        engine_of(d)->updates.push_back(std::string(u->identifier, size_t(u->identifierLength)) + "|" +
                                        std::string(u->condition, size_t(u->conditionLength)) + "|" +
                                        (u->value ? text(u->value) : "<null>"));
}
// The code and text are whatever the test put there; no function here sets or clears them.
inline int32_t getLastErrorCode(DBDatabase d) { return engine_of(d)->lastErrorCode; }
inline StringRecord* getLastErrorText(DBDatabase d)
{
    return TALVstring::FromCString(engine_of(d)->lastErrorText.c_str()).leak();
}
inline void commitTransaction(DBDatabase d) { log().push_back("commit " + engine_of(d)->name); }
inline void rollbackTransaction(DBDatabase d) { log().push_back("rollback " + engine_of(d)->name); }
inline StringRecord* getProperty(DBDatabase, StringRecord* name)
{
    return TALVstring::FromCString(("value of " + text(name)).c_str()).leak();
}

inline DBEngineDefinition fullEngineTable()
{
    // Value-initialised, so each slot not assigned below is null. The index schema slot shares the
    // field schema function and therefore logs fieldSchema too.
    DBEngineDefinition t {};
    t.version = 4;
    t.closeDatabase = closeDatabase;
    t.getTableSchemaCursor = getTableSchemaCursor;
    t.getFieldSchemaCursor = getFieldSchemaCursor;
    t.directExecute = directExecute;
    t.directSelect = directSelect;
    t.addTableRecord = addTableRecord;
    t.updateFields = updateFields;
    t.getIndexSchemaCursor = getFieldSchemaCursor;
    t.getLastErrorCode = getLastErrorCode;
    t.getLastErrorText = getLastErrorText;
    t.commitTransaction = commitTransaction;
    t.rollbackTransaction = rollbackTransaction;
    t.getProperty = getProperty;
    return t;
}

// Holds one object reference for a test.
class Held {
public:
    // Takes over the reference the caller has and locks nothing; the destructor gives that one
    // reference back.
    explicit Held(RuntimeObject* object = nullptr) : m_object(object) { }
    ~Held() { RuntimeUnlockObject(m_object); }
    // Copying is ruled out because two holders would unlock the same reference twice.
    Held(Held const&) = delete;
    Held& operator=(Held const&) = delete;
    RuntimeObject* get() const { return m_object; }
    RuntimeObject* operator->() const { return m_object; }
    // The old object is let go before the new one is stored, so the new one must bring a reference
    // of its own.
    void reset(RuntimeObject* object = nullptr)
    {
        RuntimeUnlockObject(m_object);
        m_object = object;
    }

private:
    RuntimeObject* m_object;
};

// Makes the owning Database of a set, as SQLSelect does.
inline void own(RuntimeObject* set, RuntimeObject* db)
{
    // The set gets its own reference to the database, apart from the one the test holds.
    RuntimeLockObject(db);
    AsCursor(set)->database = db;
}

} // namespace fake
