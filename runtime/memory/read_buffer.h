// runtime/memory/read_buffer.h
//
// ReadBuffer<Storage>: a queue written at its end and read from its front,
// over a storage of items (the slots of a vector), as the framing readers
// use it: the datagrams of a UDP core, the input of a serial port.
//
// Invariant: the items from ReadPosition() to the storage's end are unread;
// those before the read position have been read and are dropped when the
// buffer is compacted. A read hands out only what it takes, and the buffer is
// compacted (the unread items moved to the front) only once at least as
// many items were read as are left; so a compaction moves no more items
// than were read since the one before, every item is moved a bounded
// number of times however the reads are cut, and taking n items costs n
// plus a bounded share of compaction. A buffer that is read to its end is
// emptied at once. What it hands out and moves is counted as work
// (work_count.h).
//
// What a storage type must offer is ReadBufferStorage<Storage>: its length,
// how to drop items from its front (giving the items this moved or
// cleared), and how to empty it. The vector storage is here. Takes no lock.
#pragma once

#include "runtime/memory/simple_vector.h"
#include "runtime/memory/work_count.h"

#include <cstdint>

template <typename Storage>
struct ReadBufferStorage;

template <typename Storage>
class ReadBuffer {
    using Traits = ReadBufferStorage<Storage>;

public:
    ReadBuffer() = default;
    ReadBuffer(ReadBuffer const&) = delete;
    ReadBuffer& operator=(ReadBuffer const&) = delete;

    uint32_t Unread() const { return Traits::Length(m_items) - m_read; }
    uint32_t ReadPosition() const { return m_read; }
    // The storage: the unread items start at ReadPosition(). Callers append
    // at its end and change nothing before it.
    Storage& Items() { return m_items; }
    Storage const& Items() const { return m_items; }

    // The caller has taken the next n unread items (n <= Unread()).
    void Advance(uint32_t n)
    {
        m_read += n;
        CountWork(n);
        uint32_t const left = Unread();
        if (left == 0)
            Clear();
        else if (m_read >= left)
            Compact();
    }

    // Drops the read items now, so that the storage holds only unread ones.
    void Compact()
    {
        if (m_read == 0)
            return;
        CountWork(Traits::DropFront(m_items, m_read));
        m_read = 0;
    }

    void Clear()
    {
        Traits::Clear(m_items);
        m_read = 0;
    }

    // Room for n more items at the end, for the caller to fill; nil when it
    // cannot be had (reported). The room grows by at least what it holds,
    // so appending costs a bounded number of moves an item.
    auto* AppendSlots(uint32_t n) { return Traits::AppendSlots(m_items, n); }

private:
    Storage m_items;
    uint32_t m_read { 0 };
};

template <typename T>
struct ReadBufferStorage<SimpleVector<T>> {
    static uint32_t Length(SimpleVector<T> const& items) { return items.Count(); }

    static uint32_t DropFront(SimpleVector<T>& items, uint32_t n)
    {
        uint32_t const left = items.Count() - n;
        T* const slots = items.Data();
        for (uint32_t i = 0; i < left; ++i)
            slots[i] = std::move(slots[n + i]);
        items.Truncate(left);
        return left + n;   // moved, and cleared behind them
    }

    static void Clear(SimpleVector<T>& items) { items.Clear(); }

    static T* AppendSlots(SimpleVector<T>& items, uint32_t n)
    {
        uint64_t const wanted = uint64_t(items.Count()) + n;
        if (wanted > items.Capacity()) {
            uint64_t grown = 2 * uint64_t(items.Capacity());
            if (grown < wanted || grown > 0xFFFFFFFFu)
                grown = wanted;   // a capacity past 32 bits ends as out of memory there
            CountWork(items.Count());
            items.SetCapacity(uint32_t(grown));
        }
        return items.AppendSlots(n);
    }
};
