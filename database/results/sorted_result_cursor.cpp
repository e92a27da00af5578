// database/results/sorted_result_cursor.cpp
//
// The ORDER BY cursor: reads every row of a source set, sorts the rows in
// memory in runs bounded by kSortBudget value bytes, merges the runs into
// one sorted row store, and serves the stored rows in both directions. The
// source is read only through its RecordSet and its own cursor table, so
// any engine's set can be sorted. The last `hidden` source columns take
// part in the sort but are not shown.
#include "database/results/result_cursors.h"
#include "database/results/cell_number.h"
#include "database/results/row_store.h"
#include "database/classes/database_classes.h"
#include "database/storage/records_and_keys.h"
#include "runtime/application/idle_pass.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSortBudget = 640000;

bool g_plain_sort = false;   // for tests: no integer keys, runs merged one by one
int32_t g_run_budget = kSortBudget;   // lowered by tests for many runs of small rows

struct Cell {
    uint8_t const* data { nullptr };   // nil when empty
    int32_t type { 0 };
    int32_t length { 0 };
};

// A row in one allocation: its cells, then the bytes they point to.
struct Row {
    int32_t count;
    Cell* cells() { return reinterpret_cast<Cell*>(this + 1); }
    Cell const* cells() const { return reinterpret_cast<Cell const*>(this + 1); }
};
static_assert(sizeof(Row) % alignof(Cell) == 0);

// The rows of one run, in blocks given back all at once when the run has
// been merged into the store.
class RowArena {
public:
    void* Take(size_t size)
    {
        size = (size + 7) & ~size_t(7);
        if (m_used == m_blocks.size() || m_blocks[m_used].size - m_at < size) {
            if (m_used < m_blocks.size())
                ++m_used;
            // A spare block that holds the row, or a new one.
            while (m_used < m_blocks.size() && m_blocks[m_used].size < size)
                ++m_used;
            if (m_used == m_blocks.size()) {
                // Small first blocks for the small sorts, then kBlockSize.
                size_t blockSize = std::max(std::min(kBlockSize, size_t(4096) << m_blocks.size()), size);
                m_blocks.push_back({ std::unique_ptr<uint64_t[]>(new uint64_t[blockSize / 8]), blockSize });
            }
            m_at = 0;
        }
        void* taken = reinterpret_cast<uint8_t*>(m_blocks[m_used].bytes.get()) + m_at;
        m_at += size;
        return taken;
    }

    // Every row given back; the blocks stay for the next run.
    void Reset()
    {
        m_used = 0;
        m_at = 0;
        if (m_blocks.size() > kKeptBlocks)
            m_blocks.resize(kKeptBlocks);
    }

private:
    static constexpr size_t kBlockSize = 256 * 1024;
    static constexpr size_t kKeptBlocks = 16;

    struct Block {
        std::unique_ptr<uint64_t[]> bytes;
        size_t size;
    };
    std::vector<Block> m_blocks;
    size_t m_used { 0 };   // the block rows are taken from
    size_t m_at { 0 };     // the next free byte in it
};

// A copy of the cells and of their bytes.
Row* new_row(Cell const* cells, int32_t count, RowArena& arena)
{
    size_t bytes = 0;
    for (int32_t c = 0; c < count; ++c)
        if (cells[c].data && cells[c].length > 0)
            bytes += size_t(cells[c].length);
    void* block = arena.Take(sizeof(Row) + sizeof(Cell) * size_t(count) + bytes);
    Row* row = new (block) Row { count };
    Cell* copy = row->cells();
    uint8_t* at = reinterpret_cast<uint8_t*>(copy + count);
    for (int32_t c = 0; c < count; ++c) {
        copy[c] = cells[c];
        if (cells[c].data && cells[c].length > 0) {
            std::memcpy(at, cells[c].data, size_t(cells[c].length));
            copy[c].data = at;
            at += cells[c].length;
        } else {
            copy[c].data = nullptr;
        }
    }
    return row;
}

// A row of the store as it is read back for a merge: its stored bytes, and
// cells that point into them. Reused from one row to the next.
struct StoredRow {
    uint8_t const* bytes { nullptr };   // the row's stored bytes: in the reader's buffer, or in `raw`
    std::vector<uint8_t> raw;           // grows only
    size_t size { 0 };
    std::vector<Cell> cells;
    std::vector<uint32_t> offsets;

    uint8_t* room(size_t at, size_t count)
    {
        if (raw.size() < at + count)
            raw.resize(2 * (at + count));
        return raw.data() + at;
    }
};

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

struct SortContext {
    int32_t keyCount;
    SortKey const* keys;
    int32_t n;
    int32_t budget { g_run_budget };
    RowArena arena { };   // the rows of the run being read
    // What ReadSourceRow gathers a row in.
    std::vector<Cell> cells { };
    std::vector<uint8_t> bytes { };
    std::vector<uint32_t> offsets { };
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
    if (a.type == kDBTypeInteger && b.type == kDBTypeInteger && a.length >= 4 && b.length >= 4 && a.data
        && b.data) {
        int32_t x, y;   // as exact as their doubles
        std::memcpy(&x, a.data, 4);
        std::memcpy(&y, b.data, 4);
        return x > y ? 1 : x < y ? -1 : 0;
    }
    // NULL comes after every value and equals another NULL, so that NULLs
    // lie together and a descending key gives the ascending order reversed.
    if (a.type == kDBTypeNull || b.type == kDBTypeNull)
        return a.type == b.type ? 0 : a.type == kDBTypeNull ? 1 : -1;
    if (is_number(a.type)) {
        if (!is_number(b.type))
            return 1;
        double x = 0.0, y = 0.0;   // 0 for a value shorter than its type
        CellNumber(a.type, a.data, a.length, x);
        CellNumber(b.type, b.data, b.length, y);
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

int CompareRows(Cell const* a, int32_t aCount, Cell const* b, int32_t bCount, SortContext const& context)
{
    int32_t const cells = aCount < bCount ? aCount : bCount;
    for (int32_t k = 0; k < context.keyCount; ++k) {
        int32_t column = context.keys[k].column;
        if (column < 0 || column >= cells)
            continue;
        int c = CompareCells(a[column], b[column]);
        if (context.keys[k].descending)
            c = -c;
        if (c != 0)
            return c;
    }
    for (int32_t p = 0; p < cells; ++p) {
        int c = CompareCells(a[p], b[p]);
        if (c != 0)
            return c;
    }
    return 0;
}

int CompareRows(Row const& a, Row const& b, SortContext const& context)
{
    return CompareRows(a.cells(), a.count, b.cells(), b.count, context);
}

// The row's bytes count again in the budget; its memory goes back with the
// run's arena.
void free_row(Row* row, SortContext& context)
{
    for (int32_t c = 0; c < row->count; ++c)
        context.budget += row->cells()[c].length;
}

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

// Rows in the store: per cell its type (16 bits) and its length (32 bits),
// both in host order as the typed stream helpers read them (a store's file
// never swaps bytes), then its bytes. Rows are gathered and written to the
// store in chunks, and read back through a buffer: a sort of many small
// rows costs a few large reads and writes instead of several per cell.
constexpr uint32_t kStoreChunk = 256 * 1024;

class StoreWriter {
public:
    explicit StoreWriter(RowStore* store) : m_store(store) { }

    void Write(Row const& row)
    {
        size_t size = 6 * size_t(row.count);
        for (int32_t c = 0; c < row.count; ++c)
            if (row.cells()[c].length > 0)
                size += size_t(row.cells()[c].length);
        uint8_t* out = Room(size);
        for (int32_t c = 0; c < row.count; ++c) {
            Cell const& cell = row.cells()[c];
            int16_t type = int16_t(cell.type);
            std::memcpy(out, &type, 2);
            std::memcpy(out + 2, &cell.length, 4);
            out += 6;
            if (cell.length > 0) {
                std::memcpy(out, cell.data, size_t(cell.length));
                out += cell.length;
            }
        }
        if (m_used >= kStoreChunk)
            Flush();
    }

    // A row as it was read from a store: its bytes are its stored form.
    void Write(StoredRow const& row)
    {
        std::memcpy(Room(row.size), row.bytes, row.size);
        if (m_used >= kStoreChunk)
            Flush();
    }

    // Writes what is gathered; false once any write has failed (a store
    // that could not be made fails its first write), the rows of that
    // write being then missing from the store.
    bool Flush()
    {
        if (!m_starts.empty() && !m_failed)
            m_failed = !RowStoreAppendRows(m_store, m_bytes.data(), uint32_t(m_used), m_starts.data(),
                                           int32_t(m_starts.size()));
        m_used = 0;
        m_starts.clear();
        return !m_failed && m_store;
    }

private:
    // Starts a row of `size` bytes; where to write them.
    uint8_t* Room(size_t size)
    {
        m_starts.push_back(uint32_t(m_used));
        if (m_bytes.size() - m_used < size)
            m_bytes.resize(std::max({ size_t(4096), 2 * m_bytes.size(), m_used + size }));
        uint8_t* out = m_bytes.data() + m_used;
        m_used += size;
        return out;
    }

    RowStore* m_store;
    std::vector<uint8_t> m_bytes;   // the first m_used bytes are rows not yet written
    size_t m_used { 0 };
    std::vector<uint32_t> m_starts;
    bool m_failed { false };
};

// Reads a stretch of a store's data file, from `start` to `end` (the whole
// file by default), a chunk at a time. Readers of one file each place it
// before they read.
class StoreReader {
public:
    explicit StoreReader(RowStore* store, uint64_t start = 0, uint64_t end = UINT64_MAX)
        : m_file(RowStoreDataFile(store)), m_filled(start), m_consumed(start)
    {
        m_length = m_file ? std::min(end, m_file->GetLength()) : 0;
    }

    bool AtEnd() const { return m_consumed >= m_length; }

    // The bytes read ahead and not yet handed out; valid until the next Read.
    uint8_t const* Ahead(size_t& count) const
    {
        count = m_buffer.size() - m_at;
        return m_buffer.data() + m_at;
    }
    void Skip(size_t count)
    {
        m_at += count;
        m_consumed += count;
    }

    bool Read(void* out, uint32_t count)
    {
        uint8_t* bytes = static_cast<uint8_t*>(out);
        while (count > 0) {
            if (m_at == m_buffer.size() && !Fill())
                return false;
            uint32_t part = std::min<uint32_t>(count, uint32_t(m_buffer.size() - m_at));
            std::memcpy(bytes, m_buffer.data() + m_at, part);
            m_at += part;
            m_consumed += part;
            bytes += part;
            count -= part;
        }
        return true;
    }

private:
    bool Fill()
    {
        uint64_t left = m_length - m_filled;
        if (left == 0 || !m_file->SetPosition(m_filled))
            return false;
        m_buffer.resize(size_t(std::min<uint64_t>(left, kStoreChunk)));
        uint32_t actual = 0;
        if (!m_file->Read(m_buffer.data(), uint32_t(m_buffer.size()), &actual) || actual == 0)
            return false;
        m_buffer.resize(actual);
        m_filled += actual;
        m_at = 0;
        return true;
    }

    DataFile* m_file;
    uint64_t m_length { 0 };     // where the stretch ends
    uint64_t m_filled { 0 };     // where the bytes read into buffers end
    uint64_t m_consumed { 0 };   // where the bytes handed out end
    std::vector<uint8_t> m_buffer;
    size_t m_at { 0 };
};

// The next row of a store, read into `row`; false at the end, or when the
// bytes end early or hold a negative length.
bool ReadStoredRow(StoreReader& reader, SortContext const& context, StoredRow& row)
{
    if (reader.AtEnd())
        return false;
    row.size = 0;
    row.cells.resize(size_t(context.n));
    row.offsets.resize(size_t(context.n));
    // Most rows lie whole in the bytes read ahead: their cells point there.
    size_t ahead;
    uint8_t const* bytes = reader.Ahead(ahead);
    size_t used = 0;
    int32_t parsed = 0;
    for (; parsed < context.n; ++parsed) {
        if (ahead - used < 6)
            break;
        int16_t type = 0;
        int32_t length = 0;
        std::memcpy(&type, bytes + used, 2);
        std::memcpy(&length, bytes + used + 2, 4);
        if (length < 0)
            return false;
        if (length > 0 && ahead - used - 6 < size_t(length))
            break;
        row.cells[size_t(parsed)] = { length > 0 ? bytes + used + 6 : nullptr, type, length };
        used += 6 + size_t(length);
    }
    if (parsed == context.n) {
        reader.Skip(used);
        row.bytes = bytes;
        row.size = used;
        return true;
    }
    for (int32_t c = 0; c < context.n; ++c) {
        size_t at = row.size;
        uint8_t* header = row.room(at, 6);
        if (!reader.Read(header, 6))
            return false;
        int16_t type = 0;
        int32_t length = 0;
        std::memcpy(&type, header, 2);
        std::memcpy(&length, header + 2, 4);
        if (length < 0)
            return false;
        row.size = at + 6;
        Cell& cell = row.cells[size_t(c)];
        cell = Cell {};
        cell.type = type;
        if (length > 0) {
            row.offsets[size_t(c)] = uint32_t(at + 6);
            if (!reader.Read(row.room(at + 6, size_t(length)), uint32_t(length)))
                return false;
            row.size += size_t(length);
            cell.length = length;
        }
    }
    for (int32_t c = 0; c < context.n; ++c)
        if (row.cells[size_t(c)].length > 0)
            row.cells[size_t(c)].data = row.raw.data() + row.offsets[size_t(c)];
    row.bytes = row.raw.data();
    return true;
}

// Writes the rows of a run in their order, giving their bytes back to the
// budget.
void WriteRun(StoreWriter& writer, std::vector<Row*>& run, size_t from, SortContext& context)
{
    for (size_t next = from; next < run.size(); ++next) {
        writer.Write(*run[next]);
        free_row(run[next], context);
    }
}

// Merges a run into the store of the rows before it (nil for none): a new
// store replaces it. False when a store could not be made, written or read
// back: the old store is then kept and the run's rows are given back.
bool MergeRunIntoStore(RowStore*& store, std::vector<Row*>& run, SortContext& context)
{
    RowStore* merged = RowStoreCreate();
    StoreWriter writer(merged);
    StoreReader reader(store);
    StoredRow stored;
    bool more = ReadStoredRow(reader, context, stored);
    size_t next = 0;
    while (next < run.size() && more) {
        if (CompareRows(run[next]->cells(), run[next]->count, stored.cells.data(), context.n, context) <= 0) {
            writer.Write(*run[next]);
            free_row(run[next++], context);
        } else {
            writer.Write(stored);
            more = ReadStoredRow(reader, context, stored);
        }
    }
    WriteRun(writer, run, next, context);
    while (more) {
        writer.Write(stored);
        more = ReadStoredRow(reader, context, stored);
    }
    run.clear();
    context.arena.Reset();
    if (!writer.Flush() || !reader.AtEnd()) {
        RowStoreDelete(merged);
        return false;
    }
    RowStoreDelete(store);
    store = merged;
    return true;
}

// The kind of a column's values as a run keeps it: none (no value but
// NULLs so far), a value that no order holds, or one of the kinds that
// CompareCells orders among themselves.
constexpr int kNoKind = -1;
constexpr int kUnordered = -2;

// The rows of one run in the order of linear insertion: each new row goes
// before the first row r with CompareRows(row, r) <= 0, so equal rows end
// up later-read first. While every column of the run holds values of one
// ordered kind only, and NULLs (no NaN, no unordered type), CompareRows is
// a total order, and that placement is the order of a sort by CompareRows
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

    // Whether the run was placed by a sort under a total order, and the one
    // kind each column held.
    bool Ordered() const { return m_ordered; }
    std::vector<int> const& Kinds() const { return m_kinds; }

    void Reset()
    {
        m_rows.clear();
        m_sorted = true;
        m_ordered = true;
        std::fill(m_kinds.begin(), m_kinds.end(), kNoKind);
    }

private:
    static int kind_of(Cell const& cell)
    {
        if (cell.type == kDBTypeNull)
            return kNoKind;   // ordered against every kind
        if (cell.type == kDBTypeInteger)
            return 1;   // never a NaN
        if (is_number(cell.type)) {
            double x = 0.0;
            CellNumber(cell.type, cell.data, cell.length, x);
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
        size_t count = size_t(row.count);
        for (size_t c = 0; c < count && c < m_kinds.size(); ++c) {
            int kind = kind_of(row.cells()[c]);
            if (kind == kUnordered || (kind != kNoKind && m_kinds[c] != kNoKind && m_kinds[c] != kind))
                return false;
        }
        for (size_t c = 0; c < count && c < m_kinds.size(); ++c)
            if (int kind = kind_of(row.cells()[c]); kind != kNoKind)
                m_kinds[c] = kind;
        return true;
    }

    // Sorts by CompareRows, ties newest first. When every row's first key
    // is a 32-bit integer, each row carries that key as an unsigned number
    // in its sort order, and CompareRows settles only equal keys.
    void Sort()
    {
        if (m_sorted)
            return;
        struct Entry {
            uint32_t key;
            uint32_t index;
            Row* row;
        };
        std::vector<Entry> order;
        order.reserve(m_rows.size());
        SortKey const* first = m_context.keyCount > 0 ? &m_context.keys[0] : nullptr;
        bool keyed = !g_plain_sort && first && first->column >= 0 && first->column < m_context.n;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            uint32_t key = 0;
            if (keyed) {
                Cell const& cell = m_rows[i]->cells()[first->column];
                if (cell.type == kDBTypeInteger && cell.length >= 4 && cell.data) {
                    int32_t value;
                    std::memcpy(&value, cell.data, 4);
                    key = uint32_t(value) ^ 0x80000000u;
                    if (first->descending)
                        key = ~key;
                } else {
                    keyed = false;
                }
            }
            order.push_back({ key, uint32_t(i), m_rows[i] });
        }
        auto compare = [&](Entry const& a, Entry const& b) {
            int c = CompareRows(*a.row, *b.row, m_context);
            return c != 0 ? c < 0 : a.index > b.index;
        };
        if (keyed)
            std::sort(order.begin(), order.end(), [&](Entry const& a, Entry const& b) {
                return a.key != b.key ? a.key < b.key : compare(a, b);
            });
        else
            std::sort(order.begin(), order.end(), compare);
        for (size_t i = 0; i < order.size(); ++i)
            m_rows[i] = order[i].row;
        m_sorted = true;
    }

    SortContext const& m_context;
    std::vector<Row*> m_rows;
    std::vector<int> m_kinds;   // the one kind each column has held in this run
    bool m_sorted { true };     // m_rows is in its final order
    bool m_ordered { true };    // every row so far kept the order total
};

// Merges stretches of stores, each of sorted rows, at once into a new
// store: at each step the first row by CompareRows, and of equal rows the
// one from the later stretch, as merging each stretch in turn into the ones
// before it would place them. Valid when CompareRows is a total order over
// every row of the stretches. Nil when the new store could not be made,
// written, or a stretch read back whole.
struct Stretch {
    RowStore* store;
    uint64_t start;
    uint64_t end;
};

RowStore* MergeStretches(std::vector<Stretch> const& stretches, SortContext const& context)
{
    RowStore* merged = RowStoreCreate();
    StoreWriter writer(merged);
    size_t const count = stretches.size();
    std::vector<StoreReader> readers;
    readers.reserve(count);
    for (Stretch const& stretch : stretches)
        readers.emplace_back(stretch.store, stretch.start, stretch.end);
    std::vector<StoredRow> heads(count);
    std::vector<size_t> heap;   // stretches with a row at hand, first row on top
    auto after = [&](size_t a, size_t b) {
        int c = CompareRows(heads[a].cells.data(), context.n, heads[b].cells.data(), context.n, context);
        return c != 0 ? c > 0 : a < b;
    };
    for (size_t i = 0; i < count; ++i)
        if (ReadStoredRow(readers[i], context, heads[i]))
            heap.push_back(i);
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        size_t first = heap.back();
        writer.Write(heads[first]);
        if (ReadStoredRow(readers[first], context, heads[first]))
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
    }
    bool whole = writer.Flush();
    for (StoreReader const& reader : readers)
        whole = whole && reader.AtEnd();
    if (!whole) {
        RowStoreDelete(merged);
        return nullptr;
    }
    return merged;
}

// Takes the sorted runs of a sort. While every run was sorted under a
// total order with the same kind in each column (so that CompareRows is a
// total order over all of them), the runs are written back to back into
// one store and merged at once, with the rows merged before, whenever
// kFanIn stretches are at hand and at the end: up to kFanIn runs, every
// row is written twice; past that, the merged rows are written again once
// every kFanIn - 1 runs. From the first run that breaks the condition on,
// each run is merged into the one store of the rows before it, whose order
// then rests on the order of the merges. Four files at most are open at
// once, however many the runs. A store that cannot be made, written or
// read back fails the sort: Add and Finish give false, and the rows kept
// so far are freed with the merger.
class RunMerger {
public:
    explicit RunMerger(SortContext& context) : m_context(context) { }
    ~RunMerger()
    {
        RowStoreDelete(m_merged);
        RowStoreDelete(m_runs);
    }

    bool Add(SortedRun& run)
    {
        if (!m_oneByOne && !g_plain_sort && run.Ordered() && same_kinds(run.Kinds())) {
            if (!m_runs)
                m_runs = RowStoreCreate();
            StoreWriter writer(m_runs);
            WriteRun(writer, run.Rows(), 0, m_context);
            run.Rows().clear();
            m_context.arena.Reset();
            if (!writer.Flush())
                return false;
            m_runEnds.push_back(RowStoreDataFile(m_runs)->GetLength());
            return m_runEnds.size() + (m_merged ? 1 : 0) < kFanIn || MergeAtOnce();
        }
        if (m_runs && !MergeAtOnce())
            return false;
        m_oneByOne = true;
        return MergeRunIntoStore(m_merged, run.Rows(), m_context);
    }

    // The one store of every row (nil when there were none) in `store`.
    bool Finish(RowStore*& store)
    {
        if (m_runs && !MergeAtOnce())
            return false;
        store = std::exchange(m_merged, nullptr);
        return true;
    }

private:
    // Stretches merged at once at most.
    static constexpr size_t kFanIn = 64;

    // The merged rows and the stored runs into one store.
    bool MergeAtOnce()
    {
        RowStore* merged = nullptr;
        if (!m_merged && m_runEnds.size() == 1) {
            merged = std::exchange(m_runs, nullptr);   // one sorted run: already its own store
        } else {
            std::vector<Stretch> stretches;
            if (m_merged)
                stretches.push_back({ m_merged, 0, UINT64_MAX });
            uint64_t start = 0;
            for (uint64_t end : m_runEnds) {
                stretches.push_back({ m_runs, start, end });
                start = end;
            }
            merged = MergeStretches(stretches, m_context);
            if (!merged)
                return false;
        }
        RowStoreDelete(m_merged);
        RowStoreDelete(std::exchange(m_runs, nullptr));
        m_merged = merged;
        m_runEnds.clear();
        return true;
    }

    // Whether a run's kinds agree with those of the runs stored before it,
    // a column without a kind (only NULLs so far) agreeing with any.
    bool same_kinds(std::vector<int> const& kinds)
    {
        if (m_kinds.empty()) {
            m_kinds = kinds;
            return true;
        }
        for (size_t c = 0; c < kinds.size() && c < m_kinds.size(); ++c)
            if (kinds[c] != kNoKind && m_kinds[c] != kNoKind && kinds[c] != m_kinds[c])
                return false;
        for (size_t c = 0; c < kinds.size() && c < m_kinds.size(); ++c)
            if (m_kinds[c] == kNoKind)
                m_kinds[c] = kinds[c];
        return true;
    }

    SortContext& m_context;
    RowStore* m_merged { nullptr };   // the rows merged so far
    RowStore* m_runs { nullptr };     // runs stored back to back, not merged yet
    std::vector<uint64_t> m_runEnds;  // where each of them ends in its data file
    std::vector<int> m_kinds;         // of the runs stored back to back
    bool m_oneByOne { false };
};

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
    for (int32_t i = 0; i < n; ++i) {
        if (table->columnName)
            sorted->names[i] = table->columnName(set->engineCursor, i);
        else
            sorted->names[i] = TALVstring::FromCString(("field" + std::to_string(i + 1)).c_str()).leak();
    }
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
        RuntimeBackgroundTask();
    }
    stored = stored && (run.Empty() || merger.Add(run)) && merger.Finish(sorted->store);
    if (!stored) {
        sorted_close(sorted);   // a result without some of its rows is no result
        return nullptr;
    }
    return TALVdbCursorFromDBCursor(sorted, &g_sorted_cursor_definition);
}

void SortTakesPlainPath(bool plain) { g_plain_sort = plain; }

void SortRunBudgetForTesting(int32_t bytes) { g_run_budget = bytes > 0 ? bytes : kSortBudget; }
