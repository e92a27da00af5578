// database/results/sorted_result_cursor.cpp
//
// The ORDER BY cursor: reads every row of a source set, sorts the rows in
// memory in runs bounded by kSortBudget value bytes (sort_rows.h,
// sorted_run.h), merges the runs into one sorted row store (run_merger.h,
// sort_store_streams.h), and serves the stored rows in both directions.
// The source is read only through its RecordSet and its own cursor table,
// so any engine's set can be sorted. The last `hidden` source columns take
// part in the sort but are not shown.
#include "database/classes/database_classes.h"
#include "database/results/result_cursors.h"
#include "database/results/row_store.h"
#include "database/results/run_merger.h"
#include "database/results/sort_rows.h"
#include "database/results/sorted_run.h"
#include "runtime/application/background_step.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct SortedCursor {
    int32_t columnCount { 0 };                  // n, hidden columns included
    StringRecord* names[kMaxSortedColumns] {};
    RowStore* store { nullptr };
    int32_t current { -1 };
    int32_t hidden { 0 };
    // A window of consecutive stored rows read at once: where each starts
    // (and where the last ends) and their bytes.
    int32_t windowFirst { -1 };
    std::vector<uint32_t> windowStarts;
    std::vector<uint8_t> windowBytes;
    std::vector<uint8_t> rowBytes;       // a row read alone
    std::vector<uint64_t> value;         // the value last handed out, aligned for any type
};

// The source's current row, whose value bytes count against the budget;
// nil, with the budget as it was, when they exceed it and the run is not
// empty (`forced` false). The first row of a run is taken whole, however
// long: a row is never cut.
Row* ReadSourceRow(RuntimeObject* source, SortContext& context, bool forced)
{
    DatabaseCursorObject* set = AsCursor(source);
    DBCursorDefinition* table = set->cursorTable;
    std::vector<Cell>& cells = context.cells;
    std::vector<uint8_t>& bytes = context.bytes;
    std::vector<uint32_t>& offsets = context.offsets;
    cells.assign(size_t(context.n), Cell {});
    offsets.assign(size_t(context.n), 0);
    bytes.clear();
    int32_t taken = 0;
    for (int32_t c = 0; c < context.n; ++c) {
        if (set->eof || set->bof || !table || !table->columnValue || !set->engineCursor)
            continue;
        void* data = nullptr;
        uint8_t type = 0;
        int32_t length = 0;
        table->columnValue(set->engineCursor, c, &data, &type, &length);
        bool const over = length > 0 && data && !forced && length > context.budget;
        if (!over) {
            Cell& cell = cells[size_t(c)];
            cell.type = type;
            if (length > 0 && data) {
                offsets[size_t(c)] = uint32_t(bytes.size());
                bytes.insert(bytes.end(), static_cast<uint8_t const*>(data), static_cast<uint8_t const*>(data) + length);
                cell.length = length;
                context.budget -= length;   // below zero for a row longer than a run
                taken += length;
            }
        }
        if (table->releaseValue)
            table->releaseValue(set->engineCursor);
        if (over) {
            context.budget += taken;
            return nullptr;
        }
    }
    for (int32_t c = 0; c < context.n; ++c)
        if (cells[size_t(c)].length > 0)
            cells[size_t(c)].data = bytes.data() + offsets[size_t(c)];
    return new_row(cells.data(), context.n, context.arena);
}

// ---- the cursor operations

SortedCursor* as_sorted(DBCursor cursor) { return static_cast<SortedCursor*>(cursor); }

void sorted_close(DBCursor cursor)
{
    SortedCursor* sorted = as_sorted(cursor);
    RowStoreDelete(sorted->store);
    for (StringRecord* name : sorted->names)
        StringRecordRelease(name);
    delete sorted;
}

int32_t sorted_column_count(DBCursor cursor)
{
    return as_sorted(cursor)->columnCount - as_sorted(cursor)->hidden;
}

StringRecord* sorted_column_name(DBCursor cursor, int32_t index)
{
    if (index < 0 || index >= sorted_column_count(cursor))
        return nullptr;
    return TALVstring::share(as_sorted(cursor)->names[index]).leak();
}

constexpr int32_t kWindowRows = 4096;
constexpr uint32_t kWindowBytes = 1024 * 1024;

// The stored bytes of a row, from the window (read anew around the row when
// it lies outside: forward from it, or backward to it).
bool stored_row(SortedCursor* sorted, int32_t row, uint8_t const*& bytes, size_t& size)
{
    int32_t first = sorted->windowFirst;
    bool inside = first >= 0 && row >= first && row + 1 < first + int32_t(sorted->windowStarts.size());
    if (!inside) {
        int32_t rows = RowStoreRowCount(sorted->store);
        first = first >= 0 && row < first ? std::max(0, row - kWindowRows + 1) : row;
        sorted->windowFirst = -1;
        if (!RowStoreReadRows(sorted->store, first, std::min(kWindowRows, rows - first), kWindowBytes,
                              sorted->windowStarts, sorted->windowBytes)
            || row + 1 >= first + int32_t(sorted->windowStarts.size())) {
            // The window could not hold it: the row alone.
            if (!RowStoreReadRow(sorted->store, row, sorted->rowBytes))
                return false;
            bytes = sorted->rowBytes.data();
            size = sorted->rowBytes.size();
            return true;
        }
        sorted->windowFirst = first;
    }
    std::vector<uint32_t> const& starts = sorted->windowStarts;
    size_t at = size_t(row - first);
    bytes = sorted->windowBytes.data() + (starts[at] - starts[0]);
    size = starts[at + 1] - starts[at];
    return true;
}

// The value is a copy, aligned for its type, valid until the next value.
void sorted_column_value(DBCursor cursor, int32_t index, void** data, uint8_t* type, int32_t* length)
{
    SortedCursor* sorted = as_sorted(cursor);
    if (sorted->current < 0 || sorted->current >= RowStoreRowCount(sorted->store) || index < 0 ||
        index >= sorted_column_count(cursor))
        return;
    uint8_t const* bytes;
    size_t size;
    if (!stored_row(sorted, sorted->current, bytes, size))
        return;
    size_t at = 0;
    for (int32_t c = 0;; ++c) {
        int16_t cellType = 0;
        int32_t cellLength = 0;
        if (size - at < 6)
            return;
        std::memcpy(&cellType, bytes + at, 2);
        std::memcpy(&cellLength, bytes + at + 2, 4);
        at += 6;
        if (cellLength < 0 || size - at < size_t(cellLength))
            return;
        if (c < index) {
            at += size_t(cellLength);
            continue;
        }
        std::vector<uint64_t>& value = sorted->value;
        value.resize(size_t(cellLength) / 8 + 1);
        std::memcpy(value.data(), bytes + at, size_t(cellLength));
        *data = value.data();
        *type = uint8_t(cellType);
        *length = cellLength;
        return;
    }
}

void sorted_release_value(DBCursor) { }

bool sorted_next_row(DBCursor cursor)
{
    SortedCursor* sorted = as_sorted(cursor);
    if (sorted->current < RowStoreRowCount(sorted->store))
        ++sorted->current;
    return sorted->current < RowStoreRowCount(sorted->store);
}

void sorted_move_previous(DBCursor cursor)
{
    if (as_sorted(cursor)->current >= 1)
        --as_sorted(cursor)->current;
}

void sorted_move_first(DBCursor cursor) { as_sorted(cursor)->current = 0; }

void sorted_move_last(DBCursor cursor)
{
    SortedCursor* sorted = as_sorted(cursor);
    if (RowStoreRowCount(sorted->store) > 0)
        sorted->current = RowStoreRowCount(sorted->store) - 1;
}

bool sorted_stands_on_row(DBCursor cursor)
{
    SortedCursor const* sorted = as_sorted(cursor);
    return sorted->current >= 0 && sorted->current < RowStoreRowCount(sorted->store);
}

DBCursorDefinition g_sorted_cursor_definition = {
    4, 0, sorted_close, sorted_column_count, sorted_column_name, nullptr, sorted_column_value,
    sorted_release_value, sorted_next_row, nullptr, 0, nullptr, nullptr, nullptr,
    sorted_move_previous, sorted_move_first, sorted_move_last, nullptr,
};

}

RuntimeObject* SortedResultCursor(RuntimeObject* source, int32_t keyCount, SortKey const* keys,
                                  int32_t hiddenCount)
{
    if (!source)
        return nullptr;
    DatabaseCursorObject* set = AsCursor(source);
    DBCursorDefinition* table = set->cursorTable;
    int32_t n = table && table->columnCount && set->engineCursor ? table->columnCount(set->engineCursor) : 0;
    if (n > kMaxSortedColumns)
        n = kMaxSortedColumns;   // the SQL layer refuses wider sorts before this
    static bool const s_rowTest = RegisterCursorRowTest(&g_sorted_cursor_definition, sorted_stands_on_row);
    (void)s_rowTest;
    SortedCursor* sorted = new SortedCursor;
    sorted->columnCount = n;
    sorted->hidden = hiddenCount < 0 ? 0 : hiddenCount > n ? n : hiddenCount;
    for (int32_t i = 0; i < n; ++i)
        sorted->names[i] = CursorColumnName(set, i).leak();
    SortContext context { keyCount, keys, n };
    SortedRun run(context);
    RunMerger merger(context);
    bool stored = true;
    while (stored && !set->eof) {
        Row* row = ReadSourceRow(source, context, run.Empty());
        if (row) {
            run.Insert(row);
            cursorMoveNext(source);
        } else {
            stored = merger.Add(run);
            run.Reset();
        }
        RuntimeTakeBackgroundStep();
    }
    stored = stored && (run.Empty() || merger.Add(run)) && merger.Finish(sorted->store);
    if (!stored) {
        sorted_close(sorted);   // a result without some of its rows is no result
        return nullptr;
    }
    return TALVdbCursorFromDBCursor(sorted, &g_sorted_cursor_definition);
}

void SortTakesPlainPathForTesting(bool plain) { g_plain_sort = plain; }

void SortRunBudgetForTesting(int32_t bytes) { g_run_budget = bytes > 0 ? bytes : kSortBudget; }
