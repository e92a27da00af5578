// tests/database/page_cache_test.cpp: the page cache's index against a
// standard map, the entry offsets that a page's check lists as the page
// loads against those its bytes give, and a release of a page nobody holds.
#include "engine_fixture.h"

#include "database/storage/page_header.h"
#include "database/storage/page_table.h"
#include "runtime/error_reporter.h"

#include <random>
#include <set>
#include <unordered_map>

namespace {

CachedPage* fake_page(uint32_t number)
{
    return reinterpret_cast<CachedPage*>(uintptr_t(number) * 8 + 8);
}

// Inserts, erases and finds in runs of numbers and scattered ones, through
// several growths and down to empty again: the table holds what the map
// holds at every step, and its walk gives each page once.
TEST(PageTable, AnswersAsAMapThroughGrowthAndErasures)
{
    PageTable table;
    std::unordered_map<uint32_t, CachedPage*> model;
    std::mt19937 random(7);
    auto pick = [&]() -> uint32_t {
        switch (random() % 3) {
        case 0: return random() % 600;              // a run, densely used
        case 1: return (random() % 64) << 16;       // numbers whose low bits agree
        default: return random();                   // anywhere, the largest too
        }
    };
    auto same = [&]() {
        if (table.size() != model.size())
            return false;
        std::set<uint32_t> walked;
        for (auto const& [number, page] : table)
            if (!walked.insert(number).second || model.count(number) == 0 || model[number] != page)
                return false;
        return walked.size() == model.size();
    };
    for (int round = 0; round < 60000; ++round) {
        uint32_t number = pick();
        bool held = model.count(number) != 0;
        ASSERT_EQ(table.Find(number), held ? model[number] : nullptr) << "round " << round;
        // Growing to a few thousand pages first, then mostly erasing.
        bool erase = round < 30000 ? random() % 3 == 0 : random() % 4 != 0;
        if (erase && held) {
            table.Erase(number);
            model.erase(number);
        } else if (erase) {
            table.Erase(number);   // a number the table does not hold changes nothing
        } else if (!held) {
            table.Insert(number, fake_page(number));
            model[number] = fake_page(number);
        }
        if (round % 997 == 0) {
            ASSERT_TRUE(same()) << "round " << round;
        }
    }
    ASSERT_TRUE(same());
    for (auto const& [number, page] : model)
        table.Erase(number);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.begin() != table.end());
    table.Insert(3, fake_page(3));
    table.Clear();
    EXPECT_EQ(table.Find(3), nullptr);
}

std::vector<uint16_t> offsets_listed_afresh(uint8_t const* page)
{
    std::vector<uint16_t> listed;
    for (uint32_t at = 0, used = PageUsed(page); at < used;) {
        listed.push_back(uint16_t(at));
        uint32_t size = Load16(page + kPageHeaderSize + at);
        if (!size)
            break;
        at += size;
    }
    return listed;
}

class PageCacheTest : public EngineFixture { };

// A page fetched from the file for a search has its entries' offsets listed
// by the check that walks them as it loads. On every page of a file whose
// leaves hold deleted entries of an earlier transaction (which the load
// purges, in memory only for a file opened to read) and one leaf whose last
// record's field is damaged (which only the fields' check finds), the list
// a loaded page keeps is the one its bytes give; a leaf whose structure is
// damaged is refused. A walk's fetch, which has no use for the list, keeps
// none.
TEST_F(PageCacheTest, TheOffsetsListedAsAPageLoadsAreThoseItsBytesGive)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int32_t i = 0; i < 900; ++i)
        ASSERT_TRUE(insert(int32_t((int64_t(i) * 7919) % 900), 40));
    ASSERT_TRUE(m_file->Commit());
    {
        auto cursor = table();
        while (cursor->NextMatch())
            if (record_key(cursor->CurrentEntry()) % 3 == 0) {
                ASSERT_TRUE(cursor->Delete());
            }
    }
    ASSERT_TRUE(m_file->Commit());
    ASSERT_TRUE(close());
    std::string bytes = content("db");
    uint32_t const pages = uint32_t((bytes.size() - 64) / kPageSize);
    std::vector<uint32_t> leaves;
    for (uint32_t number = 0; number < pages; ++number)
        if (Load32(reinterpret_cast<uint8_t const*>(bytes.data() + 64 + size_t(number) * kPageSize))
            == kTableLeafKind)
            leaves.push_back(number);
    ASSERT_GE(leaves.size(), 6u);
    uint32_t const fieldDamaged = leaves[1], structureDamaged = leaves[3];
    {
        auto* page = reinterpret_cast<uint8_t*>(bytes.data() + 64 + size_t(fieldDamaged) * kPageSize);
        uint32_t last = 0;
        for (uint32_t at = 0; at < PageUsed(page); at += Load16(page + kPageHeaderSize + at))
            last = at;
        page[kPageHeaderSize + last + kRecordHeaderSize + 1] = 0x7F;   // the first field's type unknown
        page = reinterpret_cast<uint8_t*>(bytes.data() + 64 + size_t(structureDamaged) * kPageSize);
        page[kPageHeaderSize + 2] = 'X';                               // the first entry's status unknown
    }
    for (bool readOnly : { false, true }) {
        SCOPED_TRACE(readOnly ? "opened to read" : "opened to change");
        ASSERT_TRUE(shell("chmod u+w db 2>/dev/null; true"));
        put("db", bytes);
        if (readOnly) {
            ASSERT_TRUE(shell("chmod a-w db"));
        }
        ASSERT_TRUE(open());
        ASSERT_EQ(m_file->IsReadOnly(), readOnly);
        m_file->SetCacheLimit(8);
        uint32_t listedAtLoad = 0, purged = 0;
        for (int pass = 0; pass < 2; ++pass) {   // the second pass loads them again
            for (uint32_t number = 0; number < pages; ++number) {
                SCOPED_TRACE("page " + std::to_string(number));
                uint8_t* page = m_file->FetchPage(number);
                if (number == structureDamaged) {
                    EXPECT_EQ(page, nullptr);
                    EXPECT_EQ(m_file->DamagedPage(), structureDamaged);
                    m_file->ClearError();
                    continue;
                }
                ASSERT_NE(page, nullptr);
                CachedPage const* cached = CachedPageOf(page);
                if (cached->entryOffsetsValid) {
                    EXPECT_EQ(cached->entryOffsets, offsets_listed_afresh(page));
                    ++listedAtLoad;
                } else {
                    ++purged;   // the purge moved the entries: the list is made when asked for
                }
                m_file->ReleasePage(page);
            }
        }
        EXPECT_GT(listedAtLoad, 2 * (pages - uint32_t(leaves.size())));
        EXPECT_GT(purged, 0u);
        uint8_t* walked = m_file->FetchPageToWalk(leaves[5]);
        ASSERT_NE(walked, nullptr);
        EXPECT_FALSE(CachedPageOf(walked)->entryOffsetsValid && CachedPageOf(walked)->entryOffsets
                                                                   != offsets_listed_afresh(walked));
        m_file->ReleasePage(walked);
        // Seeks of every key over those lists find what a walk finds.
        m_file->ClearError();
        std::vector<int32_t> walk = keys();
        EXPECT_FALSE(walk.empty());
        for (int32_t key : walk) {
            auto cursor = table();
            EngineKey sought;
            MakeIntegerKey(key, sought);
            bool exact = false;
            ASSERT_TRUE(cursor->Seek(sought, exact));
            EXPECT_TRUE(exact) << key;
        }
        close();
    }
}

uint32_t g_failed_assertions = 0;

void count_failed_assertion(RuntimeErrorReport const& report)
{
    if (report.code == kRuntimeErrorFailedAssertion)
        ++g_failed_assertions;
}

// A page released once more than it was fetched: a failed assertion in a
// debug build, and in every build the damage noted against that page while
// the page stays as the cache had it (its pin count not below zero, in the
// eviction list once). A later holder's pin still keeps it through an
// eviction of everything else, and the table reads whole.
TEST_F(PageCacheTest, AReleaseOfAPageNobodyHoldsIsNotedAsDamage)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int32_t i = 0; i < 1500; ++i)
        ASSERT_TRUE(insert(i, 60));
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());   // every page read from the file, as it is needed
    uint32_t const pages = m_file->PageCount();
    ASSERT_GT(pages, 16u);
    m_file->SetCacheLimit(8);
    g_failed_assertions = 0;
    SetRuntimeErrorHookForTesting(count_failed_assertion);
    uint32_t const number = 2;
    uint8_t* page = m_file->FetchPage(number);
    ASSERT_NE(page, nullptr);
    m_file->ReleasePage(page);
    EXPECT_EQ(m_file->DamageCount(), 0u);
    m_file->ReleasePage(page);
#ifdef NDEBUG
    uint32_t const reported = 0;
#else
    uint32_t const reported = 1;
#endif
    EXPECT_EQ(g_failed_assertions, reported);
    EXPECT_EQ(m_file->DamageCount(), 1u);
    EXPECT_EQ(m_file->DamagedPage(), number);
    EXPECT_EQ(m_file->Error(), EngineFileError::Damaged);
    EXPECT_EQ(CachedPageOf(page)->pinCount, 0u);
    m_file->ClearError();

    // Pinned again, it outlives a pass over every other page.
    uint8_t* again = m_file->FetchPage(number);
    ASSERT_EQ(again, page);
    EXPECT_EQ(CachedPageOf(page)->pinCount, 1u);
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t other = 0; other < pages; ++other)
            if (other != number) {
                uint8_t* bytes = m_file->FetchPage(other);
                ASSERT_NE(bytes, nullptr) << other;
                m_file->ReleasePage(bytes);
            }
    EXPECT_TRUE(m_file->IsCached(number));
    EXPECT_LT(m_file->CachedPageCount(), pages - 8);
    m_file->ReleasePage(again);
    EXPECT_EQ(CachedPageOf(page)->pinCount, 0u);
    EXPECT_EQ(m_file->DamageCount(), 1u);
    EXPECT_EQ(keys().size(), 1500u);
    ASSERT_TRUE(m_file->Commit());
    SetRuntimeErrorHookForTesting(nullptr);
    EXPECT_EQ(g_failed_assertions, reported);   // no other check of the cache failed
}

}   // namespace
