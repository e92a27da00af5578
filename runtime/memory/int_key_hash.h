// runtime/memory/int_key_hash.h
//
// A map from 32-bit keys to 32-bit values with a fixed 1024 buckets: bucket =
// low 10 bits of key * 13. Nodes are pooled blocks; new nodes go to the head
// of their bucket and to the end of the insertion list. Takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

class IntKeyHash {
public:
    static constexpr uint32_t kBucketCount = 1024;

    IntKeyHash();
    virtual ~IntKeyHash();
    IntKeyHash(IntKeyHash const&) = delete;
    IntKeyHash& operator=(IntKeyHash const&) = delete;

    // Replaces the value of a present key, else adds it.
    void Set(uint32_t key, uint32_t value);
    // True and the value (when `value` is not null) for a present key.
    bool Lookup(uint32_t key, uint32_t* value) const;
    // An absent key changes nothing.
    void Remove(uint32_t key);
    // Frees every node; the map is empty afterwards.
    void Clear();

    static uint32_t BucketOf(uint32_t key) { return (key * 13) & (kBucketCount - 1); }

    // Maps come from the runtime's allocation operator.
    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    struct Node {
        Node* nextInBucket;
        Node* nextInOrder;
        uint32_t key;
        uint32_t value;
    };
    Node* find(uint32_t key) const;

    Node* m_buckets[kBucketCount];
    Node* m_first;
    Node* m_last;
};
