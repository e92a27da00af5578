// tests/database/blob_and_damage_test.cpp: the BLOB store, and files whose
// pages were damaged or made hostile.
#include "engine_fixture.h"

#include "database/storage/blob_store.h"
#include "database/storage/page_check.h"
#include "runtime/memory/memory.h"

#include <cstdio>
#include <map>
#include <random>
#include <set>

namespace {

class BlobTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(create());
        ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("sys$blob")));
        ASSERT_TRUE(m_file->Commit());
    }
    std::string read(uint32_t id)
    {
        Handle* handle = ReadBlob(m_file, id);
        if (!handle)
            return "(nil)";
        std::string bytes(static_cast<char*>(handle->block), HandleSize(handle));
        HandleDispose(handle);
        return bytes;
    }
    // The live records of sys$blob, which is in record-id order.
    uint32_t blob_records()
    {
        std::unique_ptr<BTreeCursor> cursor(
            OpenEngineTable(m_file, TALVstring::FromCString("sys$blob"), nullptr, nullptr, 0));
        uint32_t count = 0;
        while (cursor->NextMatch())
            ++count;
        return count;
    }
};

TEST_F(BlobTest, ValuesOfEverySizeReadBack)
{
    struct Case {
        uint32_t length;
        uint32_t records;   // pieces and index records
    } cases[] = { { 0, 1 }, { 3999, 1 }, { 4000, 1 }, { 4001, 3 }, { 2000001, 501 + 2 } };
    std::mt19937 random(5);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.length);
        std::string value(c.length, '\0');
        for (char& byte : value)
            byte = char(random());
        uint32_t before = blob_records();
        uint32_t id;
        ASSERT_TRUE(WriteBlob(m_file, reinterpret_cast<uint8_t const*>(value.data()), c.length, id));
        EXPECT_EQ(blob_records() - before, c.records);
        EXPECT_EQ(read(id), value);
    }
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());
    EXPECT_EQ(check(), "");
}

TEST_F(BlobTest, DeleteAndRollback)
{
    std::string value(9000, 'q');
    uint32_t id;
    ASSERT_TRUE(WriteBlob(m_file, reinterpret_cast<uint8_t const*>(value.data()), 9000, id));
    ASSERT_TRUE(m_file->Commit());
    EXPECT_EQ(blob_records(), 4u);
    ASSERT_TRUE(DeleteBlob(m_file, id));
    EXPECT_EQ(read(id), "(nil)");
    EXPECT_EQ(blob_records(), 0u) << "the pieces go with the index";
    EXPECT_FALSE(DeleteBlob(m_file, id));
    ASSERT_TRUE(m_file->Rollback());
    EXPECT_EQ(read(id), value);
    EXPECT_EQ(read(123456), "(nil)");
    EXPECT_EQ(check(), "");
}

// ---- Damaged files -------------------------------------------------------

class DamageTest : public EngineFixture { };

// Where the leaf of key 0 starts in a file's bytes (0 when none): its first
// entry's first field is column 1, an integer 0.
size_t leaf_of_key_zero(std::string const& file)
{
    size_t leaf = 0;
    for (size_t base = 64; base + kPageSize <= file.size(); base += kPageSize) {
        auto const* page = reinterpret_cast<uint8_t const*>(file.data() + base);
        uint8_t const* field = page + kPageHeaderSize + kRecordHeaderSize;
        if (Load32(page) == kTableLeafKind && field[0] == 1 && field[1] == kFieldInteger && Load32(field + 2) == 0)
            leaf = base;
    }
    return leaf;
}

// Writes those bytes into a file from outside the engine, as another writer.
void damage_file(std::string const& hostPath, size_t at, std::string const& bytes)
{
    FILE* writer = std::fopen(hostPath.c_str(), "r+b");
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(std::fseek(writer, long(at), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), writer), bytes.size());
    ASSERT_EQ(std::fclose(writer), 0);
}

// Walks everything a damaged file offers; it must neither crash nor loop.
void walk_all(EngineFile* file)
{
    for (char const* name : { "t", "sys$blob" }) {
        bool keyed = name[0] == 't';   // sys$blob is in record-id order
        std::unique_ptr<BTreeCursor> cursor(
            OpenEngineTable(file, TALVstring::FromCString(name), nullptr, kKeyOnColumn1, keyed ? 1 : 0));
        for (int steps = 0; cursor && steps < 100000 && cursor->Next(); ++steps) {
            uint8_t type;
            void const* value;
            uint32_t length;
            GetCurrentField(cursor.get(), 2, value, type, length);
        }
    }
    CheckEngineFile(file);
}

TEST_F(DamageTest, MutatedPagesAreRefusedNotFollowed)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("sys$blob")));
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(insert(i, 40));
    std::string big(12000, 'b');
    uint32_t id;
    ASSERT_TRUE(WriteBlob(m_file, reinterpret_cast<uint8_t const*>(big.data()), 12000, id));
    ASSERT_TRUE(close());
    std::string pristine = content("db");
    uint32_t pages = uint32_t((pristine.size() - 64) / kPageSize);
    std::mt19937 random(11);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes = pristine;
        uint32_t page = random() % pages;
        size_t base = 64 + size_t(page) * kPageSize;
        // Mostly the page header and the first entries' headers, where a
        // bad value would steer the reader.
        uint32_t offset = round % 3 == 0 ? random() % 24 : round % 3 == 1 ? 16 + random() % 40 : random() % kPageSize;
        uint8_t values[] = { 0x00, 0xFF, 0x7F, 0x80, 0x01, uint8_t(random()) };
        bytes[base + offset] = char(values[random() % 6]);
        if (round % 5 == 0)   // a child pointer to the page itself, or past the file
            bytes.replace(base + 18 + 8, 4, std::string { 0, 0, char(page >> 8), char(page) });
        put("db", bytes);
        if (!open())
            continue;
        walk_all(m_file);
        refused += m_file->Error() == EngineFileError::Damaged;
        m_file->ClearError();
        close();
    }
    EXPECT_GT(refused, 20) << "damage is noticed, not only survived";
}

// A page is checked every time it is read, also when it was checked before
// and left the cache: here the leftmost leaf, checked on a first walk and
// pushed out of a small cache by the rest of the walk, is then damaged by
// another writer of the file (an entry's length, status or text length),
// and the next walk that reads it again reports it.
TEST_F(DamageTest, APageDamagedOnDiskAfterItLeftTheCacheIsReportedWhenReadAgain)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(insert(i, 200));
    ASSERT_TRUE(close());
    std::string const pristine = content("db");
    size_t const leaf = leaf_of_key_zero(pristine);
    ASSERT_NE(leaf, 0u);
    ASSERT_GT(pristine.size(), 64 + 16 * size_t(kPageSize)) << "more leaves than the cache holds";

    struct Damage { size_t at; std::string bytes; char const* what; };
    size_t const entry = leaf + kPageHeaderSize;
    // The leaf's last entry, whose fields no read needs before the others'.
    auto const* leafBytes = reinterpret_cast<uint8_t const*>(pristine.data() + leaf);
    size_t lastEntry = 0;
    for (uint32_t at = 0; at < Load16(leafBytes + 16); at += Load16(leafBytes + kPageHeaderSize + at))
        lastEntry = leaf + kPageHeaderSize + at;
    Damage const damages[] = {
        { entry, std::string(2, '\0'), "an entry of length 0" },
        { entry + 2, "X", "an unknown status" },
        { entry + kRecordHeaderSize + 6 + 2, "\x7F\xFF\xFF\xFF", "a text past its record" },
        { lastEntry + kRecordHeaderSize + 6 + 1, "\x7F", "the last record's field of an unknown type" },
    };
    for (auto const& damage : damages) {
        SCOPED_TRACE(damage.what);
        put("db", pristine);
        ASSERT_TRUE(open());
        m_file->SetCacheLimit(8);
        ASSERT_EQ(keys().size(), 600u) << "every page read and checked once";
        ASSERT_EQ(m_file->DamageCount(), 0u);
        ASSERT_LE(m_file->CachedPageCount(), 8u) << "the first leaf has left the cache";
        ASSERT_NO_FATAL_FAILURE(damage_file(host("db"), damage.at, damage.bytes));
        std::vector<int32_t> after = keys();
        EXPECT_GT(m_file->DamageCount(), 0u);
        EXPECT_EQ(m_file->DamagedPage(), uint32_t((leaf - 64) / kPageSize));
        EXPECT_EQ(m_file->Error(), EngineFileError::Damaged);
        EXPECT_TRUE(after.empty() || after.front() != 0) << "no row of the damaged page is given";
        m_file->ClearError();
        close();
    }
}

// A rollback reads again the pages of the transaction that are still
// pinned, and checks them as a load does: here the leaf whose first row a
// cursor deleted (modified in the cache, never written) was damaged on disk
// meanwhile, and the cursor reading on after the rollback reports it and
// gives none of the leaf's rows. Undamaged, the cursor gives what a fresh
// open gives, the leaf's deleted entry of a committed transaction dropped
// as a page read drops it.
TEST_F(DamageTest, APinnedPageThatARollbackReadsAgainIsChecked)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(insert(i, 200));
    ASSERT_TRUE(m_file->Commit());
    {
        // The leaf keeps the deleted entry of a committed transaction, which
        // a page read drops.
        auto cursor = table();
        for (int i = 0; i <= 5; ++i)
            ASSERT_TRUE(cursor->NextMatch());
        ASSERT_TRUE(cursor->Delete());
    }
    ASSERT_TRUE(close());
    std::string const pristine = content("db");
    size_t const leaf = leaf_of_key_zero(pristine);
    ASSERT_NE(leaf, 0u);
    uint32_t const leafPage = uint32_t((leaf - 64) / kPageSize);
    auto const* leafBytes = reinterpret_cast<uint8_t const*>(pristine.data() + leaf);
    std::set<int32_t> leafKeys;
    for (uint32_t at = 0; at < PageUsed(leafBytes); at += Load16(leafBytes + kPageHeaderSize + at))
        leafKeys.insert(record_key(leafBytes + kPageHeaderSize + at));
    ASSERT_GT(leafKeys.size(), 1u);
    ASSERT_LT(leafKeys.size(), 100u) << "the table has more leaves";

    auto rows_after_first = [](BTreeCursor* cursor) {
        std::vector<int32_t> rows;
        WalkBound bound(kRowsBound);
        while (bound.step() && cursor->NextMatch())
            rows.push_back(record_key(cursor->CurrentEntry()));
        return rows;
    };
    ASSERT_TRUE(open());
    std::vector<int32_t> plain;
    {
        auto cursor = table();
        ASSERT_TRUE(cursor->NextMatch());
        plain = rows_after_first(cursor.get());
    }
    ASSERT_EQ(plain.size(), 98u);
    ASSERT_TRUE(close());

    struct Damage { size_t at; std::string bytes; char const* what; };
    size_t const entry = leaf + kPageHeaderSize;
    Damage const damages[] = {
        { 0, "", "no damage" },
        { entry, std::string(2, '\0'), "an entry of length 0" },
        { entry + 2, "X", "an unknown status" },
        { leaf + 16, "\xFF\xFF", "a used length past the page" },
    };
    for (auto const& damage : damages) {
        SCOPED_TRACE(damage.what);
        put("db", pristine);
        ASSERT_TRUE(open());
        auto cursor = table();
        ASSERT_TRUE(cursor->NextMatch());
        ASSERT_EQ(record_key(cursor->CurrentEntry()), 0);
        ASSERT_TRUE(cursor->Delete());
        // Cursors let go of their leaves for a rollback; another holder
        // keeps this one pinned through it.
        uint8_t* held = m_file->FetchPage(leafPage);
        ASSERT_NE(held, nullptr);
        if (!damage.bytes.empty()) {
            ASSERT_NO_FATAL_FAILURE(damage_file(host("db"), damage.at, damage.bytes));
        }
        ASSERT_TRUE(m_file->Rollback());
        std::vector<int32_t> after = rows_after_first(cursor.get());
        if (damage.bytes.empty()) {
            EXPECT_EQ(after, plain);
            EXPECT_EQ(m_file->DamageCount(), 0u);
            EXPECT_EQ(m_file->Error(), EngineFileError::None);
            EXPECT_EQ(check(), "");
        } else {
            EXPECT_GT(m_file->DamageCount(), 0u);
            EXPECT_EQ(m_file->DamagedPage(), leafPage);
            EXPECT_EQ(m_file->Error(), EngineFileError::Damaged);
            for (int32_t key : after)
                EXPECT_EQ(leafKeys.count(key), 0u) << "no row of the damaged page is given: " << key;
        }
        cursor.reset();
        m_file->ReleasePage(held);
        m_file->ClearError();
        close();
    }
}

// A walk checks each leaf it comes to against the last key it gave. Equal
// keys may stand on both sides of a leaf boundary (here a table that takes
// equal keys; an updated row's deleted entry beside its new one is the
// other case), and a walk begun afresh, by a rewind or a seek back, is
// not held to the keys of the walk before.
TEST_F(DamageTest, EqualKeysAcrossLeavesAndWalksBegunAgainAreNotDamage)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    std::vector<int32_t> expected;
    for (int i = 0; i < 300; ++i)
        expected.push_back(i < 100 ? 5 : 6);
    for (int32_t key : expected)
        ASSERT_TRUE(insert(key, 200));
    auto walk = [](BTreeCursor* cursor) {
        std::vector<int32_t> found;
        while (cursor->NextMatch())
            found.push_back(record_key(cursor->CurrentEntry()));
        return found;
    };
    auto cursor = table();
    EXPECT_EQ(walk(cursor.get()), expected);
    cursor->Rewind();
    EXPECT_EQ(walk(cursor.get()), expected) << "after a rewind";
    EngineKey key;
    std::vector<uint8_t> record = int_record(5);
    bool exact;
    ASSERT_TRUE(cursor->EntryKey(record.data(), key) && cursor->Seek(key, exact));
    EXPECT_EQ(walk(cursor.get()).size(), expected.size()) << "after a seek back to the first key";
    EXPECT_EQ(m_file->DamageCount(), 0u);
    EXPECT_FALSE(cursor->Failed());
}

// A seek that ends past the last entry of a leaf looks for its key in the
// next one, over deleted entries and on beyond that leaf; the walk that then
// goes on from the seek's place holds that leaf to the keys before it, not
// to the keys the look passed.
TEST_F(DamageTest, AWalkAfterASeekThatLookedAheadIsNotDamage)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int32_t key = 0; key < 300; ++key)
        ASSERT_TRUE(insert(key, 200));
    // The keys of the root's second child, a leaf.
    auto cursor = table();
    uint8_t* root = m_file->FetchPage(cursor->CurrentRoot());
    ASSERT_TRUE(root && GetBigEndian32(root) == kInteriorPageKind);
    uint8_t* second = m_file->FetchPage(GetBigEndian32(root + kPageHeaderSize + GetBigEndian16(root + kPageHeaderSize) + 8));
    ASSERT_TRUE(second && GetBigEndian32(second) == kTableLeafKind);
    uint32_t used = GetBigEndian16(second + 16);
    int32_t first = record_key(second + kPageHeaderSize), last = first;
    for (uint32_t at = 0; at < used; at += GetBigEndian16(second + kPageHeaderSize + at))
        last = record_key(second + kPageHeaderSize + at);
    m_file->ReleasePage(second);
    m_file->ReleasePage(root);
    ASSERT_LT(first, last);
    // That leaf's entries deleted in this transaction stay in it as deleted ones.
    while (cursor->NextMatch()) {
        int32_t key = record_key(cursor->CurrentEntry());
        if (key >= first && key <= last) {
            ASSERT_TRUE(cursor->Delete());
        }
    }
    cursor = table();
    EngineKey key;
    std::vector<uint8_t> record = int_record(first);
    bool exact;
    ASSERT_TRUE(cursor->EntryKey(record.data(), key) && cursor->Seek(key, exact));
    EXPECT_FALSE(exact);
    ASSERT_TRUE(cursor->NextMatch());
    EXPECT_EQ(record_key(cursor->CurrentEntry()), last + 1);
    EXPECT_EQ(m_file->DamageCount(), 0u);
}

// A table leaf read from the file has its structure checked at once and
// its records' fields before the first is read: the two checks together
// refuse exactly what the whole check refuses, wherever a byte is spoiled
// (the first entry, the last, a field's length or type, the page header).
TEST_F(DamageTest, TheStructureAndFieldChecksTogetherAreTheWholeCheck)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(insert(i, 30 + i));
    auto cursor = table();
    ASSERT_TRUE(cursor->NextMatch());
    uint8_t leaf[kPageSize];
    std::memcpy(leaf, cursor->CurrentEntry() - kPageHeaderSize, kPageSize);
    cursor.reset();
    ASSERT_TRUE(EnginePageValid(leaf, 4));
    uint32_t used = Load16(leaf + 16);
    uint32_t last = 0;
    for (uint32_t at = 0; at < used; at += Load16(leaf + kPageHeaderSize + at))
        last = at;
    std::mt19937 random(3);
    int refused = 0, deferred = 0;
    for (int round = 0; round < 3000; ++round) {
        uint8_t page[kPageSize];
        std::memcpy(page, leaf, kPageSize);
        uint32_t base = kPageHeaderSize + (round % 2 ? last : 0);
        uint32_t at = round % 7 == 0 ? random() % kPageHeaderSize : base + random() % 24;
        uint8_t values[] = { 0x00, 0xFF, 0x7F, 0x80, 0x01, 0x05, 0x0E, uint8_t(random()) };
        page[at] = values[random() % 8];
        bool whole = EnginePageValid(page, 4);
        bool structure = EnginePageStructureValid(page, 4);
        ASSERT_EQ(whole, structure && EnginePageFieldsValid(page)) << "byte " << at << " round " << round;
        refused += !whole;
        deferred += !whole && structure;
    }
    EXPECT_GT(refused, 300);
    EXPECT_GT(deferred, 50) << "damage that only the fields' check finds";
}

// A seek by a one-integer key reads only the key fields it checks itself;
// the record it stands on is checked before the cursor gives it, whether
// it is the first or the last of its leaf, and before an insert splits the
// leaf around it.
TEST_F(DamageTest, ARecordASeekFindsIsCheckedBeforeItIsGiven)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(insert(i * 2, 60));
    ASSERT_TRUE(close());
    std::string const pristine = content("db");
    // The table's one leaf, and where each record's text length lies.
    size_t leaf = 0;
    for (size_t base = 64; base + kPageSize <= pristine.size(); base += kPageSize)
        if (Load32(reinterpret_cast<uint8_t const*>(pristine.data() + base)) == kTableLeafKind)
            leaf = base;
    ASSERT_NE(leaf, 0u);
    std::map<int32_t, size_t> textLength;
    auto const* page = reinterpret_cast<uint8_t const*>(pristine.data() + leaf);
    for (uint32_t at = 0; at < Load16(page + 16); at += Load16(page + kPageHeaderSize + at))
        textLength[record_key(page + kPageHeaderSize + at)] = leaf + kPageHeaderSize + at + kRecordHeaderSize + 6 + 2;
    ASSERT_EQ(textLength.size(), 40u);
    for (int32_t damaged : { 0, 78 }) {
        for (bool split : { false, true }) {
            SCOPED_TRACE(std::to_string(damaged) + (split ? ", then a split" : ""));
            std::string bytes = pristine;
            bytes.replace(textLength[damaged], 4, "\x7F\xFF\xFF\xFF");
            put("db", bytes);
            ASSERT_TRUE(open());
            auto cursor = table();
            EngineKey key;
            bool exact = false;
            std::vector<uint8_t> record = int_record(damaged);
            ASSERT_TRUE(cursor->EntryKey(record.data(), key));
            cursor->Seek(key, exact);
            if (split) {
                // Rows long enough that the leaf splits at the sought place.
                for (int32_t odd = damaged + 1; odd < damaged + 40 && !cursor->Failed(); odd += 2)
                    insert(odd, 2000);
            } else {
                EXPECT_EQ(cursor->CurrentEntry(), nullptr);
            }
            EXPECT_GT(m_file->DamageCount(), 0u);
            EXPECT_EQ(m_file->DamagedPage(), uint32_t((leaf - 64) / kPageSize));
            cursor.reset();
            m_file->ClearError();
            close();
        }
    }
}

// A walk that comes to a leaf it reads from the file checks its records'
// fields in the same pass as its structure; a leaf a seek read first has
// them checked before the walk gives its first entry. Either way a damaged
// field at either end of the leaf is reported before any entry of it is
// given, and the walk gives the rows of the leaves before it.
TEST_F(DamageTest, AWalkChecksTheWholeLeafBeforeItGivesAnEntry)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(insert(i * 2, 60));
    ASSERT_TRUE(close());
    std::string const pristine = content("db");
    // A table leaf with leaves before it (reached by the walk's descent),
    // its keys, and where its first and last records' text lengths lie.
    std::vector<size_t> leaves;
    for (size_t base = 64; base + kPageSize <= pristine.size(); base += kPageSize)
        if (Load32(reinterpret_cast<uint8_t const*>(pristine.data() + base)) == kTableLeafKind)
            leaves.push_back(base);
    ASSERT_GE(leaves.size(), 3u);
    size_t leaf = leaves[leaves.size() / 2];
    std::vector<int32_t> keys;
    std::vector<size_t> textLength;
    auto const* page = reinterpret_cast<uint8_t const*>(pristine.data() + leaf);
    for (uint32_t at = 0; at < Load16(page + 16); at += Load16(page + kPageHeaderSize + at)) {
        keys.push_back(record_key(page + kPageHeaderSize + at));
        textLength.push_back(leaf + kPageHeaderSize + at + kRecordHeaderSize + 6 + 2);
    }
    ASSERT_GE(keys.size(), 3u);
    int below = keys.front() / 2;   // the rows of the leaves before
    ASSERT_GT(below, 0);
    for (size_t damaged : { size_t(0), keys.size() - 1 }) {
        for (bool seekFirst : { false, true }) {
            SCOPED_TRACE(std::to_string(keys[damaged]) + (seekFirst ? ", the leaf read by a seek" : ", read by the walk"));
            std::string bytes = pristine;
            bytes.replace(textLength[damaged], 4, "\x7F\xFF\xFF\xFF");
            put("db", bytes);
            ASSERT_TRUE(open());
            if (seekFirst) {
                auto seeker = table();
                EngineKey key;
                bool exact = false;
                std::vector<uint8_t> record = int_record(keys[1]);
                ASSERT_TRUE(seeker->EntryKey(record.data(), key));
                ASSERT_TRUE(seeker->Seek(key, exact));
                EXPECT_TRUE(exact);
                EXPECT_EQ(m_file->DamageCount(), 0u) << "a sound record's seek reads only it";
            }
            auto cursor = table();
            int given = 0;
            while (cursor->NextMatch()) {
                uint8_t* entry = cursor->CurrentEntry();
                ASSERT_NE(entry, nullptr);
                EXPECT_LT(record_key(entry), keys.front());
                ++given;
            }
            EXPECT_EQ(given, below);
            EXPECT_TRUE(cursor->Failed());
            EXPECT_GT(m_file->DamageCount(), 0u);
            EXPECT_EQ(m_file->DamagedPage(), uint32_t((leaf - 64) / kPageSize));
            cursor.reset();
            m_file->ClearError();
            close();
        }
    }
}

TEST_F(DamageTest, HostileValuesAreInvalid)
{
    uint8_t page[kPageSize] = {};
    PutBigEndian32(page, kTableLeafKind);
    EXPECT_TRUE(EnginePageValid(page, 4));
    PutBigEndian16(page + 16, 8175);
    EXPECT_FALSE(EnginePageValid(page, 4)) << "used past the entry area";
    PutBigEndian16(page + 16, 12);
    EXPECT_FALSE(EnginePageValid(page, 4)) << "an entry of length 0";
    PutBigEndian16(page + 18, 14);
    page[20] = 'A';
    EXPECT_FALSE(EnginePageValid(page, 4)) << "an entry past used";
    PutBigEndian16(page + 18, 12);
    page[28] = 1;
    page[29] = kFieldInteger;
    EXPECT_FALSE(EnginePageValid(page, 4)) << "a field past its record";
    PutBigEndian32(page, kInteriorPageKind);
    PutBigEndian32(page + 18 + 8, 9);
    EXPECT_FALSE(EnginePageValid(page, 4)) << "a child past the file";
    PutBigEndian32(page + 18 + 8, 3);
    EXPECT_TRUE(EnginePageValid(page, 4));
    PutBigEndian32(page, 0x12345678);
    EXPECT_FALSE(EnginePageValid(page, 4)) << "an unknown kind";
}

}   // namespace
