// database/storage/page_table.h
//
// PageTable: the page cache's index from a page number to its cached page,
// an open-addressed table probed linearly. A cache past its limit takes a
// page in and lets one go for nearly every fetch: here neither allocates,
// and a look-up is a multiply and, mostly, one slot. Removal moves later
// entries of the probe run back, so no slot is ever marked deleted.
// Invariant: every page in the table is found by probing from the home slot
// of its number through occupied slots only; at most half the slots are
// occupied, so every probe ends at a free slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct CachedPage;

class PageTable {
    struct Slot {
        uint32_t number { 0 };
        CachedPage* page { nullptr };   // nil: the slot is free
    };

public:
    PageTable() : m_slots(kFirstCapacity) { }

    // The page of that number; nil when the table has none.
    CachedPage* Find(uint32_t number) const
    {
        for (uint32_t at = home(number);; at = (at + 1) & mask()) {
            Slot const& slot = m_slots[at];
            if (!slot.page || slot.number == number)
                return slot.page;
        }
    }
    // Adds a page whose number the table does not hold yet.
    void Insert(uint32_t number, CachedPage* page)
    {
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        place(number, page);
        ++m_count;
    }
    // Removes the page of that number, when the table holds one: the
    // entries after it in its probe run that may stand in its slot move
    // back, so that every probe still ends at the first free slot.
    void Erase(uint32_t number)
    {
        uint32_t at = home(number);
        while (m_slots[at].page && m_slots[at].number != number)
            at = (at + 1) & mask();
        if (!m_slots[at].page)
            return;
        uint32_t hole = at;
        for (uint32_t next = (hole + 1) & mask(); m_slots[next].page; next = (next + 1) & mask()) {
            // An entry may fill the hole unless its home lies after the
            // hole and up to its own slot (cyclically): then a probe for it
            // never passes the hole.
            uint32_t from = home(m_slots[next].number);
            bool reachesHole = ((next - from) & mask()) >= ((next - hole) & mask());
            if (reachesHole) {
                m_slots[hole] = m_slots[next];
                hole = next;
            }
        }
        m_slots[hole] = Slot {};
        --m_count;
    }
    void Clear()
    {
        m_slots.assign(kFirstCapacity, Slot {});
        m_shift = kFirstShift;
        m_count = 0;
    }
    size_t size() const { return m_count; }

    // The pages in no particular order, as (number, page); the table must
    // not change during the walk.
    class Iterator {
    public:
        std::pair<uint32_t, CachedPage*> operator*() const { return { m_at->number, m_at->page }; }
        Iterator& operator++()
        {
            ++m_at;
            skip_free();
            return *this;
        }
        bool operator!=(Iterator const& other) const { return m_at != other.m_at; }

    private:
        friend class PageTable;
        Iterator(Slot const* at, Slot const* end) : m_at(at), m_end(end) { skip_free(); }
        void skip_free()
        {
            while (m_at != m_end && !m_at->page)
                ++m_at;
        }
        Slot const* m_at;
        Slot const* m_end;
    };
    Iterator begin() const { return { m_slots.data(), m_slots.data() + m_slots.size() }; }
    Iterator end() const { return { m_slots.data() + m_slots.size(), m_slots.data() + m_slots.size() }; }

private:
    static constexpr size_t kFirstCapacity = 64;
    static constexpr uint32_t kFirstShift = 32 - 6;   // 32 minus log2 of the capacity

    uint32_t mask() const { return uint32_t(m_slots.size() - 1); }
    // Fibonacci hashing: the multiply spreads runs of page numbers over the
    // table, and the high bits of the product pick the slot.
    uint32_t home(uint32_t number) const { return (number * 0x9E3779B1u) >> m_shift; }
    void place(uint32_t number, CachedPage* page)
    {
        uint32_t at = home(number);
        while (m_slots[at].page)
            at = (at + 1) & mask();
        m_slots[at] = { number, page };
    }
    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        --m_shift;
        for (Slot const& slot : old)
            if (slot.page)
                place(slot.number, slot.page);
    }

    std::vector<Slot> m_slots;
    size_t m_count { 0 };
    uint32_t m_shift { kFirstShift };
};
