// services/sockets/memory_manager.cpp
//
// The chained byte queue. Appending allocates only when the tail is full
// and no spare chunk waits; consuming never frees.
#include "services/sockets/memory_manager.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kLineHowManyBytes = 82;
constexpr int32_t kLineNoHead = 150;
constexpr int32_t kLineTailNext = 151;
constexpr int32_t kLineTailPrev = 152;
constexpr int32_t kLineTail = 159;
constexpr int32_t kLineNewNext = 171;
constexpr int32_t kLineNewPrev = 172;
constexpr int32_t kLineAmountOfData = 201;

void check(bool condition, int32_t line, char const* text)
{
    if (!condition)
        ReportFailedAssertion(kMemoryManagerModule, line, text);
}

// Fills the chunk up to its capacity and returns how many bytes went in, so that the caller can
// carry the rest on. With 6 bytes of room and n = 10 it takes 6; a full chunk takes 0 and skips
// the copy.
uint32_t copy_into(MemoryManagerNode* node, uint8_t const* bytes, uint32_t n)
{
    uint32_t const room = node->mCapacity - node->mWritePos;
    uint32_t const take = std::min(n, room);
    if (take)
        std::memcpy(node->mData + node->mWritePos, bytes, take);
    node->mWritePos += take;
    return take;
}

// The data block goes first, as its address is read from the node.
void destroy_node(MemoryManagerNode* node)
{
    RuntimeFreeBlock(node->mData);
    RuntimeDelete(node);
}

} // namespace

uint8_t* MemoryManagerNode::Peek(uint32_t* howManyBytes)
{
    if (!howManyBytes) {
        ReportFailedAssertion(kMemoryManagerModule, kLineHowManyBytes, "howManyBytes");
        return nullptr;
    }
    *howManyBytes = mWritePos - mReadPos;
    return mData + mReadPos;
}

MemoryManager::~MemoryManager()
{
    // Clear moves the chain among the spares, so the one loop below frees every chunk the manager
    // holds.
    Clear();
    while (mSpareNodes.Count())
        destroy_node(mSpareNodes.PopLast());
    mSpareNodes.Clear();
}

MemoryManagerNode* MemoryManager::TakeNode()
{
    // A reused chunk keeps its data block and capacity and gets fresh positions and links. Its old
    // bytes stay in the block, but reads stop at mWritePos and so never reach them.
    if (mSpareNodes.Count()) {
        MemoryManagerNode* node = mSpareNodes.PopLast();
        node->mReadPos = 0;
        node->mWritePos = 0;
        node->mNext = nullptr;
        node->mPrev = nullptr;
        return node;
    }
    MemoryManagerNode* node = RuntimeNew<MemoryManagerNode>();
    node->mData = static_cast<uint8_t*>(RuntimeAllocateBlock(mChunkSize));
    node->mCapacity = mChunkSize;
    return node;
}

void MemoryManager::Recycle(MemoryManagerNode* node) { mSpareNodes.Append(node); }

void MemoryManager::Append(void const* bytes, uint32_t n)
{
    if (!n)
        return;
    auto const* source = static_cast<uint8_t const*>(bytes);
    if (!mTail) {
        MemoryManagerNode* node = TakeNode();
        check(!mHead, kLineNoHead, "not mHead");
        mHead = mTail = node;
        check(!mTail->mNext, kLineTailNext, "not mTail->mNext");
        check(!mTail->mPrev, kLineTailPrev, "not mTail->mPrev");
    }
    check(mTail != nullptr, kLineTail, "mTail");
    uint32_t done = copy_into(mTail, source, n);
    // What the tail could not take spills into further chunks. With chunks of 1,048,576 bytes,
    // appending 2,500,000 to an empty queue fills two and leaves 402,848 in a third.
    while (done < n) {
        MemoryManagerNode* node = TakeNode();
        check(!node->mNext, kLineNewNext, "not newNode->mNext");
        check(!node->mPrev, kLineNewPrev, "not newNode->mPrev");
        node->mPrev = mTail;
        mTail->mNext = node;
        mTail = node;
        done += copy_into(node, source + done, n - done);
    }
    mTotalBytes += n;
}

uint8_t* MemoryManager::PeekFirst(uint32_t* amountOfData)
{
    if (!amountOfData) {
        ReportFailedAssertion(kMemoryManagerModule, kLineAmountOfData, "amountOfData");
        return nullptr;
    }
    if (!mHead) {
        *amountOfData = 0;
        return nullptr;
    }
    // This may be less than TotalBytes, as it stops at the end of the head chunk. The pointer is
    // good until those bytes are consumed: the chunk may then be reused and overwritten by a later
    // Append.
    return mHead->Peek(amountOfData);
}

int32_t MemoryManager::Read(void* destination, int32_t n, bool consume)
{
    if (n <= 0 || !destination)
        return 0;
    auto* target = static_cast<uint8_t*>(destination);
    uint32_t const wanted = uint32_t(n);
    uint32_t copied = 0;
    for (MemoryManagerNode* node = mHead; node && copied < wanted; node = node->mNext) {
        uint32_t const take = std::min(node->mWritePos - node->mReadPos, wanted - copied);
        std::memcpy(target + copied, node->mData + node->mReadPos, take);
        copied += take;
    }
    // Passes on the count copied, not the count asked for, so exactly the bytes handed out are
    // dropped.
    if (consume)
        Consume(int32_t(copied));
    return int32_t(copied);
}

// Takes whole chunks off the head until one holds more than is still wanted. With 100 and 50
// unread bytes and n = 120, the first chunk is recycled, the second moves its read position by 20,
// and the total falls from 150 to 30.
void MemoryManager::Consume(int32_t n)
{
    if (n < 0)
        return;
    uint32_t const wanted = uint32_t(n);
    uint32_t consumed = 0;
    MemoryManagerNode* node = mHead;
    while (node) {
        uint32_t const unread = node->mWritePos - node->mReadPos;
        uint32_t const take = consumed + unread > wanted ? wanted - consumed : unread;
        if (take != unread) {
            node->mReadPos += take;
            mTotalBytes -= consumed + take;
            return;
        }
        // Used up: out of the chain, into the spares.
        MemoryManagerNode* next = node->mNext;
        // The walk unlinks from the head on, so the next chunk becomes the new head; when there is
        // none, head and tail both end up null.
        if (node->mPrev)
            node->mPrev->mNext = next;
        else
            mHead = next;
        if (next)
            next->mPrev = node->mPrev;
        else
            mTail = node->mPrev;
        node->mNext = node->mPrev = nullptr;
        Recycle(node);
        consumed += unread;
        node = next;
    }
    mTotalBytes -= consumed;
}

void MemoryManager::Clear()
{
    MemoryManagerNode* node = mHead;
    while (node) {
        // The link is saved first because it is wiped before the chunk joins the spares.
        MemoryManagerNode* next = node->mNext;
        node->mNext = node->mPrev = nullptr;
        Recycle(node);
        node = next;
    }
    mHead = mTail = nullptr;
    mTotalBytes = 0;
}
