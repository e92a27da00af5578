// database/storage/catalog_and_rows.h
//
// The catalog (one entry per table: its storage name and the page number of
// its root) and the row operations on a table found by name: inserting a
// record with an optional uniqueness check, looking up the records with a
// key, and updating or reading the record under a cursor.
#pragma once

#include "database/storage/btree_cursor.h"

// The table cursor (with the catalog cursor under it) that InsertRecord
// keeps from one row to the next, so that a bulk insert neither walks the
// catalog nor makes and frees two cursors for every row. It serves the next
// insert into the same table of the same file, with the same key columns,
// only while nothing but its own inserts changed the file: another cursor's
// change of any page (an insert, a delete, an update, a new table or
// column, a BLOB), a purge, a rollback or a rollback to a savepoint, damage
// met anywhere, a failure of the file, or a page it stood in leaving the
// cache gives it up, and that insert opens a cursor afresh. The cursor
// holds no page between inserts; every page it reads is fetched, and
// checked as it loads, as for a new cursor.
class KeptInsertCursor {
public:
    KeptInsertCursor() = default;
    ~KeptInsertCursor() { Drop(); }
    KeptInsertCursor(KeptInsertCursor const&) = delete;
    KeptInsertCursor& operator=(KeptInsertCursor const&) = delete;

    // The kept cursor, handed to the caller, when it may serve an insert
    // into that table; nil otherwise (what was kept is given up).
    BTreeCursor* Take(EngineFile* file, TALVstring const& tableName, uint8_t const* keyColumns,
                      uint32_t keyColumnCount);
    // Keeps a cursor through which an insert just succeeded (owned from now).
    void Keep(BTreeCursor* cursor, TALVstring const& tableName);
    void Drop();
    bool Holds() const { return m_cursor != nullptr; }
    // How many inserts a kept cursor served.
    uint32_t Served() const { return m_served; }
    // Makes every insert open its cursors afresh, for tests that compare
    // the kept cursor with that plain way.
    static void SetPlainForTesting(bool plain) { s_plainForTesting = plain; }

private:
    // What the file was as the cursor's last insert left it.
    struct FileState {
        uint32_t changes { 0 };
        uint32_t pagesFreed { 0 };
        uint32_t damage { 0 };
        uint32_t treeVersion { 0 };
        uint32_t catalogVersion { 0 };
    };
    static FileState state_of(BTreeCursor* cursor);

    static bool s_plainForTesting;
    BTreeCursor* m_cursor { nullptr };
    std::vector<uint8_t> m_tableName;   // its bytes, as the caller gave them
    FileState m_state;
    uint32_t m_served { 0 };
};

// The built-in engine's database record.
struct EngineDatabase {
    EngineFile* file;
    void* schemaCache;
    int32_t lastErrorCode;
    TALVstring lastErrorText;
    KeptInsertCursor keptInsert;   // see InsertRecord
};

// Error codes the row operations record.
inline constexpr int32_t kEngineErrorWriteBlob = 2004;
inline constexpr int32_t kEngineErrorPrimaryKey = 2005;
inline constexpr int32_t kEngineErrorTooLong = 2006;
// The file refused a change (read-only, or its writes failed).
inline constexpr int32_t kEngineErrorFile = 2007;
// The file is damaged where an operation read it; what is sound still reads.
inline constexpr int32_t kEngineErrorDamaged = 2009;

void SetEngineError(EngineDatabase* database, int32_t code, char const* text);
// Records the file's own failure, when there is one, as an engine error.
void NoteEngineFileError(EngineDatabase* database);
// Records damage as an engine error: "The database file is damaged: page N"
// (or without a page when none is to blame).
void ReportEngineDamage(EngineDatabase* database);

bool CreateEngineTable(EngineFile* file, TALVstring const& name);
BTreeCursor* OpenEngineTable(EngineFile* file, TALVstring const& name, KeyFilter const* filter,
                             uint8_t const* keyColumns, uint32_t keyColumnCount);

// Inserts a record into the table of that storage name. With a database
// record, the cursors stay kept in it for the next insert (KeptInsertCursor).
bool InsertRecord(EngineDatabase* database, EngineFile* file, TALVstring const& tableName,
                  uint8_t* record, uint32_t length, uint8_t const* keyColumns, uint32_t keyColumnCount,
                  bool checkUniqueness);

// Whether a table's key columns can hold long values (LONG VARCHAR or LONG
// VARBINARY): their key bytes are the ids the values are stored under, so
// the uniqueness check then compares the values behind the ids. A caller
// that knows the key's declared types says Absent when none is long;
// Possible lets the record's own fields tell.
enum class KeyLongValues : uint8_t { Possible, Absent };

// The same through a cursor open on the table.
bool InsertRecordAt(EngineDatabase* database, BTreeCursor* cursor, uint8_t* record, uint32_t length,
                    bool checkUniqueness, KeyLongValues longValues = KeyLongValues::Possible);

using LookupCallback = void (*)(uint8_t* row, RowColumn const* columns, uint32_t columnCount,
                                void* context);
bool LookupRows(EngineFile* file, TALVstring const& tableName, uint8_t const* key, uint32_t keyLength,
                uint8_t* row, RowColumn const* columns, uint32_t columnCount, LookupCallback callback,
                void* context, uint8_t const* keyColumns, uint32_t keyColumnCount);

// Replaces the live record under the cursor. A new key that another live
// record has, or that an update under an open cursor moved a row to, fails
// with 2005 when `checkUniqueness`, a record over 8174 bytes with 2006; on
// any failure nothing changes.
bool UpdateCurrentRecord(EngineDatabase* database, BTreeCursor* cursor, uint8_t* record, uint32_t length,
                         EngineKey const& newKey, bool checkUniqueness);

// The field of the current record (type 0 when the cursor stands on no
// entry); texts and dates point into the cursor's pinned leaf, so they are
// copied before the cursor moves. Inline: cursors read a field or two for
// every row.
inline void GetCurrentField(BTreeCursor* cursor, uint8_t columnId, void const*& value, uint8_t& type,
                            uint32_t& length)
{
    type = 0;
    value = nullptr;
    length = 0;
    if (uint8_t* entry = cursor->CurrentEntry())
        RecordFindField(entry, columnId, type, value, length);
}
