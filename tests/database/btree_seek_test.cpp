// tests/database/btree_seek_test.cpp: the ways a seek and a walk take
// besides the descent from the root (the search of the leaf a rewound cursor
// stands in, the one-integer search of a leaf, the walk's step inside its
// leaf), each held to what the descent or a model of the table gives, at
// the edges of leaves and of the tree, over deleted and equal entries, and
// after changes by the cursor itself, by another cursor and by a rollback;
// and the entry offsets a cached page keeps through inserts and deletes,
// held to those its bytes give.
#include "engine_fixture.h"

#include "database/storage/page_header.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

namespace {

EngineKey integer_key(int32_t value)
{
    EngineKey key;
    MakeIntegerKey(value, key);
    return key;
}

class BTreeSeekTest : public EngineTreeFixture {
protected:

    // Every entry of the table in the walk's order, deleted ones included,
    // with whether a new leaf starts at it.
    struct Entry {
        int32_t key;
        bool live;
        bool leafStart;
    };
    std::vector<Entry> entries()
    {
        std::vector<Entry> result;
        auto cursor = table();
        uint8_t const* previous = nullptr;
        while (cursor->Next()) {
            uint8_t* entry = cursor->CurrentEntry();
            bool start = !previous || entry != previous + GetBigEndian16(previous);
            result.push_back({ record_key(entry), entry[2] != kEntryDeleted, start });
            previous = entry;
        }
        return result;
    }
    // The first and the last key of every leaf.
    std::vector<int32_t> leaf_edges()
    {
        std::vector<Entry> all = entries();
        std::vector<int32_t> edges;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].leafStart) {
                if (i)
                    edges.push_back(all[i - 1].key);
                edges.push_back(all[i].key);
            }
        if (!all.empty())
            edges.push_back(all.back().key);
        return edges;
    }
    // Marks deleted the first live entry with that key, through a cursor
    // of its own.
    void delete_key(int32_t key)
    {
        auto cursor = table();
        bool exact;
        ASSERT_TRUE(cursor->Seek(integer_key(key), exact) && exact) << key;
        while (cursor->Next() && !cursor->CurrentMatches()) {
        }
        ASSERT_EQ(record_key(cursor->CurrentEntry()), key);
        ASSERT_TRUE(cursor->Delete());
    }
    // The first live key a walk from the cursor's place gives (INT_MIN for
    // none): what a seek's caller reads next.
    static int32_t first_live_from_place(BTreeCursor& cursor)
    {
        return cursor.NextMatch() ? record_key(cursor.CurrentEntry()) : INT_MIN;
    }
    // The least live key not below `key`, and whether a live entry has it.
    static std::pair<int32_t, bool> model_seek(std::vector<Entry> const& all, int32_t key)
    {
        int32_t least = INT_MIN;
        bool equal = false;
        for (Entry const& entry : all)
            if (entry.live && entry.key >= key) {
                if (least == INT_MIN || entry.key < least)
                    least = entry.key;
                equal = equal || entry.key == key;
            }
        return { least, equal };
    }

    // The seek of `key` by `rewound` (rewound at a place in the leaf of
    // `from`, its pages released first when `released`, as a table keeps a
    // closed cursor's), against a fresh cursor's descent and the model:
    // the same result and exactness, the same entry (or both past a leaf's
    // end), and the same walk from there.
    void expect_seek_as_descent(BTreeCursor& rewound, int32_t key, std::vector<Entry> const& all,
                                char const* why)
    {
        EngineKey sought = integer_key(key);
        bool rewoundExact = false, freshExact = false;
        bool rewoundFound = rewound.Seek(sought, rewoundExact);
        auto fresh = table();
        ASSERT_TRUE(fresh);
        bool freshFound = fresh->Seek(sought, freshExact);
        SCOPED_TRACE(::testing::Message() << why << ": key " << key);
        ASSERT_EQ(rewoundFound, freshFound);
        EXPECT_EQ(rewoundExact, freshExact);
        EXPECT_EQ(rewound.CurrentEntry(), fresh->CurrentEntry());
        auto [least, equal] = model_seek(all, key);
        EXPECT_EQ(freshExact, equal);
        EXPECT_EQ(first_live_from_place(*fresh), least);
        EXPECT_EQ(first_live_from_place(rewound), least);
        EXPECT_FALSE(rewound.Failed());
        EXPECT_EQ(m_file->DamageCount(), 0u);
    }
    // Places the cursor in the leaf of `from`, then rewinds it.
    void stand_then_rewind(BTreeCursor& cursor, int32_t from, bool released)
    {
        bool exact;
        ASSERT_TRUE(cursor.Seek(integer_key(from), exact));
        cursor.Next();   // past the tree's end when `from` is its deleted last entry
        if (released)
            cursor.ReleasePages();
        cursor.Rewind();
    }
    // Every key from 10 below the least to 10 above the greatest, by 5.
    static std::vector<int32_t> keys_around(std::vector<Entry> const& all)
    {
        std::vector<int32_t> keys;
        if (all.empty())
            return { 0, 10 };
        auto [low, high] = std::minmax_element(all.begin(), all.end(),
                                               [](Entry const& a, Entry const& b) { return a.key < b.key; });
        for (int32_t key = low->key - 10; key <= high->key + 10; key += 5)
            keys.push_back(key);
        return keys;
    }
};

// A rewound cursor standing in any leaf, first or last entry, seeks every
// key (before the tree's first, on each entry, between entries, on the
// leaves' edges, after the tree's last) where the descent does: in a tree of
// one leaf, of many, with deleted entries on the edges and in runs, and with
// equal keys on both sides of a leaf boundary, some of them deleted.
TEST_F(BTreeSeekTest, ARewoundSeekStandsWhereTheDescentDoes)
{
    enum Shape { kOneLeaf, kManyLeaves, kDeletedEntries, kEqualKeysAcrossLeaves };
    for (Shape shape : { kOneLeaf, kManyLeaves, kDeletedEntries, kEqualKeysAcrossLeaves }) {
        SCOPED_TRACE(int(shape));
        ASSERT_TRUE(m_file->Rollback());
        int count = shape == kOneLeaf ? 20 : 300;
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(insert(i * 10, 200));   // about 35 entries a leaf
        if (shape == kEqualKeysAcrossLeaves) {
            // Forty entries of the key 1005, more than a leaf holds.
            for (int i = 0; i < 40; ++i)
                ASSERT_TRUE(insert(1005, 200));
            for (int i = 0; i < 40; i += 3)
                delete_key(1005);
        }
        if (shape == kDeletedEntries) {
            std::vector<int32_t> edges = leaf_edges();
            for (size_t i = 0; i < edges.size(); ++i)
                if (i % 3 != 2)
                    delete_key(edges[i]);   // of most leaves the first or the last
            for (int32_t key : { 1500, 1510, 1520, 1530, 2000 })
                delete_key(key);   // a run, and one inside a leaf
        }
        std::vector<Entry> all = entries();
        if (shape != kEqualKeysAcrossLeaves) {   // the check holds a keyed table to keys of its own
            ASSERT_EQ(check(), "");
        }
        auto rewound = table();
        int round = 0;
        for (int32_t from : leaf_edges()) {
            for (int32_t key : keys_around(all)) {
                stand_then_rewind(*rewound, from, ++round % 2 == 0);
                expect_seek_as_descent(*rewound, key, all, "static tree");
                if (HasFatalFailure() || HasFailure())
                    return;
            }
        }
    }
}

// A rewound cursor that seeks key after key, as the inner side of a join
// does, first looks at the entry after the one its last search of the leaf
// found. Every order of keys stands where the descent does: each next key
// (present or between entries), a repeated key, a step back, jumps ahead,
// runs of equal keys with deleted ones among them, deleted entries on the
// leaves' edges, and keys before and after every entry of a leaf.
TEST_F(BTreeSeekTest, SeeksOfKeyAfterKeyStandWhereTheDescentDoes)
{
    for (int i = 1; i <= 300; ++i)
        ASSERT_TRUE(insert(i * 10, 200));   // about 35 entries a leaf
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(insert(1005, 200));   // more equal keys than a leaf holds
    for (int i = 0; i < 40; i += 3)
        delete_key(1005);
    std::vector<int32_t> edges = leaf_edges();
    for (size_t i = 0; i < edges.size(); i += 3)
        delete_key(edges[i]);
    std::vector<Entry> all = entries();
    struct Order {
        int32_t first, step, count;
        char const* why;
    } const orders[] = {
        { 0, 10, 302, "each next key, as a join on the key seeks" },
        { 5, 5, 604, "present and absent keys by turns" },
        { 0, 20, 152, "every other key: the entry after the one looked at" },
        { 1005, 0, 4, "one key again and again, among equal keys" },
        { 3010, -5, 604, "backwards" },
        { -20, 70, 50, "jumps ahead over several entries" },
        { 995, 5, 6, "into and out of a run of equal keys" },
    };
    auto rewound = table();
    int round = 0;
    for (Order const& order : orders) {
        for (int32_t n = 0, key = order.first; n < order.count; ++n, key += order.step) {
            if (++round % 5 == 0)
                rewound->ReleasePages();   // as a table keeps a closed cursor's
            rewound->Rewind();
            expect_seek_as_descent(*rewound, key, all, order.why);
            if (HasFailure())
                return;
        }
    }
}

// Between the rewind and the seek: the cursor's own insert into its leaf
// (the page's entry list made again), another cursor's delete, another
// cursor's split of the leaf, a rollback of splits. Each seek at the edges
// of the leaf the cursor stood in stands where the descent does.
TEST_F(BTreeSeekTest, ARewoundSeekAfterChangesStandsWhereTheDescentDoes)
{
    for (int i = 1; i <= 300; ++i)
        ASSERT_TRUE(insert(i * 10, 200));
    ASSERT_TRUE(m_file->Commit());
    enum Change { kOwnInsert, kOtherCursorDeletes, kOtherCursorSplits, kRollback };
    std::vector<int32_t> edges = leaf_edges();
    auto rewound = table();
    for (Change change : { kOwnInsert, kOtherCursorDeletes, kOtherCursorSplits, kRollback }) {
        SCOPED_TRACE(int(change));
        for (size_t edge = 0; edge < edges.size(); ++edge) {
            int32_t from = edges[edge];
            for (int32_t key : { from - 5, from, from + 5, from + 10 }) {
                if (change == kRollback) {
                    for (int32_t extra = 0; extra < 4; ++extra)
                        ASSERT_TRUE(insert(key + 1 + extra, 3000));   // splits, rolled back below
                }
                stand_then_rewind(*rewound, from, edge % 2 == 1);
                switch (change) {
                case kOwnInsert: {
                    // Into the leaf, before its first entry: the seek then
                    // compares with an entry list made again.
                    std::vector<uint8_t> record = int_record(from - 3, 20);
                    ASSERT_TRUE(InsertRecordAt(&m_database, rewound.get(), record.data(), uint32_t(record.size()),
                                               false));
                    rewound->Rewind();
                    break;
                }
                case kOtherCursorDeletes:
                    if (key % 10 == 0 && key >= 10 && key <= 3000)
                        delete_key(key);
                    break;
                case kOtherCursorSplits: ASSERT_TRUE(insert(from + 1, 4000)); break;
                case kRollback: ASSERT_TRUE(m_file->Rollback()); break;
                }
                expect_seek_as_descent(*rewound, key, entries(), "after a change");
                ASSERT_EQ(check(), "");
                ASSERT_TRUE(m_file->Rollback());
                if (HasFailure())
                    return;
            }
        }
    }
}

// The one-integer search of a leaf reads each entry in place only where the
// key column is the first field and holds a 4-byte integer-like value; any
// other entry (the key column second, absent, a small integer, a BLOB
// reference, a record of no fields) is compared through its made key, and
// the search finds what a model of the made keys finds.
TEST_F(BTreeSeekTest, TheIntegerSearchMeetsEntriesOfEveryForm)
{
    struct Form {
        std::vector<RowColumn> columns;
        char const* why;
    };
    // Row buffer: +0 a 32-bit value, +4 a text record, +8 a 16-bit value.
    std::vector<Form> const forms = {
        { { { 1, kFieldInteger, 0 }, { 2, kFieldText, 4 } }, "the key column first" },
        { { { 2, kFieldText, 4 }, { 1, kFieldInteger, 0 } }, "the key column second" },
        { { { 2, kFieldText, 4 } }, "the key column absent" },
        { { { 1, kFieldSmallInt, 8 }, { 2, kFieldText, 4 } }, "a small integer" },
        { { { 1, kFieldLongText, 0 }, { 2, kFieldText, 4 } }, "a BLOB reference" },
        { {}, "no fields" },
    };
    TALVstring padding = TALVstring::FromCString("a text of some length to fill the leaves faster");
    std::vector<std::pair<EngineKey, int32_t>> model;   // made key, value
    uint8_t const keyColumns[] = { 1 };
    // Small integers 0, -1 and 1 besides: their keys sort among those of
    // the integers about 0, where a search for a key there looks.
    for (int i = 0; i < 603; ++i) {
        Form const& form = forms[i < 600 ? (i * 7) % forms.size() : 3];
        int32_t value = i < 600 ? (i * 37) % 1200 - 600 : i - 601;
        uint8_t row[12] = {};
        std::memcpy(row, &value, 4);
        StringRecord* text = padding.record();
        std::memcpy(row + 4, &text, 4);
        int16_t small = int16_t(value);
        std::memcpy(row + 8, &small, 2);
        uint8_t* record;
        uint32_t length;
        ASSERT_TRUE(BuildRecord(record, length, row, form.columns.data(), uint32_t(form.columns.size())));
        EngineKey made;
        ASSERT_TRUE(MakeEntryKey(keyColumns, 1, kTableLeafKind, record, made)) << form.why;
        model.emplace_back(made, value);
        bool inserted = InsertRecord(&m_database, m_file, TALVstring::FromCString("t"), record, length,
                                     kKeyOnColumn1, 1, false);
        delete[] record;
        ASSERT_TRUE(inserted) << form.why;
    }
    std::sort(model.begin(), model.end());
    auto rewound = table();
    for (int32_t value = -610; value <= 610; value += 3) {
        EngineKey sought = integer_key(value);
        auto least = std::lower_bound(model.begin(), model.end(), sought,
                                      [](auto const& entry, EngineKey const& key) { return entry.first < key; });
        bool exactWanted = least != model.end() && least->first == sought;
        for (bool fromRewind : { false, true }) {
            SCOPED_TRACE(::testing::Message() << "value " << value << (fromRewind ? ", rewound" : ", fresh"));
            std::unique_ptr<BTreeCursor> fresh;
            BTreeCursor* cursor = rewound.get();
            if (fromRewind) {
                // In the leaf of the key below, so that this key lies in it
                // for most values.
                bool exact;
                ASSERT_TRUE(rewound->Seek(integer_key(value - 3), exact));
                rewound->Rewind();
            } else {
                fresh = table();
                cursor = fresh.get();
            }
            bool exact = false;
            ASSERT_TRUE(cursor->Seek(sought, exact));
            EXPECT_EQ(exact, exactWanted);
            uint8_t* entry = cursor->CurrentEntry();
            EngineKey found;
            if (least == model.end()) {
                EXPECT_FALSE(cursor->NextMatch());
            } else {
                ASSERT_TRUE(cursor->NextMatch());
                ASSERT_TRUE(cursor->EntryKey(cursor->CurrentEntry(), found));
                EXPECT_EQ(found, least->first);
                if (entry) {
                    EXPECT_EQ(entry, cursor->CurrentEntry()) << "the seek stood on the entry itself";
                }
            }
        }
    }
}

// The walk's step inside the pinned leaf gives every entry, deleted ones
// too, and leaves each leaf at its last entry through the positions above,
// in a tree of one leaf and of many; a rewind starts it again, a seek gives
// the entry sought first, and an entry whose length runs past the leaf's
// end, or is 0, stops it as damage.
TEST_F(BTreeSeekTest, TheWalkStepsOverEveryEntryAndStopsAtDamage)
{
    for (int count : { 1, 20, 300 }) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(m_file->Rollback());
        std::vector<std::pair<int32_t, bool>> model;
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(insert(i * 10, 200));
            model.push_back({ i * 10, true });
        }
        for (int i = 0; i < count; i += 7) {
            delete_key(model[i].first);
            model[i].second = false;
        }
        auto cursor = table();
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::pair<int32_t, bool>> walked;
            while (cursor->Next()) {
                uint8_t* entry = cursor->CurrentEntry();
                ASSERT_TRUE(entry);
                walked.push_back({ record_key(entry), entry[2] != kEntryDeleted });
            }
            EXPECT_EQ(walked, model) << "pass " << pass;
            EXPECT_FALSE(cursor->Next()) << "and stays at the end";
            cursor->Rewind();
        }
        auto lastLive = std::find_if(model.rbegin(), model.rend(), [](auto const& entry) { return entry.second; });
        bool exact;
        if (lastLive != model.rend()) {
            ASSERT_TRUE(cursor->Seek(integer_key(lastLive->first), exact));
            ASSERT_TRUE(cursor->Next());
            EXPECT_EQ(record_key(cursor->CurrentEntry()), lastLive->first);
        }
        while (cursor->Next()) {
        }
        EXPECT_FALSE(cursor->Failed());
    }
    // Damage planted in the cached bytes of the leaf: the step from the
    // entry before it, and the step from it.
    for (uint16_t planted : { uint16_t(0), uint16_t(8000) }) {
        SCOPED_TRACE(planted);
        auto cursor = table();
        ASSERT_TRUE(cursor->Next());
        ASSERT_TRUE(cursor->Next());
        uint8_t* entry = cursor->CurrentEntry();
        uint16_t kept = GetBigEndian16(entry);
        PutBigEndian16(entry, planted);
        EXPECT_FALSE(cursor->Next());
        EXPECT_TRUE(cursor->Failed());
        PutBigEndian16(entry, kept);
    }
}

// A page keeps its entries' offsets through the changes that leave them
// where they were or move them by a known length: an entry put in before
// the first, between two or after the last, and an entry deleted. After
// every change, and after splits and a rollback, which make the list again,
// every page that holds a list holds the one its bytes give; and the walk
// gives what a model of the table gives.
TEST_F(BTreeSeekTest, TheEntryOffsetsAPageKeepsAreThoseItsBytesGive)
{
    auto kept_offsets_hold = [&]() -> std::string {
        for (uint32_t number = 0; number < m_file->PageCount(); ++number) {
            uint8_t* page = m_file->FetchPage(number);
            if (!page)
                return "page " + std::to_string(number) + " cannot be read";
            CachedPage const* cached = CachedPageOf(page);
            std::vector<uint16_t> listed;
            for (uint32_t at = 0, used = PageUsed(page); at < used;) {
                listed.push_back(uint16_t(at));
                uint32_t size = Load16(page + kPageHeaderSize + at);
                if (!size)
                    break;
                at += size;
            }
            bool same = !cached->entryOffsetsValid || cached->entryOffsets == listed;
            m_file->ReleasePage(page);
            if (!same)
                return "page " + std::to_string(number) + " keeps other offsets";
        }
        return "";
    };
    std::multiset<int32_t> model;
    // Keys in a scattered order land before, between and after the entries
    // of every leaf; the padding makes a few hundred rows fill many leaves.
    for (int32_t i = 0; i < 600; ++i) {
        int32_t key = int32_t((int64_t(i) * 7919) % 600) * 10;
        ASSERT_TRUE(insert(key, 60));
        model.insert(key);
        if (i % 7 == 0) {
            ASSERT_EQ(kept_offsets_hold(), "") << "after inserting " << key;
        }
    }
    ASSERT_TRUE(m_file->Commit());
    for (int32_t key : { 0, 10, 2990, 5990, 3000, 3010 }) {
        ASSERT_NO_FATAL_FAILURE(delete_key(key));
        model.erase(model.find(key));
        ASSERT_EQ(kept_offsets_hold(), "") << "after deleting " << key;
        for (int32_t near : { key - 1, key + 1 }) {
            ASSERT_TRUE(insert(near, 60));
            model.insert(near);
            ASSERT_EQ(kept_offsets_hold(), "") << "after inserting " << near;
        }
    }
    EXPECT_EQ(keys(), std::vector<int32_t>(model.begin(), model.end()));
    ASSERT_TRUE(m_file->Rollback());
    EXPECT_EQ(kept_offsets_hold(), "") << "after the rollback";
    EXPECT_EQ(keys().size(), 600u);
    EXPECT_EQ(check(), "");
}

}   // namespace
