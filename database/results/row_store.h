// database/results/row_store.h
//
// RowStore: rows kept in two temporary files, the rows back to back in the
// data file (in whatever form the user writes them) and the start offset of
// every row in the index file (four bytes a row, host order). Nothing of a
// row is held in memory. The files disappear when the store is deleted.
#pragma once

#include "files/data_file/data_file.h"

#include <cstdint>
#include <vector>

struct RowStore {
    int32_t rowCount { 0 };
    DataFile* indexFile { nullptr };
    DataFile* dataFile { nullptr };
};

RowStore* RowStoreCreate();
// Starts a new row at the data file's end; the data file, positioned there
// for the caller to write the row, or nil.
DataFile* RowStoreAppendRow(RowStore* store);
// The data file positioned at the row's first byte, or nil.
DataFile* RowStoreSeekRow(RowStore* store, int32_t row);
DataFile* RowStoreDataFile(RowStore* store);
// Appends `count` rows at once: their bytes back to back, and where each
// starts in them. One write to each file; false (and no row counted) when
// a write fails.
bool RowStoreAppendRows(RowStore* store, uint8_t const* bytes, uint32_t length,
                        uint32_t const* rowStarts, int32_t count);
// The bytes of one row, from its offset to the next row's (or the end).
bool RowStoreReadRow(RowStore* store, int32_t row, std::vector<uint8_t>& bytes);
// Up to `count` rows from `first` at once, as many as fit in `maxBytes`
// (at least one): where each starts and where the last ends (`starts`, one
// more entry than rows), and their bytes. One read of each file; false when
// a read fails or the offsets run backward.
bool RowStoreReadRows(RowStore* store, int32_t first, int32_t count, uint32_t maxBytes,
                      std::vector<uint32_t>& starts, std::vector<uint8_t>& bytes);
int32_t RowStoreRowCount(RowStore const* store);
void RowStoreDelete(RowStore* store);
// For tests: how many creations and appends may still succeed, after which
// each fails as it would on a full device; negative (the default) lets
// every one succeed.
void RowStoreFailAfterForTesting(int32_t operations);
