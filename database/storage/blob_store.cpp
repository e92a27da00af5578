// database/storage/blob_store.cpp
#include "database/storage/blob_store.h"

#include "database/storage/catalog_and_rows.h"
#include "runtime/memory/memory.h"

#include <cstring>
#include <memory>

namespace {

// Stores long values as records in one system table and reads or deletes them again by id.
// WriteBlob cuts the value into pieces and writes the index records that refer to them, so the
// records an index names exist before it does. Reading and deleting start from the last record
// written and recurse through the index entries. Both go through find_blob, which copies a
// record's bytes out, so that its cursor can be closed before the next record is opened.
constexpr uint32_t kPieceKind = 0;
constexpr uint32_t kIndexKind = 1;
// Index records nest one level a chain link; a longer chain than this is
// not one this store wrote (2,000,000 bytes a link).
constexpr uint32_t kMaxIndexDepth = 2200;

TALVstring blob_table()
{
    return TALVstring::FromCString("sys$blob");
}

bool write_record(EngineFile* file, uint32_t kind, uint8_t const* data, uint32_t n, uint32_t& id)
{
    std::vector<uint8_t> record(20 + n);
    id = file->NextRecordId();
    SetEntryLength(record.data(), uint32_t(record.size()));
    SetEntryStatus(record.data(), kEntryLive, file->TransactionNumber());
    SetEntryRecordId(record.data(), id);
    record[10] = 1;
    record[11] = kFieldBlobData;
    // The field's length counts the four bytes of the kind as well as the data: a piece of 3 bytes
    // makes a 23-byte record with 7 here.
    PutBigEndian32(record.data() + 12, 4 + n);
    PutBigEndian32(record.data() + 16, kind);
    if (n)
        std::memcpy(record.data() + 20, data, n);
    std::unique_ptr<BTreeCursor> cursor(OpenEngineTable(file, blob_table(), nullptr, nullptr, 0));
    if (!cursor)
        return false;
    EngineKey key;
    bool exact;
    // The key is taken from the finished record, and Seek puts the cursor where that key belongs
    // before Insert runs.
    return cursor->EntryKey(record.data(), key) && cursor->Seek(key, exact)
           && cursor->Insert(record.data(), uint32_t(record.size()));
}

// Places the cursor on the live record with that id; false when absent.
bool find_record(BTreeCursor* cursor, uint32_t id)
{
    // The tree orders sys$blob by the id little-endian.
    uint8_t key[4] = { uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24) };
    bool exact;
    if (!cursor->Seek(key, 4, exact))
        return false;
    // Entries with the right id that do not match are passed over, since a live one may follow
    // them. The walk stops at the first greater key.
    while (cursor->Next()) {
        uint8_t* entry = cursor->CurrentEntry();
        if (!entry)
            return false;
        uint32_t found = EntryRecordId(entry);
        uint8_t entryKey[4];
        // Compared as bytes in the tree's order, not as numbers: id 256 (00 01 00 00) comes before
        // id 1 (01 00 00 00), so comparing the numbers could end the walk at the wrong entry.
        CopyReversed(entryKey, EntryRecordIdBytes(entry), 4);
        if (found == id) {
            if (cursor->CurrentMatches())
                return true;
        } else if (std::memcmp(entryKey, key, 4) > 0) {
            return false;
        }
    }
    return false;
}

// Finds a record and copies its kind and data; the cursor stays on it.
std::unique_ptr<BTreeCursor> find_blob(EngineFile* file, uint32_t id, uint32_t depth, uint32_t& kind,
                                       std::vector<uint8_t>& bytes)
{
    std::unique_ptr<BTreeCursor> cursor;
    // The depth grows by one with each index level, so this also ends the recursion when index
    // records refer to each other in a circle.
    if (depth > kMaxIndexDepth)
        return cursor;
    cursor.reset(OpenEngineTable(file, blob_table(), nullptr, nullptr, 0));
    if (!cursor || !find_record(cursor.get(), id)) {
        cursor.reset();
        return cursor;
    }
    uint8_t* entry = cursor->CurrentEntry();
    if (!entry) {
        cursor.reset();
        return cursor;
    }
    uint32_t length = EntryLength(entry);
    // A record too short to hold a kind gets 2, which is neither piece nor index: collect_blob
    // refuses it, and delete_blob removes it without following entries.
    kind = length >= 20 ? GetBigEndian32(entry + 16) : 2;
    bytes.assign(entry + (length >= 20 ? 20 : length), entry + length);
    return cursor;
}

// Appends the value's bytes: a piece's own, an index's pieces in order.
bool collect_blob(EngineFile* file, uint32_t id, uint32_t depth, std::vector<uint8_t>& value)
{
    uint32_t kind;
    std::vector<uint8_t> bytes;
    // The returned cursor is a temporary that is gone once the condition is evaluated, so no
    // cursor stays open during the recursion below.
    if (!find_blob(file, id, depth, kind, bytes))
        return false;
    if (kind == kPieceKind) {
        value.insert(value.end(), bytes.begin(), bytes.end());
        return true;
    }
    if (kind != kIndexKind)
        return false;
    // The first entry of a later index leads to the earlier one, so taking entries in order yields
    // the oldest bytes first. The length in each entry is not used here.
    for (uint32_t i = 0; i + 8 <= bytes.size(); i += 8)
        if (!collect_blob(file, GetBigEndian32(bytes.data() + i), depth + 1, value))
            return false;
    return true;
}

bool delete_blob(EngineFile* file, uint32_t id, uint32_t depth)
{
    uint32_t kind;
    std::vector<uint8_t> bytes;
    std::unique_ptr<BTreeCursor> cursor = find_blob(file, id, depth, kind, bytes);
    if (!cursor)
        return false;
    bool deleted = cursor->Delete();
    // Closed before the recursion opens cursors of its own; the entries are read from the copy in
    // bytes, not from the deleted record.
    cursor.reset();
    if (kind == kIndexKind)
        for (uint32_t i = 0; i + 8 <= bytes.size(); i += 8)
            delete_blob(file, GetBigEndian32(bytes.data() + i), depth + 1);
    return deleted;
}

}   // namespace

bool WriteBlobPiece(EngineFile* file, uint8_t const* data, uint32_t length, uint32_t& id)
{
    return length <= kBlobPieceSize && write_record(file, kPieceKind, data, length, id);
}

bool WriteBlobIndex(EngineFile* file, uint8_t const* entries, uint32_t entryCount, uint32_t& id)
{
    return entryCount <= kBlobIndexEntries && write_record(file, kIndexKind, entries, 8 * entryCount, id);
}

bool WriteBlob(EngineFile* file, uint8_t const* data, uint32_t length, uint32_t& blobId)
{
    // An empty value is also written as a single piece, so it has an id and reads back as zero
    // bytes.
    if (length <= kBlobPieceSize)
        return WriteBlobPiece(file, data, length, blobId);
    std::vector<uint8_t> entries(8 * kBlobIndexEntries);
    uint32_t count = 0;
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = length - done < kBlobPieceSize ? length - done : kBlobPieceSize;
        // Tested before a piece is added, so exactly 500 pieces (2,000,000 bytes) still fit one
        // index. With one byte more, the full index is written first and a new one begins.
        if (count == kBlobIndexEntries) {
            uint32_t index;
            if (!WriteBlobIndex(file, entries.data(), count, index))
                return false;
            // The link to the earlier index carries the bytes it covers.
            PutBigEndian32(entries.data(), index);
            PutBigEndian32(entries.data() + 4, done);
            // The link takes the first slot, which leaves a later index 499 pieces, or 1,996,000
            // bytes.
            count = 1;
        }
        uint32_t id;
        if (!WriteBlobPiece(file, data + done, piece, id))
            return false;
        PutBigEndian32(entries.data() + 8 * count, id);
        PutBigEndian32(entries.data() + 8 * count + 4, piece);
        ++count;
        done += piece;
    }
    // At least one entry is always waiting here: 10,000 bytes leave three, for pieces of 4000,
    // 4000 and 2000.
    return WriteBlobIndex(file, entries.data(), count, blobId);
}

bool ReadBlobValue(EngineFile* file, uint32_t blobId, std::vector<uint8_t>& value)
{
    value.clear();
    return collect_blob(file, blobId, 0, value);
}

Handle* ReadBlob(EngineFile* file, uint32_t blobId)
{
    std::vector<uint8_t> value;
    if (!ReadBlobValue(file, blobId, value))
        return nullptr;
    Handle* handle = HandleNew(uint32_t(value.size()));
    if (!value.empty())
        std::memcpy(handle->block, value.data(), value.size());
    return handle;
}

bool DeleteBlob(EngineFile* file, uint32_t blobId)
{
    return delete_blob(file, blobId, 0);
}
