// runtime/memory/stringmap.h
//
// stringmap: a hash map from strings to 32-bit values that ignores the case
// of keys. Keys are stored in UTF-8; the hash folds "a" to "z" to capitals
// and KeysEqual is the case-insensitive text comparison, so keys that differ
// only in the case of ASCII letters share a bucket and match. The bucket
// array is made on the first insertion and doubles once the count exceeds
// three quarters of the buckets; entries are also kept in insertion order.
// Entries are never removed one by one: nodes live until the map does.
//
// Iterators walk the insertion order. They are registered with their map, and
// destroying the map deletes the ones still open. Takes no lock.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstddef>
#include <cstdint>
#include <utility>

class stringmap {
public:
    class Iterator;

    explicit stringmap(uint32_t bucketCount = 256);
    virtual ~stringmap();
    stringmap(stringmap const&) = delete;
    stringmap& operator=(stringmap const&) = delete;

    // Bucket index of a key already in UTF-8.
    virtual uint32_t Hash(TALVstring const& key) const;
    virtual bool KeysEqual(TALVstring const& a, TALVstring const& b) const;

    // Replaces the value of an equal key, else adds an entry.
    void Set(TALVstring const& key, uint32_t value);
    // True and the value (when `value` is not null) for a present key.
    bool Find(TALVstring const& key, uint32_t* value) const;
    // Rehashes into `bucketCount` buckets; 0 is reported and changes nothing.
    void Resize(uint32_t bucketCount);

    uint32_t Count() const { return m_count; }
    uint32_t BucketCount() const { return m_bucketCount; }
    bool HasBucketArray() const { return m_buckets != nullptr; }

    // A new iterator at the first entry. Release it with RuntimeDelete, or
    // leave it to the map's destruction.
    Iterator* NewIterator();

    // Maps come from the runtime's allocation operator.
    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    struct Node {
        Node(Node* next, TALVstring&& k, uint32_t v) : nextInBucket(next), key(std::move(k)), value(v) { }
        Node* nextInBucket;
        Node* nextInOrder { nullptr };
        TALVstring key;   // UTF-8
        uint32_t value;
    };

    uint32_t bucket_of(TALVstring const& key) const;
    Node* find_node(TALVstring const& utf8Key) const;

    uint32_t m_bucketCount;
    uint32_t m_count { 0 };
    Node** m_buckets { nullptr };
    Node* m_first { nullptr };
    Node* m_last { nullptr };
    Iterator* mIterators { nullptr };   // iterators open over this map
};

class stringmap::Iterator {
public:
    ~Iterator();   // leaves the map's list of open iterators
    Iterator(Iterator const&) = delete;
    Iterator& operator=(Iterator const&) = delete;

    // The next entry in insertion order: false once all have been seen.
    // Entries added while iterating are seen too. Either pointer may be null.
    bool Next(TALVstring* key, uint32_t* value);

private:
    friend class stringmap;
    explicit Iterator(stringmap* map);

    stringmap* m_map;
    Node* m_current { nullptr };   // the entry returned last; null before the first
    Iterator* m_nextOpen;   // next in the map's list of open iterators
};
