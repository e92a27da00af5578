// runtime/memory/simple_vector.h
//
// SimpleVector<T>: a growable vector of one item type whose buffer comes from
// the runtime's allocation operator. Appending to a full vector grows it by
// the growth step, or by the current capacity when the step is 0, and by at
// least 16 items; removing an item shrinks the buffer once the spare room
// exceeds twice the count (step 0) or twice the step. Errors are reported
// (module "SimpleVector") and the vector goes on.
//
// Invariant: count <= capacity; every slot of the buffer holds a live T,
// and the slots from count on hold value-initialised items, so that a slot
// reached through At beyond the count reads as zero. Takes no lock.
#pragma once

#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"

#include <cstdint>
#include <new>
#include <utility>

template <typename T>
class SimpleVector {
public:
    static_assert(alignof(T) <= 4, "the allocation operator aligns blocks to 4 bytes");

    // A growth step of 0 grows by the current capacity.
    explicit SimpleVector(uint32_t growthStep = 0) : m_growthStep(growthStep) { }
    ~SimpleVector() { release(m_buf, m_capacity); }
    SimpleVector(SimpleVector const&) = delete;
    SimpleVector& operator=(SimpleVector const&) = delete;

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t GrowthStep() const { return m_growthStep; }
    void SetGrowthStep(uint32_t growthStep) { m_growthStep = growthStep; }
    T* Data() { return m_buf; }
    T const* Data() const { return m_buf; }

    void Append(T const& item) { Append(T(item)); }

    void Append(T&& item)
    {
        // The item may live in our own buffer, which growing frees.
        T copy(std::move(item));
        if (m_count >= m_capacity) {
            uint32_t step = m_growthStep ? m_growthStep : m_capacity;
            if (step < kMinimumGrowth)
                step = kMinimumGrowth;
            SetCapacity(checked_capacity(uint64_t(m_capacity) + step));
            if (m_count >= m_capacity)
                return;   // the allocation failed and was reported
        }
        m_buf[m_count++] = std::move(copy);
    }

    // Appends n value-initialised items, for the caller to fill, and gives
    // the address of the first; the room is taken at once, not by the
    // growth step. Nil, with nothing appended, when the room cannot be had
    // (the failure is reported).
    T* AppendSlots(uint32_t n)
    {
        uint64_t const count = uint64_t(m_count) + n;
        if (count > m_capacity) {
            SetCapacity(checked_capacity(count));
            if (count > m_capacity)
                return nullptr;
        }
        T* const slots = m_buf + m_count;
        m_count = uint32_t(count);
        return slots;
    }

    // A new buffer of exactly `capacity` items receives the first
    // min(count, capacity) items; the count is cut to the capacity.
    void SetCapacity(uint32_t capacity)
    {
        if (capacity == m_capacity)
            return;
        T* buffer = nullptr;
        if (capacity) {
            checked_capacity(capacity);
            buffer = static_cast<T*>(RuntimeAllocateBlock(capacity * uint32_t(sizeof(T))));
            if (!buffer) {
                ReportFailedAssertion("SimpleVector", 188, "mBuf");
                return;
            }
            for (uint32_t i = 0; i < capacity; ++i)
                new (buffer + i) T();
            uint32_t kept = m_count < capacity ? m_count : capacity;
            for (uint32_t i = 0; i < kept; ++i)
                buffer[i] = std::move(m_buf[i]);
        }
        release(m_buf, m_capacity);
        m_buf = buffer;
        m_capacity = capacity;
        if (m_count > capacity)
            m_count = capacity;
    }

    // Any index below the capacity is valid. A reference obtained through the
    // writable form counts as a store: the count rises to index + 1 when the
    // index is at or beyond it. Read through the const form to leave the
    // count alone. An index at or beyond the capacity is reported and the
    // reference designates a scratch item that nothing else reads.
    T& At(uint32_t index)
    {
        if (index >= m_capacity) {
            ReportFailedAssertion("SimpleVector", 244, "0");
            return scratch();
        }
        if (index >= m_count)
            m_count = index + 1;
        return m_buf[index];
    }

    T const& At(uint32_t index) const
    {
        if (index >= m_capacity) {
            ReportFailedAssertion("SimpleVector", 244, "0");
            return scratch();
        }
        return m_buf[index];
    }

    // Removes and returns the last item; the capacity is kept. An empty
    // vector is reported and gives a value-initialised item.
    T PopLast()
    {
        if (m_count == 0) {
            ReportFailedAssertion("SimpleVector", 271, "0");
            return T();
        }
        --m_count;
        T item = std::move(m_buf[m_count]);
        m_buf[m_count] = T();
        return item;
    }

    // Removes the item at `index` (an index at or beyond the count removes
    // nothing), then gives back spare room.
    void RemoveAt(uint32_t index)
    {
        if (index >= m_count)
            return;
        for (uint32_t i = index; i + 1 < m_count; ++i)
            m_buf[i] = std::move(m_buf[i + 1]);
        --m_count;
        m_buf[m_count] = T();
        uint64_t spare = m_capacity - m_count;
        uint32_t unit = m_growthStep ? m_growthStep : kMinimumGrowth;
        uint64_t limit = m_growthStep ? uint64_t(m_growthStep) * 2 : uint64_t(m_count) * 2;
        if (spare > limit)
            SetCapacity((m_count / unit + 1) * unit);
    }

    // Cuts the count to `count` (a count at or above the present one changes
    // nothing); the slots behind it are value-initialised again and the
    // capacity is kept.
    void Truncate(uint32_t count)
    {
        while (m_count > count)
            m_buf[--m_count] = T();
    }

    // Empties the vector and frees its buffer.
    void Clear()
    {
        release(m_buf, m_capacity);
        m_buf = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

private:
    static constexpr uint32_t kMinimumGrowth = 16;

    // A capacity whose byte size, with the allocator's header, would not fit
    // in 32 bits cannot be had in this process: it ends like out of memory.
    static uint32_t checked_capacity(uint64_t capacity)
    {
        if (capacity * sizeof(T) > 0xFFFFFFFFu - 16)
            RuntimeOutOfMemory(OutOfMemoryReport::None);
        return uint32_t(capacity);
    }

    static void release(T* buffer, uint32_t capacity)
    {
        if (!buffer)
            return;
        for (uint32_t i = 0; i < capacity; ++i)
            buffer[i].~T();
        RuntimeFreeBlock(buffer);
    }

    static T& scratch()
    {
        static T s_item;
        s_item = T();
        return s_item;
    }

    uint32_t m_growthStep;
    T* m_buf { nullptr };
    uint32_t m_count { 0 };
    uint32_t m_capacity { 0 };
};
