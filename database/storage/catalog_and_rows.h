// database/storage/catalog_and_rows.h
//
// The catalog (one entry per table: its storage name and the page number of
// its root) and the row operations on a table found by name: inserting a
// record with an optional uniqueness check, looking up the records with a
// key, and updating or reading the record under a cursor.
#pragma once

#include "database/storage/btree_cursor.h"

// The built-in engine's database record.
struct EngineDatabase {
    EngineFile* file;
    void* schemaCache;
    int32_t lastErrorCode;
    TALVstring lastErrorText;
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
