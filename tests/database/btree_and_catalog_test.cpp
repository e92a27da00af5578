// tests/database/btree_and_catalog_test.cpp: splits and root growth, seek,
// cursors that outlive other cursors' changes, the catalog and the row
// operations.
#include "engine_fixture.h"

#include "database/storage/file_header.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace {

class BTreeTest : public EngineTreeFixture {
protected:
    uint32_t table_root()
    {
        auto cursor = table();
        return cursor ? cursor->CurrentRoot() : kNoPage;
    }
    // Records of about `size` bytes with keys 10, 20, ... filling one leaf.
    void fill_leaf(int count, uint32_t size)
    {
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(insert(i * 10, size - 22));
    }
};

TEST_F(BTreeTest, EmptyTableAndCatalogOrder)
{
    auto cursor = table();
    ASSERT_TRUE(cursor);
    EXPECT_FALSE(cursor->Next());
    std::vector<std::string> names;
    BTreeCursor catalog(m_file, nullptr, nullptr, nullptr, 0);
    while (catalog.NextMatch()) {
        uint8_t* entry = catalog.CurrentEntry();
        names.emplace_back(reinterpret_cast<char*>(entry + 18), GetBigEndian32(entry + 14));
    }
    EXPECT_EQ(names, (std::vector<std::string> { "sys$blob", "sys$fields", "sys$tables", "t" }));
    std::unique_ptr<BTreeCursor> capitals(
        OpenEngineTable(m_file, TALVstring::FromCString("SYS$TABLES"), nullptr, nullptr, 0));
    EXPECT_TRUE(capitals) << "names compare ignoring case";
    std::unique_ptr<BTreeCursor> none(OpenEngineTable(m_file, TALVstring::FromCString("none"), nullptr, nullptr, 0));
    EXPECT_FALSE(none);
    EXPECT_FALSE(insert(1, 20, false, "none"));
}

TEST_F(BTreeTest, TheThreeSplitsAndRootGrowth)
{
    struct Case {
        int32_t key;
        uint32_t size;
        uint32_t newPages;   // with the new root
    } cases[] = {
        { 5, 2000, 2 },      // early in the page: the tail moves out
        { 65, 3000, 2 },     // late: the bytes and the tail move out
        { 45, 4500, 3 },     // the bytes alone on one page, the tail on another
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(m_file->Rollback());
        uint32_t root = table_root();
        fill_leaf(8, 1000);
        uint32_t pages = m_file->PageCount();
        ASSERT_TRUE(insert(c.key, c.size - 22));
        EXPECT_EQ(m_file->PageCount(), pages + c.newPages);
        EXPECT_NE(table_root(), root) << "the catalog entry names the new root";
        std::vector<int32_t> expected { 10, 20, 30, 40, 50, 60, 70, 80, c.key };
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys(), expected);
        EXPECT_EQ(check(), "");
    }
}

TEST_F(BTreeTest, AppendingToAFullLeafStartsAPage)
{
    fill_leaf(8, 1000);
    uint8_t* before = m_file->FetchPage(table_root());
    std::vector<uint8_t> old(before, before + kPageSize);
    uint32_t oldRoot = table_root();
    m_file->ReleasePage(before);
    ASSERT_TRUE(insert(90, 500));
    uint8_t* after = m_file->FetchPage(oldRoot);
    EXPECT_TRUE(std::equal(old.begin() + 16, old.end(), after + 16)) << "the old leaf is unchanged";
    m_file->ReleasePage(after);
    // The new leaf's separator holds the key 90: a seek for it stops at the
    // end of the first leaf, and the uniqueness check still sees it.
    EXPECT_FALSE(insert(90, 10, true));
    EXPECT_EQ(m_database.lastErrorCode, kEngineErrorPrimaryKey);
    EXPECT_EQ(keys().back(), 90);
}

TEST_F(BTreeTest, RandomOrderManyRowsReopenAndFilter)
{
    std::vector<int32_t> order(3000);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (int32_t key : order)
        ASSERT_TRUE(insert(key, key % 97 * 3, true));
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());
    std::vector<int32_t> found = keys();
    ASSERT_EQ(found.size(), order.size());
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    EXPECT_EQ(check(), "");
    // A filter on the key prefix: the integer 0x00000100 to 0x000001FF.
    uint8_t prefix[] = { 1, 0x80, 0, 1 };
    KeyFilter filter(0, prefix, 4);
    std::unique_ptr<BTreeCursor> cursor(
        OpenEngineTable(m_file, TALVstring::FromCString("t"), &filter, kKeyOnColumn1, 1));
    int matched = 0;
    while (cursor->NextMatch())
        ++matched;
    EXPECT_EQ(matched, 256);
}

TEST_F(BTreeTest, RowOperationErrors)
{
    EXPECT_TRUE(insert(1, kMaxRecordBlockLength - 22));
    EXPECT_FALSE(insert(2, kMaxRecordBlockLength - 21));
    EXPECT_EQ(m_database.lastErrorCode, kEngineErrorTooLong);
    EXPECT_EQ(std::string(m_database.lastErrorText.CString()), "Insert failed: data too long");
    ASSERT_TRUE(insert(3, 10, true));
    EXPECT_FALSE(insert(3, 10, true));
    EXPECT_EQ(m_database.lastErrorCode, kEngineErrorPrimaryKey);
    {
        auto cursor = table();
        while (cursor->Next() && record_key(cursor->CurrentEntry()) != 3) {
        }
        ASSERT_TRUE(cursor->Delete());
    }
    EXPECT_TRUE(insert(3, 10, true)) << "a deleted row's key is free";
    EXPECT_EQ(check(), "");
}

TEST_F(BTreeTest, LookupRowsFillsTheRowBuffer)
{
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(insert(i % 10, 5));
    struct Row {
        int32_t key;
        StringRecord* text;
        int16_t small;
    } row { 0, nullptr, 0 };
    RowColumn columns[] = { { 1, kFieldInteger, 0 }, { 2, kFieldText, 4 }, { 1, kFieldSmallInt, 8 } };
    EngineKey key;
    int32_t wanted = 7;
    RowColumn keyColumn { 1, kFieldInteger, 0 };
    MakeRowKey(key, reinterpret_cast<uint8_t*>(&wanted), &keyColumn, 1, 1, kKeyOnColumn1);
    int calls = 0;
    struct Seen {
        int* calls;
    } seen { &calls };
    auto callback = [](uint8_t* buffer, RowColumn const*, uint32_t, void* context) {
        auto* r = reinterpret_cast<Row*>(buffer);
        EXPECT_EQ(r->key, 7);
        EXPECT_EQ(r->small, 7);
        EXPECT_EQ(StringRecordLength(r->text), 5u);
        ++*static_cast<Seen*>(context)->calls;
    };
    ASSERT_TRUE(LookupRows(m_file, TALVstring::FromCString("t"), key.data(), uint32_t(key.size()),
                           reinterpret_cast<uint8_t*>(&row), columns, 3, callback, &seen, kKeyOnColumn1, 1));
    EXPECT_EQ(calls, 5);
    StringRecordRelease(row.text);
}

TEST_F(BTreeTest, UpdatesUnderACursor)
{
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(insert(i * 2, 100));
    {
        auto cursor = table();
        int visited = 0;
        WalkBound bound(4000);
        while (bound.step() && cursor->NextMatch()) {
            int32_t key = record_key(cursor->CurrentEntry());
            ++visited;
            std::vector<uint8_t> record = int_record(key % 4 == 0 ? key : key + 1001, 100);
            EngineKey newKey;
            cursor->EntryKey(record.data(), newKey);
            ASSERT_TRUE(UpdateCurrentRecord(&m_database, cursor.get(), record.data(), uint32_t(record.size()),
                                            newKey, true));
        }
        EXPECT_EQ(visited, 400) << "no row met twice";
        // A key that a live row holds, and an overlong record: refused, nothing changed.
        cursor->Rewind();
        ASSERT_TRUE(cursor->NextMatch());
        std::vector<uint8_t> clash = int_record(4, 100);
        EngineKey clashKey;
        cursor->EntryKey(clash.data(), clashKey);
        EXPECT_FALSE(UpdateCurrentRecord(&m_database, cursor.get(), clash.data(), uint32_t(clash.size()),
                                         clashKey, true));
        EXPECT_EQ(m_database.lastErrorCode, kEngineErrorPrimaryKey);
        std::vector<uint8_t> huge = int_record(0, 9000);
        EXPECT_FALSE(UpdateCurrentRecord(&m_database, cursor.get(), huge.data(), uint32_t(huge.size()),
                                         clashKey, false));
        EXPECT_EQ(m_database.lastErrorCode, kEngineErrorTooLong);
    }
    std::vector<int32_t> found = keys();
    ASSERT_EQ(found.size(), 400u);
    EXPECT_EQ(std::count_if(found.begin(), found.end(), [](int32_t k) { return k > 1000; }), 200);
    EXPECT_EQ(check(), "");
}

// An update that keeps the key puts its record in front of the deleted
// entry under one page mark where the leaf holds it, and an insert that
// splits the leaf stands on its entry where the split put it: both leave
// the file, the cursor's place and its walk as Delete and Insert with a seek
// from the root do. A leaf of 8 records of 1,000 bytes has 174 bytes left.
TEST_F(BTreeTest, AnUpdateInItsLeafAndAfterASplitMatchesThePlainWays)
{
    struct Case {
        int rows;        // of 1,000 bytes, keys 10, 20, ...: one leaf, or two under a root
        int32_t key;     // the row updated
        uint32_t size;   // of its new record
        bool kept;       // else rows are appended through one kept cursor
        char const* why;
    } const cases[] = {
        { 8, 10, 174, true, "the first entry, a record that just fits" },
        { 8, 10, 175, true, "the first entry, one byte too long: the root leaf splits" },
        { 8, 40, 174, true, "a middle entry that just fits" },
        { 8, 40, 175, true, "a middle entry, split" },
        { 8, 80, 174, true, "the last entry that just fits" },
        { 8, 80, 175, true, "the last entry, split: the tail is the entry alone" },
        { 16, 80, 175, true, "the last entry of the first of two leaves, split under the root" },
        { 16, 90, 175, true, "the first entry of the second leaf, split" },
        { 16, 160, 174, true, "the last entry of the tree that just fits" },
        { 16, 160, 175, true, "the last entry of the tree, split" },
        { 20, 0, 1000, false, "appends through a kept cursor past full leaves" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string files[2], walks[2];
        for (bool plain : { true, false }) {
            std::string const name = plain ? "plain.db" : "fast.db";
            ASSERT_TRUE(close());
            std::remove(host(name).c_str());
            ASSERT_TRUE(create(name));
            for (char const* table : { "sys$tables", "sys$fields", "sys$blob", "t" })
                ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString(table)));
            ASSERT_TRUE(m_file->Commit());
            BTreeCursor::SetPlainReplaceForTesting(plain);
            std::string& walk = walks[plain];
            auto cursor = table();
            ASSERT_TRUE(cursor);
            if (c.kept) {
                fill_leaf(c.rows, 1000);
                ASSERT_TRUE(m_file->Commit());
                while (cursor->NextMatch() && record_key(cursor->CurrentEntry()) != c.key) { }
                std::vector<uint8_t> record = int_record(c.key, c.size - 22);
                EngineKey key;
                ASSERT_TRUE(cursor->EntryKey(record.data(), key));
                ASSERT_TRUE(UpdateCurrentRecord(&m_database, cursor.get(), record.data(), uint32_t(record.size()),
                                                key, true));
            } else {
                for (int i = 1; i <= c.rows; ++i) {
                    std::vector<uint8_t> record = int_record(i * 10, c.size - 22);
                    ASSERT_TRUE(InsertRecordAt(&m_database, cursor.get(), record.data(), uint32_t(record.size()),
                                               true));
                    // Past the end, or on the new entry after a split, which
                    // the walk's next step gives.
                    uint8_t* entry = cursor->CurrentEntry();
                    walk += entry ? std::to_string(record_key(entry)) : "end";
                    entry = cursor->Next() ? cursor->CurrentEntry() : nullptr;
                    walk += entry ? ">" + std::to_string(record_key(entry)) + " " : ">end ";
                }
            }
            // Where the cursor stands, and every entry the walk gives from there.
            while (uint8_t* entry = cursor->CurrentEntry()) {
                walk += std::to_string(record_key(entry)) + char(entry[2]) + std::to_string(Load32(entry + 6)) + " ";
                if (!cursor->Next())
                    break;
            }
            // Seeks by the same cursor read the leaves' entry offsets it kept.
            for (int32_t k = 5; k <= c.rows * 10 + 5; k += 5) {
                EngineKey sought;
                bool exact = false;
                ASSERT_TRUE(cursor->EntryKey(int_record(k).data(), sought));
                ASSERT_TRUE(cursor->Seek(sought, exact));
                uint8_t* entry = cursor->CurrentEntry();
                walk += std::to_string(k) + (exact ? "=" : "~") + (entry ? std::to_string(record_key(entry)) : "end");
            }
            BTreeCursor::SetPlainReplaceForTesting(false);
            cursor.reset();
            EXPECT_EQ(check(), "");
            ASSERT_TRUE(m_file->Commit());
            ASSERT_TRUE(close());
            files[plain] = content(name);
            ASSERT_GT(files[plain].size(), kEngineHeaderSize);
            files[plain].replace(kHeaderIdentityAt, 8, 8, '\0');   // each file has its own
        }
        EXPECT_EQ(walks[0], walks[1]);
        EXPECT_FALSE(walks[0].empty());
        EXPECT_TRUE(files[0] == files[1]) << "the files differ";
    }
    ASSERT_TRUE(open("plain.db"));
}

TEST_F(BTreeTest, ACursorSurvivesAnotherCursorsSplits)
{
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(insert(i * 10, 200));
    auto walker = table();
    std::vector<int32_t> seen;
    WalkBound bound(10000);
    while (bound.step() && walker->NextMatch()) {
        int32_t key = record_key(walker->CurrentEntry());
        seen.push_back(key);
        if (key % 10 == 0 && key < 3000) {
            // Another cursor inserts in front of and behind the walker.
            ASSERT_TRUE(insert(key + 5, 800));
            ASSERT_TRUE(insert(key / 2 + 1, 800));
        }
    }
    std::vector<int32_t> unique(seen);
    std::sort(unique.begin(), unique.end());
    EXPECT_TRUE(std::adjacent_find(unique.begin(), unique.end()) == unique.end()) << "no row twice";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(std::binary_search(unique.begin(), unique.end(), i * 10)) << i * 10;
    EXPECT_EQ(check(), "");
}

// A rewound cursor seeks in the leaf it stood in when the key lies inside
// that leaf; it must stand where a fresh cursor's descent stands for every
// key, at the first and the last entry of each leaf and just beyond them
// (the next leaf's first key among them), or an insert at its place would
// go into the wrong leaf.
TEST_F(BTreeTest, ARewoundCursorSeeksWhereAFreshOneDoes)
{
    for (int i = 1; i <= 300; ++i)
        ASSERT_TRUE(insert(i * 10, 200));   // about 35 entries a leaf
    std::vector<int32_t> wanted;
    for (int32_t key = 0; key <= 3020; key += 5)
        wanted.push_back(key);
    auto rewound = table();
    auto key_of = [&](int32_t key) {
        EngineKey made;
        EXPECT_TRUE(rewound->EntryKey(int_record(key).data(), made));
        return made;
    };
    for (int32_t from = 10; from <= 3000; from += 70) {
        EngineKey start = key_of(from);
        bool exact;
        for (int32_t key : wanted) {
            ASSERT_TRUE(rewound->Seek(start, exact));   // stands in the leaf of `from`
            rewound->Rewind();
            EngineKey sought = key_of(key);
            bool rewoundExact = false, freshExact = false;
            ASSERT_TRUE(rewound->Seek(sought, rewoundExact));
            auto fresh = table();
            ASSERT_TRUE(fresh->Seek(sought, freshExact));
            ASSERT_EQ(rewound->CurrentEntry(), fresh->CurrentEntry()) << "from " << from << " to " << key;
            ASSERT_EQ(rewoundExact, freshExact) << "from " << from << " to " << key;
            rewound->Rewind();
        }
    }
}

// A cursor kept for inserts in key order goes on from the way down it found
// to the tree's last leaf. Whatever comes between two of its inserts (a seek
// elsewhere, at or past a leaf's first and last entries; a split by itself
// or by another cursor; a rollback; a second kept cursor), each row must go
// where a fresh cursor's seek puts it: the walk gives every key once and in
// order, and the tree stays sound.
TEST_F(BTreeTest, AKeptInsertCursorPutsEachRowWhereAFreshSeekWould)
{
    enum Between { kNothing, kSeekEverywhere, kInsertBehind, kOtherCursorSplits, kOtherCursorAppends,
                   kRollback, kSecondKeptCursor };
    // The case that commits comes last: each begins with an empty table.
    for (Between between : { kNothing, kSeekEverywhere, kInsertBehind, kOtherCursorSplits, kOtherCursorAppends,
                             kSecondKeptCursor, kRollback }) {
        SCOPED_TRACE(int(between));
        ASSERT_TRUE(m_file->Rollback());
        auto kept = table();
        auto second = table();
        ASSERT_TRUE(kept && second);
        std::vector<int32_t> model, committed;
        auto put = [&](BTreeCursor* cursor, int32_t key, uint32_t padding) {
            std::vector<uint8_t> record = int_record(key, padding);
            bool inserted = InsertRecordAt(&m_database, cursor, record.data(), uint32_t(record.size()), true);
            if (inserted)
                model.push_back(key);
            return inserted;
        };
        int32_t next = 10;   // the empty table's first insert included
        for (int round = 0; round < 120; ++round) {
            ASSERT_TRUE(put(kept.get(), next, 200)) << next;
            next += 10;
            if (round % 3)
                continue;
            bool exact;
            switch (between) {
            case kNothing: break;
            case kSeekEverywhere:
                // Once, onto each entry and just past it: the first and last
                // of every leaf and the gaps after them among them.
                if (round != 90)
                    break;
                for (int32_t key = 5, end = next; key < end; key += 5) {
                    EngineKey sought;
                    ASSERT_TRUE(kept->EntryKey(int_record(key).data(), sought));
                    ASSERT_TRUE(kept->Seek(sought, exact));
                    // The second insert finds the way to the last leaf
                    // again, for the next seek to leave.
                    for (int i = 0; i < 2; ++i, next += 10)
                        ASSERT_TRUE(put(kept.get(), next, 200)) << "after a seek of " << key;
                }
                break;
            case kInsertBehind: ASSERT_TRUE(put(kept.get(), next - 15, 900)); break;
            case kOtherCursorSplits:
                ASSERT_TRUE(insert(next - 25, 3000));
                model.push_back(next - 25);
                break;
            case kOtherCursorAppends:
                ASSERT_TRUE(insert(next, 200));
                model.push_back(next);
                next += 10;
                break;
            case kRollback:
                if (round % 2) {
                    ASSERT_TRUE(m_file->Rollback());
                    model = committed;
                } else {
                    ASSERT_TRUE(m_file->Commit());
                    committed = model;
                }
                break;
            case kSecondKeptCursor:
                ASSERT_TRUE(put(second.get(), next, 600));
                next += 10;
                break;
            }
        }
        std::sort(model.begin(), model.end());
        EXPECT_EQ(keys(), model);
        EXPECT_EQ(check(), "");
        kept.reset();
        second.reset();
        ASSERT_TRUE(m_file->Rollback());
        ASSERT_TRUE(m_file->Commit());
    }
}

TEST_F(BTreeTest, ACursorLeftOpenWhenTheFileClosesLetsGoOfItsPages)
{
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(insert(i * 10, 200));
    auto walker = table();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(walker->NextMatch());
    close();
    walker.reset();   // touches no page and no file that the close freed
}

}   // namespace
