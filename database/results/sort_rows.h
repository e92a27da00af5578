// database/results/sort_rows.h
//
// The rows of the ORDER BY sort while they are in memory: a row as one
// allocation of its cells and their bytes, the arena a run's rows are
// taken from, what one sort carries from row to row (its keys, its budget
// of value bytes), and the order between rows: CompareCells and
// CompareRows, which every placement, sort and merge of the sort follows.
//
// Included only by sorted_result_cursor.cpp: the sort is one translation
// unit whose helpers have internal linkage, so that the compiler inlines
// its per-row steps as it would in one file (split into separate units,
// the ORDER BY benchmark ran 2% more instructions).
#pragma once

#include "database/results/cell_number.h"
#include "database/results/result_cursors.h"
#include "database/storage/records_and_keys.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The value bytes one run holds in memory.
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

}
