// runtime/int_key_hash.h
//
// A map from 32-bit keys to 32-bit values with a fixed 1024 buckets: bucket =
// low 10 bits of key * 13. Nodes are pooled blocks; new nodes go to the head
// of their bucket and to the end of the insertion list. Takes no lock.
#pragma once

#include <cstdint>

class IntKeyHash {
public:
    static constexpr uint32_t kBucketCount = 1024;

    IntKeyHash();
    virtual ~IntKeyHash();
    IntKeyHash(IntKeyHash const&) = delete;
    IntKeyHash& operator=(IntKeyHash const&) = delete;

    void Set(uint32_t key, uint32_t value);
    bool Lookup(uint32_t key, uint32_t* value) const;
    void Remove(uint32_t key);

    static uint32_t BucketOf(uint32_t key) { return (key * 13) & (kBucketCount - 1); }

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
