// database/results/row_store.h
//
// RowStore: rows kept in two temporary files, the rows back to back in the
// data file (in whatever form the user writes them) and the start offset of
// every row in the index file (four bytes a row, host order). Nothing of a
// row is held in memory. The files disappear when the store is deleted.
#pragma once

#include "files/data_file/data_file.h"

#include <cstdint>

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
int32_t RowStoreRowCount(RowStore const* store);
void RowStoreDelete(RowStore* store);
