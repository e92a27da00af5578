// runtime/memory/memory.h
//
// The runtime's memory: the small-block pool (1 to 252 bytes, 63 size classes
// of 4-byte steps, no per-block header), the general heap behind it, the
// guarded allocation operator that every runtime object comes from, the
// byte-moving routines, and the small toolbox-style layer of pointers,
// relocatable handles, rectangles and 1/60-second ticks.
//
// Running out of memory is not an error that code handles: an allocation that
// is not marked may-fail either succeeds or ends the process.
#pragma once

#include <cstdint>
#include <new>

enum class MayFail : uint32_t { No = 0, Yes = 1 };

struct Handle {
    void* block;     // from PtrNew
    uint32_t size;   // bytes
};

struct Rect {
    int16_t top, left, bottom, right;
};

struct Point32 {
    int32_t v, h;
};

extern "C" {
void* RuntimeNewSmallBlock(uint32_t size, MayFail mayFail);
void RuntimeDisposeSmallBlock(void* block, uint32_t size);
void* RuntimeNewPtr(uint32_t size, MayFail mayFail);
void RuntimeDisposePtr(void* block);
void* RuntimeAllocateBlock(uint32_t size);
void RuntimeFreeBlock(void* address);
void SmallBlockLockInit();

void RuntimeMoveMemory(void* destination, void const* source, uint32_t count);
void RuntimeFillMemory(void* destination, uint8_t value, uint32_t count);
void RuntimeFillZero(void* destination, uint32_t count);

// Shows a fatal message (length-prefixed text) to the user: a console
// program writes it and a line feed to standard error.
void ShowFatalAlert(uint8_t const* text);

void* PtrNew(uint32_t size);
void PtrDispose(void* block);
void MoveBytes(void const* source, void* destination, uint32_t count);
Handle* HandleNew(uint32_t size);
uint32_t HandleSize(Handle const* handle);
void HandleResize(Handle* handle, uint32_t size);
void HandleDispose(Handle* handle);

void RectSet(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom);
void RectOffset(Rect* rect, int16_t dh, int16_t dv);
void RectInset(Rect* rect, int16_t dh, int16_t dv);
bool RectContainsPoint(Point32 point, Rect const* rect);
bool RectIntersect(Rect const* a, Rect const* b, Rect* out);

uint32_t TickCount60();
}

// Sum of the requested sizes of the pooled blocks now allocated.
int32_t SmallBlockBytesInUse();
// Bytes not yet carved from the pool's current chunk (0 before the first).
uint32_t SmallBlockChunkBytesLeftForTesting();

// The out-of-memory exit: the message to the fatal-alert hook, then the end
// of the process with exit code 1. `report` adds the failed-assertion report
// that a general-heap failure prints first.
enum class OutOfMemoryReport { None, FailedAssertion };
[[noreturn]] void RuntimeOutOfMemory(OutOfMemoryReport report);

// What the out-of-memory exit runs before anything else: a subsystem above
// this one that holds something a fatal exit must give up first sets it when
// it starts. The exit may come at any allocation, before that subsystem has
// started too; it runs no hook then, which is right, since nothing of the
// subsystem's can be held yet. The hook must not allocate.
using RuntimeOutOfMemoryHook = void (*)();
void RuntimeSetOutOfMemoryHook(RuntimeOutOfMemoryHook hook);

// Typed helpers over the guarded operator, for the runtime's own objects.
template <typename T, typename... Args>
T* RuntimeNew(Args&&... args)
{
    return new (RuntimeAllocateBlock(sizeof(T))) T(static_cast<Args&&>(args)...);
}

template <typename T>
void RuntimeDelete(T* object)
{
    if (!object)
        return;
    object->~T();
    RuntimeFreeBlock(object);
}
