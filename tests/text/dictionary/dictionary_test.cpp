// tests/text/dictionary/dictionary_test.cpp: Dictionary against a model (an ordered
// list where removal moves the last entry into the gap), growth of the
// prime bins past the first list's end, fixed bin counts, keys that match
// and keys that must not, the absent-key and bad-index exceptions, changes
// while the entries are being visited, and the busy flag.
#include "text/dictionary/dictionary.h"

#include "arrays/array_object.h"
#include "runtime/image/symbol_table.h"
#include "tests/support/raise_capture.h"
#include "tests/text/variant/variant_support.h"
#include "text/variant/variant_operators.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

Var new_dictionary() { return Var(CreateInstance(DictionaryDefinition())); }

Var i32(int32_t v) { return Var(Int32ToVariant(v)); }

// The arguments are often temporaries that die at the end of the calling statement, so the
// dictionary has to hold references of its own for the entry to outlive the call.
void set(Var const& d, RuntimeObject* key, RuntimeObject* value) { dictionaryValueSetter(d.get(), key, value); }

int32_t count_of(Var const& d) { return dictionaryCount(d.get(), 0); }

int32_t bins_of(Var const& d) { return dictionaryGetBins(d.get(), 0); }

// Copies the pointers out of an array without taking references. They stay valid only as long as
// something else holds the objects, so callers unlock the array after they have finished with the
// result. An empty array has an upper bound of -1, so the loop doesn't run.
std::vector<RuntimeObject*> elements(ArrayObject* array)
{
    std::vector<RuntimeObject*> out;
    int32_t const upper = RuntimeUBound(array);
    for (int32_t i = 0; i <= upper; ++i)
        out.push_back(static_cast<RuntimeObject**>(array->buffer)[i]);
    return out;
}

TEST(Dictionary, StartsEmptyWith61Bins)
{
    Var d = new_dictionary();
    EXPECT_EQ(count_of(d), 0);
    EXPECT_EQ(bins_of(d), 61);
    ArrayObject* keys = dictionaryKeys(d.get());
    // An empty dictionary still returns an array, with upper bound -1, and it has to be unlocked
    // like any other.
    EXPECT_EQ(RuntimeUBound(keys), -1);
    RuntimeUnlockArray(keys);
}

TEST(Dictionary, AgreesWithAModelThroughInsertsReplacementsAndRemovals)
{
    Var d = new_dictionary();
    std::vector<int32_t> order;            // the model: keys by ordinal
    std::map<int32_t, int32_t> values;     // key -> value
    // The fixed seed repeats the same sequence in each run. With 900 possible keys and 6000 steps,
    // keys recur often enough to exercise replacement, removal and inserting again after a
    // removal.
    std::mt19937 random(17);
    for (int step = 0; step < 6000; ++step) {
        int32_t const key = int32_t(random() % 900);
        bool const remove = random() % 3 == 0;
        // A removal drawn for an absent key falls through both branches and the step does nothing.
        // Removing it would raise an exception, which has a test of its own.
        if (remove && values.count(key)) {
            dictionaryRemove(d.get(), i32(key).get());
            // If the key is already the last one, the assignment below copies it onto itself and
            // the pop removes it, so that case needs no branch.
            auto at = std::find(order.begin(), order.end(), key);
            *at = order.back();            // the last entry moves into the gap
            order.pop_back();
            values.erase(key);
        } else if (!remove) {
            int32_t const value = int32_t(random());
            set(d, i32(key).get(), i32(value).get());
            // A replaced key keeps its place, so the order grows only for a new key. This has to
            // be tested before the assignment below, since values[key] would create the entry.
            if (!values.count(key))
                order.push_back(key);
            values[key] = value;
        }
    }
    ASSERT_EQ(count_of(d), int32_t(order.size()));
    for (size_t i = 0; i < order.size(); ++i) {
        Var key(dictionaryKey(d.get(), int32_t(i)));
        Var value(dictionaryValueByIndex(d.get(), int32_t(i)));
        ASSERT_EQ(VariantToInt32(key.get()), order[i]) << i;
        ASSERT_EQ(VariantToInt32(value.get()), values[order[i]]) << i;
        Var byKey(dictionaryValueGetter(d.get(), key.get()));
        // Compares the pointers, not the contents: the lookup by key and the lookup by index must
        // reach the same stored object.
        ASSERT_EQ(byKey.get(), value.get());
    }
    ArrayObject* keys = dictionaryKeys(d.get());
    ArrayObject* vals = dictionaryValues(d.get());
    std::vector<RuntimeObject*> const k = elements(keys);
    std::vector<RuntimeObject*> const v = elements(vals);
    ASSERT_EQ(k.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(VariantToInt32(k[i]), order[i]);
        EXPECT_EQ(VariantToInt32(v[i]), values[order[i]]);
    }
    RuntimeUnlockArray(keys);
    RuntimeUnlockArray(vals);
}

TEST(Dictionary, GrowsAt47thKeyAndPastTheFirstPrimes)
{
    Var d = new_dictionary();
    for (int32_t i = 0; i < 46; ++i)
        set(d, i32(i).get(), nullptr);
    // With the 4 / 3 rule in whole numbers, 46 * 4 / 3 is 61 and still fits 61 bins, while 47 * 4
    // / 3 is 62 and does not, so the next key brings the growth.
    EXPECT_EQ(bins_of(d), 61);
    set(d, i32(46).get(), nullptr);
    EXPECT_EQ(bins_of(d), 127);
    // Beyond 65521 bins the sequence goes on, so chains stay short.
    for (int64_t i = 0; i < 100000; ++i)
        set(d, Var(Int64ToVariant((i + 1) << 20)).get(), Var(Int64ToVariant(i)).get());
    // 47 small keys and 100000 large ones. The large keys start at 2^20, so none of them meets a
    // small one. 100047 * 4 / 3 is 133396 bins at least, which 262139 covers.
    EXPECT_EQ(count_of(d), 100047);
    EXPECT_EQ(bins_of(d), 262139);
    // Samples 101 of the keys; checking each one would add time but little else.
    for (int64_t i = 0; i < 100000; i += 997) {
        Var value(dictionaryValueGetter(d.get(), Var(Int64ToVariant((i + 1) << 20)).get()));
        ASSERT_EQ(VariantToInt64(value.get()), i);
    }
    // The first keys have been moved through each growth of the table, so they would be the ones
    // to show an entry lost on the way.
    for (int32_t i = 0; i < 47; ++i)
        EXPECT_TRUE(dictionaryHasKey(d.get(), i32(i).get()));
}

TEST(Dictionary, FixedAndAutomaticBinCounts)
{
    Var d = new_dictionary();
    // A fixed count is taken as given, even when it isn't a prime. The 100 keys that follow then
    // share 10 bins, about ten to a chain, and must still be found.
    dictionarySetBins(d.get(), 0, 10);
    EXPECT_EQ(bins_of(d), 10);
    for (int32_t i = 0; i < 100; ++i)
        set(d, i32(i).get(), i32(i).get());
    EXPECT_EQ(bins_of(d), 10);   // no growth while fixed
    EXPECT_TRUE(dictionaryHasKey(d.get(), i32(99).get()));
    // Zero turns automatic sizing back on and resizes at once, without waiting for the next
    // insert: 100 * 4 / 3 is 133, which is too many for 127 bins.
    dictionarySetBins(d.get(), 0, 0);
    EXPECT_EQ(bins_of(d), 251);   // the first prime of at least 100 * 4 / 3
    set(d, i32(1000).get(), nullptr);
    dictionaryRemoveAll(d.get());
    EXPECT_EQ(count_of(d), 0);
    EXPECT_EQ(bins_of(d), 61);
    for (int32_t i = 0; i < 47; ++i)
        set(d, i32(i).get(), nullptr);
    EXPECT_EQ(bins_of(d), 127);   // growth is back after Clear

    RaiseRecorder raises;
    // A table this large can't be had. The checks after it show that the failed request left the
    // old bins, the count and the entries in place, so the new table must be obtained before the
    // old one is given up.
    dictionarySetBins(d.get(), 0, 0x7FFFFFFF);
    EXPECT_TRUE(raises.takeOnly("OutOfMemoryException"));
    EXPECT_EQ(bins_of(d), 127);
    EXPECT_EQ(count_of(d), 47);
    EXPECT_TRUE(dictionaryHasKey(d.get(), i32(5).get()));
}

TEST(Dictionary, WhichKeysMatch)
{
    Var d = new_dictionary();
    Var firstKey = box_text("abc");
    set(d, firstKey.get(), i32(1).get());
    set(d, box_text("ABC").get(), i32(2).get());   // the same key: replaces the value
    EXPECT_EQ(count_of(d), 1);
    Var key(dictionaryKey(d.get(), 0));
    // Replacing a value leaves the stored key alone, so the spelling of the first insert, "abc",
    // is the one that the index returns.
    EXPECT_EQ(key.get(), firstKey.get());          // the first key object stays
    EXPECT_EQ(VariantToInt32(Var(dictionaryValueGetter(d.get(), box_text("Abc").get())).get()), 2);

    // Equal by VariantEqual, but their hashes differ: different keys.
    set(d, i32(1).get(), box_text("integer").get());
    set(d, Var(DoubleToVariant(1.0)).get(), box_text("double").get());
    EXPECT_EQ(count_of(d), 3);

    // nil is a key of its own.
    set(d, nullptr, box_text("nil").get());
    EXPECT_EQ(bytes_of(VariantToString(Var(dictionaryValueGetter(d.get(), nullptr)).get())), "nil");
    // A nil key must not be confused with the Integer 0.
    EXPECT_FALSE(dictionaryHasKey(d.get(), i32(0).get()));
}

TEST(Dictionary, KeysWithEqualHashesButNoCommonTypeStayApartWithoutRaising)
{
    RaiseRecorder raises;
    Var d = new_dictionary();
    set(d, Var(CurrencyToVariant(0)).get(), box_text("zero").get());
    set(d, Var(BooleanToVariant(false)).get(), box_text("false").get());   // also hash 0
    EXPECT_EQ(count_of(d), 2);
    EXPECT_EQ(bytes_of(VariantToString(Var(dictionaryValueGetter(d.get(), Var(CurrencyToVariant(0)).get())).get())),
              "zero");
    // An Integer equal to an object's address hashes like the object.
    Var object = plain_object();
    set(d, object.get(), box_text("object").get());
    Var lookalike = i32(int32_t(reinterpret_cast<uintptr_t>(object.get())));
    // A precondition of the test: if the two hashes differed, the keys would stay apart for that
    // reason alone and the checks below would prove nothing about comparing them.
    ASSERT_EQ(VariantHash(lookalike.get()), VariantHash(object.get()));
    EXPECT_FALSE(dictionaryHasKey(d.get(), lookalike.get()));
    set(d, lookalike.get(), box_text("integer").get());
    EXPECT_EQ(count_of(d), 4);
    EXPECT_EQ(bytes_of(VariantToString(Var(dictionaryValueGetter(d.get(), object.get())).get())), "object");
    EXPECT_EQ(raises.count(), 0u);
}

TEST(Dictionary, RemovalMovesTheLastEntryIntoTheGap)
{
    Var d = new_dictionary();
    for (char const* k : { "W", "X", "Y", "Z" })
        set(d, box_text(k).get(), nullptr);
    // The lower-case "x" removes the entry stored as "X". Z, the last entry, takes index 1, so W,
    // X, Y, Z becomes W, Z, Y.
    dictionaryRemove(d.get(), box_text("x").get());
    ASSERT_EQ(count_of(d), 3);
    EXPECT_EQ(bytes_of(VariantToString(Var(dictionaryKey(d.get(), 1)).get())), "Z");
    EXPECT_EQ(bytes_of(VariantToString(Var(dictionaryKey(d.get(), 2)).get())), "Y");
    ArrayObject* values = dictionaryValues(d.get());
    // A nil value is a stored value like any other: the three remaining entries appear as three
    // nulls and are not left out.
    EXPECT_EQ(elements(values), (std::vector<RuntimeObject*> { nullptr, nullptr, nullptr }));
    RuntimeUnlockArray(values);
}

TEST(Dictionary, AbsentKeysAndBadIndexes)
{
    RaiseRecorder raises;
    Var d = new_dictionary();
    set(d, i32(1).get(), i32(10).get());
    EXPECT_EQ(dictionaryValueGetter(d.get(), i32(2).get()), nullptr);
    EXPECT_TRUE(raises.takeOnly("KeyNotFoundException"));
    dictionaryRemove(d.get(), i32(2).get());
    EXPECT_TRUE(raises.takeOnly("KeyNotFoundException"));
    EXPECT_EQ(count_of(d), 1);
    // DictionaryLookup differs from the getter: for an absent key it returns the given default,
    // here nil, and raises nothing.
    EXPECT_EQ(DictionaryLookup(d.get(), i32(2).get(), nullptr), nullptr);
    Var fallback = box_text("default");
    Var looked(DictionaryLookup(d.get(), i32(2).get(), fallback.get()));
    EXPECT_EQ(looked.get(), fallback.get());
    // One reference belongs to fallback and one to looked, so the default comes back with a
    // reference added for the caller, just as a stored value would.
    EXPECT_EQ(fallback.get()->refCount, 2);
    EXPECT_FALSE(dictionaryHasKey(d.get(), i32(2).get()));
    EXPECT_EQ(raises.count(), 0u);
    // With one entry only index 0 is valid. The three values test below the range, exactly at the
    // count, and the largest Integer.
    for (int32_t index : { -1, 1, 0x7FFFFFFF }) {
        EXPECT_EQ(dictionaryKey(d.get(), index), nullptr);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
        EXPECT_EQ(dictionaryValueByIndex(d.get(), index), nullptr);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    }
}

TEST(Dictionary, ChangesWhileVisitingTheEntries)
{
    RaiseRecorder raises;
    Var d = new_dictionary();
    for (int32_t i = 0; i < 10; ++i)
        set(d, i32(i).get(), i32(i).get());
    // The Keys array holds its own references: removing every key while
    // walking it is safe.
    ArrayObject* keys = dictionaryKeys(d.get());
    for (RuntimeObject* key : elements(keys))
        dictionaryRemove(d.get(), key);
    RuntimeUnlockArray(keys);
    EXPECT_EQ(count_of(d), 0);
    EXPECT_EQ(raises.count(), 0u);
    // Walking by index while removing runs out of entries: the index past
    // the count raises OutOfBoundsException, nothing breaks.
    for (int32_t i = 0; i < 10; ++i)
        set(d, i32(i).get(), i32(i).get());
    // Each removal fills the freed index with the last entry, and the walk then steps past it.
    // Removing 0 brings 9 to index 0, removing 1 brings 8 to index 1, and so on. After five rounds
    // five entries are left, so index 5 is out of range and the walk ends.
    int32_t visited = 0;
    for (int32_t i = 0; i < 10; ++i) {
        Var key(dictionaryKey(d.get(), i));
        if (!key.get())
            break;
        ++visited;
        dictionaryRemove(d.get(), key.get());
    }
    EXPECT_EQ(visited, 5);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    EXPECT_EQ(count_of(d), 5);
}

// A class destructor is a plain function that receives just the dying object, so the dictionary
// has to reach it through a global. The pointer holds no reference, so it must be cleared before
// the dictionary goes.
RuntimeObject* g_watched_dictionary = nullptr;

// A value whose destruction writes to the dictionary that held it.
void write_on_destruction(RuntimeObject*)
{
    if (g_watched_dictionary)
        dictionaryValueSetter(g_watched_dictionary, Var(StringToVariant(TALVstring::FromCString("late").record())).get(),
                              nullptr);
}

TEST(Dictionary, ReleasesHappenOutsideTheBusyFlag)
{
    RaiseRecorder raises;
    RuntimeClass* theClass = RuntimeNewClass(LookupObjectDefinition(ObjectClassDefinition()), 0, 0, 0, 0, 0);
    theClass->name = TALVstring::FromCString("Noisy").leak();
    theClass->objectSize = sizeof(RuntimeObject);
    theClass->destructor = write_on_destruction;
    Var d = new_dictionary();
    g_watched_dictionary = d.get();
    set(d, i32(1).get(), Var(RuntimeNewObject(theClass)).get());
    set(d, i32(1).get(), i32(2).get());   // the replaced value goes, and writes
    EXPECT_TRUE(dictionaryHasKey(d.get(), box_text("late").get()));
    set(d, i32(3).get(), Var(RuntimeNewObject(theClass)).get());
    dictionaryRemove(d.get(), i32(3).get());
    set(d, i32(4).get(), Var(RuntimeNewObject(theClass)).get());
    dictionaryRemoveAll(d.get());
    g_watched_dictionary = nullptr;
    // A nested write that met the busy flag would have raised IllegalLockingException, so no raise
    // means that the flag was already clear at each release.
    EXPECT_EQ(raises.count(), 0u);
    EXPECT_EQ(count_of(d), 1);   // "late", written after Clear emptied the table
}

TEST(Dictionary, AWriteThatFindsTheBusyFlagSetRaisesAndChangesNothing)
{
    RaiseRecorder raises;
    Var d = new_dictionary();
    set(d, i32(1).get(), nullptr);
    auto* fields = reinterpret_cast<DictionaryObject*>(d.get());
    // Sets the flag by hand, to stand for a write that is still under way. Insert, remove and
    // clear must each raise and leave the table as it is.
    fields->busy = 1;
    set(d, i32(2).get(), nullptr);
    EXPECT_TRUE(raises.takeOnly("IllegalLockingException"));
    dictionaryRemove(d.get(), i32(1).get());
    EXPECT_TRUE(raises.takeOnly("IllegalLockingException"));
    dictionaryRemoveAll(d.get());
    EXPECT_TRUE(raises.takeOnly("IllegalLockingException"));
    EXPECT_EQ(count_of(d), 1);
    EXPECT_TRUE(dictionaryHasKey(d.get(), i32(1).get()));   // reads take no flag
    fields->busy = 0;
    set(d, i32(2).get(), nullptr);
    EXPECT_EQ(count_of(d), 2);
}

TEST(Dictionary, ItsClassRecordIsReachedByName)
{
    Var d = new_dictionary();   // builds the class, which registers the name
    RelocEntry const* entry = FindRelocEntry(TALVstring::FromCString("runtimeLookupDictionaryClass"));
    // An ASSERT, because the lines below call the entry's code as a function; an unbound entry has
    // to stop the test first.
    ASSERT_TRUE(RelocEntryIsBound(entry));
    auto lookup = reinterpret_cast<RuntimeClass* (*)()>(entry->code);
    EXPECT_EQ(lookup(), d.get()->classPtr);
}

} // namespace
