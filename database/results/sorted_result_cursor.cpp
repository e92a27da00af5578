// database/results/sorted_result_cursor.cpp
//
// The ORDER BY cursor: reads every row of a source set, sorts the rows in
// memory in runs bounded by kSortBudget value bytes, merges each run into
// one sorted row store, and serves the stored rows in both directions. The
// source is read only through its RecordSet and its own cursor table, so
// any engine's set can be sorted. The last `hidden` source columns take
// part in the sort but are not shown.
#include "database/results/result_cursors.h"
#include "database/results/row_store.h"
#include "database/classes/database_classes.h"
#include "database/storage/records_and_keys.h"
#include "files/streams/stream_mechanism.h"
#include "runtime/application/idle_pass.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSortBudget = 640000;

struct Cell {
    uint8_t* data { nullptr };   // owned copy; nil when empty
    int32_t type { 0 };
    int32_t length { 0 };
};

struct Row {
    std::vector<Cell> cells;
    ~Row()
    {
        for (Cell& cell : cells)
            delete[] cell.data;
    }
};

struct SortedCursor {
    int32_t columnCount { 0 };                  // n, hidden columns included
    StringRecord* names[kMaxSortedColumns] {};
    RowStore* store { nullptr };
    int32_t current { -1 };
    int32_t hidden { 0 };
    int32_t valueLength { 0 };
    uint8_t* value { nullptr };
};

struct SortContext {
    int32_t keyCount;
    SortKey const* keys;
    int32_t n;
    int32_t budget { kSortBudget };
};

int32_t big_endian_word(uint8_t const* data, int32_t index)
{
    return int32_t((uint32_t(data[index * 2]) << 8) | data[index * 2 + 1]);
}

bool is_number(int32_t type)
{
    return type == kDBTypeSmallInt || type == kDBTypeInteger || type == kDBTypeFloat ||
           type == kDBTypeDouble || type == kDBTypeInt64;
}

double number_of(Cell const& cell)
{
    auto read = [&](auto value) {
        if (cell.length >= int32_t(sizeof value) && cell.data)
            std::memcpy(&value, cell.data, sizeof value);
        else
            value = 0;
        return double(value);
    };
    switch (cell.type) {
    case kDBTypeSmallInt: return read(int16_t());
    case kDBTypeInteger: return read(int32_t());
    case kDBTypeFloat: return read(float());
    case kDBTypeDouble: return read(double());
    default: return read(int64_t());
    }
}

int compare_words(Cell const& a, Cell const& b, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t x = a.length >= (i + 1) * 2 ? big_endian_word(a.data, i) : 0;
        int32_t y = b.length >= (i + 1) * 2 ? big_endian_word(b.data, i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int CompareCells(Cell const& a, Cell const& b)
{
    if (is_number(a.type)) {
        if (!is_number(b.type))
            return 1;
        double x = number_of(a);
        double y = number_of(b);
        return x > y ? 1 : x < y ? -1 : 0;
    }
    if (a.type == kDBTypeChar || a.type == kDBTypeLongText) {
        if (b.type != kDBTypeChar && b.type != kDBTypeLongText)
            return 1;
        int32_t shorter = a.length < b.length ? a.length : b.length;
        for (int32_t i = 0; i < shorter; ++i) {
            uint8_t x = kCollationWeights[a.data[i]];
            uint8_t y = kCollationWeights[b.data[i]];
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
    }
    if (a.type == kDBTypeDate)
        return b.type == kDBTypeDate ? compare_words(a, b, 3) : 1;
    if (a.type == kDBTypeTime)
        return b.type == kDBTypeTime ? compare_words(a, b, 3) : 1;
    if (a.type == kDBTypeTimestamp)
        return b.type == kDBTypeTimestamp ? compare_words(a, b, 6) : 1;
    return 1;
}

int CompareRows(Row const& a, Row const& b, SortContext const& context)
{
    int32_t const cells = int32_t(a.cells.size() < b.cells.size() ? a.cells.size() : b.cells.size());
    for (int32_t k = 0; k < context.keyCount; ++k) {
        int32_t column = context.keys[k].column;
        if (column < 0 || column >= cells)
            continue;
        int c = CompareCells(a.cells[size_t(column)], b.cells[size_t(column)]);
        if (context.keys[k].descending)
            c = -c;
        if (c != 0)
            return c;
    }
    for (int32_t p = 0; p < cells; ++p) {
        int c = CompareCells(a.cells[size_t(p)], b.cells[size_t(p)]);
        if (c != 0)
            return c;
    }
    return 0;
}

void free_row(Row* row, SortContext& context)
{
    for (Cell const& cell : row->cells)
        context.budget += cell.length;
    delete row;
}

Row* ReadSourceRow(RuntimeObject* source, SortContext& context, bool forced)
{
    DatabaseCursorObject* set = AsCursor(source);
    DBCursorDefinition* table = set->cursorTable;
    Row* row = new Row;
    row->cells.resize(size_t(context.n));
    for (int32_t c = 0; c < context.n; ++c) {
        if (set->eof || set->bof || !table || !table->columnValue || !set->engineCursor)
            continue;
        void* data = nullptr;
        uint8_t type = 0;
        int32_t length = 0;
        table->columnValue(set->engineCursor, c, &data, &type, &length);
        bool too_big = length > context.budget;
        if (!too_big && length > 0 && data) {
            Cell& cell = row->cells[size_t(c)];
            cell.data = new uint8_t[size_t(length)];
            std::memcpy(cell.data, data, size_t(length));
            cell.type = type;
            cell.length = length;
            context.budget -= length;
        } else if (!too_big) {
            row->cells[size_t(c)].type = type;
        }
        if (table->releaseValue)
            table->releaseValue(set->engineCursor);
        if (too_big && !forced) {
            free_row(row, context);
            return nullptr;
        }
    }
    return row;
}

bool WriteStoredRow(RowStore* store, Row const& row)
{
    DataFile* file = RowStoreAppendRow(store);
    if (!file)
        return false;
    for (Cell const& cell : row.cells) {
        if (!StreamWriteShort(file, int16_t(cell.type)) || !StreamWriteLong(file, cell.length) ||
            (cell.length > 0 && !file->Write(cell.data, uint32_t(cell.length))))
            return false;
    }
    return true;
}

// The next row of a store's data file at its position, or nil.
Row* ReadStoredRow(DataFile* file, SortContext& context)
{
    Row* row = new Row;
    row->cells.resize(size_t(context.n));
    for (Cell& cell : row->cells) {
        int16_t type = 0;
        int32_t length = 0;
        if (!StreamReadShort(file, &type) || !StreamReadLong(file, &length) || length < 0) {
            free_row(row, context);
            return nullptr;
        }
        cell.type = type;
        if (length > 0) {
            cell.data = new uint8_t[size_t(length)];
            uint32_t actual = 0;
            if (!file->Read(cell.data, uint32_t(length), &actual) || actual != uint32_t(length)) {
                free_row(row, context);
                return nullptr;
            }
            cell.length = length;
            context.budget -= length;
        }
    }
    return row;
}

void MergeRunIntoStore(RowStore*& store, std::vector<Row*>& run, SortContext& context)
{
    RowStore* merged = RowStoreCreate();
    DataFile* old = RowStoreDataFile(store);
    Row* stored = nullptr;
    if (old && old->SetPosition(0) && !old->IsEOF())
        stored = ReadStoredRow(old, context);
    size_t next = 0;
    auto next_stored = [&] {
        stored = old && !old->IsEOF() ? ReadStoredRow(old, context) : nullptr;
    };
    while (next < run.size() && stored) {
        if (CompareRows(*run[next], *stored, context) <= 0) {
            WriteStoredRow(merged, *run[next]);
            free_row(run[next++], context);
        } else {
            WriteStoredRow(merged, *stored);
            free_row(stored, context);
            next_stored();
        }
    }
    for (; next < run.size(); ++next) {
        WriteStoredRow(merged, *run[next]);
        free_row(run[next], context);
    }
    while (stored) {
        WriteStoredRow(merged, *stored);
        free_row(stored, context);
        next_stored();
    }
    run.clear();
    RowStoreDelete(store);
    store = merged;
}

// The rows of one run in the order of linear insertion: each new row goes
// before the first row r with CompareRows(row, r) <= 0, so equal rows end
// up later-read first. While every column of the run holds values of one
// ordered kind only (no NULL, no NaN, no unordered type), CompareRows is a
// total order, and that placement is the order of a sort by CompareRows
// with ties broken by reading order, newest first: the rows are then kept
// unsorted and sorted once when the run is needed. A row that breaks the
// condition sorts what came before and is placed, with every later row of
// the run, by the linear rule itself.
class SortedRun {
public:
    explicit SortedRun(SortContext const& context)
        : m_context(context), m_kinds(size_t(context.n), kNoKind) { }

    bool Empty() const { return m_rows.empty(); }

    void Insert(Row* row)
    {
        if (m_ordered && keeps_order(*row)) {
            m_rows.push_back(row);
            m_sorted = false;
            return;
        }
        m_ordered = false;
        Sort();
        size_t at = 0;
        while (at < m_rows.size() && CompareRows(*row, *m_rows[at], m_context) > 0)
            ++at;
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(at), row);
    }

    // The run in its final order; the caller takes the rows.
    std::vector<Row*>& Rows()
    {
        Sort();
        return m_rows;
    }

    void Reset()
    {
        m_rows.clear();
        m_sorted = true;
        m_ordered = true;
        std::fill(m_kinds.begin(), m_kinds.end(), kNoKind);
    }

private:
    static constexpr int kNoKind = -1;
    static constexpr int kUnordered = -2;

    static int kind_of(Cell const& cell)
    {
        if (is_number(cell.type)) {
            double x = number_of(cell);
            return x == x ? 1 : kUnordered;   // a NaN compares equal to everything
        }
        switch (cell.type) {
        case kDBTypeChar:
        case kDBTypeLongText: return 2;
        case kDBTypeDate: return 3;
        case kDBTypeTime: return 4;
        case kDBTypeTimestamp: return 5;
        default: return kUnordered;
        }
    }

    bool keeps_order(Row const& row)
    {
        for (size_t c = 0; c < row.cells.size() && c < m_kinds.size(); ++c) {
            int kind = kind_of(row.cells[c]);
            if (kind == kUnordered || (m_kinds[c] != kNoKind && m_kinds[c] != kind))
                return false;
        }
        for (size_t c = 0; c < row.cells.size() && c < m_kinds.size(); ++c)
            m_kinds[c] = kind_of(row.cells[c]);
        return true;
    }

    void Sort()
    {
        if (m_sorted)
            return;
        std::vector<std::pair<Row*, size_t>> order;
        order.reserve(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            order.push_back({ m_rows[i], i });
        std::sort(order.begin(), order.end(), [&](auto const& a, auto const& b) {
            int c = CompareRows(*a.first, *b.first, m_context);
            return c != 0 ? c < 0 : a.second > b.second;
        });
        for (size_t i = 0; i < order.size(); ++i)
            m_rows[i] = order[i].first;
        m_sorted = true;
    }

    SortContext const& m_context;
    std::vector<Row*> m_rows;
    std::vector<int> m_kinds;   // the one kind each column has held in this run
    bool m_sorted { true };     // m_rows is in its final order
    bool m_ordered { true };    // every row so far kept the order total
};

// ---- the cursor operations

SortedCursor* as_sorted(DBCursor cursor) { return static_cast<SortedCursor*>(cursor); }

void sorted_close(DBCursor cursor)
{
    SortedCursor* sorted = as_sorted(cursor);
    RowStoreDelete(sorted->store);
    for (StringRecord* name : sorted->names)
        StringRecordRelease(name);
    delete[] sorted->value;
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

void sorted_column_value(DBCursor cursor, int32_t index, void** data, uint8_t* type, int32_t* length)
{
    SortedCursor* sorted = as_sorted(cursor);
    delete[] std::exchange(sorted->value, nullptr);
    sorted->valueLength = 0;
    if (sorted->current < 0 || sorted->current >= RowStoreRowCount(sorted->store) || index < 0 ||
        index >= sorted_column_count(cursor))
        return;
    DataFile* file = RowStoreSeekRow(sorted->store, sorted->current);
    if (!file)
        return;
    for (int32_t c = 0;; ++c) {
        int16_t cellType = 0;
        int32_t cellLength = 0;
        if (!StreamReadShort(file, &cellType) || !StreamReadLong(file, &cellLength) || cellLength < 0)
            return;
        if (c < index) {
            if (!file->SetPosition(file->GetPosition() + uint32_t(cellLength)))
                return;
            continue;
        }
        sorted->value = new uint8_t[size_t(cellLength) + 1];
        uint32_t actual = 0;
        if (cellLength > 0 && (!file->Read(sorted->value, uint32_t(cellLength), &actual) ||
                               actual != uint32_t(cellLength)))
            return;
        sorted->valueLength = cellLength;
        *data = sorted->value;
        *type = uint8_t(cellType);
        *length = cellLength;
        return;
    }
}

void sorted_release_value(DBCursor cursor)
{
    delete[] std::exchange(as_sorted(cursor)->value, nullptr);
}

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
    SortedCursor* sorted = new SortedCursor;
    sorted->columnCount = n;
    sorted->hidden = hiddenCount < 0 ? 0 : hiddenCount > n ? n : hiddenCount;
    for (int32_t i = 0; i < n; ++i) {
        if (table->columnName)
            sorted->names[i] = table->columnName(set->engineCursor, i);
        else
            sorted->names[i] = TALVstring::FromCString(("field" + std::to_string(i + 1)).c_str()).leak();
    }
    SortContext context { keyCount, keys, n };
    SortedRun run(context);
    while (!set->eof) {
        Row* row = ReadSourceRow(source, context, run.Empty());
        if (row) {
            run.Insert(row);
            cursorMoveNext(source);
        } else {
            MergeRunIntoStore(sorted->store, run.Rows(), context);
            run.Reset();
        }
        RuntimeBackgroundTask();
    }
    if (!run.Empty())
        MergeRunIntoStore(sorted->store, run.Rows(), context);
    return TALVdbCursorFromDBCursor(sorted, &g_sorted_cursor_definition);
}
