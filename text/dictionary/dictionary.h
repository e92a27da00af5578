// text/dictionary/dictionary.h
//
// The built-in Dictionary: Variant keys to Variant values in a chained hash
// table whose bin count is a prime from a fixed sequence (each about twice
// the last), plus the entries in an ordered list, so that they are reached
// by a 0-based index and listed. Keys hash with VariantHash and match by
// stored hash and then VariantEqual; a pair of keys without a common type
// is unequal. Growth keeps at most 3/4 of an entry a bin unless the
// application fixed the bin count. Removal moves the last entry into the
// removed one's place.
//
// The busy flag serialises writers (insert, remove, Clear, rehash). The
// holder runs only runtime code and never yields, so a writer that finds it
// set is re-entering from inside a write: that raises
// IllegalLockingException and changes nothing, where waiting would never
// end.
#pragma once

#include "runtime/memory/simple_vector.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

struct DictionaryEntry {
    RuntimeObject* key;       // one reference held
    RuntimeObject* value;     // one reference held
    uint32_t hash;            // VariantHash of the key
    uint32_t ordinal;         // its place in the ordered list
    DictionaryEntry* next;    // the next entry of its bin
};

struct DictionaryObject {
    RuntimeObject header;
    uint32_t fixedBins;                       // +24: 1 once BinCount was set positive
    SimpleVector<DictionaryEntry*> entries;   // +28: grow step, data, count, capacity
    uint32_t binCount;                        // +44
    DictionaryEntry** bins;                   // +48
    uint8_t busy;                             // +52
};
static_assert(offsetof(DictionaryObject, fixedBins) == 24);
static_assert(offsetof(DictionaryObject, entries) == 28);
static_assert(sizeof(SimpleVector<DictionaryEntry*>) == 16);
static_assert(offsetof(DictionaryObject, binCount) == 44);
static_assert(offsetof(DictionaryObject, bins) == 48);
static_assert(offsetof(DictionaryObject, busy) == 52);

// The bin counts, in order; automatic sizing takes the first that is not
// less than count * 4 / 3.
inline constexpr uint32_t kDictionaryBinSizes[] = {
    61,       127,       251,       509,       1021,      2039,      4093,      8191,     16381,
    32749,    65521,     131071,    262139,    524287,    1048573,   2097143,   4194301,  8388593,
    16777213, 33554393,  67108859,  134217689, 268435399, 536870909, 1073741789,
};

// The module name of the Dictionary reports.
inline constexpr char kDictionaryModule[] = "Dictionary";

extern "C" {
ObjectDefinition* DictionaryDefinition();
RuntimeClass* RuntimeLookupDictionaryClass();

void dictionaryConstructor(RuntimeObject* self);
void dictionaryDestructor(RuntimeObject* self);
int32_t dictionaryCount(RuntimeObject* self, int32_t parameter);
int32_t dictionaryGetBins(RuntimeObject* self, int32_t parameter);
// n < 1 sizes the table for its count and lets it grow again.
void dictionarySetBins(RuntimeObject* self, int32_t parameter, int32_t n);
void dictionaryValueSetter(RuntimeObject* self, RuntimeObject* key, RuntimeObject* value);
// Results carry one reference for the caller.
RuntimeObject* dictionaryValueGetter(RuntimeObject* self, RuntimeObject* key);
RuntimeObject* DictionaryLookup(RuntimeObject* self, RuntimeObject* key, RuntimeObject* defaultValue);
bool dictionaryHasKey(RuntimeObject* self, RuntimeObject* key);
void dictionaryRemove(RuntimeObject* self, RuntimeObject* key);
void dictionaryRemoveAll(RuntimeObject* self);
RuntimeObject* dictionaryKey(RuntimeObject* self, int32_t index);
RuntimeObject* dictionaryValueByIndex(RuntimeObject* self, int32_t index);
// New one-dimensional object arrays in ordinal order.
ArrayObject* dictionaryKeys(RuntimeObject* self);
ArrayObject* dictionaryValues(RuntimeObject* self);
}
