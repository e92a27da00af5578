// database/engine/engine_tables.h
//
// The table layer of the built-in engine. Every user table is described by
// one row of sys$tables (table id, name) and one row of sys$fields per
// column (table id, column id, name, allows-NULL flag, type, primary-key
// position); its rows live in a B-tree entered in the catalog under the
// decimal text of its table id. The schema cache holds those descriptions
// in memory, newest table first.
#pragma once

#include "database/engine_interface.h"
#include "database/storage/catalog_and_rows.h"

#include <vector>

inline constexpr char kSysTablesName[] = "sys$tables";
inline constexpr char kSysFieldsName[] = "sys$fields";
// sys$tables is ordered by the table name, sys$fields by table id and
// column name; reading sys$fields by table id alone, the first key column
// keeps the order.
inline constexpr uint8_t kSysTablesKey[] = { 1 };
inline constexpr uint8_t kSysFieldsKey[] = { 0, 2 };
inline constexpr uint8_t kSysFieldsTableKey[] = { 0 };

struct EngineColumn {
    uint16_t columnId;
    TALVstring name;
    uint8_t allowsNull;
    int32_t type;
};

struct EngineCursor;

// What the last insert into a table found of the column names it was given
// (the names, in their order, held): the column of each, its declared
// type, and whether a NOT NULL column was left out.
struct InsertColumns {
    uint32_t version { 0xFFFFFFFF };    // the table's columnsVersion then
    std::vector<TALVstring> names;
    std::vector<uint32_t> columnIds;    // 0xFFFFFFFF for a name the table lacks
    std::vector<int32_t> types;
    bool notNullViolated { false };
};

struct EngineTable {
    EngineTable* next { nullptr };
    int32_t referenceCount { 1 };
    TALVstring name;
    int32_t tableId { 0 };
    // In the order of sys$fields: by the collation of the column names;
    // the version advances whenever they are read again.
    std::vector<EngineColumn> columns;
    uint32_t columnsVersion { 0 };
    // Position p (1-based) holds the column id of the p-th primary-key column.
    uint8_t primaryKey[kMaxPrimaryKeyColumns + 1] {};
    uint32_t primaryKeyCount { 0 };
    // Whether a primary-key column is declared LONG VARCHAR or LONG
    // VARBINARY, decided whenever the columns are read: only then does an
    // insert's uniqueness check look at the values behind the key's ids.
    KeyLongValues keyLongValues { KeyLongValues::Possible };
    // Set when a rollback removed the table; the entry stays allocated for
    // the cursors that hold it until the database is closed.
    bool removed { false };
    // The name of its B-tree in the catalog, and the cursor that inserts
    // rows into it (opened at the first insert, owned).
    TALVstring storageName;
    BTreeCursor* inserter { nullptr };
    InsertColumns insertColumns;
    std::vector<uint8_t> insertRecord;   // the record an insert builds, kept for the next
    // The rows cursor of the last table cursor that closed, kept with its
    // pages released for the next one to rewind (owned): opening it again
    // would walk the catalog for the table's entry.
    BTreeCursor* reader { nullptr };
    // The last table cursor that closed, kept (owned, without rows) so that
    // the next one reuses its column list and filter nodes.
    EngineCursor* spareCursor { nullptr };
    // The open table cursors whose updates wait to be inserted when they
    // close (not owned): a rollback takes out what its transaction deferred.
    std::vector<EngineCursor*> deferringCursors;

    EngineColumn const* FindColumn(TALVstring const& name) const;
    EngineColumn const* FindColumnId(uint32_t columnId) const;
};

// The schema cache of a database record (the list's first entry).
EngineTable*& SchemaCache(EngineDatabase* database);

// The first table of the cache, newest first, that is not removed and
// whose name equals `name` ignoring case; -1 (nil) for none.
int32_t FindTableId(EngineDatabase* database, TALVstring const& name);
EngineTable* AcquireEngineTable(EngineDatabase* database, int32_t tableId);
// FindTableId and AcquireEngineTable in one walk.
EngineTable* AcquireEngineTableNamed(EngineDatabase* database, TALVstring const& name);
void ReleaseEngineTable(EngineTable* table);
EngineTable* LoadEngineTable(EngineDatabase* database, int32_t tableId, TALVstring const& name);
void ReloadTableColumns(EngineDatabase* database, EngineTable* table);
// Frees every entry (closing the database).
void FreeSchemaCache(EngineDatabase* database);
// Closes the kept insert cursors (the tables' and InsertRecord's) and the
// tables' kept read cursors (before a rollback or a new table).
void DropKeptCursors(EngineDatabase* database);
// Brings the cache back to what sys$tables and sys$fields hold (after a
// rollback): tables whose rows are gone leave the list, the others get their
// columns again.
void ReloadSchemaCache(EngineDatabase* database);

// The key prefix of a table's rows in sys$fields.
EngineKey TableIdKey(int32_t tableId);

// The rows of sys$tables, in the order of the table names.
struct StoredTable {
    int32_t tableId;
    TALVstring name;
};
std::vector<StoredTable> ReadStoredTables(EngineFile* file);

// The storage name of a table's B-tree: the decimal text of its id.
TALVstring TableStorageName(int32_t tableId);
bool ColumnTypeAccepted(int32_t type);

// The engine slots of the table layer.
extern "C" {
void TalvdbCreateTable(DBDatabase db, StringRecord* table, ColumnDefinition* columns,
                       uint8_t* primaryKey, int32_t primaryKeyCount);
void TalvdbAddTableColumn(DBDatabase db, StringRecord* table, ColumnDefinition* column);
void TalvdbAddTableRecord(DBDatabase db, StringRecord* table, RecordColumn* columns);
}

bool ParseDateText(TALVstring const& text, int16_t& year, int16_t& month, int16_t& day);
bool ParseTimeText(TALVstring const& text, int16_t& hour, int16_t& minute, int16_t& second);

// A row buffer of 8-byte slots, one per RowColumn; owns the texts it holds.
// Column i's value lies at offset 8 * i, which its RowColumn keeps in 16
// bits: a row holds at most kMaxRowColumns columns (a record names a column
// by one byte, so tables stay far below).
inline constexpr uint32_t kMaxRowColumns = 4096;

class RowBuffer {
public:
    // Every column starts with id 0xFFFFFFFF (none), type 0 and its offset.
    // A row of up to kInlineColumns columns is kept in the buffer itself.
    explicit RowBuffer(uint32_t count);
    // A row whose texts are the caller's, held by it while the row lives:
    // the row takes no reference to them.
    struct BorrowTexts { };
    RowBuffer(uint32_t count, BorrowTexts) : RowBuffer(count) { m_borrows = true; }
    ~RowBuffer();
    RowBuffer(RowBuffer const&) = delete;
    RowBuffer& operator=(RowBuffer const&) = delete;

    uint8_t* Slot(uint32_t i) { return m_bytes + 8 * i; }
    uint8_t const* Bytes() const { return m_bytes; }
    RowColumn* Columns() { return m_columns; }
    // Names the column of slot i; its offset stays.
    void SetColumn(uint32_t i, uint32_t columnId, uint32_t type)
    {
        m_columns[i].columnId = columnId;
        m_columns[i].type = type;
    }
    uint32_t Count() const { return m_count; }
    void SetText(uint32_t i, TALVstring const& text);

private:
    static constexpr uint32_t kInlineColumns = 16;

    uint32_t m_count;
    bool m_borrows { false };
    uint8_t* m_bytes;
    RowColumn* m_columns;
    std::vector<uint8_t> m_heapBytes;       // rows of more columns
    std::vector<RowColumn> m_heapColumns;
    alignas(8) uint8_t m_inlineBytes[8 * kInlineColumns + 8];
    RowColumn m_inlineColumns[kInlineColumns];
};

// Why a value text could not be stored in a row slot.
enum class ValueError { None, Date, Time, Blob };

// Converts a value text into slot i by the column type; a BLOB column gets
// the id of the value written to sys$blob.
ValueError ConvertValueText(EngineFile* file, RowBuffer& row, uint32_t i, int32_t type,
                            TALVstring const& value);
// Records the error of a failed conversion (2003 or 2004).
void ReportValueError(EngineDatabase* database, ValueError error);
