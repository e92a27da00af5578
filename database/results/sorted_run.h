// database/results/sorted_run.h
//
// One run of the ORDER BY sort: the rows read while they fit the budget,
// placed in the order the sort gives them, and whether that placement was
// a sort under a total order (the kind each column held), which decides
// how the run may be merged with the others.
//
// Included only by sorted_result_cursor.cpp: the sort is one translation
// unit whose helpers have internal linkage, so that the compiler inlines
// its per-row steps as it would in one file (split into separate units,
// the ORDER BY benchmark ran 2% more instructions).
#pragma once

#include "database/results/sort_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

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

}
