// tests/support/wide_view.h
//
// Whether a string record's wide view ends where its text does, and a pool
// left dirty so that a byte that a builder did not write shows. A record of
// the pool takes a block that an earlier one left behind (the last released
// is the first reused): when every free block is filled with 0xFF, a byte
// past the record's own block reads as 0xFF, not as a lucky zero.
#pragma once

#include "runtime/memory/memory.h"
#include "runtime/memory/small_block_pool.h"
#include "runtime/strings/string_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Puts `perClass` blocks of every size class of the pool, filled with 0xFF,
// on the free lists.
inline void DirtyTheSmallBlockPool(int perClass = 8)
{
    std::vector<void*> blocks;
    for (uint32_t size = 4; size <= small_block_pool::kLargestSmallBlock; size += 4) {
        for (int k = 0; k < perClass; ++k) {
            void* block = RuntimeNewSmallBlock(size, MayFail::No);
            std::memset(block, 0xFF, size);
            blocks.push_back(block);
        }
    }
    for (size_t k = 0; k < blocks.size(); ++k)
        RuntimeDisposeSmallBlock(blocks[k], 4 + uint32_t(k / size_t(perClass)) * 4);
}

// The wide view of `text` is terminated by a whole zero unit right after the
// text: after its last unit, or, for an odd length, after the unit that the
// last byte and the terminator make.
inline ::testing::AssertionResult WideViewEndsWithAZeroUnit(TALVstring const& text)
{
    if (text.IsNil())
        return ::testing::AssertionFailure() << "nil has only the static empty view";
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.WStringUnchecked());
    uint32_t const end = (text.Length() + 1) / 2 * 2;
    if (bytes[end] == 0 && bytes[end + 1] == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after " << text.Length() << " bytes the unit is "
                                         << int(bytes[end]) << ", " << int(bytes[end + 1]);
}
