// database/storage/catalog_and_rows.cpp
#include "database/storage/catalog_and_rows.h"

#include "files/data_file/data_file.h"
#include "files/streams/stream_mechanism.h"
#include "runtime/utility.h"

#include <cstring>
#include <string>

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
    std::vector<uint8_t> entry(18 + n);
    PutBigEndian16(entry.data(), uint16_t(entry.size()));
    SetEntryStatus(entry.data(), kEntryLive, file->TransactionNumber());
    PutBigEndian32(entry.data() + 6, file->NextRecordId());
    PutBigEndian32(entry.data() + 10, root);
    PutBigEndian32(entry.data() + 14, n);
    if (n)
        std::memcpy(entry.data() + 18, name.Bytes(), n);
    BTreeCursor catalog(file, nullptr, nullptr, nullptr, 0);
    EngineKey key;
    MakeNameKey(entry.data() + 18, n, key);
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
        uint32_t length = GetBigEndian32(entry + 14);
        bool equal = (length == wantedLength && (!length || std::memcmp(entry + 18, wanted, length) == 0))
                     || CompareBytesNoCase(entry + 18, length, wanted, wantedLength) == 0;
        catalog->ReleaseEntry();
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

bool InsertRecord(EngineDatabase* database, EngineFile* file, TALVstring const& tableName,
                  uint8_t* record, uint32_t length, uint8_t const* keyColumns, uint32_t keyColumnCount,
                  bool checkUniqueness)
{
    BTreeCursor* cursor = OpenEngineTable(file, tableName, nullptr, keyColumns, keyColumnCount);
    if (!cursor) {
        NoteEngineFileError(database);
        return false;
    }
    bool inserted = InsertRecordAt(database, cursor, record, length, checkUniqueness);
    delete cursor;
    return inserted;
}

bool InsertRecordAt(EngineDatabase* database, BTreeCursor* cursor, uint8_t* record, uint32_t length,
                    bool checkUniqueness)
{
    EngineFile* file = cursor->File();
    SetEntryStatus(record, kEntryLive, file->TransactionNumber());
    PutBigEndian32(record + 6, file->NextRecordId());
    EngineKey& key = cursor->CallerKey();
    bool exact = false;
    bool inserted = false;
    if (!cursor->EntryKey(record, key) || !cursor->Seek(key, exact)) {
        NoteEngineFileError(database);
    } else if (checkUniqueness && (exact || file->IsPendingKey(cursor->TreeId(), key))) {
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
        if (order > 0) {
            cursor->ReleaseEntry();
            break;
        }
        if (order == 0) {
            fill_row(row, columns, columnCount, entry);
            cursor->ReleaseEntry();
            callback(row, columns, columnCount, context);
        } else {
            cursor->ReleaseEntry();
        }
    }
    ok = ok && !file->Failed();
    delete cursor;
    return ok;
}

namespace {

// Whether a live entry other than the cursor's current one has that key.
bool key_taken(BTreeCursor* cursor, EngineKey const& key, uint32_t ownId)
{
    BTreeCursor* parent = cursor->Parent();
    uint8_t* catalogEntry = parent ? parent->CurrentEntry() : nullptr;
    if (!catalogEntry)
        return false;
    uint32_t nameLength = GetBigEndian32(catalogEntry + 14);
    TALVstring name = TALVstring::FromBytes(catalogEntry + 18, nameLength, kEncodingASCII);
    parent->ReleaseEntry();
    BTreeCursor* probe = OpenEngineTable(cursor->File(), name, nullptr, cursor->KeyColumns(),
                                         cursor->KeyColumnCount());
    if (!probe)
        return false;
    bool exact;
    bool taken = false;
    EngineKey entryKey;
    if (probe->Seek(key, exact) && exact) {
        while (probe->Next()) {
            uint8_t* entry = probe->CurrentEntry();
            if (!entry)
                break;
            probe->EntryKey(entry, entryKey);
            bool live = entry[2] != kEntryDeleted;
            uint32_t id = GetBigEndian32(entry + 6);
            probe->ReleaseEntry();
            if (CompareKeys(entryKey, key) != 0)
                break;
            if (live && id != ownId) {
                taken = true;
                break;
            }
        }
    }
    delete probe;
    return taken;
}

}   // namespace

bool UpdateCurrentRecord(EngineDatabase* database, BTreeCursor* cursor, uint8_t* record, uint32_t length,
                         EngineKey const& newKey, bool checkUniqueness)
{
    EngineFile* file = cursor->File();
    uint8_t* entry = cursor->CurrentEntry();
    if (!entry || entry[2] == kEntryDeleted) {
        cursor->ReleaseEntry();
        NoteEngineFileError(database);
        return false;
    }
    // The old key is compared where it lies, without being made.
    bool sameKey = CompareKeyWithEntry(newKey.data(), uint32_t(newKey.size()), cursor->KeyColumns(),
                                       cursor->KeyColumnCount(), cursor->PageKindOfLeaf(), entry)
                   == 0;
    uint32_t oldId = GetBigEndian32(entry + 6);
    cursor->ReleaseEntry();
    if (length > kMaxRecordBlockLength) {
        SetEngineError(database, kEngineErrorTooLong, "Insert failed: data too long");
        return false;
    }
    if (checkUniqueness && !sameKey
        && (file->IsPendingKey(cursor->TreeId(), newKey) || key_taken(cursor, newKey, oldId))) {
        SetEngineError(database, kEngineErrorPrimaryKey, "Insert failed: primary key violation");
        return false;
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
    PutBigEndian32(record + 6, file->NextRecordId());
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
    if (!cursor->Delete()) {
        if (!sameKey) {   // the old record stays: so must the new one not come
            deferred->SetLength(end);
            cursor->RemoveDeferredKey(newKey);
        }
        NoteEngineFileError(database);
        return false;
    }
    if (sameKey && !cursor->Insert(record, length)) {
        NoteEngineFileError(database);
        return false;
    }
    return true;
}
