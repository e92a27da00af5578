// The places of B-tree cursors across changes that other cursors and a
// rollback make: a kept cursor walks on from its row, and the keys that
// updates under an open cursor put aside are given back when their
// transaction is undone.
#include "tests/database/engine_database_fixture.h"
#include "tests/database/engine_fixture.h"

#include <set>

namespace {

class CursorPlaceTest : public EngineTreeFixture {};

// A cursor whose pages were released (as a kept cursor's are between its
// uses) and that pins its leaf again, by reading its entry or by a step,
// keeps its place when another cursor splits that leaf: it walks on after
// its row, not from the start.
TEST_F(CursorPlaceTest, AReleasedCursorThatPinsItsLeafAgainWalksOnAfterItsRow)
{
    std::set<int32_t> model;
    for (int32_t k = 0; k < 400; k += 4) {
        ASSERT_TRUE(insert(k, 100));
        model.insert(k);
    }
    ASSERT_TRUE(m_file->Commit());
    enum Pin { ByReading, ByStepping };
    struct Pass {
        Pin pin;
        int32_t inserted[3];   // after the walker's row
    } const passes[] = { { ByReading, { 201, 202, 203 } }, { ByStepping, { 205, 206, 207 } } };
    for (auto const& [pin, inserted] : passes) {
        SCOPED_TRACE(pin == ByReading ? "pinned again by reading its entry" : "pinned again by a step");
        auto walker = table();
        while (walker->NextMatch() && record_key(walker->CurrentEntry()) != 200) {
        }
        ASSERT_TRUE(walker->IsPositioned());
        walker->ReleasePages();
        int32_t at = 200;
        if (pin == ByReading) {
            EXPECT_EQ(record_key(walker->CurrentEntry()), at);
        } else {
            ASSERT_TRUE(walker->NextMatch());
            at = record_key(walker->CurrentEntry());
        }
        // Rows after its own, large enough to split its leaf.
        uint32_t pages = m_file->PageCount();
        for (int32_t key : inserted) {
            ASSERT_TRUE(insert(key, 3000));
            model.insert(key);
        }
        ASSERT_GT(m_file->PageCount(), pages) << "the leaf split";
        std::vector<int32_t> rest, expected(model.upper_bound(at), model.end());
        while (walker->NextMatch() && rest.size() <= model.size())
            rest.push_back(record_key(walker->CurrentEntry()));
        EXPECT_EQ(rest, expected);
    }
    EXPECT_EQ(check(), "");
}

class DeferredKeysTest : public EngineDatabaseFixture {
protected:
    void SetUp() override
    {
        EngineDatabaseFixture::SetUp();
        ASSERT_TRUE(create());
        ASSERT_EQ(create_table("t", { { "id", kDBTypeInteger }, { "s", kDBTypeChar } }, { 0 }), 0);
        for (char const* id : { "1", "2", "3" })
            ASSERT_EQ(insert("t", { { "id", id }, { "s", "row" } }), 0);
        TalvdbCommitTransaction(m_db);
    }
    // Moves the row under the cursor to another id (column 0 of "*").
    void move_to(EngineCursor* c, char const* id)
    {
        TALVstring text = TALVstring::FromCString(id);
        PendingEdit edit { nullptr, 0, text.record() };
        TableCursorDefinition.updateRow(c, &edit);
        ASSERT_EQ(error(), 0);
    }
};

// An open cursor holds the moved rows of a committed transaction and of the
// one a rollback undoes: the undone one's key is free again at once, the
// committed one's stays taken until its row arrives.
TEST_F(DeferredKeysTest, ARollbackFreesTheKeysOfTheUpdatesItUndoes)
{
    {
        Cursor c = cursor("t");
        ASSERT_TRUE(c && c->rows);
        move_to(c.get(), "10");
        TalvdbCommitTransaction(m_db);
        ASSERT_TRUE(TableCursorDefinition.nextRow(c.get()));
        move_to(c.get(), "20");
        TalvdbRollbackTransaction(m_db);
        EXPECT_EQ(insert("t", { { "id", "20" } }), 0) << "the undone update's key";
        EXPECT_EQ(insert("t", { { "id", "10" } }), 2005) << "the committed update's key, until the row arrives";
    }
    EXPECT_EQ(select("t", nullptr, { "id" }), (Rows { { "2" }, { "3" }, { "10" }, { "20" } }));
}

}   // namespace
