// runtime/memory/toolbox_layer.cpp
//
// The small toolbox-style layer that parts of the runtime use: plain
// pointers and relocatable handles over the general heap, 16-bit rectangles,
// and the 1/60-second tick count. Unlike the runtime's own allocations these
// never end the process: a pointer or handle that cannot be had is null, and
// a handle that cannot grow keeps its block.
#include "runtime/memory/memory.h"

#include "platform/process/heap.h"
#include "platform/process/time.h"

#include <algorithm>
#include <cstring>

void* PtrNew(uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void PtrDispose(void* block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

void MoveBytes(void const* source, void* destination, uint32_t count)
{
    if (count)
        memmove(destination, source, count);
}

Handle* HandleNew(uint32_t size)
{
    auto* handle = static_cast<Handle*>(RuntimeNewSmallBlock(sizeof(Handle), MayFail::Yes));
    if (!handle)
        return nullptr;
    void* block = PtrNew(size);
    if (!block) {
        RuntimeDisposeSmallBlock(handle, sizeof(Handle));
        return nullptr;
    }
    handle->block = block;
    handle->size = size;
    return handle;
}

uint32_t HandleSize(Handle const* handle) { return handle ? handle->size : 0; }

void HandleResize(Handle* handle, uint32_t size)
{
    if (!handle || handle->size == size)
        return;
    // The reallocation keeps min(old, new) bytes; when it fails the handle
    // keeps its old block and size.
    void* block = HeapReAlloc(GetProcessHeap(), 0, handle->block, size);
    if (!block)
        return;
    handle->block = block;
    handle->size = size;
}

void HandleDispose(Handle* handle)
{
    if (!handle)
        return;
    PtrDispose(handle->block);
    RuntimeDisposeSmallBlock(handle, sizeof(Handle));
}

void RectSet(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    rect->top = top;
    rect->left = left;
    rect->bottom = bottom;
    rect->right = right;
}

void RectOffset(Rect* rect, int16_t dh, int16_t dv)
{
    rect->left = int16_t(rect->left + dh);
    rect->right = int16_t(rect->right + dh);
    rect->top = int16_t(rect->top + dv);
    rect->bottom = int16_t(rect->bottom + dv);
}

void RectInset(Rect* rect, int16_t dh, int16_t dv)
{
    rect->left = int16_t(rect->left + dh);
    rect->right = int16_t(rect->right - dh);
    rect->top = int16_t(rect->top + dv);
    rect->bottom = int16_t(rect->bottom - dv);
    if (rect->left > rect->right || rect->top > rect->bottom)
        *rect = Rect {};
}

bool RectContainsPoint(Point32 point, Rect const* rect)
{
    return rect->left <= point.h && point.h < rect->right && rect->top <= point.v
        && point.v < rect->bottom;
}

bool RectIntersect(Rect const* a, Rect const* b, Rect* out)
{
    // Computed aside first: `out` may be one of the inputs.
    Rect result {};
    bool const overlap = a->left < b->right && b->left < a->right && a->top < b->bottom
        && b->top < a->bottom;
    if (overlap) {
        result.top = std::max(a->top, b->top);
        result.left = std::max(a->left, b->left);
        result.bottom = std::min(a->bottom, b->bottom);
        result.right = std::min(a->right, b->right);
    }
    *out = result;
    return overlap;
}

uint32_t TickCount60()
{
    // ms × 0.06 truncated, in exact integer arithmetic: 64 bits so that the
    // product cannot overflow near the millisecond count's wrap.
    return uint32_t(uint64_t(GetTickCount()) * 3 / 50);
}
