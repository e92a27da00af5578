// Updating rows under a cursor, commit, rollback and closing, and the schema
// cache across them.
#include "tests/database/engine_database_fixture.h"

#include "database/engine/database_check.h"
#include "database/statement_hooks.h"

#include "database/storage/blob_store.h"
#include "runtime/memory/memory.h"

#include <algorithm>
#include <set>

namespace {

class EngineEditsTest : public EngineDatabaseFixture {
protected:
    void SetUp() override
    {
        EngineDatabaseFixture::SetUp();
        ASSERT_TRUE(create());
        ASSERT_EQ(create_table("t", { { "id", kDBTypeInteger, false }, { "d", kDBTypeDate }, { "h", kDBTypeTime },
                                      { "s", kDBTypeChar }, { "b", kDBTypeLongText } },
                               { 0 }),
                  0);
        ASSERT_EQ(insert("t", { { "id", "1" }, { "d", "2006-10-02" }, { "h", "08:15:30" }, { "s", "one" },
                                { "b", "blob one" } }),
                  0);
        ASSERT_EQ(insert("t", { { "id", "2" }, { "s", "two" } }), 0);
        TalvdbCommitTransaction(m_db);
    }

    // Edits (column index in the cursor's selection, value text), applied
    // to the first row that the filter gives.
    int32_t update(FilterNode* filter, std::vector<std::pair<int32_t, char const*>> const& edits,
                   std::vector<char const*> columns = { "*" })
    {
        std::vector<PendingEdit> list(edits.size());
        std::vector<TALVstring> values;
        values.reserve(edits.size());
        for (size_t i = 0; i < edits.size(); ++i) {
            values.push_back(TALVstring::FromCString(edits[i].second));
            list[i] = { i + 1 < edits.size() ? &list[i + 1] : nullptr, edits[i].first, values.back().record() };
        }
        Cursor c = cursor("t", filter, columns);
        if (!c || !c->rows)
            return -99;
        TableCursorDefinition.updateRow(c.get(), list.data());
        return error();
    }
    uint32_t record_id(int32_t id)
    {
        std::string value = std::to_string(id);
        Cursor c = cursor("t", f.compare(kFilterEqual, "id", value.c_str()));
        uint8_t* entry = c->rows->CurrentEntry();
        uint32_t recordId = GetBigEndian32(entry + 6);
        return recordId;
    }
    // The number of live pieces and indexes in sys$blob.
    int blob_records()
    {
        uint8_t const none[] = { 0 };
        std::unique_ptr<BTreeCursor> blobs(
            OpenEngineTable(m_db->file, TALVstring::FromCString("sys$blob"), nullptr, none, 0));
        int count = 0;
        while (blobs->NextMatch())
            ++count;
        return count;
    }
    FilterBuilder f;
};

TEST_F(EngineEditsTest, UpdatingOneColumnKeepsTheOthers)
{
    uint32_t before = record_id(1);
    // Columns of "*": b, d, h, id, s.
    ASSERT_EQ(update(f.compare(kFilterEqual, "id", "1"), { { 4, "uno" } }), 0);
    EXPECT_EQ(select("t"), (Rows { { "blob one", "2006-10-2", "8:15:30", "1", "uno" },
                                   { "NULL", "NULL", "NULL", "2", "two" } }));
    EXPECT_NE(record_id(1), before);
    // A BLOB edited: the new value is stored and the old one freed.
    int blobs = blob_records();
    ASSERT_EQ(update(f.compare(kFilterEqual, "id", "1"), { { 0, "blob uno" } }), 0);
    EXPECT_EQ(select("t", f.compare(kFilterEqual, "id", "1"), { "b" }), (Rows { { "blob uno" } }));
    EXPECT_EQ(blob_records(), blobs);
    // Two edits of one column: the newest (first in the list) wins.
    ASSERT_EQ(update(f.compare(kFilterEqual, "id", "2"), { { 1, "2001-02-03" }, { 1, "1999-01-01" } }), 0);
    EXPECT_EQ(select("t", f.compare(kFilterEqual, "id", "2"), { "d" }), (Rows { { "2001-2-3" } }));
}

TEST_F(EngineEditsTest, AnUpdatedRowStoresTheBytesOfThatRowInserted)
{
    // Every type a row can hold; "later" stays without a value.
    std::vector<ColumnSpec> const columns = { { "k", kDBTypeInteger, false }, { "si", kDBTypeSmallInt },
                                              { "f", kDBTypeFloat },          { "dbl", kDBTypeDouble },
                                              { "d", kDBTypeDate },           { "h", kDBTypeTime },
                                              { "flag", kDBTypeBoolean },     { "s", kDBTypeChar },
                                              { "bin", kDBTypeBinary },       { "later", kDBTypeInteger } };
    std::vector<std::pair<char const*, char const*>> const values = {
        { "k", "1" },          { "si", "-7" },       { "f", "2.5" },    { "dbl", "-1234.125" }, { "d", "2006-10-02" },
        { "h", "08:15:30" },   { "flag", "true" },   { "s", "text" },   { "bin", "bytes" },
    };
    std::pair<char const*, char const*> const edits[] = {
        { "si", "300" },  { "f", "-0.5" },  { "dbl", "3.75" }, { "d", "1999-01-01" }, { "h", "23:59:59" },
        { "flag", "false" }, { "s", "" },   { "s", "a longer text than the one before" }, { "bin", "" },
        { "later", "5" },
    };
    auto stored = [&](char const* table) {
        Cursor c = cursor(table);
        uint8_t* entry = c && c->rows ? c->rows->CurrentEntry() : nullptr;
        std::string fields = entry ? std::string(reinterpret_cast<char*>(entry) + 10, GetBigEndian16(entry) - 10u)
                                   : "(no row)";
        return fields;
    };
    int n = 0;
    for (auto const& [column, value] : edits) {
        std::string updated = "u" + std::to_string(n), inserted = "i" + std::to_string(n++);
        ASSERT_EQ(create_table(updated.c_str(), columns, { 0 }), 0);
        ASSERT_EQ(create_table(inserted.c_str(), columns, { 0 }), 0);
        ASSERT_EQ(insert(updated.c_str(), values), 0);
        std::vector<std::pair<char const*, char const*>> changed = values;
        bool replaced = false;
        for (auto& pair : changed)
            if (std::string(pair.first) == column) {
                pair.second = value;
                replaced = true;
            }
        if (!replaced)
            changed.emplace_back(column, value);
        // An insert writes the fields in the order given, an update in the
        // table's order of columns: by name.
        std::sort(changed.begin(), changed.end(),
                  [](auto const& a, auto const& b) { return std::string(a.first) < std::string(b.first); });
        ASSERT_EQ(insert(inserted.c_str(), changed), 0);
        {
            Cursor c = cursor(updated.c_str());
            ASSERT_TRUE(c && c->rows);
            int32_t index = -1;
            for (int32_t i = 0; i < int32_t(c->columns.size()); ++i)
                if (std::string(c->columns[i].name.CString()) == column)
                    index = i;
            ASSERT_GE(index, 0) << column;
            TALVstring text = TALVstring::FromCString(value);
            PendingEdit edit { nullptr, index, text.record() };
            TableCursorDefinition.updateRow(c.get(), &edit);
            ASSERT_EQ(error(), 0) << column;
        }
        EXPECT_EQ(stored(updated.c_str()), stored(inserted.c_str())) << column << " = '" << value << "'";
    }
}

TEST_F(EngineEditsTest, RefusedUpdatesChangeNothing)
{
    Rows before = select("t");
    int blobs = blob_records();
    struct Case {
        std::vector<std::pair<int32_t, char const*>> edits;
        int32_t code;
        char const* text;
    } const cases[] = {
        { { { 0, "new blob" }, { 1, "2006/10/02" } }, 2003, "Invalid date format" },
        { { { 0, "new blob" }, { 2, "noon" } }, 2003, "Invalid time format" },
        { { { 3, "2" } }, 2005, "Insert failed: primary key violation" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(update(f.compare(kFilterEqual, "id", "1"), c.edits), c.code);
        EXPECT_EQ(error_text(), c.text);
        EXPECT_EQ(select("t"), before);
        EXPECT_EQ(blob_records(), blobs) << "the BLOB written for the refused update is gone";
    }
    // A NOT NULL column that an older row lacks must be given a value.
    ASSERT_EQ(add_column("t", { "must", kDBTypeInteger, false }), 0);
    EXPECT_EQ(update(f.compare(kFilterEqual, "id", "2"), { { 0, "x" } }, { "b", "must" }), 2003);
    EXPECT_EQ(error_text(), "NotNull column violation");
    EXPECT_EQ(update(f.compare(kFilterEqual, "id", "2"), { { 1, "7" } }, { "b", "must" }), 0);
    EXPECT_EQ(select("t", f.compare(kFilterEqual, "id", "2"), { "must", "s" }), (Rows { { "7", "two" } }));
}

TEST_F(EngineEditsTest, AChangedKeyMovesTheRowWhenTheCursorCloses)
{
    ASSERT_EQ(update(f.compare(kFilterEqual, "id", "1"), { { 3, "30" } }), 0);
    EXPECT_EQ(select("t", nullptr, { "id", "s" }), (Rows { { "2", "two" }, { "30", "one" } }));
    // A walk that updates every row meets each once.
    {
        Cursor c = cursor("t");
        int seen = 0;
        WalkBound bound(20);
        for (bool more = bool(c->rows); more && bound.step(); more = TableCursorDefinition.nextRow(c.get())) {
            void* data;
            uint8_t type;
            int32_t length;
            TableCursorDefinition.columnValue(c.get(), 3, &data, &type, &length);
            std::string id = std::to_string(*static_cast<int32_t*>(data) + 100);
            TableCursorDefinition.releaseValue(c.get());
            TALVstring value = TALVstring::FromCString(id.c_str());
            PendingEdit edit { nullptr, 3, value.record() };
            TableCursorDefinition.updateRow(c.get(), &edit);
            ASSERT_EQ(error(), 0);
            ++seen;
        }
        EXPECT_EQ(seen, 2);
    }
    EXPECT_EQ(select("t", nullptr, { "id" }), (Rows { { "102" }, { "130" } }));
}

// A key that an open cursor moved a row to is taken until the row arrives:
// no insert and no other cursor's update may take it first.
TEST_F(EngineEditsTest, AKeyAnOpenCursorMovedARowToIsTaken)
{
    {
        Cursor moving = cursor("t", f.compare(kFilterEqual, "id", "1"));
        TALVstring five = TALVstring::FromCString("5");
        PendingEdit edit { nullptr, 3, five.record() };
        TableCursorDefinition.updateRow(moving.get(), &edit);
        ASSERT_EQ(error(), 0);
        EXPECT_EQ(insert("t", { { "id", "5" } }), 2005);
        EXPECT_EQ(update(f.compare(kFilterEqual, "id", "2"), { { 3, "5" } }), 2005);
    }
    EXPECT_EQ(select("t", nullptr, { "id", "s" }), (Rows { { "2", "two" }, { "5", "one" } }));
    EXPECT_EQ(insert("t", { { "id", "1" } }), 0) << "the key the row left is free";
}

TEST_F(EngineEditsTest, RollbackCommitAndClose)
{
    ASSERT_EQ(insert("t", { { "id", "3" } }), 0);
    {
        Cursor c = cursor("t", f.compare(kFilterEqual, "id", "1"));
        TableCursorDefinition.deleteRow(c.get());
    }
    EXPECT_EQ(select("t", nullptr, { "id" }), (Rows { { "2" }, { "3" } }));
    TalvdbRollbackTransaction(m_db);
    EXPECT_EQ(select("t", nullptr, { "id" }), (Rows { { "1" }, { "2" } }));

    // A table made and a column added in a rolled-back transaction are gone
    // from the cache too: nothing can be written into them.
    ASSERT_EQ(create_table("gone", { { "a", kDBTypeInteger } }), 0);
    ASSERT_EQ(add_column("t", { "extra", kDBTypeChar }), 0);
    ASSERT_EQ(insert("gone", { { "a", "1" } }), 0);
    TalvdbRollbackTransaction(m_db);
    EXPECT_EQ(FindTableId(m_db, TALVstring::FromCString("gone")), -1);
    EXPECT_EQ(insert("gone", { { "a", "1" } }), 2003);
    EXPECT_EQ(error_text(), "Unknown table gone");
    EXPECT_EQ(insert("t", { { "id", "4" }, { "extra", "x" } }), 2003);
    EXPECT_EQ(error_text(), "Unknown column extra");
    EXPECT_EQ(create_table("gone", { { "b", kDBTypeChar } }), 0) << "the name is free again";
    ASSERT_EQ(insert("gone", { { "b", "kept" } }), 0);

    // Closing without a commit keeps the changes; a commit makes them stay
    // through a rollback.
    reopen();
    EXPECT_EQ(select("gone"), (Rows { { "kept" } }));
    ASSERT_EQ(insert("t", { { "id", "5" } }), 0);
    TalvdbCommitTransaction(m_db);
    TalvdbRollbackTransaction(m_db);
    EXPECT_EQ(select("t", nullptr, { "id" }), (Rows { { "1" }, { "2" }, { "5" } }));
    EXPECT_EQ(TalvdbGetLastErrorCode(nullptr), -1);
    EXPECT_FALSE(TalvdbGetLastErrorText(nullptr));
}

TEST_F(EngineEditsTest, TheTableListRefusesEdits)
{
    std::unique_ptr<EngineCursor, CursorCloser> list(OpenTableListCursor(m_db));
    ASSERT_TRUE(TableCursorDefinition.nextRow(list.get()));
    TableCursorDefinition.deleteRow(list.get());
    TALVstring value = TALVstring::FromCString("x");
    PendingEdit edit { nullptr, 0, value.record() };
    TableCursorDefinition.updateRow(list.get(), &edit);
    list.reset();
    reopen();
    EXPECT_EQ(select("t", nullptr, { "id" }), (Rows { { "1" }, { "2" } }));
}

class NewDatabaseTest : public EngineDatabaseFixture {
protected:
    FilterBuilder f;
};

TEST_F(NewDatabaseTest, ARollbackBeforeTheFirstCommitKeepsTheSystemTables)
{
    ASSERT_TRUE(create());
    ASSERT_EQ(create_table("a", { { "x", kDBTypeInteger } }), 0);
    ASSERT_EQ(insert("a", { { "x", "1" } }), 0);
    TalvdbRollbackTransaction(m_db);
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(create_table("z", { { "a", kDBTypeInteger } }), 0) << error_text();
    TalvdbRollbackTransaction(m_db);
    reopen();
    EXPECT_EQ(FindTableId(m_db, TALVstring::FromCString("a")), -1);
    EXPECT_EQ(create_table("z", { { "a", kDBTypeInteger } }), 0) << error_text();
    ASSERT_EQ(insert("z", { { "a", "2" } }), 0);
    reopen();
    EXPECT_EQ(select("z"), (Rows { { "2" } }));
}

// A cursor on a table that a rollback takes away (the whole transaction's,
// or a statement's) reads nothing more and says why; nothing it held back
// reaches another table, and a table made again under the name works.
TEST_F(NewDatabaseTest, ACursorOnATableARollbackRemovedStops)
{
    ASSERT_TRUE(create());
    ASSERT_EQ(create_table("other", { { "k", kDBTypeInteger }, { "v", kDBTypeChar } }, { 0 }), 0);
    for (char const* k : { "1", "2", "3", "4", "5" })
        ASSERT_EQ(insert("other", { { "k", k }, { "v", "other" } }), 0);
    TalvdbCommitTransaction(m_db);
    Rows const others = select("other", nullptr, { "k", "v" });
    StatementHooks const* hooks = FindStatementHooks(&TalvdbEngineDefinition);
    ASSERT_TRUE(hooks);
    struct Case {
        char const* why;
        bool statement;
    } const cases[] = { { "a rollback", false }, { "a statement's rollback", true } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.statement)
            hooks->begin(m_db);
        ASSERT_EQ(create_table("fresh", { { "k", kDBTypeInteger }, { "v", kDBTypeChar } }, { 0 }), 0);
        for (char const* k : { "1", "2", "3", "4", "5" })
            ASSERT_EQ(insert("fresh", { { "k", k }, { "v", "fresh" } }), 0);
        Cursor walking = cursor("fresh", nullptr, { "k", "v" });
        ASSERT_TRUE(TableCursorDefinition.nextRow(walking.get()));
        // A row moved to a new key waits in the cursor until it closes.
        Cursor moving = cursor("fresh", f.compare(kFilterEqual, "k", "3"), { "k" });
        TALVstring nine = TALVstring::FromCString("9");
        PendingEdit edit { nullptr, 0, nine.record() };
        TableCursorDefinition.updateRow(moving.get(), &edit);
        ASSERT_EQ(error(), 0);
        if (c.statement)
            hooks->end(m_db, false);
        else
            TalvdbRollbackTransaction(m_db);

        EXPECT_EQ(row_texts(walking.get(), TableCursorDefinition), (std::vector<std::string> { "NULL", "NULL" }));
        EXPECT_FALSE(TableCursorDefinition.nextRow(walking.get()));
        EXPECT_EQ(error(), 2003);
        EXPECT_EQ(error_text(), "Unknown table fresh");
        TableCursorDefinition.deleteRow(moving.get());
        EXPECT_EQ(error(), 2003) << "a delete that cannot be made is not a success";
        TableCursorDefinition.updateRow(moving.get(), &edit);
        EXPECT_EQ(error(), 2003) << "nor an update";
        walking.reset();
        moving.reset();
        EXPECT_EQ(select("other", nullptr, { "k", "v" }), others);

        ASSERT_EQ(create_table("fresh", { { "n", kDBTypeInteger } }, { 0 }), 0) << error_text();
        EXPECT_EQ(insert("fresh", { { "n", "7" } }), 0) << error_text();
        EXPECT_EQ(select("fresh"), (Rows { { "7" } }));
        EXPECT_EQ(CheckEngineDatabase(m_db), "");
        TalvdbRollbackTransaction(m_db);
    }
    reopen();
    EXPECT_EQ(select("other", nullptr, { "k", "v" }), others);
    EXPECT_EQ(FindTableId(m_db, TALVstring::FromCString("fresh")), -1);
    EXPECT_EQ(CheckEngineDatabase(m_db), "");
}

// A cursor on a table that the rollback keeps goes on from its place in the
// rows as they were committed, also when it stood in a page that the
// rolled-back transaction added: that page is gone from the file, and the
// pages added after the rollback take its number.
TEST_F(NewDatabaseTest, ACursorOnATableTheRollbackKeepsGoesOn)
{
    ASSERT_TRUE(create());
    std::string padding(200, 'p');
    ASSERT_EQ(create_table("g", { { "k", kDBTypeInteger }, { "s", kDBTypeChar } }, { 0 }), 0);
    auto fill = [&](int from, int to) {
        for (int k = from; k < to; ++k)
            ASSERT_EQ(insert("g", { { "k", std::to_string(k).c_str() }, { "s", padding.c_str() } }), 0);
    };
    fill(0, 10);
    TalvdbCommitTransaction(m_db);
    fill(10, 1000);
    Cursor early = cursor("g", f.compare(kFilterLess, "k", "100"), { "k" });
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(TableCursorDefinition.nextRow(early.get()));
    Cursor late = cursor("g", f.compare(kFilterGreater, "k", "900"), { "k" });
    EXPECT_EQ(row_texts(late.get(), TableCursorDefinition)[0], "901");
    TalvdbRollbackTransaction(m_db);
    EXPECT_EQ(all_rows(early.get(), TableCursorDefinition),
              (Rows { { "3" }, { "4" }, { "5" }, { "6" }, { "7" }, { "8" }, { "9" } }));
    EXPECT_EQ(row_texts(late.get(), TableCursorDefinition)[0], "NULL") << "its row is gone";
    EXPECT_FALSE(TableCursorDefinition.nextRow(late.get()));
    EXPECT_EQ(error(), 0);
    late.reset();
    early.reset();
    fill(10, 1000);
    EXPECT_EQ(select("g", nullptr, { "k" }).size(), 1000u);
    EXPECT_EQ(CheckEngineDatabase(m_db), "");
    reopen();
    EXPECT_EQ(select("g", nullptr, { "k" }).size(), 1000u);
    EXPECT_EQ(CheckEngineDatabase(m_db), "");
}

// The rows whose key an update changed reach the table when the cursor
// closes, each sought from where the last one went: whether the new key
// lies in a later leaf or past every leaf, the row lands where the key
// belongs.
TEST_F(NewDatabaseTest, RowsMovedToKeysInOtherLeavesLandInKeyOrder)
{
    ASSERT_TRUE(create());
    std::string padding(200, 'p');
    ASSERT_EQ(create_table("w", { { "k", kDBTypeInteger }, { "s", kDBTypeChar } }, { 0 }), 0);
    std::set<int> expected;
    for (int k = 0; k < 3000; k += 2) {
        ASSERT_EQ(insert("w", { { "k", std::to_string(k).c_str() }, { "s", padding.c_str() } }), 0);
        expected.insert(k);
    }
    TalvdbCommitTransaction(m_db);
    {
        // The first rows go to odd keys in the middle of the table and
        // beyond its last key.
        Cursor c = cursor("w", nullptr, { "k" });
        for (int n = 0; n < 20 && c->rows; ++n) {
            int k = std::stoi(row_texts(c.get(), TableCursorDefinition)[0]);
            int moved = n % 2 ? 1501 + 2 * n : 5000 + n;
            std::string value = std::to_string(moved);
            TALVstring text = TALVstring::FromCString(value.c_str());
            PendingEdit edit { nullptr, 0, text.record() };
            TableCursorDefinition.updateRow(c.get(), &edit);
            ASSERT_EQ(error(), 0);
            expected.erase(k);
            expected.insert(moved);
            TableCursorDefinition.nextRow(c.get());
        }
    }
    Rows all;
    for (int k : expected)
        all.push_back({ std::to_string(k) });
    EXPECT_EQ(select("w", nullptr, { "k" }), all);
    for (int k : { 1503, 1539, 5000, 5018 }) {
        std::string value = std::to_string(k);
        EXPECT_EQ(select("w", f.compare(kFilterEqual, "k", value.c_str()), { "k" }), (Rows { { value } }));
    }
    EXPECT_EQ(CheckEngineDatabase(m_db), "");
}

// Pages that a transaction deleted entries from can leave a small cache and
// be read again; the deletions must stay, or a walk that updates its rows in
// place loses its place and meets rows twice.
TEST_F(NewDatabaseTest, AWalkUpdatingInPlaceMeetsEachRowOnceWhilePagesAreEvicted)
{
    ASSERT_TRUE(create());
    std::string padding(300, 'p');
    for (char const* table : { "w", "o" }) {
        ASSERT_EQ(create_table(table, { { "k", kDBTypeInteger }, { "s", kDBTypeChar } }, { 0 }), 0);
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(insert(table, { { "k", std::to_string(i).c_str() }, { "s", padding.c_str() } }), 0);
    }
    TalvdbCommitTransaction(m_db);
    m_db->file->SetCacheLimit(8);
    std::vector<int32_t> seen;
    {
        Cursor c = cursor("w");
        WalkBound bound(3000);
        for (bool more = bool(c->rows); more && bound.step(); more = TableCursorDefinition.nextRow(c.get())) {
            void* data;
            uint8_t type;
            int32_t length;
            TableCursorDefinition.columnValue(c.get(), 0, &data, &type, &length);
            seen.push_back(*static_cast<int32_t*>(data));
            TableCursorDefinition.releaseValue(c.get());
            TALVstring value = TALVstring::FromCString(("new " + std::to_string(seen.back())).c_str());
            PendingEdit edit { nullptr, 1, value.record() };
            TableCursorDefinition.updateRow(c.get(), &edit);
            ASSERT_EQ(error(), 0);
            ASSERT_EQ(select("o", nullptr, { "k" }).size(), 300u);   // evicts the page just changed
        }
    }
    std::vector<int32_t> expected(300);
    for (int i = 0; i < 300; ++i)
        expected[i] = i;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(select("w", f.compare(kFilterEqual, "k", "7"), { "s" }), (Rows { { "new 7" } }));
    TalvdbRollbackTransaction(m_db);
    EXPECT_EQ(select("w", f.compare(kFilterEqual, "k", "7"), { "s" }), (Rows { { padding } }));
}

}   // namespace
