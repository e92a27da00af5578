// runtime/memory/callback_sort.cpp
//
// SortWithCallbacks: an in-place partition sort over an index range whose
// items only the callbacks see. The callbacks are compiled code, so the sort
// is a plain loop of our own (no library sort in between) and keeps its
// pending ranges on a stack of nodes from the runtime allocation operator.
//
// Partitioning keeps the pivot item in place and moves items past it one
// swap at a time; afterwards every item before the pivot compares <= 0 with
// it and every item after it >= 0. Items equal to the pivot stay on the side
// where they were found: the sort is not stable.
#include "runtime/utility.h"

#include "runtime/memory/memory.h"

namespace {

struct PendingRange {
    PendingRange* next;
    int32_t first;
    int32_t end;   // exclusive
};
static_assert(sizeof(PendingRange) == 12);

// Partitions [first, end) around its middle item; returns the pivot's final
// index.
int32_t partition(int32_t first, int32_t end, SortCompare compare, SortSwap swap, void* context)
{
    int32_t pivot = int32_t((int64_t(first) + end) / 2);
    int32_t i = first;
    int32_t j = pivot + 1;
    for (;;) {
        while (i < pivot && compare(i, pivot, context) <= 0)
            ++i;
        while (j < end && compare(j, pivot, context) >= 0)
            ++j;
        if (i < pivot && j < end) {
            // A greater item on the left and a smaller one on the right.
            swap(i, j, context);
            ++i;
            ++j;
        } else if (i < pivot) {
            // Carry the greater item to the end of the range; everything
            // after it, the pivot included, moves down one place.
            for (int32_t k = i; k < end - 1; ++k)
                swap(k, k + 1, context);
            --pivot;
        } else if (j < end) {
            // Carry the smaller item down to the pivot's place; the pivot
            // and the items between move up one place.
            for (int32_t k = j; k > pivot; --k)
                swap(k, k - 1, context);
            ++pivot;
            ++j;
        } else {
            return pivot;
        }
    }
}

} // namespace

void SortWithCallbacks(int32_t first, int32_t end, SortCompare compare, SortSwap swap,
                       void* context)
{
    if (!context)
        return;
    PendingRange* pending = nullptr;
    for (;;) {
        while (first < end) {
            int32_t const pivot = partition(first, end, compare, swap, context);
            // Ranges of fewer than two items are already sorted: they are
            // never stacked.
            if (end - pivot > 2) {
                auto* node = static_cast<PendingRange*>(RuntimeAllocateBlock(sizeof(PendingRange)));
                *node = PendingRange { pending, pivot + 1, end };
                pending = node;
            }
            end = pivot;
        }
        if (!pending)
            return;
        PendingRange* node = pending;
        pending = node->next;
        first = node->first;
        end = node->end;
        RuntimeFreeBlock(node);
    }
}
