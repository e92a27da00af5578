// runtime/memory/ptr_array.h
//
// PtrArray: a growable array of 4-byte items kept in one relocatable handle.
// The storage is made on the first insertion; each growth adds the growth
// step, which then doubles up to 4096 items, and any removal sets it back to
// 16. Invariant: 0 <= count <= capacity, and the storage holds exactly
// capacity * 4 bytes whenever capacity > 0. Takes no lock.
#pragma once

#include "runtime/memory/memory.h"

#include <cstdint>

struct PtrArray {
    Handle* storage;       // null until the first insertion
    int32_t count;
    int32_t capacity;
    uint32_t elementSize;  // always 4
    int32_t growthStep;    // items added at the next growth

    int32_t Count() const;
    void* ItemAt(int32_t index) const;
    void InsertAt(int32_t index, void* item);
    void Append(void* item);
    void RemoveAt(int32_t index);
};

extern "C" {
void PtrArrayConstructor(PtrArray* array);
void PtrArrayDestructor(PtrArray* array);
int32_t PtrArrayCount(PtrArray const* array);
// Null, after a report, for an index outside 0 .. count - 1.
void* PtrArrayItemAt(PtrArray const* array, int32_t index);
// Valid for 0 .. count; an invalid index is reported and changes nothing.
void PtrArrayInsertAt(PtrArray* array, int32_t index, void* item);
void PtrArrayAppend(PtrArray* array, void* item);
// Valid for 0 .. count - 1; an invalid index is reported and changes nothing.
void PtrArrayRemoveAt(PtrArray* array, int32_t index);
}

inline int32_t PtrArray::Count() const { return PtrArrayCount(this); }
inline void* PtrArray::ItemAt(int32_t index) const { return PtrArrayItemAt(this, index); }
inline void PtrArray::InsertAt(int32_t index, void* item) { PtrArrayInsertAt(this, index, item); }
inline void PtrArray::Append(void* item) { PtrArrayAppend(this, item); }
inline void PtrArray::RemoveAt(int32_t index) { PtrArrayRemoveAt(this, index); }
