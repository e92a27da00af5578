// arrays/direct_array_access.h
//
// The direct array access of compiled fast paths: reading and writing one
// element through the array's own operation table, and appending to an
// integer array. A nil array raises NilObjectException and gives 0.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
uintptr_t RuntimeDirectReadIntArray(ArrayObject* array, int32_t index);
uintptr_t RuntimeDirectReadStringArray(ArrayObject* array, int32_t index);
uintptr_t RuntimeDirectReadObjectArray(ArrayObject* array, int32_t index);
// Copies the element's bytes to the destination; a nil destination is
// reported.
void RuntimeDirectReadStructureArray(ArrayObject* array, int32_t index, void* destination);
void RuntimeDirectWriteObjectArray(ArrayObject* array, int32_t index, uintptr_t value);
void RuntimeDirectWriteStructureArray(ArrayObject* array, int32_t index, uintptr_t value);
void RuntimeIntArrayAppend(ArrayObject* array, uintptr_t value);
}
