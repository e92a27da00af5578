// database/storage/catalog_and_rows.cpp
#include "database/storage/catalog_and_rows.h"

#include "database/storage/blob_store.h"
#include "files/data_file/data_file.h"
#include "files/streams/stream_mechanism.h"
#include "runtime/utility.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

void SetEngineError(EngineDatabase* database, int32_t code, char const* text)
{
    if (!database)
        return;
    database->lastErrorCode = code;
    database->lastErrorText = TALVstring::FromCString(text);
}

void NoteEngineFileError(EngineDatabase* database)
{
    if (!database || !database->file)
        return;
    switch (database->file->Error()) {
    case EngineFileError::None: break;
    case EngineFileError::ReadOnly:
        SetEngineError(database, kEngineErrorFile, "The database file is open for reading only");
        break;
    case EngineFileError::Io:
        SetEngineError(database, kEngineErrorFile, "The database file could not be written");
        break;
    case EngineFileError::Damaged: ReportEngineDamage(database); break;
    }
}

void ReportEngineDamage(EngineDatabase* database)
{
    if (!database || !database->file)
        return;
    std::string text = "The database file is damaged";
    if (database->file->DamagedPage() != kNoPage)
        text += ": page " + std::to_string(database->file->DamagedPage());
    SetEngineError(database, kEngineErrorDamaged, text.c_str());
}

bool CreateEngineTable(EngineFile* file, TALVstring const& name)
{
    uint32_t root;
    if (!file->NewRootPage(kTableLeafKind, root))
        return false;
    uint32_t n = name.Length();
    std::vector<uint8_t> entry(kCatalogNameAt + n);
    SetEntryLength(entry.data(), uint32_t(entry.size()));
    SetEntryStatus(entry.data(), kEntryLive, file->TransactionNumber());
    SetEntryRecordId(entry.data(), file->NextRecordId());
    SetCatalogRoot(entry.data(), root);
    SetCatalogNameLength(entry.data(), n);
    if (n)
        std::memcpy(CatalogName(entry.data()), name.Bytes(), n);
    BTreeCursor catalog(file, nullptr, nullptr, nullptr, 0);
    EngineKey key;
    MakeNameKey(CatalogName(entry.data()), n, key);
    bool exact;
    return catalog.Seek(key, exact) && catalog.Insert(entry.data(), uint32_t(entry.size()));
}

BTreeCursor* OpenEngineTable(EngineFile* file, TALVstring const& name, KeyFilter const* filter,
                             uint8_t const* keyColumns, uint32_t keyColumnCount)
{
    auto* catalog = new BTreeCursor(file, nullptr, nullptr, nullptr, 0);
    uint8_t const* wanted = name.Bytes();
    uint32_t wantedLength = name.Length();
    while (catalog->NextMatch()) {
        uint8_t* entry = catalog->CurrentEntry();
        if (!entry)
            break;
        // The entry's name bytes, taken in the name's encoding, ignoring case.
        uint32_t length = CatalogNameLength(entry);
        bool equal = (length == wantedLength && (!length || std::memcmp(CatalogName(entry), wanted, length) == 0))
                     || CompareBytesNoCase(CatalogName(entry), length, wanted, wantedLength) == 0;
        if (equal)
            return new BTreeCursor(file, catalog, filter, keyColumns, keyColumnCount);
    }
    delete catalog;
    return nullptr;
}

BTreeCursor* EngineFile::OpenTable(TALVstring const& name, KeyFilter const* filter, uint8_t const* keyColumns,
                                   uint32_t keyColumnCount)
{
    return OpenEngineTable(this, name, filter, keyColumns, keyColumnCount);
}

namespace {

bool is_long(uint8_t type)
{
    return type == kFieldLongText || type == kFieldLongBinary;
}

// The key values of a record whose key holds a long value. Such a key holds
// the id under which the value is stored, so that two rows of equal values
// have keys of different bytes; their values are compared here instead: a
// long value by its bytes, any other column by its key encoding. The
// record's own long values are read once.
class LongKeyValues {
public:
    enum class Kind { None, Long, Unreadable };
    // None when no key column of the record holds a long value: its key
    // bytes then tell equal values.
    Kind Take(EngineFile* file, uint8_t const* record, uint8_t const* keyColumns, uint32_t count)
    {
        m_file = file;
        m_columns.assign(count, {});
        bool hasLong = false;
        for (uint32_t i = 0; i < count; ++i) {
            Column& column = m_columns[i];
            column.id = keyColumns[i];
            void const* value;
            uint32_t length;
            RecordFindField(record, column.id, column.type, value, length);
            if (is_long(column.type)) {
                uint32_t blobId;
                std::memcpy(&blobId, value, 4);
                if (!ReadBlobValue(file, blobId, column.value))
                    return Kind::Unreadable;
                hasLong = true;
            } else if (!MakeEntryKey(&column.id, 1, kTableLeafKind, record, column.encoded)) {
                return Kind::Unreadable;
            }
        }
        return hasLong ? Kind::Long : Kind::None;
    }
    // The key columns before the first long one, as a key: every record of
    // the same values has a key that starts with it.
    void Prefix(EngineKey& prefix) const
    {
        prefix.clear();
        for (Column const& column : m_columns) {
            if (is_long(column.type))
                break;
            prefix.insert(prefix.end(), column.encoded.begin(), column.encoded.end());
        }
    }

    // Whether another record of the table holds the same values; the other
    // columns are compared before any long value is read.
    bool Matches(uint8_t const* record)
    {
        for (Column const& column : m_columns) {
            if (is_long(column.type))
                continue;
            if (!MakeEntryKey(&column.id, 1, kTableLeafKind, record, m_scratch) || m_scratch != column.encoded)
                return false;
        }
        for (Column const& column : m_columns) {
            if (!is_long(column.type))
                continue;
            uint8_t type;
            void const* value;
            uint32_t length;
            RecordFindField(record, column.id, type, value, length);
            uint32_t blobId;
            if (type != column.type)
                return false;
            std::memcpy(&blobId, value, 4);
            if (!same_value(blobId, column))
                return false;
        }
        return true;
    }

    // Whether the key of a record put aside (an update's, until its cursor
    // closes) holds the same values. Its columns are read by this record's
    // types, as the table's rows share them: a long value is its id, 0x01
    // and four bytes.
    bool MatchesKey(EngineKey const& key)
    {
        size_t at = 0;
        std::vector<uint32_t> blobIds;
        for (Column const& column : m_columns) {
            if (is_long(column.type)) {
                if (at + 5 > key.size() || key[at] != 0x01)
                    return false;
                blobIds.push_back(Load32(key.data() + at + 1) ^ 0x80000000u);
                at += 5;
            } else {
                size_t n = column.encoded.size();
                if (at + n > key.size() || std::memcmp(key.data() + at, column.encoded.data(), n) != 0)
                    return false;
                at += n;
            }
        }
        if (at != key.size())
            return false;
        size_t next = 0;
        for (Column const& column : m_columns)
            if (is_long(column.type) && !same_value(blobIds[next++], column))
                return false;
        return true;
    }

private:
    struct Column {
        uint8_t id { 0 };
        uint8_t type { 0 };
        EngineKey encoded;            // a column of another type: its key encoding
        std::vector<uint8_t> value;   // a long value: its bytes
    };

    // A value that cannot be read is not known to be equal.
    bool same_value(uint32_t blobId, Column const& column)
    {
        return ReadBlobValue(m_file, blobId, m_other) && m_other == column.value;
    }

    EngineFile* m_file { nullptr };
    std::vector<Column> m_columns;
    EngineKey m_scratch;
    std::vector<uint8_t> m_other;
};

enum class KeyCheck { Free, Taken, Failed };

// Whether a live record of the tree other than `ownId` holds the values,
// walked by the cursor among the records whose key starts with their
// prefix; the cursor is left anywhere.
KeyCheck long_key_taken(BTreeCursor* cursor, LongKeyValues& values, uint32_t ownId)
{
    EngineKey prefix, entryKey;
    values.Prefix(prefix);
    bool exact;
    if (!cursor->Seek(prefix, exact))
        return KeyCheck::Failed;
    std::vector<uint8_t> record;
    while (cursor->Next()) {
        uint8_t* entry = cursor->CurrentEntry();
        if (!entry)
            break;
        if (!cursor->EntryKey(entry, entryKey)
            || ComparePrefix(entryKey.data(), uint32_t(entryKey.size()), prefix.data(), uint32_t(prefix.size())) != 0)
            break;
        bool candidate = !EntryIsDeleted(entry) && EntryRecordId(entry) != ownId;
        if (candidate)
            record.assign(entry, entry + EntryLength(entry));
        // The entry is copied: reading its values reads other pages.
        if (candidate && values.Matches(record.data()))
            return KeyCheck::Taken;
    }
    return cursor->Failed() ? KeyCheck::Failed : KeyCheck::Free;
}

// Whether a key that updates under open cursors put aside holds the values.
bool long_key_pending(EngineFile* file, uint32_t treeId, LongKeyValues& values)
{
    if (std::multiset<EngineKey> const* pending = file->PendingKeys(treeId))
        for (EngineKey const& key : *pending)
            if (values.MatchesKey(key))
                return true;
    return false;
}

// The check of both for a record of `tree`, the tree the cursor walks.
KeyCheck check_long_key(BTreeCursor* tree, BTreeCursor* walker, uint8_t const* record, uint32_t ownId)
{
    LongKeyValues values;
    switch (values.Take(tree->File(), record, tree->KeyColumns(), tree->KeyColumnCount())) {
    case LongKeyValues::Kind::None: return KeyCheck::Free;
    case LongKeyValues::Kind::Unreadable: return KeyCheck::Failed;
    case LongKeyValues::Kind::Long: break;
    }
    if (long_key_pending(tree->File(), tree->TreeId(), values))
        return KeyCheck::Taken;
    return walker ? long_key_taken(walker, values, ownId) : KeyCheck::Failed;
}

// A check that could not read what it compares refuses the change: as
// the file's failure, or as damage where the file has none to tell.
void note_check_failure(EngineDatabase* database)
{
    NoteEngineFileError(database);
    if (database && database->lastErrorCode == 0)
        ReportEngineDamage(database);
}

}   // namespace

bool KeptInsertCursor::s_plainForTesting = false;

KeptInsertCursor::FileState KeptInsertCursor::state_of(BTreeCursor* cursor)
{
    EngineFile* file = cursor->File();
    FileState state;
    state.changes = file->ChangeCount();
    state.pagesFreed = file->PagesFreedCount();
    state.damage = file->DamageCount();
    state.treeVersion = cursor->TreeVersion();
    state.catalogVersion = cursor->Parent() ? cursor->Parent()->TreeVersion() : 0;
    return state;
}

BTreeCursor* KeptInsertCursor::Take(EngineFile* file, TALVstring const& tableName, uint8_t const* keyColumns,
                                    uint32_t keyColumnCount)
{
    if (!m_cursor)
        return nullptr;
    uint32_t nameLength = tableName.Length();
    bool serves = !s_plainForTesting && m_cursor->File() == file && m_cursor->Reusable() && !file->Failed()
                  && m_cursor->HasKeyColumns(keyColumns, keyColumnCount) && m_tableName.size() == nameLength
                  && (!nameLength || std::memcmp(m_tableName.data(), tableName.Bytes(), nameLength) == 0);
    if (serves) {
        FileState now = state_of(m_cursor);
        // Pages that left the cache since may be ones the cursor stood in.
        serves = now.changes == m_state.changes && now.damage == m_state.damage
                 && now.treeVersion == m_state.treeVersion && now.catalogVersion == m_state.catalogVersion
                 && (now.pagesFreed == m_state.pagesFreed || m_cursor->StandsInCachedPages());
    }
    if (!serves) {
        Drop();
        return nullptr;
    }
    ++m_served;
    return std::exchange(m_cursor, nullptr);
}

void KeptInsertCursor::Keep(BTreeCursor* cursor, TALVstring const& tableName)
{
    Drop();
    if (s_plainForTesting || !cursor->Reusable()) {
        delete cursor;
        return;
    }
    cursor->ReleasePages();
    m_cursor = cursor;
    m_tableName.assign(tableName.Bytes(), tableName.Bytes() + tableName.Length());
    m_state = state_of(cursor);
}

void KeptInsertCursor::Drop()
{
    delete std::exchange(m_cursor, nullptr);
}

bool InsertRecord(EngineDatabase* database, EngineFile* file, TALVstring const& tableName,
                  uint8_t* record, uint32_t length, uint8_t const* keyColumns, uint32_t keyColumnCount,
                  bool checkUniqueness)
{
    BTreeCursor* cursor = database ? database->keptInsert.Take(file, tableName, keyColumns, keyColumnCount) : nullptr;
    if (!cursor)
        cursor = OpenEngineTable(file, tableName, nullptr, keyColumns, keyColumnCount);
    if (!cursor) {
        NoteEngineFileError(database);
        return false;
    }
    bool inserted = InsertRecordAt(database, cursor, record, length, checkUniqueness);
    // A cursor whose insert failed is not kept: the next one starts afresh.
    if (inserted && database)
        database->keptInsert.Keep(cursor, tableName);
    else
        delete cursor;
    return inserted;
}

bool InsertRecordAt(EngineDatabase* database, BTreeCursor* cursor, uint8_t* record, uint32_t length,
                    bool checkUniqueness, KeyLongValues longValues)
{
    EngineFile* file = cursor->File();
    SetEntryStatus(record, kEntryLive, file->TransactionNumber());
    SetEntryRecordId(record, file->NextRecordId());
    // A key of long values: its values are looked for first, the cursor
    // then seeks the place of the new record.
    KeyCheck longKey = checkUniqueness && longValues == KeyLongValues::Possible
                           ? check_long_key(cursor, cursor, record, 0)
                           : KeyCheck::Free;
    EngineKey& key = cursor->CallerKey();
    bool exact = false;
    bool inserted = false;
    if (longKey == KeyCheck::Failed) {
        note_check_failure(database);
    } else if (!cursor->EntryKey(record, key) || !cursor->Seek(key, exact)) {
        NoteEngineFileError(database);
    } else if (checkUniqueness
               && (exact || longKey == KeyCheck::Taken || file->IsPendingKey(cursor->TreeId(), key))) {
        SetEngineError(database, kEngineErrorPrimaryKey, "Insert failed: primary key violation");
    } else if (length > kMaxRecordBlockLength) {
        SetEngineError(database, kEngineErrorTooLong, "Insert failed: data too long");
    } else {
        inserted = cursor->Insert(record, length);
        if (!inserted)
            NoteEngineFileError(database);
    }
    return inserted;
}

namespace {

void fill_row(uint8_t* row, RowColumn const* columns, uint32_t columnCount, uint8_t const* record)
{
    for (uint32_t i = 0; i < columnCount; ++i) {
        RowColumn const& column = columns[i];
        uint8_t type;
        void const* value;
        uint32_t length;
        RecordFindField(record, uint8_t(column.columnId), type, value, length);
        uint8_t* at = row + column.offset;
        switch (column.type) {
        case kFieldSmallInt: {
            int16_t v = 0;
            if (type == kFieldSmallInt)
                std::memcpy(&v, value, 2);
            else if (type == kFieldInteger)
                v = int16_t(*static_cast<uint32_t const*>(value));
            std::memcpy(at, &v, 2);
            break;
        }
        case kFieldInteger: {
            int32_t v = 0;
            if (type == kFieldSmallInt)
                v = *static_cast<int16_t const*>(value);
            else if (type == kFieldInteger)
                std::memcpy(&v, value, 4);
            std::memcpy(at, &v, 4);
            break;
        }
        case kFieldText:
        case kFieldBlobData: {
            TALVstring text;
            if (type == kFieldText || type == kFieldBlobData)
                text = TALVstring::FromBytes(value, length, kEncodingASCII);
            else
                text = TALVstring::FromCString("");
            StringRecord* old;
            std::memcpy(&old, at, sizeof old);
            StringRecordRelease(old);
            StringRecord* fresh = text.leak();
            std::memcpy(at, &fresh, sizeof fresh);
            break;
        }
        default: break;
        }
    }
}

}   // namespace

bool LookupRows(EngineFile* file, TALVstring const& tableName, uint8_t const* key, uint32_t keyLength,
                uint8_t* row, RowColumn const* columns, uint32_t columnCount, LookupCallback callback,
                void* context, uint8_t const* keyColumns, uint32_t keyColumnCount)
{
    BTreeCursor* cursor = OpenEngineTable(file, tableName, nullptr, keyColumns, keyColumnCount);
    if (!cursor)
        return false;
    bool exact;
    bool ok = cursor->Seek(key, keyLength, exact);
    EngineKey entryKey;
    while (ok && cursor->Next()) {
        if (!cursor->CurrentMatches())
            continue;
        uint8_t* entry = cursor->CurrentEntry();
        if (!entry)
            break;
        cursor->EntryKey(entry, entryKey);
        int order = CompareKeys(entryKey.data(), uint32_t(entryKey.size()), key, keyLength);
        if (order > 0)
            break;
        if (order == 0) {
            fill_row(row, columns, columnCount, entry);
            callback(row, columns, columnCount, context);
        }
    }
    ok = ok && !file->Failed();
    delete cursor;
    return ok;
}

namespace {

// Another cursor on the cursor's tree, found by the name of its catalog
// entry: nil when it cannot be opened.
BTreeCursor* probe_of(BTreeCursor* cursor)
{
    BTreeCursor* parent = cursor->Parent();
    uint8_t* catalogEntry = parent ? parent->CurrentEntry() : nullptr;
    if (!catalogEntry)
        return nullptr;
    uint32_t nameLength = CatalogNameLength(catalogEntry);
    TALVstring name = TALVstring::FromBytes(CatalogName(catalogEntry), nameLength, kEncodingASCII);
    return OpenEngineTable(cursor->File(), name, nullptr, cursor->KeyColumns(), cursor->KeyColumnCount());
}

// Whether a live entry other than the cursor's current one has that key.
bool key_taken(BTreeCursor* probe, EngineKey const& key, uint32_t ownId)
{
    bool exact;
    bool taken = false;
    EngineKey entryKey;
    if (probe->Seek(key, exact) && exact) {
        while (probe->Next()) {
            uint8_t* entry = probe->CurrentEntry();
            if (!entry)
                break;
            probe->EntryKey(entry, entryKey);
            bool live = !EntryIsDeleted(entry);
            uint32_t id = EntryRecordId(entry);
            if (CompareKeys(entryKey, key) != 0)
                break;
            if (live && id != ownId) {
                taken = true;
                break;
            }
        }
    }
    return taken;
}

}   // namespace

bool UpdateCurrentRecord(EngineDatabase* database, BTreeCursor* cursor, uint8_t* record, uint32_t length,
                         EngineKey const& newKey, bool checkUniqueness)
{
    EngineFile* file = cursor->File();
    uint8_t* entry = cursor->CurrentEntry();
    if (!entry || EntryIsDeleted(entry)) {
        NoteEngineFileError(database);
        return false;
    }
    // The old key is compared where it lies, without being made.
    bool sameKey = CompareKeyWithEntryQuickly(newKey.data(), uint32_t(newKey.size()), cursor->KeyColumns(),
                                              cursor->KeyColumnCount(), cursor->PageKindOfLeaf(), entry)
                   == 0;
    uint32_t oldId = EntryRecordId(entry);
    if (length > kMaxRecordBlockLength) {
        SetEngineError(database, kEngineErrorTooLong, "Insert failed: data too long");
        return false;
    }
    if (checkUniqueness && !sameKey) {
        KeyCheck check = KeyCheck::Taken;
        if (!file->IsPendingKey(cursor->TreeId(), newKey)) {
            std::unique_ptr<BTreeCursor> probe(probe_of(cursor));
            if (!probe || !key_taken(probe.get(), newKey, oldId))
                check = check_long_key(cursor, probe.get(), record, oldId);
        }
        if (check == KeyCheck::Failed) {
            note_check_failure(database);
            return false;
        }
        if (check == KeyCheck::Taken) {
            SetEngineError(database, kEngineErrorPrimaryKey, "Insert failed: primary key violation");
            return false;
        }
    }
    DataFile* deferred = sameKey ? nullptr : cursor->DeferredInserts();
    if (!sameKey && !deferred) {
        SetEngineError(database, kEngineErrorFile, "The file of deferred inserts could not be made");
        return false;
    }
    if (!file->BeginTransaction()) {
        NoteEngineFileError(database);
        return false;
    }
    SetEntryStatus(record, kEntryLive, file->TransactionNumber());
    SetEntryRecordId(record, file->NextRecordId());
    uint64_t end = 0;
    if (!sameKey) {
        // Written before the old record goes, so that a failure changes nothing.
        end = deferred->GetLength();
        if (!deferred->SetPosition(end) || !StreamWriteLong(deferred, int32_t(length))
            || !deferred->Write(record, length)) {
            deferred->SetLength(end);
            SetEngineError(database, kEngineErrorFile, "The file of deferred inserts could not be written");
            return false;
        }
        cursor->AddDeferredKey(newKey);
    }
    if (sameKey) {
        if (!cursor->DeleteAndInsertInFront(record, length)) {
            NoteEngineFileError(database);
            return false;
        }
        return true;
    }
    if (!cursor->Delete()) {
        deferred->SetLength(end);   // the old record stays: so must the new one not come
        cursor->RemoveDeferredKey(newKey);
        NoteEngineFileError(database);
        return false;
    }
    return true;
}
