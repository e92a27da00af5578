// database/results/row_store.cpp
#include "database/results/row_store.h"

#include <cstring>

RowStore* RowStoreCreate()
{
    RowStore* store = new RowStore;
    store->indexFile = NewDataFile();
    store->dataFile = NewDataFile();
    if (!store->indexFile || !store->dataFile || !store->indexFile->CreateTemporary(nullptr) ||
        !store->dataFile->CreateTemporary(nullptr)) {
        RowStoreDelete(store);
        return nullptr;
    }
    return store;
}

DataFile* RowStoreAppendRow(RowStore* store)
{
    if (!store)
        return nullptr;
    uint64_t const offset = store->dataFile->GetLength();
    if (offset > UINT32_MAX || !store->dataFile->SetPosition(offset) ||
        !store->indexFile->SetPosition(uint64_t(store->rowCount) * 4))
        return nullptr;
    uint32_t const word = uint32_t(offset);
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    if (!store->indexFile->Write(bytes, 4))
        return nullptr;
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
