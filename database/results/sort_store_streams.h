// database/results/sort_store_streams.h
//
// How the ORDER BY sort keeps its rows in a RowStore: the stored form of a
// row, the writer that gathers rows into chunks for the store, the reader
// that reads a stretch of a store's data file back a chunk at a time, and
// a row as it is read back for a merge.
//
// Included only by sorted_result_cursor.cpp: the sort is one translation
// unit whose helpers have internal linkage, so that the compiler inlines
// its per-row steps as it would in one file (split into separate units,
// the ORDER BY benchmark ran 2% more instructions).
#pragma once

#include "database/results/row_store.h"
#include "database/results/sort_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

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

}
