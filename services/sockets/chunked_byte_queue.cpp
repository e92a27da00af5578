// services/sockets/chunked_byte_queue.cpp
//
// The chained byte queue. Appending allocates only when the tail is full
// and no spare chunk waits; consuming never frees.
#include "services/sockets/chunked_byte_queue.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/work_count.h"

#include <algorithm>
#include <cstring>

namespace {

// These are the line numbers that the assertion reports give. They are fixed values and do not
// follow the layout of this code.
constexpr int32_t kLineHowManyBytes = 82;
constexpr int32_t kLineNoHead = 150;
constexpr int32_t kLineTailNext = 151;
constexpr int32_t kLineTailPrev = 152;
constexpr int32_t kLineTail = 159;
constexpr int32_t kLineNewNext = 171;
constexpr int32_t kLineNewPrev = 172;
constexpr int32_t kLineAmountOfData = 201;

// Reports a broken condition but does not itself stop the caller, so Append goes on if the report
// returns.
void check(bool condition, int32_t line, char const* text)
{
    if (!condition)
        ReportFailedAssertion(kChunkedByteQueueModule, line, text);
}

// Copies as much as fits and returns that amount; the caller must place the rest elsewhere. With 6
// bytes of room and n = 10 it takes 6. A full chunk takes 0.
uint32_t copy_into(ByteQueueChunk* node, uint8_t const* bytes, uint32_t n)
{
    uint32_t const room = node->capacity - node->writePos;
    uint32_t const take = std::min(n, room);
    if (take)
        std::memcpy(node->data + node->writePos, bytes, take);
    node->writePos += take;
    return take;
}

void destroy_node(ByteQueueChunk* node)
{
    // The data block was allocated apart from the chunk record, so both have to be freed.
    RuntimeFreeBlock(node->data);
    RuntimeDelete(node);
}

} // namespace

uint8_t* ByteQueueChunk::Peek(uint32_t* howManyBytes)
{
    if (!howManyBytes) {
        ReportFailedAssertion(kChunkedByteQueueModule, kLineHowManyBytes, "howManyBytes");
        return nullptr;
    }
    *howManyBytes = writePos - readPos;
    // The pointer leads into the chunk itself, so it is good only until the chunk is recycled and
    // filled again.
    return data + readPos;
}

ChunkedByteQueue::~ChunkedByteQueue()
{
    // Clear moves the chain into the spares, so the loop below frees those chunks as well.
    Clear();
    while (m_spareChunks.Count())
        destroy_node(m_spareChunks.PopLast());
    m_spareChunks.Clear();
}

// Hands out an unlinked, empty chunk, preferring the spare that was recycled last. A spare keeps
// its data block and capacity, so only the positions and links need resetting.
ByteQueueChunk* ChunkedByteQueue::TakeNode()
{
    if (m_spareChunks.Count()) {
        ByteQueueChunk* node = m_spareChunks.PopLast();
        node->readPos = 0;
        node->writePos = 0;
        node->next = nullptr;
        node->prev = nullptr;
        return node;
    }
    ByteQueueChunk* node = RuntimeNew<ByteQueueChunk>();
    node->data = static_cast<uint8_t*>(RuntimeAllocateBlock(m_chunkSize));
    node->capacity = m_chunkSize;
    return node;
}

// The chunk must be out of the chain already, or it would be handed out again while still holding
// queued bytes.
void ChunkedByteQueue::Recycle(ByteQueueChunk* node) { m_spareChunks.Append(node); }

void ChunkedByteQueue::Append(void const* bytes, uint32_t n)
{
    // Returning here keeps an empty chunk from entering the chain.
    if (!n)
        return;
    auto const* source = static_cast<uint8_t const*>(bytes);
    if (!m_tail) {
        ByteQueueChunk* node = TakeNode();
        check(!m_head, kLineNoHead, "not mHead");
        m_head = m_tail = node;
        check(!m_tail->next, kLineTailNext, "not mTail->mNext");
        check(!m_tail->prev, kLineTailPrev, "not mTail->mPrev");
    }
    check(m_tail != nullptr, kLineTail, "mTail");
    // The tail is filled up before a new chunk is linked, which keeps the chunks ahead of it full.
    // On an empty queue, two and a half chunks' worth of bytes makes two full chunks and a
    // half-filled tail.
    uint32_t done = copy_into(m_tail, source, n);
    while (done < n) {
        ByteQueueChunk* node = TakeNode();
        check(!node->next, kLineNewNext, "not newNode->mNext");
        check(!node->prev, kLineNewPrev, "not newNode->mPrev");
        node->prev = m_tail;
        m_tail->next = node;
        m_tail = node;
        done += copy_into(node, source + done, n - done);
    }
    m_totalBytes += n;
}

// Shows the head chunk alone, so the count can be less than TotalBytes. To see what follows,
// consume these bytes and ask again.
uint8_t* ChunkedByteQueue::PeekFirst(uint32_t* amountOfData)
{
    if (!amountOfData) {
        ReportFailedAssertion(kChunkedByteQueueModule, kLineAmountOfData, "amountOfData");
        return nullptr;
    }
    if (!m_head) {
        *amountOfData = 0;
        return nullptr;
    }
    return m_head->Peek(amountOfData);
}

int32_t ChunkedByteQueue::Read(void* destination, int32_t n, bool consume)
{
    if (n <= 0 || !destination)
        return 0;
    auto* target = static_cast<uint8_t*>(destination);
    uint32_t const wanted = uint32_t(n);
    uint32_t copied = 0;
    for (ByteQueueChunk* node = m_head; node && copied < wanted; node = node->next) {
        uint32_t const take = std::min(node->writePos - node->readPos, wanted - copied);
        std::memcpy(target + copied, node->data + node->readPos, take);
        copied += take;
    }
    // Consuming waits until the copying is done, because Consume unlinks the used-up chunks that
    // the loop walks over.
    if (consume)
        Consume(int32_t(copied));
    return int32_t(copied);
}

int32_t ChunkedByteQueue::Find(uint8_t byte, uint32_t from) const
{
    uint32_t position = 0;   // of the chunk's first unread byte
    for (ByteQueueChunk const* node = m_head; node; node = node->next) {
        uint32_t const unread = node->writePos - node->readPos;
        // Say the first chunk has 10 unread bytes, the second 5, and from is 12. The first is
        // passed over and position becomes 10; in the second, skip is 2, and a match one byte
        // further on is reported as 13.
        if (from < position + unread) {
            uint32_t const skip = from > position ? from - position : 0;
            uint8_t const* start = node->data + node->readPos + skip;
            auto const* found = static_cast<uint8_t const*>(std::memchr(start, byte, unread - skip));
            CountWork(found ? uint32_t(found - start) + 1 : unread - skip);
            if (found)
                return int32_t(position + skip + uint32_t(found - start));
        }
        position += unread;
    }
    return -1;
}

// With chunks of 6 and 8 unread bytes and n = 10, the first is used up and recycled, then the
// second moves its read position on by 4. A negative n does nothing.
void ChunkedByteQueue::Consume(int32_t n)
{
    if (n < 0)
        return;
    uint32_t const wanted = uint32_t(n);
    uint32_t consumed = 0;
    ByteQueueChunk* node = m_head;
    while (node) {
        uint32_t const unread = node->writePos - node->readPos;
        uint32_t const take = consumed + unread > wanted ? wanted - consumed : unread;
        if (take != unread) {
            node->readPos += take;
            m_totalBytes -= consumed + take;
            return;
        }
        // Used up: out of the chain, into the spares.
        ByteQueueChunk* next = node->next;
        if (node->prev)
            node->prev->next = next;
        else
            m_head = next;
        if (next)
            next->prev = node->prev;
        else
            m_tail = node->prev;
        node->next = node->prev = nullptr;
        Recycle(node);
        consumed += unread;
        node = next;
    }
    // Reached when the chain has run out, so asking for more than the queue holds leaves it empty
    // and the total at 0.
    m_totalBytes -= consumed;
}

// Keeps the chunks as spares, so the memory is not given back here but in the destructor.
void ChunkedByteQueue::Clear()
{
    ByteQueueChunk* node = m_head;
    while (node) {
        ByteQueueChunk* next = node->next;
        node->next = node->prev = nullptr;
        Recycle(node);
        node = next;
    }
    m_head = m_tail = nullptr;
    m_totalBytes = 0;
}
