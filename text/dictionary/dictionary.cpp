// text/dictionary/dictionary.cpp
//
// Dictionary: a chained hash table over prime bin counts plus the ordered
// list of its entries. Invariants: every entry is in exactly one bin, the
// one of index hash mod bin count, and at the place of the ordered list that
// its ordinal names; no two keys match. References that a write gives up
// (a replaced value, a key not kept, removed entries) are released after
// the busy flag is cleared, so that application code a release runs never
// meets the flag held.
#include "text/dictionary/dictionary.h"

#include "arrays/array_object.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/image/symbol_table.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "text/variant/variant_operators.h"
#include "text/variant/variant_values.h"

#include <iterator>
#include <memory>
#include <utility>

namespace {

constexpr int32_t kLineOrdinal = 412;
constexpr uint32_t kFirstBins = kDictionaryBinSizes[0];
constexpr uint32_t kLargestGrowthStep = 1024;

DictionaryObject* dictionary(RuntimeObject* self) { return reinterpret_cast<DictionaryObject*>(self); }

// Takes the busy flag; a flag already held means a write re-entered from
// inside another one, which could never finish.
bool acquire(DictionaryObject* d)
{
    if (d->busy) {
        RuntimeRaiseNewException(IllegalLockingExceptionDefinition());
        return false;
    }
    d->busy = 1;
    return true;
}

void release_flag(DictionaryObject* d) { d->busy = 0; }

// Nil matches only nil; keys without a common type never match (a
// Currency 0 and a False hash alike, and so do an Integer and an object at
// that address).
bool keys_match(RuntimeObject* searched, RuntimeObject* stored)
{
    if (searched == stored)
        return true;   // every value equals itself (a NaN compares as 0 too)
    if (!searched || !stored)
        return false;
    // Two boxed integers of one class are equal when their bits are.
    if (searched->classPtr == stored->classPtr) {
        switch (VarType(searched)) {
        case kVarTypeInteger:
            return reinterpret_cast<VariantInt32Object*>(searched)->value ==
                   reinterpret_cast<VariantInt32Object*>(stored)->value;
        case kVarTypeLong:
            return reinterpret_cast<VariantInt64Object*>(searched)->value ==
                   reinterpret_cast<VariantInt64Object*>(stored)->value;
        default:
            break;
        }
    }
    if (VariantCommonType(searched, stored) < 0)
        return false;
    return VariantEqual(searched, stored);
}

DictionaryEntry* find(DictionaryObject* d, RuntimeObject* key, uint32_t hash)
{
    if (!d->bins || d->binCount == 0)
        return nullptr;
    for (DictionaryEntry* e = d->bins[hash % d->binCount]; e; e = e->next) {
        if (e->hash == hash && keys_match(key, e->key))
            return e;
    }
    return nullptr;
}

DictionaryEntry* find_key(RuntimeObject* self, RuntimeObject* key)
{
    if (!self)
        return nullptr;
    return find(dictionary(self), key, uint32_t(VariantHash(key)));
}

// A zeroed bin array, or nil when it cannot be had.
DictionaryEntry** new_bins(uint32_t count)
{
    if (count == 0 || count > 0x3FFFFFFFu)
        return nullptr;
    auto* bins = static_cast<DictionaryEntry**>(RuntimeNewPtr(count * uint32_t(sizeof(DictionaryEntry*)), MayFail::Yes));
    if (bins)
        RuntimeFillZero(bins, count * uint32_t(sizeof(DictionaryEntry*)));
    return bins;
}

uint32_t automatic_size(uint32_t count)
{
    uint32_t const wanted = uint32_t(uint64_t(count) * 4 / 3);
    for (uint32_t size : kDictionaryBinSizes) {
        if (size >= wanted)
            return size;
    }
    return kDictionaryBinSizes[std::size(kDictionaryBinSizes) - 1];
}

void initialise(DictionaryObject* d)
{
    d->fixedBins = 0;
    d->binCount = kFirstBins;
    d->bins = new_bins(kFirstBins);
    if (!d->bins)
        d->binCount = 0;
    d->entries.SetGrowthStep(kFirstBins / 4);
    d->busy = 0;
}

void free_entry(DictionaryEntry* entry)
{
    RuntimeUnlockObject(entry->key);
    RuntimeUnlockObject(entry->value);
    RuntimeDelete(entry);
}

// False when the new bins cannot be had; the table keeps its old ones.
bool rehash(DictionaryObject* d, int32_t requested)
{
    uint32_t const n = requested < 1 ? automatic_size(d->entries.Count()) : uint32_t(requested);
    if (n == d->binCount)
        return true;
    if (!acquire(d))
        return true;   // raised already
    DictionaryEntry** bins = new_bins(n);
    if (!bins) {
        release_flag(d);
        return false;
    }
    RuntimeDisposePtr(d->bins);
    d->bins = bins;
    d->binCount = n;
    uint32_t const count = d->entries.Count();
    DictionaryEntry* const* list = d->entries.Data();
    for (uint32_t i = 0; i < count; ++i) {
        DictionaryEntry* e = list[i];
        DictionaryEntry*& head = bins[e->hash % n];
        e->next = head;
        head = e;
    }
    d->entries.SetGrowthStep(n / 4 < kLargestGrowthStep ? n / 4 : kLargestGrowthStep);
    release_flag(d);
    return true;
}

void unlink_from_bin(DictionaryObject* d, DictionaryEntry* entry)
{
    DictionaryEntry** link = &d->bins[entry->hash % d->binCount];
    while (*link && *link != entry)
        link = &(*link)->next;
    if (*link)
        *link = entry->next;
}

// The ordered list grows by its step (n / 4 of n bins, at most 1024) but
// by at least half its capacity, so that appending stays linear however
// large the table; it gives room back once more than the step and more
// than the count lie spare, so that alternating inserts and removals never
// copy it back and forth.
void grow_list(SimpleVector<DictionaryEntry*>& list)
{
    if (list.Count() < list.Capacity())
        return;
    uint32_t step = list.GrowthStep();
    if (step < list.Capacity() / 2)
        step = list.Capacity() / 2;
    if (step < 16)
        step = 16;
    list.SetCapacity(list.Capacity() + step);
}

void shrink_list(SimpleVector<DictionaryEntry*>& list)
{
    uint32_t const count = list.Count();
    uint32_t const spare = list.Capacity() - count;
    uint32_t const step = list.GrowthStep() ? list.GrowthStep() : 16;
    if (spare > 2 * step && spare > count)
        list.SetCapacity((count / step + 1) * step);
}

// Under the busy flag; the caller frees the entry afterwards.
void detach(DictionaryObject* d, DictionaryEntry* entry)
{
    unlink_from_bin(d, entry);
    uint32_t const i = entry->ordinal;
    uint32_t const count = d->entries.Count();
    if (count == 0 || i > count - 1) {
        ReportFailedAssertion(kDictionaryModule, kLineOrdinal, "index >= 0 and index <= lastIndex");
        return;
    }
    uint32_t const last = count - 1;
    if (i < last) {
        DictionaryEntry* moved = d->entries.Data()[last];
        moved->ordinal = i;
        d->entries.Data()[i] = moved;
    }
    d->entries.PopLast();
    shrink_list(d->entries);
}

RuntimeObject* entry_at(RuntimeObject* self, int32_t index, bool wantKey)
{
    if (!self || uint32_t(index) >= dictionary(self)->entries.Count()) {
        RaiseOutOfBoundsException();
        return nullptr;
    }
    DictionaryEntry* e = dictionary(self)->entries.Data()[index];
    RuntimeObject* object = wantKey ? e->key : e->value;
    RuntimeLockObject(object);
    return object;
}

ArrayObject* list_of(RuntimeObject* self, bool wantKeys)
{
    uint32_t const count = self ? dictionary(self)->entries.Count() : 0;
    ArrayObject* array = CreateArray(1, kArrayObject, int32_t(count) - 1);
    if (!array || count == 0)
        return array;
    auto* elements = static_cast<RuntimeObject**>(array->buffer);
    DictionaryEntry* const* list = dictionary(self)->entries.Data();
    for (uint32_t i = 0; i < count; ++i) {
        RuntimeObject* object = wantKeys ? list[i]->key : list[i]->value;
        RuntimeLockObject(object);
        elements[i] = object;
    }
    return array;
}

ParameterDefinition g_key[] = { { "key", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_index[] = { { "index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };
ParameterDefinition g_lookup[] = {
    { "key", nullptr, 0, 0, 0, {} },
    { "defaultValue", nullptr, 0, 0, 0, {} },
};

PropertyDefinition g_properties[] = {
    CLASS_TABLE_READ_ONLY(0x4, "Count", TypeOf(IntrinsicType::Integer), dictionaryCount),
    CLASS_TABLE_PROPERTY(0x4, "BinCount", TypeOf(IntrinsicType::Integer), dictionaryGetBins, dictionarySetBins, 0),
};

} // namespace

extern "C" {

ObjectDefinition* DictionaryDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Dictionary", sizeof(DictionaryObject), nullptr);
    ObjectDefinition* const variant = VariantDefinition();
    g_key[0].type = variant;
    g_lookup[0].type = variant;
    g_lookup[1].type = variant;
    static ArrayTypeDescriptor s_variant_array;
    s_variant_array.kind = kTypeKindArray;
    s_variant_array.elementType = variant;
    s_variant_array.dimensions = 1;
    MethodDefinition const methods[] = {
        CLASS_TABLE_METHOD("Clear", nullptr, nullptr, 0, dictionaryRemoveAll),
        CLASS_TABLE_METHOD("HasKey", TypeOf(IntrinsicType::Boolean), g_key, 1, dictionaryHasKey),
        CLASS_TABLE_METHOD("Key", variant, g_index, 1, dictionaryKey),
        CLASS_TABLE_METHOD("Remove", nullptr, g_key, 1, dictionaryRemove),
        CLASS_TABLE_ACCESS("Value", variant, g_key, 1, dictionaryValueGetter, dictionaryValueSetter),
        CLASS_TABLE_METHOD("Lookup", variant, g_lookup, 2, DictionaryLookup),
        CLASS_TABLE_METHOD("Values", &s_variant_array, nullptr, 0, dictionaryValues),
        CLASS_TABLE_METHOD("Keys", &s_variant_array, nullptr, 0, dictionaryKeys),
    };
    s_definition.initializer = CLASS_TABLE_MEMBER(dictionaryConstructor);
    s_definition.finalizer = CLASS_TABLE_MEMBER(dictionaryDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    // Reached by compiled code by name, outside the class's members: the
    // value at an index, and the class's own record.
    static MemberDefinition const s_by_index = CLASS_TABLE_MEMBER(dictionaryValueByIndex);
    static MemberDefinition const s_class = CLASS_TABLE_MEMBER(RuntimeLookupDictionaryClass);
    RegisterMemberFunction(&s_by_index);
    RegisterMemberFunction(&s_class);
    s_definition.built = 1;
    return &s_definition;
}

RuntimeClass* RuntimeLookupDictionaryClass() { return LookupObjectDefinition(DictionaryDefinition()); }

void dictionaryConstructor(RuntimeObject* self)
{
    DictionaryObject* d = dictionary(self);
    std::construct_at(&d->entries, kFirstBins / 4);
    initialise(d);
}

void dictionaryDestructor(RuntimeObject* self)
{
    DictionaryObject* d = dictionary(self);
    uint32_t const count = d->entries.Count();
    for (uint32_t i = 0; i < count; ++i)
        free_entry(d->entries.Data()[i]);
    RuntimeDisposePtr(std::exchange(d->bins, nullptr));
    d->binCount = 0;
    std::destroy_at(&d->entries);
}

int32_t dictionaryCount(RuntimeObject* self, int32_t)
{
    return self ? int32_t(dictionary(self)->entries.Count()) : 0;
}

int32_t dictionaryGetBins(RuntimeObject* self, int32_t) { return self ? int32_t(dictionary(self)->binCount) : 0; }

void dictionarySetBins(RuntimeObject* self, int32_t, int32_t n)
{
    if (!self)
        return;
    DictionaryObject* d = dictionary(self);
    if (!rehash(d, n)) {
        RuntimeRaiseNewException(OutOfMemoryExceptionDefinition());
        return;
    }
    d->fixedBins = n > 0 ? 1 : 0;
}

void dictionaryValueSetter(RuntimeObject* self, RuntimeObject* key, RuntimeObject* value)
{
    if (!self)
        return;
    DictionaryObject* d = dictionary(self);
    uint32_t const hash = uint32_t(VariantHash(key));   // may run application code: before the flag
    if (!acquire(d))
        return;
    if (!d->bins) {
        release_flag(d);
        RuntimeRaiseNewException(OutOfMemoryExceptionDefinition());
        return;
    }
    RuntimeLockObject(value);
    if (DictionaryEntry* existing = find(d, key, hash)) {
        RuntimeObject* old = std::exchange(existing->value, value);
        release_flag(d);
        RuntimeUnlockObject(old);
        return;
    }
    auto* entry = RuntimeNew<DictionaryEntry>();
    RuntimeLockObject(key);
    entry->key = key;
    entry->value = value;
    entry->hash = hash;
    entry->ordinal = d->entries.Count();
    DictionaryEntry*& head = d->bins[hash % d->binCount];
    entry->next = head;
    head = entry;
    grow_list(d->entries);
    d->entries.Append(entry);
    release_flag(d);
    if (!d->fixedBins && d->entries.Count() > uint32_t(uint64_t(d->binCount) * 3 / 4))
        rehash(d, 0);   // a failure keeps the old size
}

RuntimeObject* dictionaryValueGetter(RuntimeObject* self, RuntimeObject* key)
{
    DictionaryEntry* e = find_key(self, key);
    if (!e) {
        RuntimeRaiseNewException(KeyNotFoundExceptionDefinition());
        return nullptr;
    }
    RuntimeLockObject(e->value);
    return e->value;
}

RuntimeObject* DictionaryLookup(RuntimeObject* self, RuntimeObject* key, RuntimeObject* defaultValue)
{
    DictionaryEntry* e = find_key(self, key);
    RuntimeObject* result = e ? e->value : defaultValue;
    RuntimeLockObject(result);
    return result;
}

bool dictionaryHasKey(RuntimeObject* self, RuntimeObject* key) { return find_key(self, key) != nullptr; }

void dictionaryRemove(RuntimeObject* self, RuntimeObject* key)
{
    DictionaryEntry* e = find_key(self, key);
    if (!e) {
        RuntimeRaiseNewException(KeyNotFoundExceptionDefinition());
        return;
    }
    DictionaryObject* d = dictionary(self);
    if (!acquire(d))
        return;
    detach(d, e);
    release_flag(d);
    free_entry(e);
}

void dictionaryRemoveAll(RuntimeObject* self)
{
    if (!self)
        return;
    DictionaryObject* d = dictionary(self);
    if (!acquire(d))
        return;
    // The old entries and bins leave the table first and are freed once it
    // is whole again.
    SimpleVector<DictionaryEntry*> old(0);
    uint32_t const count = d->entries.Count();
    old.SetCapacity(count);
    for (uint32_t i = 0; i < count; ++i)
        old.Append(d->entries.Data()[i]);
    d->entries.Clear();
    RuntimeDisposePtr(std::exchange(d->bins, nullptr));
    initialise(d);   // clears the flag
    for (uint32_t i = 0; i < old.Count(); ++i)
        free_entry(old.Data()[i]);
}

RuntimeObject* dictionaryKey(RuntimeObject* self, int32_t index) { return entry_at(self, index, true); }

RuntimeObject* dictionaryValueByIndex(RuntimeObject* self, int32_t index) { return entry_at(self, index, false); }

ArrayObject* dictionaryKeys(RuntimeObject* self) { return list_of(self, true); }

ArrayObject* dictionaryValues(RuntimeObject* self) { return list_of(self, false); }

} // extern "C"
