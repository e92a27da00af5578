// runtime/memory/stringmap.cpp
//
// The case-insensitive string map and its iterators. Invariants: every node
// is on exactly one bucket chain (the one of Hash of its key) and on the
// insertion list; m_buckets is null only while the map has never had an
// entry; mIterators lists exactly the iterators open over this map.
#include "runtime/memory/stringmap.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"

#include <cstring>

namespace {

// The bucket array: `count` null heads. A size that does not fit in 32 bits
// cannot be had in this process and ends like out of memory.
template <typename NodePointer>
NodePointer* new_buckets(uint32_t count)
{
    if (uint64_t(count) * sizeof(NodePointer) > 0xFFFFFFFFu - 16)
        RuntimeOutOfMemory(OutOfMemoryReport::None);
    uint32_t bytes = count * uint32_t(sizeof(NodePointer));
    auto* buckets = static_cast<NodePointer*>(RuntimeAllocateBlock(bytes));
    std::memset(buckets, 0, bytes);
    return buckets;
}

} // namespace

stringmap::stringmap(uint32_t bucketCount)
    // No bucket at all would leave nowhere to put a key.
    : m_bucketCount(bucketCount ? bucketCount : 1)
{
}

stringmap::~stringmap()
{
    // Deleting an iterator takes it off the list, so each one is read first.
    for (Iterator* iterator = mIterators; iterator;) {
        Iterator* next = iterator->m_nextOpen;
        RuntimeDelete(iterator);
        iterator = next;
    }
    if (mIterators)
        ReportFailedAssertion("stringmap", 231, "NULL == mIterators");
    for (Node* node = m_first; node;) {
        Node* next = node->nextInOrder;
        RuntimeDelete(node);   // releases the key
        node = next;
    }
    RuntimeFreeBlock(m_buckets);
}

void* stringmap::operator new(size_t size) { return RuntimeAllocateBlock(uint32_t(size)); }

void stringmap::operator delete(void* block) { RuntimeFreeBlock(block); }

namespace {

// What each byte adds to the hash: ASCII letters in upper case, every byte
// as a signed value.
struct HashTerms {
    uint32_t term[256];
    constexpr HashTerms() : term {}
    {
        for (int b = 0; b < 256; ++b) {
            int const upper = b >= 'a' && b <= 'z' ? b - 32 : b;
            term[b] = uint32_t(int32_t(int8_t(uint8_t(upper))));
        }
    }
};
constexpr HashTerms kHashTerms;

} // namespace

uint32_t stringmap::Hash(TALVstring const& key) const
{
    uint32_t hash = 0;
    uint8_t const* bytes = key.Bytes();
    for (uint32_t i = 0, length = key.Length(); i < length; ++i)
        hash = hash * 31 + kHashTerms.term[bytes[i]];
    return hash % m_bucketCount;
}

bool stringmap::KeysEqual(TALVstring const& a, TALVstring const& b) const
{
    // Texts of one encoding (or of none) compare byte for byte, so texts of
    // different lengths are different keys; that settles most of a chain.
    uint32_t const ea = a.Encoding();
    uint32_t const eb = b.Encoding();
    if (a.Length() != b.Length() && (ea == eb || ea == kEncodingUnknown || eb == kEncodingUnknown))
        return false;
    return TALVstring::CompareText(a, b) == 0;
}

// A Hash of a derived map that strays past the buckets still lands in one.
uint32_t stringmap::bucket_of(TALVstring const& key) const
{
    uint32_t const hash = Hash(key);
    return hash < m_bucketCount ? hash : hash % m_bucketCount;
}

stringmap::Node* stringmap::find_node(TALVstring const& utf8Key) const
{
    for (Node* node = m_buckets[bucket_of(utf8Key)]; node; node = node->nextInBucket) {
        if (KeysEqual(node->key, utf8Key))
            return node;
    }
    return nullptr;
}

void stringmap::Set(TALVstring const& key, uint32_t value)
{
    TALVstring utf8 = key.ToUTF8();
    if (!m_buckets)
        m_buckets = new_buckets<Node*>(m_bucketCount);
    if (Node* existing = find_node(utf8)) {
        existing->value = value;
        return;
    }
    uint32_t bucket = bucket_of(utf8);
    Node* node = RuntimeNew<Node>(m_buckets[bucket], std::move(utf8), value);
    m_buckets[bucket] = node;
    if (m_last)
        m_last->nextInOrder = node;
    else
        m_first = node;
    m_last = node;
    ++m_count;
    if (m_count > uint64_t(m_bucketCount) * 3 / 4)
        Resize(m_bucketCount * 2);
}

bool stringmap::Find(TALVstring const& key, uint32_t* value) const
{
    if (!m_buckets)
        return false;
    // A key already in UTF-8 is looked up as it is: no copy to release.
    Node* node = key.IsNil() || key.Encoding() == kEncodingUTF8 ? find_node(key)
                                                                : find_node(key.ToUTF8());
    if (!node)
        return false;
    if (value)
        *value = node->value;
    return true;
}

void stringmap::Resize(uint32_t bucketCount)
{
    if (bucketCount == m_bucketCount)
        return;
    if (bucketCount == 0) {
        ReportFailedAssertion("stringmap", 590, "newSize > 0");
        return;
    }
    m_bucketCount = bucketCount;
    if (!m_buckets)
        return;   // the array is made at the new size on the first insertion
    RuntimeFreeBlock(m_buckets);
    m_buckets = new_buckets<Node*>(bucketCount);
    for (Node* node = m_first; node; node = node->nextInOrder) {
        uint32_t bucket = bucket_of(node->key);
        node->nextInBucket = m_buckets[bucket];
        m_buckets[bucket] = node;
    }
}

stringmap::Iterator* stringmap::NewIterator()
{
    return new (RuntimeAllocateBlock(sizeof(Iterator))) Iterator(this);
}

stringmap::Iterator::Iterator(stringmap* map) : m_map(map), m_nextOpen(map->mIterators)
{
    map->mIterators = this;
}

stringmap::Iterator::~Iterator()
{
    for (Iterator** link = &m_map->mIterators; *link; link = &(*link)->m_nextOpen) {
        if (*link == this) {
            *link = m_nextOpen;
            return;
        }
    }
}

bool stringmap::Iterator::Next(TALVstring* key, uint32_t* value)
{
    Node* node = m_current ? m_current->nextInOrder : m_map->m_first;
    if (!node)
        return false;
    m_current = node;
    if (key)
        *key = node->key;
    if (value)
        *value = node->value;
    return true;
}
