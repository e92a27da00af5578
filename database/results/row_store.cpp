// database/results/row_store.cpp
#include "database/results/row_store.h"

#include <cstring>

namespace {

// Rows live in two files that must stay in step: an append puts the row's bytes at the data file's
// end and its start offset in the index file, and a read goes through the index to reach the
// bytes. No row's end is stored; it is the next row's start, or the data file's length for the
// last row, so rows must lie back to back in order. Appends and reads move the same file
// positions, so a row begun with RowStoreAppendRow must be written out before the next call on
// that store.
int32_t g_operations_left = -1;   // set by tests: the operations that still succeed

// Whether a creation or an append may go ahead.
bool operation_allowed()
{
    if (g_operations_left < 0)
        return true;
    if (g_operations_left == 0)
        return false;
    // With 2 set, two operations pass and the count rests at 0; it never falls below, which would
    // lift the limit.
    --g_operations_left;
    return true;
}

}

void RowStoreFailAfterForTesting(int32_t operations) { g_operations_left = operations; }

RowStore* RowStoreCreate()
{
    if (!operation_allowed())
        return nullptr;
    RowStore* store = new RowStore;
    store->indexFile = NewDataFile();
    store->dataFile = NewDataFile();
    if (!store->indexFile || !store->dataFile || !store->indexFile->CreateTemporary(nullptr) ||
        !store->dataFile->CreateTemporary(nullptr)) {
        // Either file may be nil here, and deleting nil does nothing.
        RowStoreDelete(store);
        return nullptr;
    }
    return store;
}

DataFile* RowStoreAppendRow(RowStore* store)
{
    if (!store || !operation_allowed())
        return nullptr;
    uint64_t const offset = store->dataFile->GetLength();
    // The index position comes from rowCount, not from the index file's length, so an entry
    // written but not counted is overwritten by the next append.
    if (offset > UINT32_MAX || !store->dataFile->SetPosition(offset) ||
        !store->indexFile->SetPosition(uint64_t(store->rowCount) * 4))
        return nullptr;
    uint32_t const word = uint32_t(offset);
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    if (!store->indexFile->Write(bytes, 4))
        return nullptr;
    // The row counts before its bytes exist; until the caller writes them it reads as empty.
    ++store->rowCount;
    return store->dataFile;
}

DataFile* RowStoreSeekRow(RowStore* store, int32_t row)
{
    if (!store || row < 0 || row >= store->rowCount)
        return nullptr;
    uint8_t bytes[4];
    uint32_t actual = 0;
    if (!store->indexFile->SetPosition(uint64_t(row) * 4) || !store->indexFile->Read(bytes, 4, &actual) ||
        actual != 4)
        return nullptr;
    uint32_t offset;
    std::memcpy(&offset, bytes, 4);
    if (!store->dataFile->SetPosition(offset))
        return nullptr;
    return store->dataFile;
}

bool RowStoreAppendRows(RowStore* store, uint8_t const* bytes, uint32_t length,
                        uint32_t const* rowStarts, int32_t count)
{
    // No rows is a success, even without a store; a negative count fails.
    if (!store || count <= 0)
        return count == 0;
    if (!operation_allowed())
        return false;
    uint64_t const offset = store->dataFile->GetLength();
    // The sum is taken in 64 bits, so it cannot wrap before the comparison.
    if (offset + length > UINT32_MAX || !store->dataFile->SetPosition(offset) ||
        !store->indexFile->SetPosition(uint64_t(store->rowCount) * 4))
        return false;
    std::vector<uint8_t> index(size_t(count) * 4);
    for (int32_t i = 0; i < count; ++i) {
        // Starts 0 and 12 appended at offset 100 are stored as 100 and 112.
        uint32_t const word = uint32_t(offset) + rowStarts[i];
        std::memcpy(&index[size_t(i) * 4], &word, 4);
    }
    if ((length && !store->dataFile->Write(bytes, length)) ||
        !store->indexFile->Write(index.data(), uint32_t(index.size())))
        return false;
    store->rowCount += count;
    return true;
}

bool RowStoreReadRow(RowStore* store, int32_t row, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (!store || row < 0 || row >= store->rowCount)
        return false;
    uint8_t words[8];
    // Two neighbouring entries give start and end in one read; the last row has no next entry.
    uint32_t const wanted = row + 1 < store->rowCount ? 8 : 4;
    uint32_t actual = 0;
    if (!store->indexFile->SetPosition(uint64_t(row) * 4) ||
        !store->indexFile->Read(words, wanted, &actual) || actual != wanted)
        return false;
    uint32_t start;
    std::memcpy(&start, words, 4);
    uint64_t end = store->dataFile->GetLength();
    if (wanted == 8) {
        uint32_t next;
        std::memcpy(&next, words + 4, 4);
        end = next;
    }
    if (end < start || end - start > UINT32_MAX || !store->dataFile->SetPosition(start))
        return false;
    bytes.resize(size_t(end - start));
    actual = 0;
    return bytes.empty() ||
           (store->dataFile->Read(bytes.data(), uint32_t(bytes.size()), &actual) && actual == bytes.size());
}

bool RowStoreReadRows(RowStore* store, int32_t first, int32_t count, uint32_t maxBytes,
                      std::vector<uint32_t>& starts, std::vector<uint8_t>& bytes)
{
    starts.clear();
    bytes.clear();
    // Subtracting avoids the overflow that first + count could give.
    if (!store || first < 0 || count <= 0 || first >= store->rowCount || count > store->rowCount - first)
        return false;
    bool const last = first + count == store->rowCount;
    uint32_t const words = uint32_t(count) + (last ? 0 : 1);
    starts.resize(size_t(count) + 1);
    uint32_t actual = 0;
    if (!store->indexFile->SetPosition(uint64_t(first) * 4) ||
        !store->indexFile->Read(reinterpret_cast<uint8_t*>(starts.data()), words * 4, &actual) || actual != words * 4)
        return false;
    if (last) {
        uint64_t const end = store->dataFile->GetLength();
        if (end > UINT32_MAX)
            return false;
        starts[size_t(count)] = uint32_t(end);
    }
    // The unsigned subtractions below would wrap if offsets ran backward.
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        if (starts[i + 1] < starts[i])
            return false;
    // With starts 0, 40, 90, 150 and maxBytes 100, the 150 is dropped and two rows remain.
    // Stopping at two entries keeps one row, however long. The caller learns the number of rows
    // from the size of starts.
    while (starts.size() > 2 && starts.back() - starts.front() > maxBytes)
        starts.pop_back();
    uint32_t const length = starts.back() - starts.front();
    bytes.resize(length);
    actual = 0;
    return !store->dataFile->SetPosition(starts.front()) ? false
           : length == 0 || (store->dataFile->Read(bytes.data(), length, &actual) && actual == length);
}

DataFile* RowStoreDataFile(RowStore* store) { return store ? store->dataFile : nullptr; }

int32_t RowStoreRowCount(RowStore const* store) { return store ? store->rowCount : 0; }

void RowStoreDelete(RowStore* store)
{
    if (!store)
        return;
    delete store->indexFile;
    delete store->dataFile;
    delete store;
}
