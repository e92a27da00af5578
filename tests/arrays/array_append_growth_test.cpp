// tests/arrays/array_append_growth_test.cpp
//
// Insert through the growths of large buffers, which grow through the
// heap's resize instead of a fresh buffer and a copy: against a model of the
// growth rule across the last doubling growths and the growths by the
// largest increment (just below, at and above 262,128 elements and three
// more steps of 131,072), with the growing insert at the end, at the front
// and in the middle; the references of String and object elements; a heap
// that fails and a length past 2 GB.
#include "arrays/array_object.h"

#include "platform/process/heap.h"
#include "runtime/error_reporter.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/strings/string_record.h"
#include "tests/support/raise_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The growths that double the increment, then three by the largest one.
constexpr int32_t kDoublingGrowths = 14;
constexpr int32_t kGrowthsChecked = kDoublingGrowths + 4;

// Appends through the growths of the rule with `insert(array, index,
// value)`, the growing insert at the front at the first growth by the
// largest increment and in the middle at the third, and after every insert
// compares the bound, the length and the increment with the model; the
// elements are compared around every growth from the twelfth on, where
// buffers lie on the heap: the insert that fills the room, the one that
// grows it and the next.
template <typename T, typename A, typename Insert, typename ValueOf>
void grows_as_the_model(A* a, Insert const& insert, ValueOf const& value_of, std::vector<T>& model)
{
    int32_t room = 0;
    int32_t increment = 16;
    int32_t growths = 0;
    int32_t checkUntil = -1;
    while (growths < kGrowthsChecked) {
        int32_t const count = int32_t(model.size());
        bool const grows = count == room;
        int32_t index = count;
        if (grows && growths == kDoublingGrowths)
            index = 0;
        else if (grows && growths == kDoublingGrowths + 2)
            index = count / 2;
        T const value = value_of(count);
        insert(a, index, value);
        model.insert(model.begin() + index, value);
        if (grows) {
            room += increment;
            if (increment < kArrayLargestGrowth)
                increment *= 2;
            ++growths;
        }
        ASSERT_EQ(a->upperBounds[0], count) << "growth " << growths;
        ASSERT_EQ(a->bufferLength, room * int32_t(sizeof(T))) << "growth " << growths << ", count " << count;
        ASSERT_EQ(a->growthIncrement, increment) << "growth " << growths;
        if (grows)
            checkUntil = count + 1;
        if (growths >= 12 && (count + 2 >= room || count <= checkUntil)) {
            ASSERT_EQ(std::memcmp(a->buffer, model.data(), model.size() * sizeof(T)), 0)
                << "growth " << growths << ", count " << count;
        }
    }
    ASSERT_GT(room, kArrayLargestGrowth * 5);
}

template <typename T>
void numbers_grow_as_the_model(int32_t code)
{
    ArrayObject* a = CreateArray(1, code, -1);
    auto insert = reinterpret_cast<void (*)(ArrayObject*, int32_t, T)>(ArraySlotOf(a, kArraySlotInsert));
    std::vector<T> model;
    grows_as_the_model<T>(a, insert, [](int32_t i) { return T(i) * T(3) + T(1); }, model);
    RuntimeUnlockArray(a);
}

// Each value of `held` has one reference of its own and one for each place
// it has in the model.
template <typename T, typename References>
void expect_references(std::vector<T> const& held, std::vector<T> const& model, References const& references)
{
    std::vector<T> sorted = model;
    std::sort(sorted.begin(), sorted.end());
    for (T value : held) {
        auto const places = std::equal_range(sorted.begin(), sorted.end(), value);
        EXPECT_EQ(references(value), 1 + (places.second - places.first));
    }
}

void report_growth_failure_to_stderr(RuntimeErrorReport const& report)
{
    fprintf(stderr, "report %d %s:%d %s\n", int(report.code), report.module, int(report.line),
            report.condition);
}

} // namespace

TEST(ArrayAppendGrowth, NumbersKeepTheRuleAndTheirPlaces)
{
    numbers_grow_as_the_model<int32_t>(kArrayInt32);
    numbers_grow_as_the_model<double>(kArrayDouble);
    numbers_grow_as_the_model<uint8_t>(kArrayUInt8);
}

TEST(ArrayAppendGrowth, StringsAndObjectsKeepTheirReferences)
{
    std::vector<StringRecord*> texts;
    for (char const* t : { "a", "bb", "ccc" })
        texts.push_back(TALVstring::FromCString(t).leak());
    {
        ArrayObject* a = CreateArray(1, kArrayString, -1);
        auto insert = reinterpret_cast<void (*)(ArrayObject*, int32_t, StringRecord*)>(
            ArraySlotOf(a, kArraySlotInsert));
        std::vector<StringRecord*> model;
        grows_as_the_model<StringRecord*>(a, insert, [&](int32_t i) { return texts[size_t(i) % 3]; }, model);
        expect_references(texts, model, [](StringRecord* r) { return r->refCount; });
        RuntimeUnlockArray(a);
    }
    for (StringRecord* t : texts) {
        EXPECT_EQ(t->refCount, 1) << "the array gave every reference back";
        RuntimeUnlockString(t);
    }

    RuntimeClass* plain = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    plain->objectSize = 24;
    std::vector<RuntimeObject*> objects;
    for (int k = 0; k < 3; ++k)
        objects.push_back(RuntimeNewObject(plain));
    {
        ArrayObject* a = CreateArray(1, kArrayObject, -1);
        auto insert = reinterpret_cast<void (*)(ArrayObject*, int32_t, RuntimeObject*)>(
            ArraySlotOf(a, kArraySlotInsert));
        std::vector<RuntimeObject*> model;
        grows_as_the_model<RuntimeObject*>(a, insert, [&](int32_t i) { return objects[size_t(i) % 3]; }, model);
        expect_references(objects, model, [](RuntimeObject* o) { return o->refCount; });
        RuntimeUnlockArray(a);
    }
    for (RuntimeObject* o : objects) {
        EXPECT_EQ(o->refCount, 1);
        RuntimeUnlockObject(o);
    }
}

TEST(ArrayAppendGrowth, RecordsKeepTheRuleAndTheirBytes)
{
    using Record = std::array<char, 12>;
    StructureArray* s = RuntimeCreateStructureArray(1, int32_t(sizeof(Record)), -1);
    auto insert = reinterpret_cast<void (*)(StructureArray*, int32_t, void const*)>(
        ArraySlotOf(reinterpret_cast<ArrayObject*>(s), kArraySlotInsert));
    std::vector<Record> model;
    grows_as_the_model<Record>(
        s, [&](StructureArray* a, int32_t index, Record const& r) { insert(a, index, r.data()); },
        [](int32_t i) {
            Record r {};
            std::snprintf(r.data(), r.size(), "r%09d", i);
            return r;
        },
        model);
    RuntimeUnlockArray(reinterpret_cast<ArrayObject*>(s));
}

// A buffer of the heap and one of mapped pages, full: the growth's
// allocation fails, and the process ends with the report and the alert of
// an allocation that fails anywhere else.
TEST(ArrayAppendGrowth, AHeapThatFailsEndsTheProcessAsAFreshBufferWould)
{
    for (int32_t elements : { 100, 262128 }) {
        ArrayObject* a = CreateArray(1, kArrayInt32, elements - 1);
        ASSERT_EQ(a->bufferLength, elements * 4);
        auto insert = reinterpret_cast<void (*)(ArrayObject*, int32_t, int32_t)>(ArraySlotOf(a, kArraySlotInsert));
        EXPECT_EXIT(
            {
                SetRuntimeErrorHookForTesting(report_growth_failure_to_stderr);
                PlatformFailHeapAfterForTesting(0);
                insert(a, elements, 1);
            },
            testing::ExitedWithCode(1),
            "^report 4 utility:1198 0\nThis application has run out of memory and must quit now\\.\n$")
            << elements;
        RuntimeUnlockArray(a);
    }
}

TEST(ArrayAppendGrowth, ALengthPast2GBRaisesOutOfMemoryAndChangesNothing)
{
    RaiseRecorder raises;
    StructureArray* s = RuntimeCreateStructureArray(1, 0x08000000, -1);   // 16 records would be 2 GB
    char const record[1] = {};
    reinterpret_cast<void (*)(StructureArray*, int32_t, void const*)>(
        ArraySlotOf(reinterpret_cast<ArrayObject*>(s), kArraySlotInsert))(s, 0, record);
    EXPECT_TRUE(raises.takeOnly("OutOfMemoryException"));
    EXPECT_EQ(s->buffer, nullptr);
    EXPECT_EQ(s->bufferLength, 0);
    EXPECT_EQ(s->growthIncrement, 16);
    EXPECT_EQ(s->upperBounds[0], -1);
    RuntimeUnlockArray(reinterpret_cast<ArrayObject*>(s));
}
