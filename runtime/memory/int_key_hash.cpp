// runtime/memory/int_key_hash.cpp
//
// The fixed-size integer-keyed map. Invariants: every node is on the chain
// of BucketOf(its key) and on the insertion list from m_first to m_last;
// m_first and m_last are both null exactly when the map is empty.
#include "runtime/memory/int_key_hash.h"

#include "runtime/memory/memory.h"

IntKeyHash::IntKeyHash() : m_buckets {}, m_first(nullptr), m_last(nullptr) { }

IntKeyHash::~IntKeyHash() { Clear(); }

void* IntKeyHash::operator new(size_t size) { return RuntimeAllocateBlock(uint32_t(size)); }

void IntKeyHash::operator delete(void* block) { RuntimeFreeBlock(block); }

IntKeyHash::Node* IntKeyHash::find(uint32_t key) const
{
    for (Node* node = m_buckets[BucketOf(key)]; node; node = node->nextInBucket) {
        if (node->key == key)
            return node;
    }
    return nullptr;
}

void IntKeyHash::Set(uint32_t key, uint32_t value)
{
    if (Node* existing = find(key)) {
        existing->value = value;
        return;
    }
    Node*& head = m_buckets[BucketOf(key)];
    Node* node = RuntimeNew<Node>(Node { head, nullptr, key, value });
    head = node;
    if (m_last)
        m_last->nextInOrder = node;
    else
        m_first = node;
    m_last = node;
}

bool IntKeyHash::Lookup(uint32_t key, uint32_t* value) const
{
    Node* node = find(key);
    if (!node)
        return false;
    if (value)
        *value = node->value;
    return true;
}

void IntKeyHash::Remove(uint32_t key)
{
    Node** link = &m_buckets[BucketOf(key)];
    while (*link && (*link)->key != key)
        link = &(*link)->nextInBucket;
    Node* node = *link;
    if (!node)
        return;
    *link = node->nextInBucket;

    // The insertion list is singly linked: find the node before this one.
    Node* previous = nullptr;
    for (Node* walk = m_first; walk != node; walk = walk->nextInOrder)
        previous = walk;
    if (previous)
        previous->nextInOrder = node->nextInOrder;
    else
        m_first = node->nextInOrder;
    if (m_last == node)
        m_last = previous;
    RuntimeDelete(node);
}

void IntKeyHash::Clear()
{
    for (Node* node = m_first; node;) {
        Node* next = node->nextInOrder;
        RuntimeDelete(node);
        node = next;
    }
    for (Node*& head : m_buckets)
        head = nullptr;
    m_first = nullptr;
    m_last = nullptr;
}
