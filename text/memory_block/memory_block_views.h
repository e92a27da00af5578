// text/memory_block/memory_block_views.h
//
// Window blocks onto the bytes of owned blocks. A window made from a pointer
// into the bytes of a live MemoryBlock (or into bytes that an earlier window
// keeps) shares those bytes: they stay allocated while the owner or any such
// window holds them, even when the owner is destroyed or resized, and the
// window's accesses are checked against them. A window onto any other
// memory is not checked, as before. Internal to the MemoryBlock class.
#pragma once

#include "text/memory_block/memory_block.h"

#include <cstdint>

enum : uint8_t {
    kBytesPlain = 0,          // owned bytes that no window shares, or a foreign window
    kBytesSharedOwner = 1,    // owned bytes that windows look into
    kBytesSharedWindow = 2,   // a window onto shared bytes
};

// Frees or lets go of the block's bytes (a window onto foreign memory frees
// nothing); data nil and size 0 afterwards. Owned bytes that windows still
// look into are kept for them.
void MemoryBlockReleaseBytes(MemoryBlockObject* block);

// The window's data has just been set: when it points into the bytes of an
// owned block, the window starts sharing them.
void MemoryBlockAttachWindow(MemoryBlockObject* window);

// The bytes a window onto shared bytes may touch from the offset on
// (negative when the offset lies before them).
int64_t MemoryBlockSharedBytesFrom(MemoryBlockObject const* window, int32_t offset);
