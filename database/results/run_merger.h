// database/results/run_merger.h
//
// The merges of the ORDER BY sort: a run into the store of the rows before
// it, and stretches of stores, each sorted, at once into a new store; and
// the RunMerger that chooses between the two as runs come.
//
// Included only by sorted_result_cursor.cpp: the sort is one translation
// unit whose helpers have internal linkage, so that the compiler inlines
// its per-row steps as it would in one file (split into separate units,
// the ORDER BY benchmark ran 2% more instructions).
#pragma once

#include "database/results/row_store.h"
#include "database/results/sort_rows.h"
#include "database/results/sort_store_streams.h"
#include "database/results/sorted_run.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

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

}
