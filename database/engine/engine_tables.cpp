// database/engine/engine_tables.cpp
#include "database/engine/engine_tables.h"

#include "database/engine/engine_cursors.h"
#include "database/storage/blob_store.h"
#include "runtime/error_reporter.h"
#include "runtime/utility.h"
#include "text/strings/string_fields.h"
#include "text/numbers/text_to_number.h"

#include <cstring>
#include <set>
#include <utility>

namespace {

// Built once at static initialization, so lookups and inserts on the system tables need not make a
// new string for the name each time.
TALVstring const kSysTables = TALVstring::FromCString(kSysTablesName);
TALVstring const kSysFields = TALVstring::FromCString(kSysFieldsName);

// The highest column id a record's field can name.
constexpr uint32_t kMaxColumnId = 255;

// Wraps a raw record from the engine interface as a string object through share, so the caller's
// record is used in place and its text is not rebuilt.
TALVstring text_of(StringRecord* record)
{
    return TALVstring::share(record);
}

TALVstring concat(std::initializer_list<TALVstring> parts)
{
    TALVstring result = TALVstring::FromCString("");
    for (TALVstring const& part : parts)
        result.Append(part);
    return result;
}

TALVstring literal(char const* text)
{
    return TALVstring::FromCString(text);
}

// Overwrites whatever error was there before. The slots below set lastErrorCode to 0 on entry, so
// a nonzero code afterwards belongs to that call or to something it called.
void set_error(EngineDatabase* database, int32_t code, TALVstring const& text)
{
    database->lastErrorCode = code;
    database->lastErrorText = text;
}

}   // namespace

// Builds a search key from column 0 of sys$fields alone, the table id. It leaves the column id
// out, so one key finds the rows of all the table's columns.
EngineKey TableIdKey(int32_t tableId)
{
    RowBuffer row(1);
    std::memcpy(row.Slot(0), &tableId, 4);
    row.SetColumn(0, 0, kFieldInteger);
    EngineKey key;
    MakeRowKey(key, row.Bytes(), row.Columns(), 1, 1, kSysFieldsTableKey);
    return key;
}

namespace {

// One sys$fields row as read by LookupRows.
struct FieldRow {
    uint16_t columnId;
    TALVstring name;
    uint8_t allowsNull;
    int32_t type;
    uint32_t keyPosition;
};

// Reads the sys$fields rows of a table in their stored order.
bool read_field_rows(EngineFile* file, int32_t tableId, std::vector<FieldRow>& rows)
{
    // The ids 1 to 5 match the order in which insert_field_row writes them: column id, name, null
    // flag, type, key position. Column 0, the table id, is not read back because the search key
    // already fixes it.
    RowBuffer row(5);
    row.SetColumn(0, 1, kFieldInteger);
    row.SetColumn(1, 2, kFieldText);
    row.SetColumn(2, 3, kFieldSmallInt);
    row.SetColumn(3, 4, kFieldSmallInt);
    row.SetColumn(4, 5, kFieldSmallInt);
    RowColumn* columns = row.Columns();
    EngineKey key = TableIdKey(tableId);
    // Slot i starts at byte 8 * i, so the five values sit at offsets 0, 8, 16, 24 and 32. They are
    // copied out with memcpy because the buffer is plain bytes and each value is narrower than its
    // slot or is a pointer.
    auto collect = [](uint8_t* bytes, RowColumn const*, uint32_t, void* context) {
        FieldRow field;
        int32_t id;
        int16_t allowsNull, type, position;
        StringRecord* name;
        std::memcpy(&id, bytes, 4);
        std::memcpy(&name, bytes + 8, sizeof name);
        std::memcpy(&allowsNull, bytes + 16, 2);
        std::memcpy(&type, bytes + 24, 2);
        std::memcpy(&position, bytes + 32, 2);
        field.columnId = uint16_t(id);
        field.name = TALVstring::share(name);
        field.allowsNull = uint8_t(allowsNull);
        field.type = type;
        field.keyPosition = uint16_t(position);
        static_cast<std::vector<FieldRow>*>(context)->push_back(field);
    };
    return LookupRows(file, kSysFields, key.data(), uint32_t(key.size()), row.Slot(0), columns, 5,
                      collect, &rows, kSysFieldsTableKey, 1);
}

// Rebuilds the column list and the primary key in place from the stored rows. Pointers to the
// table stay good, but an EngineColumn pointer taken earlier does not survive the clear.
void fill_columns(EngineTable* table, std::vector<FieldRow> const& rows)
{
    table->columns.clear();
    // Makes the column match kept in insertColumns stale, so the next TalvdbAddTableRecord looks
    // its names up again.
    ++table->columnsVersion;
    table->primaryKeyCount = 0;
    std::memset(table->primaryKey, 0, sizeof table->primaryKey);
    for (FieldRow const& row : rows) {
        // Positions count from 1 and 0 means the column is not in the key. The upper bound keeps a
        // stored position from writing past the primaryKey array.
        if (row.keyPosition && row.keyPosition <= kMaxPrimaryKeyColumns) {
            // Rows come in stored order, not key order, so the count is the highest position seen.
            // With column 0 at position 2 and column 2 at position 1, the result is primaryKey[1]
            // = 2, primaryKey[2] = 0 and a count of 2.
            if (table->primaryKeyCount < row.keyPosition)
                table->primaryKeyCount = row.keyPosition;
            table->primaryKey[row.keyPosition] = uint8_t(row.columnId);
        }
        table->columns.push_back({ row.columnId, row.name, row.allowsNull, row.type });
    }
    // A key column the table does not describe may hold anything.
    table->keyLongValues = KeyLongValues::Absent;
    for (uint32_t p = 1; p <= table->primaryKeyCount; ++p) {
        EngineColumn const* column = table->FindColumnId(table->primaryKey[p]);
        // Long columns hold a blob id in the record instead of the value. One such key column is
        // enough to mark the whole table, and the mark is handed to InsertRecordAt with each
        // insert.
        if (!column || column->type == kDBTypeLongText || column->type == kDBTypeLongBinary)
            table->keyLongValues = KeyLongValues::Possible;
    }
}

// Stores one row of a system table with the uniqueness check; the result is
// left in the database's error fields.
void insert_system_row(EngineDatabase* database, TALVstring const& table, RowBuffer& row,
                       uint8_t const* keyColumns, uint32_t keyColumnCount)
{
    uint8_t* record;
    uint32_t length;
    BuildRecord(record, length, row.Bytes(), row.Columns(), row.Count());
    InsertRecord(database, database->file, table, record, length, keyColumns, keyColumnCount, true);
    // BuildRecord allocates the record and leaves it to the caller to free, whether or not the
    // insert worked.
    delete[] record;
}

void put_int32(RowBuffer& row, uint32_t i, uint32_t columnId, int32_t value)
{
    std::memcpy(row.Slot(i), &value, 4);
    row.SetColumn(i, columnId, kFieldInteger);
}

void put_int16(RowBuffer& row, uint32_t i, uint32_t columnId, int16_t value)
{
    // Two bytes of the eight-byte slot are written; the rest keep the zeros the RowBuffer
    // constructor put there.
    std::memcpy(row.Slot(i), &value, 2);
    row.SetColumn(i, columnId, kFieldSmallInt);
}

void put_text(RowBuffer& row, uint32_t i, uint32_t columnId, TALVstring const& value)
{
    // The text goes in before the column is marked as text. SetText looks at the type already set
    // to decide whether the slot holds a record it must release.
    row.SetText(i, value);
    row.SetColumn(i, columnId, kFieldText);
}

// Writes one column description to sys$fields. A keyPosition of 0 leaves field 5 out of the record
// altogether; any other value is the column's place in the primary key, counted from 1.
void insert_field_row(EngineDatabase* database, int32_t tableId, uint32_t columnId,
                      ColumnDefinition const* column, uint32_t keyPosition)
{
    RowBuffer row(keyPosition ? 6 : 5);
    put_int32(row, 0, 0, tableId);
    put_int32(row, 1, 1, int32_t(columnId));
    put_text(row, 2, 2, text_of(column->name));
    put_int16(row, 3, 3, int16_t(column->allowsNull ? 1 : 0));
    put_int16(row, 4, 4, int16_t(column->type));
    if (keyPosition)
        put_int16(row, 5, 5, int16_t(keyPosition));
    // The uniqueness check covers the first two key columns of sys$fields.
    insert_system_row(database, kSysFields, row, kSysFieldsKey, 2);
}

}   // namespace

// ---- row buffers and value texts

RowBuffer::RowBuffer(uint32_t count) : m_count(count)
{
    // Short rows live inside the object and need no allocation; longer ones use the two vectors.
    // Either way m_bytes and m_columns point at the storage in use, so the other methods need not
    // know which it is.
    if (count <= kInlineColumns) {
        // One slot more than asked for is cleared, so a row of no columns still has a valid slot.
        // Three columns take 32 bytes, with offsets 0, 8 and 16.
        std::memset(m_inlineBytes, 0, 8 * count + 8);
        m_bytes = m_inlineBytes;
        m_columns = m_inlineColumns;
    } else {
        m_heapBytes.assign(size_t(count) * 8 + 8, 0);
        m_heapColumns.resize(count);
        m_bytes = m_heapBytes.data();
        m_columns = m_heapColumns.data();
    }
    // Callers refuse longer rows first; columns past the limit would get a
    // wrapped offset, so they keep offset 0 instead.
    if (count > kMaxRowColumns)
        ReportFailedAssertion("tldbPlimsy", 0, "count <= kMaxRowColumns");
    for (uint32_t i = 0; i < count; ++i)
        m_columns[i] = i < kMaxRowColumns ? RowColumn { 0xFFFFFFFF, 0, int16_t(8 * i) } : RowColumn {};
}

RowBuffer::~RowBuffer()
{
    // A borrowing row took no references, so releasing here would drop ones that belong to the
    // caller.
    if (m_borrows)
        return;
    for (uint32_t i = 0; i < Count(); ++i)
        if (m_columns[i].type == kFieldText || m_columns[i].type == kFieldBlobData) {
            StringRecord* text;
            std::memcpy(&text, Slot(i), sizeof text);
            StringRecordRelease(text);
        }
}

// Puts a string record pointer in the slot. An owning row first releases the text it held there,
// so a column can be set more than once.
void RowBuffer::SetText(uint32_t i, TALVstring const& text)
{
    StringRecord* old;
    std::memcpy(&old, Slot(i), sizeof old);
    if (!m_borrows && (m_columns[i].type == kFieldText || m_columns[i].type == kFieldBlobData))
        StringRecordRelease(old);
    // An owning row makes a string of its own and leaks it, which hands that reference to the slot
    // until the destructor releases it. A borrowing row stores the bare pointer, so the text must
    // outlive the row.
    StringRecord* fresh = m_borrows ? text.record() : TALVstring(text).leak();
    std::memcpy(Slot(i), &fresh, sizeof fresh);
    m_columns[i].type = kFieldText;
}

// Lists the column types that ConvertValueText can turn into a slot value. The two switches must
// stay in step: a type accepted here but not handled there would get a zero slot.
bool ColumnTypeAccepted(int32_t type)
{
    switch (type) {
    case kDBTypeSmallInt:
    case kDBTypeInteger:
    case kDBTypeChar:
    case kDBTypeFloat:
    case kDBTypeDouble:
    case kDBTypeDate:
    case kDBTypeTime:
    case kDBTypeBoolean:
    case kDBTypeBinary:
    case kDBTypeLongText:
    case kDBTypeLongBinary: return true;
    default: return false;
    }
}

// Converts one text into the binary form of its column type and writes it to slot i. The column's
// type is set last, so on a failed date, time or blob the slot keeps the type it had.
ValueError ConvertValueText(EngineFile* file, RowBuffer& row, uint32_t i, int32_t type,
                            TALVstring const& value)
{
    uint8_t* slot = row.Slot(i);
    RowColumn& column = row.Columns()[i];
    switch (type) {
    case kDBTypeSmallInt: {
        // Just the low 16 bits are kept, so a parsed value of 70000 is stored as 4464.
        int16_t v = int16_t(CStringToInteger(value.CString()));
        std::memcpy(slot, &v, 2);
        break;
    }
    case kDBTypeInteger: {
        int32_t v = CStringToInteger(value.CString());
        std::memcpy(slot, &v, 4);
        break;
    }
    case kDBTypeChar:
    case kDBTypeBinary: {
        // A type-14 value is kept in the record itself, as bytes with their
        // length, and read back from there.
        row.SetText(i, value);
        // SetText has marked the column as plain text; the real column type replaces that mark.
        column.type = uint32_t(type);
        return ValueError::None;
    }
    case kDBTypeFloat: {
        float v = float(StringVal(value.record()));
        std::memcpy(slot, &v, 4);
        break;
    }
    case kDBTypeDouble: {
        double v = StringVal(value.record());
        std::memcpy(slot, &v, 8);
        break;
    }
    case kDBTypeDate:
    case kDBTypeTime: {
        int16_t parts[3];
        bool parsed = type == kDBTypeDate ? ParseDateText(value, parts[0], parts[1], parts[2])
                                          : ParseTimeText(value, parts[0], parts[1], parts[2]);
        if (!parsed)
            return type == kDBTypeDate ? ValueError::Date : ValueError::Time;
        // The three 16-bit parts fill six bytes in order: year, month, day or hour, minute,
        // second.
        std::memcpy(slot, parts, 6);
        break;
    }
    // Text that does not compare equal to "true", the empty text included, is stored as 0.
    case kDBTypeBoolean: slot[0] = CStringCompare(value.CString(), "true") == 0 ? 1 : 0; break;
    case kDBTypeLongText:
    case kDBTypeLongBinary: {
        uint32_t id;
        // The value goes to the file at once, before the record that will refer to it is built.
        // The slot then holds just the four-byte blob id.
        if (!WriteBlob(file, value.Bytes(), value.Length(), id))
            return ValueError::Blob;
        std::memcpy(slot, &id, 4);
        break;
    }
    default: return ValueError::None;   // an unknown type keeps a zero slot
    }
    column.type = uint32_t(type);
    return ValueError::None;
}

// Turns a conversion result into the database's error code and text. Dates and times share code
// 2003 and differ in their text; None leaves the error fields untouched.
void ReportValueError(EngineDatabase* database, ValueError error)
{
    switch (error) {
    case ValueError::None: break;
    case ValueError::Date: set_error(database, 2003, literal("Invalid date format")); break;
    case ValueError::Time: set_error(database, 2003, literal("Invalid time format")); break;
    case ValueError::Blob: set_error(database, kEngineErrorWriteBlob, literal("Error writing BLOB")); break;
    }
}

// Takes the part before the first space, so "2024-03-09 10:15:00" gives 2024, 3 and 9. Success
// depends on there being exactly three dash-separated fields; the numbers' ranges are not checked
// here. On failure the outputs are left unset.
bool ParseDateText(TALVstring const& text, int16_t& year, int16_t& month, int16_t& day)
{
    TALVstring trimmed = TALVstring::Trim(text);
    TALVstring date = nthField(trimmed, literal(" "), 1);
    TALVstring dash = literal("-");
    if (countFields(date, dash) != 3)
        return false;
    year = int16_t(CStringToInteger(nthField(date, dash, 1).CString()));
    month = int16_t(CStringToInteger(nthField(date, dash, 2).CString()));
    day = int16_t(CStringToInteger(nthField(date, dash, 3).CString()));
    return true;
}

// Accepts a time alone or one that follows a date. "2024-03-09 10:15" yields its second field,
// "10:15", and so 10, 15 and 0 seconds.
bool ParseTimeText(TALVstring const& text, int16_t& hour, int16_t& minute, int16_t& second)
{
    TALVstring trimmed = TALVstring::Trim(text);
    TALVstring time = nthField(trimmed, literal(" "), 2);
    // Without a second field there is no date in front, so the whole text is taken as the time.
    if (!time.Length())
        time = text;
    TALVstring colon = literal(":");
    int32_t count = countFields(time, colon);
    if (count != 2 && count != 3)
        return false;
    hour = int16_t(CStringToInteger(nthField(time, colon, 1).CString()));
    minute = int16_t(CStringToInteger(nthField(time, colon, 2).CString()));
    second = count == 3 ? int16_t(CStringToInteger(nthField(time, colon, 3).CString())) : 0;
    return true;
}

// ---- the schema cache

EngineColumn const* EngineTable::FindColumn(TALVstring const& wanted) const
{
    for (EngineColumn const& column : columns)
        if (TALVstring::CompareText(column.name, wanted) == 0)
            return &column;
    return nullptr;
}

// Compares stored ids instead of using the id as an index, since the position in the list need not
// equal the column id.
EngineColumn const* EngineTable::FindColumnId(uint32_t columnId) const
{
    for (EngineColumn const& column : columns)
        if (column.columnId == columnId)
            return &column;
    return nullptr;
}

// Gives the head of the linked list of cached tables by reference, so callers can both walk the
// list and replace its head.
EngineTable*& SchemaCache(EngineDatabase* database)
{
    return reinterpret_cast<EngineTable*&>(database->schemaCache);
}

// The name depends on the id alone, never on the name the user gave: table 42 is stored under
// "42".
TALVstring TableStorageName(int32_t tableId)
{
    return Int32ToString(tableId);
}

namespace {

// Whether the name finds the table, compared as CompareText does.
bool names_table(EngineTable const* table, TALVstring const& name)
{
    // The quick match settles clear cases; the full comparison runs when it answers Unsure.
    QuickMatch match = MatchTextQuickly(table->name.record(), name.record());
    return match == QuickMatch::Equal
           || (match == QuickMatch::Unsure && TALVstring::CompareText(table->name, name) == 0);
}

EngineTable* find_table(EngineDatabase* database, TALVstring const& name)
{
    for (EngineTable* table = SchemaCache(database); table; table = table->next)
        if (!table->removed && names_table(table, name))
            return table;
    return nullptr;
}

}   // namespace

// Returns -1 for an unknown name, which the slots below test before going on.
int32_t FindTableId(EngineDatabase* database, TALVstring const& name)
{
    EngineTable* table = find_table(database, name);
    return table ? table->tableId : -1;
}

// Counts a reference when the table is found, to be given back with ReleaseEngineTable. Null means
// no live table has the name, and nothing is counted.
EngineTable* AcquireEngineTableNamed(EngineDatabase* database, TALVstring const& name)
{
    EngineTable* table = find_table(database, name);
    if (table)
        ++table->referenceCount;
    return table;
}

EngineTable* AcquireEngineTable(EngineDatabase* database, int32_t tableId)
{
    for (EngineTable* table = SchemaCache(database); table; table = table->next)
        if (!table->removed && table->tableId == tableId) {
            ++table->referenceCount;
            return table;
        }
    return nullptr;
}

// Lowers the count and frees nothing, even at zero; the entry stays in the schema cache. Null is
// accepted.
void ReleaseEngineTable(EngineTable* table)
{
    if (table)
        --table->referenceCount;
}

// Builds a cache entry from sys$fields and puts it at the head of the list. It does not look for
// an existing entry with the same id, so callers check first, and the pointer it returns carries
// no counted reference.
EngineTable* LoadEngineTable(EngineDatabase* database, int32_t tableId, TALVstring const& name)
{
    auto* table = new EngineTable;
    table->name = name;
    table->tableId = tableId;
    table->storageName = TableStorageName(tableId);
    std::vector<FieldRow> rows;
    read_field_rows(database->file, tableId, rows);
    fill_columns(table, rows);
    table->next = SchemaCache(database);
    SchemaCache(database) = table;
    return table;
}

void ReloadTableColumns(EngineDatabase* database, EngineTable* table)
{
    std::vector<FieldRow> rows;
    read_field_rows(database->file, table->tableId, rows);
    fill_columns(table, rows);
    // A table already in the list must not be linked again: pointing its next at the current head
    // would close the list into a loop.
    for (EngineTable* entry = SchemaCache(database); entry; entry = entry->next)
        if (entry == table)
            return;
    table->next = SchemaCache(database);
    SchemaCache(database) = table;
}

// Closes the cursors kept open between calls while leaving the tables cached. The pointers are set
// to null as they are freed, so the next insert sees a null inserter and opens a new one.
void DropKeptCursors(EngineDatabase* database)
{
    database->keptInsert.Drop();
    for (EngineTable* table = SchemaCache(database); table; table = table->next) {
        delete std::exchange(table->inserter, nullptr);
        delete std::exchange(table->reader, nullptr);
        FreeSpareCursor(std::exchange(table->spareCursor, nullptr));
    }
}

// Frees the tables whatever their reference counts say, so no acquired table pointer may be used
// afterwards.
void FreeSchemaCache(EngineDatabase* database)
{
    database->keptInsert.Drop();
    EngineTable* table = SchemaCache(database);
    while (table) {
        // The link must be read before the delete, since it lies inside the entry being freed.
        EngineTable* next = table->next;
        delete table->inserter;
        delete table->reader;
        FreeSpareCursor(table->spareCursor);
        delete table;
        table = next;
    }
    SchemaCache(database) = nullptr;
}

std::vector<StoredTable> ReadStoredTables(EngineFile* file)
{
    std::vector<StoredTable> tables;
    BTreeCursor* cursor = OpenEngineTable(file, kSysTables, nullptr, kSysTablesKey, 1);
    // A system table that cannot be opened gives an empty list, the same result as one without
    // rows.
    if (!cursor)
        return tables;
    while (cursor->NextMatch()) {
        void const* value;
        uint8_t type;
        uint32_t length;
        GetCurrentField(cursor, 0, value, type, length);
        // A field that is not an integer gives the id -1, the value FindTableId uses for no table.
        // A name that is not text becomes empty in the same way.
        int32_t id = type == kFieldInteger ? *static_cast<int32_t const*>(value) : -1;
        GetCurrentField(cursor, 1, value, type, length);
        TALVstring name = TALVstring::FromBytes(value, type == kFieldText ? length : 0, kEncodingASCII);
        tables.push_back({ id, name });
    }
    delete cursor;
    return tables;
}

// Brings the cache in line with the file, matching tables by id. Tables gone from the file are
// marked removed, not freed, so pointers still held stay valid; the others get their columns read
// again.
void ReloadSchemaCache(EngineDatabase* database)
{
    std::set<int32_t> stored;
    std::vector<StoredTable> missing;
    for (StoredTable const& entry : ReadStoredTables(database->file)) {
        stored.insert(entry.tableId);
        bool cached = false;
        for (EngineTable* table = SchemaCache(database); table && !cached; table = table->next)
            cached = !table->removed && table->tableId == entry.tableId;
        // Loading waits until the sweep below is done; a table added now would have its columns
        // read twice.
        if (!cached)
            missing.push_back(entry);
    }
    for (EngineTable* table = SchemaCache(database); table; table = table->next) {
        if (table->removed)
            continue;
        if (!stored.count(table->tableId))
            table->removed = true;
        else
            ReloadTableColumns(database, table);
    }
    // Each load adds an entry at the head of the list.
    for (StoredTable const& entry : missing)
        LoadEngineTable(database, entry.tableId, entry.name);
}

// ---- the engine slots

extern "C" void TalvdbCreateTable(DBDatabase db, StringRecord* tableName, ColumnDefinition* columns,
                                  uint8_t* primaryKey, int32_t primaryKeyCount)
{
    auto* database = static_cast<EngineDatabase*>(db);
    if (!database)
        return;
    database->lastErrorCode = 0;
    // No kept cursor stays open while the new table's storage and system rows are written.
    DropKeptCursors(database);
    TALVstring name = text_of(tableName);
    if (FindTableId(database, name) != -1) {
        set_error(database, 2000, concat({ literal("Unable to create "), name, literal(" because it already exists") }));
        return;
    }
    // The id comes first because the storage name is made from it.
    int32_t tableId = int32_t(NewRecordId(database->file));
    if (!CreateEngineTable(database->file, TableStorageName(tableId))) {
        set_error(database, 2001, concat({ literal("Unable to create "), name, literal(" due to an internal error") }));
        return;
    }
    uint32_t columnCount = 0;
    for (ColumnDefinition* column = columns; column; column = column->next, ++columnCount)
        if (!ColumnTypeAccepted(column->type)) {
            set_error(database, 2002, concat({ literal("Unable to create "), name,
                                               literal(" because an unsupported column type was used") }));
            return;
        }
    // A record names a column by one byte, and a key column may appear only
    // once: anything else would mix up the values of two columns.
    if (columnCount > kMaxColumnId + 1) {
        set_error(database, 2002, concat({ literal("Unable to create "), name,
                                           literal(" because it has more than 256 columns") }));
        return;
    }
    // Turns the key, a list of column indexes, into a position for each column, counted from 1.
    // With three columns and primaryKey {2, 0}, the result is {2, 0, 1}. A nonzero entry also
    // reveals a column named twice.
    std::vector<uint32_t> keyPosition(columnCount, 0);
    for (int32_t k = 0; k < primaryKeyCount; ++k) {
        uint32_t i = primaryKey[k];
        if (i >= columnCount || keyPosition[i] || k >= kMaxPrimaryKeyColumns) {
            set_error(database, 2002, concat({ literal("Unable to create "), name,
                                               literal(" because its primary key is not a list of distinct columns") }));
            return;
        }
        keyPosition[i] = uint32_t(k) + 1;
    }
    {
        RowBuffer row(2);
        put_int32(row, 0, 0, tableId);
        put_text(row, 1, 1, name);
        insert_system_row(database, kSysTables, row, kSysTablesKey, 1);
    }
    uint32_t i = 0;
    // Column ids are given in list order from 0, so the same index picks the column's key
    // position.
    for (ColumnDefinition* column = columns; column; column = column->next, ++i)
        insert_field_row(database, tableId, i, column, keyPosition[i]);
    // The columns are read back from the rows just written, so the cache entry is made the same
    // way as for a table already in the file.
    LoadEngineTable(database, tableId, name);
}

extern "C" void TalvdbAddTableColumn(DBDatabase db, StringRecord* tableName, ColumnDefinition* column)
{
    auto* database = static_cast<EngineDatabase*>(db);
    if (!database || !column)
        return;
    database->lastErrorCode = 0;
    TALVstring name = text_of(tableName);
    TALVstring columnName = text_of(column->name);
    int32_t tableId = FindTableId(database, name);
    EngineTable* table = tableId == -1 ? nullptr : AcquireEngineTable(database, tableId);
    if (!table) {
        set_error(database, 2003, concat({ literal("Unable to add column "), columnName, literal(" because table '"),
                                           name, literal("' doesn't exist") }));
        return;
    }
    uint32_t columnId = 0;
    // Finds the lowest free id: with ids 0, 1 and 3 in use the new column gets 2. With all of 0 to
    // 255 in use it stops at 256, which is refused below.
    while (table->FindColumnId(columnId))
        ++columnId;
    if (!ColumnTypeAccepted(column->type)) {
        set_error(database, 2002, concat({ literal("Unable to add "), columnName,
                                           literal(" because an unsupported  type was used") }));
    } else if (columnId > kMaxColumnId) {
        set_error(database, 2002, concat({ literal("Unable to add "), columnName, literal(" because table '"), name,
                                           literal("' has 256 columns") }));
    } else {
        // Position 0 keeps the new column out of the primary key.
        insert_field_row(database, table->tableId, columnId, column, 0);
        // Also raises columnsVersion, so later inserts match their names against the new column
        // too.
        ReloadTableColumns(database, table);
    }
    ReleaseEngineTable(table);
}

extern "C" void TalvdbAddTableRecord(DBDatabase db, StringRecord* tableName, RecordColumn* values)
{
    auto* database = static_cast<EngineDatabase*>(db);
    if (!database)
        return;
    database->lastErrorCode = 0;
    // The caller holds the names and values for the call: borrowed, they
    // cost no reference taken and released under the string lock.
    BorrowedString borrowedName(tableName);
    TALVstring const& name = borrowedName.text();
    int32_t tableId = FindTableId(database, name);
    if (tableId == -1) {
        set_error(database, 2003, concat({ literal("Unknown table "), name }));
        return;
    }
    uint32_t n = 0;
    for (RecordColumn* value = values; value; value = value->next)
        ++n;

    // The cache holds what sys$fields holds for the table (a rollback
    // reloads it), without a walk of sys$fields for every row.
    EngineTable* table = AcquireEngineTable(database, tableId);
    if (!table)
        return;
    // Each value names a column of its own: a longer list names one twice
    // or one the table lacks.
    if (n > table->columns.size()) {
        ReleaseEngineTable(table);
        set_error(database, 2003, concat({ literal("Too many columns for table "), name }));
        return;
    }
    // The values' columns, as the last insert of the same names in the
    // same order found them, or found again.
    InsertColumns& found = table->insertColumns;
    // The version is compared first because ids found against an older column list may no longer
    // hold.
    bool same = found.version == table->columnsVersion && found.names.size() == n;
    {
        RecordColumn* value = values;
        for (uint32_t i = 0; same && i < n; ++i, value = value->next)
            same = found.names[i].record() == value->name;
    }
    if (!same) {
        found.names.clear();
        for (RecordColumn* value = values; value; value = value->next)
            found.names.push_back(text_of(value->name));
        // 0xFFFFFFFF marks a name that matched no column; real ids stop at 255.
        found.columnIds.assign(n, 0xFFFFFFFF);
        found.types.assign(n, 0);
        found.notNullViolated = false;
        for (EngineColumn const& field : table->columns) {
            bool matched = false;
            for (uint32_t i = 0; i < n; ++i)
                if (TALVstring::CompareText(found.names[i], field.name) == 0) {
                    found.columnIds[i] = field.columnId;
                    found.types[i] = field.type;
                    matched = true;
                }
            // Looks at whether the column is named at all, not at the value given for it.
            if (!field.allowsNull && !matched)
                found.notNullViolated = true;
        }
        found.version = table->columnsVersion;
    }
    // The result is kept with the match, so a repeated insert with the same missing column is
    // refused without comparing names again.
    if (found.notNullViolated) {
        ReleaseEngineTable(table);
        set_error(database, 2003, literal("NotNull column violation"));
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (found.columnIds[i] == 0xFFFFFFFF) {
            ReleaseEngineTable(table);
            set_error(database, 2003, concat({ literal("Unknown column "), found.names[i] }));
            return;
        }
    // Two values for one column would give the record two fields of it.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < i; ++j)
            if (found.columnIds[j] == found.columnIds[i]) {
                ReleaseEngineTable(table);
                set_error(database, 2003, concat({ literal("Column "), found.names[i],
                                                   literal(" is given twice") }));
                return;
            }
    // The texts stay with the caller's value list, which outlives the row, so the slots can hold
    // bare pointers.
    RowBuffer row(n, RowBuffer::BorrowTexts {});
    uint8_t keyColumns[kMaxPrimaryKeyColumns + 1] = {};
    uint32_t keyCount = table->primaryKeyCount;
    // Key positions start at 1, so element 0 is unused and the cursor is given keyColumns + 1.
    std::memcpy(keyColumns, table->primaryKey, sizeof keyColumns);
    {
        RecordColumn* value = values;
        for (uint32_t i = 0; i < n; ++i, value = value->next) {
            row.Columns()[i].columnId = found.columnIds[i];
            BorrowedString text(value->value);
            ValueError error = ConvertValueText(database->file, row, i, found.types[i], text.text());
            if (error != ValueError::None) {
                ReleaseEngineTable(table);
                ReportValueError(database, error);
                return;
            }
        }
    }
    // The record is built in a buffer that belongs to the table and is used again by the next
    // insert, so the pointer below holds just until then.
    uint32_t length = BuildRecordInto(table->insertRecord, row.Bytes(), row.Columns(), n);
    uint8_t* record = table->insertRecord.data();
    // The table's cursor stays open from one insert to the next; one that
    // failed is opened afresh the next time.
    if (!table->inserter)
        table->inserter = OpenEngineTable(database->file, table->storageName, nullptr, keyColumns + 1, keyCount);
    bool stored = false;
    if (!table->inserter)
        NoteEngineFileError(database);
    else
        stored = InsertRecordAt(database, table->inserter, record, length, keyCount > 0, table->keyLongValues);
    if (!stored) {
        delete table->inserter;
        table->inserter = nullptr;
    } else {
        // The cursor stays open for the next insert but lets go of its pages in between.
        table->inserter->ReleasePages();
    }
    ReleaseEngineTable(table);
    // The table's storage can be gone although the cache still knew it.
    if (!stored && database->lastErrorCode == 0)
        set_error(database, 2003, concat({ literal("Unknown table "), name }));
}
