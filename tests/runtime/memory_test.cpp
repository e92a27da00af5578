// tests/runtime/memory_test.cpp
#include "runtime/memory/memory.h"

#include "runtime/memory/guarded_blocks.h"

#include "platform/process/heap.h"
#include "platform/process/time.h"
#include "runtime/error_reporter.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The death tests match output as a regular expression, so the full stop is escaped; unescaped it
// would match any character there.
constexpr char kOutOfMemoryLine[] =
    "This application has run out of memory and must quit now\\.\n";

// In a death test's child: reports go to standard error, where the parent
// can match them together with the alert.
void report_to_stderr(RuntimeErrorReport const& report)
{
    fprintf(stderr, "report %d %s:%d %s\n", int(report.code), report.module, int(report.line),
            report.condition);
}

// Two 32-bit words sit just before the caller's area: index 0 holds the requested size, index 1
// the guard. The block must come from a guarded allocation and must not be null.
uint32_t const* header_of(void* block) { return static_cast<uint32_t const*>(block) - 2; }

// The allocation operator as exported and in the inline form that object
// creation and release use: both must behave alike.
struct AllocationOperator {
    char const* name;
    void* (*allocate)(uint32_t size);
    void (*release)(void* block);
};
AllocationOperator const kOperators[] = {
    { "exported", RuntimeAllocateBlock, RuntimeFreeBlock },
    { "inline", [](uint32_t size) { return GuardedAllocate(size); },
      [](void* block) {
          // The null test is made here, ahead of GuardedFree, so the tests can call
          // op.release(nullptr) on both rows of the table.
          if (block)
              GuardedFree(block);
      } },
};

// Clears the injected heap failure however the test ends.
struct HeapFailure {
    // The argument is the number of heap requests that still succeed: 0 makes the next one fail,
    // and -1 turns the failure off again.
    explicit HeapFailure(int successes) { PlatformFailHeapAfterForTesting(successes); }
    ~HeapFailure() { PlatformFailHeapAfterForTesting(-1); }
};

} // namespace

TEST(SmallBlockPool, SizeClassesAreFourByteSteps)
{
    struct Case { uint32_t size; uint32_t partner; bool sameClass; char const* why; };
    // The class is the size divided by 4, rounded up: 249 and 252 both give 63, while 248 gives
    // 62.
    static constexpr Case cases[] = {
        { 1, 4, true, "1 to 4 bytes share class 1" },
        { 4, 5, false, "5 bytes start class 2" },
        { 5, 8, true, "5 to 8 bytes share class 2" },
        { 252, 249, true, "the largest class, 63" },
        { 248, 249, false, "classes 62 and 63 are distinct" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The counter is shared by the whole process and earlier tests may have left it above
        // zero, so differences are compared, not absolute values.
        int32_t const before = SmallBlockBytesInUse();
        void* block = RuntimeNewSmallBlock(c.size, MayFail::No);
        EXPECT_EQ(SmallBlockBytesInUse() - before, int32_t(c.size)) << "the requested size counts";
        RuntimeDisposeSmallBlock(block, c.size);
        EXPECT_EQ(SmallBlockBytesInUse(), before);
        void* partner = RuntimeNewSmallBlock(c.partner, MayFail::No);
        // The block just released heads its class's free list, so a partner of the same class gets
        // that very address back. A partner of another class cannot, since the block is still on
        // the first class's list.
        EXPECT_EQ(partner == block, c.sameClass);
        RuntimeDisposeSmallBlock(partner, c.partner);
    }
}

TEST(SmallBlockPool, LargerAndEmptyRequestsBypassThePool)
{
    int32_t const before = SmallBlockBytesInUse();
    EXPECT_EQ(RuntimeNewSmallBlock(0, MayFail::No), nullptr);
    // 252 is the largest size the pool serves, so 253 is the smallest request that goes to the
    // general heap.
    void* large = RuntimeNewSmallBlock(253, MayFail::No);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(SmallBlockBytesInUse(), before) << "general-heap blocks are not counted";
    memset(large, 0xA5, 253);
    RuntimeDisposeSmallBlock(large, 253);   // back to the heap: the sanitizer build checks it
    RuntimeDisposeSmallBlock(nullptr, 16);
    EXPECT_EQ(SmallBlockBytesInUse(), before);
}

TEST(SmallBlockPool, LastReleasedIsFirstReused)
{
    // Sizes 9 to 12 all fall in class 3. After a and then b are released the list reads b, a, so
    // the request for 9 bytes takes b and the next one takes a.
    void* a = RuntimeNewSmallBlock(12, MayFail::No);
    void* b = RuntimeNewSmallBlock(12, MayFail::No);
    ASSERT_NE(a, b);
    RuntimeDisposeSmallBlock(a, 12);
    RuntimeDisposeSmallBlock(b, 10);   // same class, released with its own size
    EXPECT_EQ(RuntimeNewSmallBlock(9, MayFail::No), b);
    EXPECT_EQ(RuntimeNewSmallBlock(12, MayFail::No), a);
    RuntimeDisposeSmallBlock(a, 12);
    RuntimeDisposeSmallBlock(b, 9);
}

TEST(SmallBlockPool, AbandonsAChunkTailTooShortForTheRequest)
{
    // Carve 4-byte blocks (after the class's free list is used up) until the
    // current chunk has a tail of 248 bytes, too short for 252; whatever
    // earlier tests left in the pool, the count of bytes left passes 248.
    std::vector<void*> held;
    // The tail shrinks in steps of 4. If it is already below 248, the loop uses it up, a fresh
    // chunk of 8192 bytes is taken, and 1986 carved blocks (7944 bytes) bring that one down to
    // 248.
    while (SmallBlockChunkBytesLeftForTesting() != 248)
        held.push_back(RuntimeNewSmallBlock(4, MayFail::No));
    ASSERT_EQ(SmallBlockChunkBytesLeftForTesting(), 248u);

    // Class 63 may still have free blocks: the test needs a carved one.
    std::vector<void*> large;
    // A request met from the free list leaves the tail at 248. The loop stops at the first request
    // that changes it, so the last element of the vector is a block that was really carved.
    do
        large.push_back(RuntimeNewSmallBlock(252, MayFail::No));
    while (SmallBlockChunkBytesLeftForTesting() == 248);
    EXPECT_EQ(SmallBlockChunkBytesLeftForTesting(), 8192u - 252) << "a fresh chunk was taken";
    auto* carved = static_cast<uint8_t*>(large.back());
    // The 4-byte blocks in held are still out, so none of them can serve this request; it is
    // carved directly behind the 252-byte block of the fresh chunk.
    void* next = RuntimeNewSmallBlock(4, MayFail::No);
    EXPECT_EQ(next, carved + 252) << "the old chunk's 248 bytes are never used";

    held.push_back(next);
    // Blocks go back only now. Released earlier, they would have returned to the free lists and
    // been handed out again in place of carved ones.
    for (void* block : held)
        RuntimeDisposeSmallBlock(block, 4);
    for (void* block : large)
        RuntimeDisposeSmallBlock(block, 252);
}

TEST(SmallBlockPool, MayFailReturnsNullWhenNoChunkCanBeHad)
{
    std::vector<void*> held;
    int32_t inUse = 0;
    {
        // The inner scope ends the injected failure before the held blocks are released and later
        // tests run.
        HeapFailure failure(0);
        for (;;) {
            // The count is sampled before each request, so when the loop ends it holds the value
            // from just before the request that failed.
            inUse = SmallBlockBytesInUse();
            void* block = RuntimeNewSmallBlock(252, MayFail::Yes);
            if (!block)
                break;
            held.push_back(block);
            // Stops the test from looping on if the injected failure has no effect. The destructor
            // of failure still runs on this early return.
            ASSERT_LT(held.size(), 100000u);
        }
        // 300 bytes is beyond the pool's limit, so this takes the general-heap path, which must
        // also honour MayFail::Yes.
        EXPECT_EQ(RuntimeNewPtr(300, MayFail::Yes), nullptr) << "no report, no exit";
    }
    EXPECT_EQ(SmallBlockBytesInUse(), inUse) << "a block never handed out is not counted";
    for (void* block : held)
        RuntimeDisposeSmallBlock(block, 252);
}

TEST(GuardedBlocks, HeaderHoldsTheSizeAndTheGuard)
{
    // The pooled column is the size plus the 8-byte header, or 0 when the sum passes 252: 1 gives
    // 9, 244 gives 252, and 245 would need 253.
    struct Case { uint32_t size; int32_t pooled; char const* why; };
    static constexpr Case cases[] = {
        { 1, 9, "one byte and the header" },
        { 244, 252, "the largest block the pool serves" },
        { 245, 0, "with its header too large for the pool" },
    };
    for (auto const& op : kOperators) {
        SCOPED_TRACE(op.name);
        for (auto const& c : cases) {
            SCOPED_TRACE(c.why);
            int32_t const before = SmallBlockBytesInUse();
            void* block = op.allocate(c.size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(header_of(block)[0], c.size);
            EXPECT_EQ(header_of(block)[1], 0xDEADBEEFu);
            EXPECT_EQ(SmallBlockBytesInUse() - before, c.pooled);
            // Fills the caller's area to its last byte; the release afterwards must still find the
            // header intact and return the whole amount to the counter.
            memset(block, 0x5A, c.size);
            op.release(block);
            EXPECT_EQ(SmallBlockBytesInUse(), before);
            // A block from the general heap may not be read after its release, so the released
            // guard is checked for the pooled rows alone.
            if (c.pooled) {
                // The pool keeps the memory, so the released guard can be read.
                EXPECT_EQ(header_of(block)[1], 0xDEADDEADu);
            }
        }
        EXPECT_EQ(op.allocate(0), nullptr);
        op.release(nullptr);
    }
}

TEST(GuardedBlocks, ReportsABadGuardAndKeepsTheBlockOffTheFreeLists)
{
    struct Case { bool releaseTwice; char const* why; };
    static constexpr Case cases[] = {
        { false, "the word before the caller's area was overwritten" },
        { true, "a second release sees the released guard" },
    };
    for (auto const& op : kOperators) {
        SCOPED_TRACE(op.name);
        for (auto const& c : cases) {
            SCOPED_TRACE(c.why);
            void* block = op.allocate(16);
            if (c.releaseTwice)
                op.release(block);
            else
                const_cast<uint32_t*>(header_of(block))[1] = 0x41414141;
            // Created after the block has been prepared, so the first, valid release of the second
            // row lies outside what it records.
            ReportRecorder recorder;
            op.release(block);
            auto const reports = recorder.take();
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].code, kRuntimeErrorFailedAssertion);
            EXPECT_EQ(reports[0].module, "dump");
            EXPECT_EQ(reports[0].line, 111);
            EXPECT_EQ(reports[0].condition, "0");
            EXPECT_EQ(reports[0].message, "overwrote start of block");

            // Had the block gone back, the next two requests would share it.
            void* first = op.allocate(16);
            // In the double-release row the first release was valid, so the first request may
            // rightly receive this block again. The second request must then get another one,
            // which is why it is the one compared with block.
            void* second = op.allocate(16);
            EXPECT_NE(first, second);
            EXPECT_NE(second, block);
            op.release(first);
            op.release(second);
            // take() has emptied the recorder, so this covers the two releases above. A reused
            // block must have had its guard set back to 0xDEADBEEF, or its release would be
            // reported here.
            EXPECT_EQ(recorder.count(), 0u);
        }
    }
}

// A resize keeps the bytes asked for and leaves a block like a fresh one:
// pooled or on the heap, the heap's own resize (a block that stays on the
// heap, the mapped pages of a large one) among them.
TEST(GuardedBlocks, ResizeKeepsTheBytesAskedForAtEverySize)
{
    // The kept column is the byte count handed to RuntimeResizeBlock. It may be less than the old
    // size, as in the 200 to 4000 row, where just the first 150 bytes are compared.
    struct Case { uint32_t from; uint32_t to; uint32_t kept; char const* why; };
    static constexpr Case cases[] = {
        { 0, 100, 0, "from nil" },
        { 16, 200, 16, "pooled to pooled" },
        { 200, 4000, 150, "pooled to the heap, part of the bytes kept" },
        { 4000, 100, 100, "the heap to pooled" },
        { kLargestPooledRequest, 4000, kLargestPooledRequest, "the largest pooled to the heap" },
        { kLargestPooledRequest + 1, 4000, kLargestPooledRequest + 1, "the smallest on the heap, grown" },
        { kLargestPooledRequest + 1, kLargestPooledRequest, kLargestPooledRequest, "the heap to the largest pooled" },
        { 4000, kLargestPooledRequest + 1, kLargestPooledRequest + 1, "the heap to the smallest on the heap" },
        { 4000, 64000, 4000, "on the heap" },
        { 2u << 20, 3u << 20, 2u << 20, "mapped pages" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto* block = static_cast<uint8_t*>(RuntimeAllocateBlock(c.from));
        // The pattern starts at 1 and goes on 8, 15, 22, so zeroed memory or bytes shifted by one
        // place would not pass for a correct copy.
        for (uint32_t i = 0; i < c.from; ++i)
            block[i] = uint8_t(i * 7 + 1);
        // Takes the old block's own share out of the count: 16 bytes account for 24 with the
        // header, a heap block or nil for 0. After the resize the difference is then the new
        // block's share alone, such as 208 for 200 bytes.
        int32_t const pooledBefore =
            SmallBlockBytesInUse() - (c.from && c.from <= kLargestPooledRequest ? int32_t(c.from + 8) : 0);
        auto* resized = static_cast<uint8_t*>(RuntimeResizeBlock(block, c.kept, c.to));
        ASSERT_NE(resized, nullptr);
        EXPECT_EQ(header_of(resized)[0], c.to);
        EXPECT_EQ(header_of(resized)[1], 0xDEADBEEFu);
        EXPECT_EQ(SmallBlockBytesInUse() - pooledBefore, c.to <= kLargestPooledRequest ? int32_t(c.to + 8) : 0);
        // Differences are counted and checked once, as one failure message per byte would flood
        // the output in the row that keeps 2 MB.
        uint32_t differing = 0;
        for (uint32_t i = 0; i < c.kept; ++i)
            differing += resized[i] != uint8_t(i * 7 + 1);
        EXPECT_EQ(differing, 0u);
        // Writes over the whole new size, so a block that was relabelled but not enlarged does not
        // go unnoticed; the release that follows then checks the guard.
        memset(resized, 0x5A, c.to);
        ReportRecorder recorder;
        RuntimeFreeBlock(resized);
        EXPECT_EQ(recorder.count(), 0u);
    }
}

TEST(OutOfMemory, AResizeOnAHeapThatFailsEndsAsAFreshBlockWould)
{
    // The block is made before the failure is injected. The child process resizes its own copy, so
    // the parent's block is untouched and is released at the end of the test.
    void* block = RuntimeAllocateBlock(4000);
    // The pattern is anchored at both ends, so the report must come first, the alert second, and
    // nothing else may be printed. The injected failure ends with the child and needs no clearing.
    EXPECT_EXIT(
        {
            SetRuntimeErrorHookForTesting(report_to_stderr);
            PlatformFailHeapAfterForTesting(0);
            RuntimeResizeBlock(block, 4000, 8000);
        },
        testing::ExitedWithCode(1),
        std::string("^report 4 utility:1198 0\n") + kOutOfMemoryLine + "$");
    RuntimeFreeBlock(block);
}

TEST(OutOfMemory, GeneralHeapFailureReportsThenAlertsAndExitsWithOne)
{
    // 1000 bytes is too large for the pool, so the request goes straight to the general heap and
    // fails on its first attempt.
    EXPECT_EXIT(
        {
            SetRuntimeErrorHookForTesting(report_to_stderr);
            PlatformFailHeapAfterForTesting(0);
            RuntimeNewPtr(1000, MayFail::No);
        },
        testing::ExitedWithCode(1),
        std::string("^report 4 utility:1198 0\n") + kOutOfMemoryLine + "$");
}

TEST(OutOfMemory, PoolFailureAlertsWithoutAReport)
{
    // Free blocks and the rest of the current chunk may serve some requests first, so the number
    // needed is unknown; the loop ends through the exit. The hook is still installed, so a report
    // would be printed and break the anchored pattern.
    EXPECT_EXIT(
        {
            SetRuntimeErrorHookForTesting(report_to_stderr);
            PlatformFailHeapAfterForTesting(0);
            for (;;)
                RuntimeNewSmallBlock(252, MayFail::No);
        },
        testing::ExitedWithCode(1), std::string("^") + kOutOfMemoryLine + "$");
}

TEST(OutOfMemory, SizesThatWrapWithTheHeaderAreNeverSmallBlocks)
{
    // In 32 bits 0xFFFFFFFC + 8 is 4. A pool test on that sum alone would accept it and hand out a
    // block smaller than its own header.
    struct Case { uint32_t size; char const* why; };
    static constexpr Case cases[] = {
        { 0xFFFFFFF8u, "size + 8 wraps to 0" },
        { 0xFFFFFFFCu, "size + 8 wraps to a 4-byte block" },
        { 0xFFFFFFFFu, "the largest size" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // No heap failure is injected here: the size by itself must lead to the report, the alert
        // and the exit.
        EXPECT_EXIT(
            {
                SetRuntimeErrorHookForTesting(report_to_stderr);
                RuntimeAllocateBlock(c.size);
            },
            testing::ExitedWithCode(1),
            std::string("^report 4 utility:1198 0\n") + kOutOfMemoryLine + "$");
    }
}

TEST(ByteMoving, CopiesOverlappingRangesAndFills)
{
    char text[] = "abcdefgh";
    // The destination comes first. Copying upwards byte by byte would read bytes already
    // overwritten and give "abababgh", so this overlap needs a copy that runs from the end or
    // through a buffer.
    RuntimeMoveMemory(text + 2, text, 4);
    EXPECT_STREQ(text, "ababcdgh");
    MoveBytes(text + 2, text, 4);   // source first
    EXPECT_STREQ(text, "abcdcdgh");
    RuntimeFillMemory(text + 1, 'x', 3);
    EXPECT_STREQ(text, "axxxcdgh");
    RuntimeFillZero(text + 4, 4);
    // Nine bytes cover the four letters, the four zeros and the array's own terminator. A string
    // comparison would stop at the first zero.
    EXPECT_EQ(memcmp(text, "axxx\0\0\0\0", 9), 0);
    RuntimeMoveMemory(nullptr, nullptr, 0);
    MoveBytes(nullptr, nullptr, 0);
}

TEST(Handles, ResizeKeepsTheCommonBytes)
{
    Handle* handle = HandleNew(10);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HandleSize(handle), 10u);
    memcpy(handle->block, "0123456789", 10);

    HandleResize(handle, 4);
    EXPECT_EQ(HandleSize(handle), 4u);
    EXPECT_EQ(memcmp(handle->block, "0123", 4), 0);
    // Only the first four bytes survived the shrink; the contents of the 16 added ones are not
    // specified here and not compared.
    HandleResize(handle, 20);
    EXPECT_EQ(HandleSize(handle), 20u);
    EXPECT_EQ(memcmp(handle->block, "0123", 4), 0);

    {
        HeapFailure failure(0);
        void* block = handle->block;
        // 4000 bytes cannot be had while the heap fails, so the handle must keep both its block
        // pointer and its size of 20.
        HandleResize(handle, 4000);
        EXPECT_EQ(handle->block, block) << "a failed resize keeps the old block";
        EXPECT_EQ(HandleSize(handle), 20u);
        // A handle needs a record as well as a block. When the block cannot be had, the record
        // already taken must be returned, which an unchanged count shows.
        int32_t const inUse = SmallBlockBytesInUse();
        EXPECT_EQ(HandleNew(8), nullptr);
        EXPECT_EQ(SmallBlockBytesInUse(), inUse) << "the record went back to the pool";
        EXPECT_EQ(PtrNew(8), nullptr);
    }
    HandleDispose(handle);

    EXPECT_EQ(HandleSize(nullptr), 0u);
    HandleResize(nullptr, 8);
    HandleDispose(nullptr);
}

TEST(Rects, SetOffsetAndInset)
{
    Rect rect;
    // RectSet takes left, top, right, bottom, while the braces used to build a Rect below follow
    // the field order top, left, bottom, right.
    RectSet(&rect, 1, 2, 3, 4);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 2);
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(rect.bottom, 4);
    RectOffset(&rect, 10, -20);
    EXPECT_EQ(rect.left, 11);
    EXPECT_EQ(rect.right, 13);
    EXPECT_EQ(rect.top, -18);
    EXPECT_EQ(rect.bottom, -16);

    // The horizontal inset comes first. With -2 and 1 the 10 by 10 square gets top 0 + 1, left 0 -
    // (-2 * -1) = -2, bottom 10 - 1 = 9 and right 10 + 2 = 12.
    struct Case { int16_t dh, dv; Rect expected; char const* why; };
    static constexpr Case cases[] = {
        { 6, 0, { 0, 0, 0, 0 }, "left passes right: all zero" },
        { 0, 6, { 0, 0, 0, 0 }, "top passes bottom: all zero" },
        { 5, 5, { 5, 5, 5, 5 }, "empty but valid" },
        { -2, 1, { 1, -2, 9, 12 }, "a negative inset grows" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        Rect r { 0, 0, 10, 10 };
        RectInset(&r, c.dh, c.dv);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        EXPECT_EQ(r.right, c.expected.right);
    }
}

TEST(Rects, ContainsPointIncludesOnlyTopAndLeftEdges)
{
    Rect const rect { 10, 20, 30, 40 };   // top, left, bottom, right
    // Points are written vertical first. In the last row 0x10019 cut to 16 bits would be 25, which
    // lies between 20 and 40, so truncation would wrongly report the point as inside.
    struct Case { Point32 point; bool inside; char const* why; };
    static constexpr Case cases[] = {
        { { 10, 20 }, true, "top-left corner" },
        { { 29, 39 }, true, "last point inside" },
        { { 30, 25 }, false, "bottom edge" },
        { { 15, 40 }, false, "right edge" },
        { { 9, 25 }, false, "above" },
        { { 15, 19 }, false, "left of it" },
        { { 15, 0x10019 }, false, "the horizontal is 32 bits, not truncated to 16" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(RectContainsPoint(c.point, &rect), c.inside);
    }
}

TEST(Rects, Intersect)
{
    // The overlap takes the larger top and left and the smaller bottom and right. For the touching
    // pair both left and right become 10, which leaves no width and so counts as no overlap.
    struct Case { Rect a, b; bool overlap; Rect expected; char const* why; };
    static constexpr Case cases[] = {
        { { 0, 0, 10, 10 }, { 5, 5, 15, 15 }, true, { 5, 5, 10, 10 }, "corner overlap" },
        { { 0, 0, 10, 10 }, { 2, 3, 4, 5 }, true, { 2, 3, 4, 5 }, "one inside the other" },
        { { 0, 0, 10, 10 }, { 0, 10, 10, 20 }, false, { 0, 0, 0, 0 }, "touching at an edge" },
        { { 0, 0, 10, 10 }, { 20, 20, 30, 30 }, false, { 0, 0, 0, 0 }, "apart" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Starting from sevens shows that a failed intersection writes zeros and does not just
        // leave the output alone.
        Rect out { 7, 7, 7, 7 };
        EXPECT_EQ(RectIntersect(&c.a, &c.b, &out), c.overlap);
        EXPECT_EQ(memcmp(&out, &c.expected, sizeof out), 0);
        Rect a = c.a;
        RectIntersect(&a, &c.b, &a);   // the result may replace an input
        EXPECT_EQ(memcmp(&a, &c.expected, sizeof a), 0);
    }
}

TEST(TickCount60, SixtiethsOfTheMillisecondCount)
{
    // The window is how many milliseconds the clock may run on before the next tick. Tick 61
    // begins at 1017 ms, so 1000 has a window of 16 and 1010 one of 6.
    struct Case { uint32_t ms; uint32_t ticks; uint32_t window; char const* why; };
    static constexpr Case cases[] = {
        { 1000, 60, 16, "one second" },
        { 1010, 60, 6, "truncated, not rounded" },
        { 0, 0, 16, "the count starts again after the wrap" },
        { 4294967276u, 257698036, 7, "just before the wrap: no 32-bit overflow" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        PlatformSetTickOffsetForTesting(0);
        uint32_t const raw = GetTickCount();
        // The subtraction wraps in 32 bits as needed: with raw at 5000 and a target of 1000 the
        // offset is 4294963296, and adding it to 5000 gives 1000.
        PlatformSetTickOffsetForTesting(c.ms - raw);   // the clock now reads c.ms
        uint32_t const ticks = TickCount60();
        // Read after TickCount60, so it is an upper bound on the time that passed before the tick
        // count was taken. Unsigned subtraction keeps it right across the wrap.
        uint32_t const elapsed = GetTickCount() - c.ms;
        PlatformSetTickOffsetForTesting(0);
        // The clock was read once, between c.ms and c.ms + elapsed. Within
        // the row's window the result is exact; beyond it, it lies no more
        // than the ticks of the elapsed time above the row's (past the wrap,
        // that many ticks above 0).
        if (elapsed <= c.window) {
            EXPECT_EQ(ticks, c.ticks);
            continue;
        }
        // The extra 1 covers a tick boundary hidden by truncation: from 1010 a delay of 30 ms
        // reaches 1040, which is 62 ticks, and 30 * 6 / 100 + 1 allows exactly those 2 above 60.
        uint32_t const slack = elapsed * 6 / 100 + 1;
        // Added in 64 bits, as a 32-bit sum would itself wrap and could never exceed UINT32_MAX.
        if (uint64_t(c.ms) + elapsed <= UINT32_MAX) {
            EXPECT_GE(ticks, c.ticks);
            EXPECT_LE(ticks, c.ticks + slack);
        } else {
            EXPECT_TRUE(ticks >= c.ticks || ticks <= slack) << ticks;
        }
    }
}
