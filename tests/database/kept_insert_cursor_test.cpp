// tests/database/kept_insert_cursor_test.cpp: the cursors InsertRecord keeps
// from one row to the next, against inserts that open their cursors afresh,
// with every kind of change that must make it give them up coming between
// rows.
#include "engine_fixture.h"

#include "database/storage/file_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {

class KeptInsertCursorTest : public EngineFixture {
public:
    // The changes between rows reach these.
    using EngineFixture::insert;
    using EngineFixture::m_database;
    using EngineFixture::m_file;
    using EngineFixture::table;

protected:
    void TearDown() override
    {
        KeptInsertCursor::SetPlainForTesting(false);
        EngineFixture::TearDown();
    }

    // A new file with the system tables, "t" and "u" (200 rows), committed,
    // under a cache of 8 pages so that pages come and go between rows.
    void make(std::string const& name)
    {
        ASSERT_TRUE(close());
        std::remove(host(name).c_str());
        ASSERT_TRUE(create(name));
        m_file->SetCacheLimit(8);
        for (char const* table : { "sys$tables", "sys$fields", "sys$blob", "t", "u" })
            ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString(table)));
        m_uFirstPage = m_file->PageCount();
        for (int32_t key = 0; key < 200; ++key)
            ASSERT_TRUE(insert(key, 300, true, "u"));
        m_uEndPage = m_file->PageCount();
        ASSERT_TRUE(m_file->Commit());
    }

public:
    // Every entry of a table in the walk's order: key, status, record id.
    std::string entries(char const* name)
    {
        std::string text;
        auto cursor = table(name);
        if (!cursor)
            return "no table";
        while (cursor->Next())
            if (uint8_t* entry = cursor->CurrentEntry())
                text += std::to_string(record_key(entry)) + char(entry[2]) + std::to_string(Load32(entry + 6)) + " ";
        return text;
    }

    // Turns the kind word of a page of "u" that is not in the cache to one
    // no page has, reads "u" so that the page is found damaged, then puts
    // the word back and clears the file's refusal.
    void damage_a_page_of_u()
    {
        uint32_t page = m_uFirstPage;
        while (page < m_uEndPage && m_file->IsCached(page))
            ++page;
        ASSERT_LT(page, m_uEndPage);
        int fd = ::open(host(m_name).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        off_t at = off_t(kEngineHeaderSize) + off_t(page) * kPageSize;
        uint8_t kind[4], bad[4] = { 0xFF, 0xFF, 0xFF, 0xFF };
        ASSERT_EQ(::pread(fd, kind, 4, at), 4);
        ASSERT_EQ(::pwrite(fd, bad, 4, at), 4);
        uint32_t damage = m_file->DamageCount();
        entries("u");
        EXPECT_GT(m_file->DamageCount(), damage);
        ASSERT_EQ(::pwrite(fd, kind, 4, at), 4);
        ::close(fd);
        m_file->ClearError();
    }

protected:
    std::string m_name;
    uint32_t m_uFirstPage { 0 };
    uint32_t m_uEndPage { 0 };
};

TEST_F(KeptInsertCursorTest, EveryChangeBetweenRowsGivesItUpAndTheFileIsThePlainWaysFile)
{
    using Between = std::function<void(KeptInsertCursorTest&, int32_t)>;
    struct Case {
        char const* what;
        // Whether the next insert must open its cursors afresh (-1: it may,
        // as pages come and go).
        int givesUp;
        Between between;
    };
    auto other = [](KeptInsertCursorTest& test, int32_t key, bool remove) {
        auto cursor = test.table("t");
        ASSERT_TRUE(cursor);
        if (remove) {
            while (cursor->NextMatch() && record_key(cursor->CurrentEntry()) < key) { }
            if (cursor->CurrentEntry()) {
                ASSERT_TRUE(cursor->Delete());
            }
        } else {
            std::vector<uint8_t> record = int_record(key * 2 + 1, 700);
            ASSERT_TRUE(InsertRecordAt(&test.m_database, cursor.get(), record.data(), uint32_t(record.size()), true));
        }
    };
    Case const cases[] = {
        { "nothing", 0, [](KeptInsertCursorTest&, int32_t) { } },
        // Modified pages stay while clean ones go, until only modified ones
        // are left and the oldest are written and go.
        { "a read of another table, whose pages come and go", -1,
          [](KeptInsertCursorTest& test, int32_t) { test.entries("u"); } },
        { "a commit, then a read of another table that takes the cursor's pages out of the cache", 1,
          [](KeptInsertCursorTest& test, int32_t) {
              ASSERT_TRUE(test.m_file->Commit());
              test.entries("u");
          } },
        { "a commit", 0, [](KeptInsertCursorTest& test, int32_t) { ASSERT_TRUE(test.m_file->Commit()); } },
        { "a rollback", 1, [](KeptInsertCursorTest& test, int32_t) { ASSERT_TRUE(test.m_file->Rollback()); } },
        { "another cursor's insert", 1, [&](KeptInsertCursorTest& test, int32_t key) { other(test, key, false); } },
        { "another cursor's delete", 1, [&](KeptInsertCursorTest& test, int32_t key) { other(test, key, true); } },
        { "an insert into another table", 1,
          [](KeptInsertCursorTest& test, int32_t key) { ASSERT_TRUE(test.insert(1000 + key, 20, true, "u")); } },
        { "a rollback to a savepoint", 1,
          [](KeptInsertCursorTest& test, int32_t key) {
              test.m_file->BeginSavepoint();
              ASSERT_TRUE(test.insert(key * 2 + 1, 2000));
              ASSERT_TRUE(test.m_file->RollbackToSavepoint());
              test.m_file->EndSavepoint();
          } },
        { "a new table ahead of it in the catalog", 1,
          [](KeptInsertCursorTest& test, int32_t key) {
              ASSERT_TRUE(CreateEngineTable(test.m_file, TALVstring::FromCString(("a" + std::to_string(key)).c_str())));
          } },
        { "a page found damaged", 1, [](KeptInsertCursorTest& test, int32_t) { test.damage_a_page_of_u(); } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string files[2], rows[2];
        for (bool plain : { true, false }) {
            m_name = plain ? "plain.db" : "kept.db";
            make(m_name);
            KeptInsertCursor::SetPlainForTesting(plain);
            uint32_t served = m_database.keptInsert.Served();
            int rowsBetween = 0;
            for (int32_t i = 0; i < 240; ++i) {
                // Scattered keys, so that rows land all over a tree of
                // several levels and its leaves split.
                int32_t key = int32_t((i * 7919) % 240) * 4;
                uint32_t before = m_database.keptInsert.Served();
                ASSERT_TRUE(insert(key, 150, true)) << key;
                bool afterChange = i % 5 == 1;
                if (!plain && i > 0 && (!afterChange || c.givesUp >= 0)) {
                    EXPECT_EQ(m_database.keptInsert.Served() - before, uint32_t(afterChange && c.givesUp ? 0 : 1))
                        << "row " << i;
                }
                if (i % 5 == 0) {
                    c.between(*this, key);
                    ++rowsBetween;
                }
            }
            if (plain) {
                EXPECT_EQ(m_database.keptInsert.Served(), served);
            }
            rows[plain] = entries("t") + "| " + entries("u");
            EXPECT_EQ(CheckEngineFile(m_file, { { "t", { 1 } }, { "u", { 1 } } }), "");
            ASSERT_TRUE(m_file->Commit());
            ASSERT_TRUE(close());
            files[plain] = content(m_name);
            ASSERT_GT(files[plain].size(), kEngineHeaderSize);
            files[plain].replace(kHeaderIdentityAt, 8, 8, '\0');   // each file has its own
            EXPECT_GT(rowsBetween, 0);
        }
        EXPECT_EQ(rows[0], rows[1]);
        EXPECT_TRUE(files[0] == files[1]) << "the files differ";
    }
}

// A file closed or gone under the kept cursor: the next insert into another
// file opens its own, and the kept one touches nothing of the old.
TEST_F(KeptInsertCursorTest, AFileClosedUnderItIsLetGo)
{
    m_name = "one.db";
    make(m_name);
    ASSERT_TRUE(insert(1));
    ASSERT_TRUE(m_database.keptInsert.Holds());
    ASSERT_TRUE(close());
    m_name = "two.db";
    make(m_name);
    uint32_t served = m_database.keptInsert.Served();
    ASSERT_TRUE(insert(2));
    EXPECT_EQ(m_database.keptInsert.Served(), served);
    ASSERT_TRUE(insert(3));
    EXPECT_EQ(m_database.keptInsert.Served(), served + 1);
    // Deleted without a close: the kept cursor is told, and dropped later
    // without touching the file.
    m_file->Commit();
    delete m_file;
    m_file = nullptr;
    m_database.keptInsert.Drop();
    EXPECT_FALSE(m_database.keptInsert.Holds());
}

}   // namespace
