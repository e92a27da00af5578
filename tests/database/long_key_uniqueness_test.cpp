// The primary key of a table whose key columns hold long values: a row's
// key holds the id under which a long value is stored, not its bytes, yet
// two rows may not hold the same values, whether a row is inserted, updated
// or moved by an update under an open cursor.
#include "tests/database/engine_database_fixture.h"

#include "database/storage/blob_store.h"

namespace {

class LongKeyTest : public EngineDatabaseFixture {
protected:
    void SetUp() override
    {
        EngineDatabaseFixture::SetUp();
        ASSERT_TRUE(create());
        ASSERT_EQ(create_table("t", { { "name", kDBTypeLongText }, { "n", kDBTypeInteger } }, { 0 }), 0);
        // A key of an integer, then a long value.
        ASSERT_EQ(create_table("pair", { { "g", kDBTypeInteger }, { "bin", kDBTypeLongBinary } }, { 0, 1 }), 0);
    }

    // The first row the filter gives, with its column `column` set to `value`.
    int32_t update(char const* table, FilterNode* filter, int32_t column, std::string const& value)
    {
        Cursor c = cursor(table, filter);
        if (!c || !c->rows)
            return -99;
        TALVstring text = TALVstring::FromCString(value.c_str());
        PendingEdit edit { nullptr, column, text.record() };
        TableCursorDefinition.updateRow(c.get(), &edit);
        return error();
    }
    size_t rows(char const* table) { return select(table).size(); }

    FilterBuilder f;
};

// Around the length where a value takes more than one piece of the store.
std::vector<uint32_t> const kLengths = { 1, kBlobPieceSize - 1, kBlobPieceSize, kBlobPieceSize + 1,
                                         2 * kBlobPieceSize + 1 };

std::string text_of(uint32_t length, char last = 'z')
{
    std::string text(length, 'a');
    text.back() = last;
    return text;
}

TEST_F(LongKeyTest, AnInsertOfAValueARowHoldsIsRefused)
{
    for (uint32_t length : kLengths) {
        SCOPED_TRACE(length);
        std::string value = text_of(length);
        ASSERT_EQ(insert("t", { { "name", value.c_str() }, { "n", "1" } }), 0);
        EXPECT_EQ(insert("t", { { "name", value.c_str() }, { "n", "2" } }), 2005);
        EXPECT_EQ(error_text(), "Insert failed: primary key violation");
        // The same length with another last byte, and one byte more or less,
        // are other values.
        EXPECT_EQ(insert("t", { { "name", text_of(length, 'y').c_str() } }), 0);
        EXPECT_EQ(insert("t", { { "name", (value + "z").c_str() } }), 0);
        if (length > 1) {
            EXPECT_EQ(insert("t", { { "name", value.substr(0, length - 1).c_str() } }), 0);
        }
    }
    size_t stored = rows("t");
    TalvdbCommitTransaction(m_db);
    reopen();
    // Committed, and read again from the file.
    for (uint32_t length : kLengths)
        EXPECT_EQ(insert("t", { { "name", text_of(length).c_str() } }), 2005) << length;
    EXPECT_EQ(rows("t"), stored);
    // In a key of two columns, the integer beside the value decides too.
    std::string value = text_of(kBlobPieceSize + 1);
    ASSERT_EQ(insert("pair", { { "g", "1" }, { "bin", value.c_str() } }), 0);
    EXPECT_EQ(insert("pair", { { "g", "2" }, { "bin", value.c_str() } }), 0);
    EXPECT_EQ(insert("pair", { { "g", "1" }, { "bin", value.c_str() } }), 2005);
    EXPECT_EQ(insert("pair", { { "g", "1" } }), 0) << "no value is not a long value";
    EXPECT_EQ(insert("pair", { { "g", "1" } }), 2005) << "nor is it twice";
}

TEST_F(LongKeyTest, AnUpdateToAValueAnotherRowHoldsIsRefused)
{
    for (uint32_t length : kLengths) {
        SCOPED_TRACE(length);
        std::string a = text_of(length, 'a'), b = text_of(length, 'b');
        std::string n = std::to_string(length);
        ASSERT_EQ(insert("t", { { "name", a.c_str() }, { "n", n.c_str() } }), 0);
        ASSERT_EQ(insert("t", { { "name", b.c_str() }, { "n", ("-" + n).c_str() } }), 0);
        // Columns of "*" are listed by name: n, then name.
        EXPECT_EQ(update("t", f.compare(kFilterEqual, "n", ("-" + n).c_str()), 1, a), 2005);
        EXPECT_EQ(update("t", f.compare(kFilterEqual, "n", n.c_str()), 1, a), 0) << "its own value again";
        EXPECT_EQ(update("t", f.compare(kFilterEqual, "n", n.c_str()), 1, a + "!"), 0);
        EXPECT_EQ(update("t", f.compare(kFilterEqual, "n", ("-" + n).c_str()), 1, a), 0) << "the value is free";
        EXPECT_EQ(insert("t", { { "name", (a + "!").c_str() } }), 2005);
    }
    EXPECT_EQ(rows("t"), 2 * kLengths.size());
}

// Whether a key can hold long values is decided from the key's declared
// types whenever a table's columns are read: at its creation, after a
// column is added, when the file is opened and after a rollback. After each,
// a key with a long column, alone, first or second of two, refuses a row of
// values another row holds, and a key of other columns still refuses its
// repeats by their bytes while a long value outside it may repeat.
TEST_F(LongKeyTest, EveryKeyRefusesRepeatsAfterEveryChangeOfTheSchema)
{
    ASSERT_EQ(create_table("first", { { "bin", kDBTypeLongBinary }, { "g", kDBTypeInteger } }, { 0, 1 }), 0);
    ASSERT_EQ(create_table("plain", { { "g", kDBTypeInteger }, { "note", kDBTypeLongText } }, { 0 }), 0);
    TalvdbCommitTransaction(m_db);
    struct Layout {
        char const* table;
        char const* longColumn;
        bool withInteger;   // the key's other column g is given 1
    } const layouts[] = {
        { "t", "name", false },
        { "first", "bin", true },
        { "pair", "bin", true },
    };
    // A row of each layout and length, its repeat refused; rows of earlier
    // stages, committed, are repeats too.
    auto check = [&](char stage, char const* after) {
        SCOPED_TRACE(after);
        for (Layout const& layout : layouts) {
            SCOPED_TRACE(layout.table);
            for (uint32_t length : kLengths) {
                SCOPED_TRACE(length);
                std::string value = text_of(length, stage);
                std::vector<std::pair<char const*, char const*>> row = { { layout.longColumn, value.c_str() } };
                if (layout.withInteger)
                    row.push_back({ "g", "1" });
                EXPECT_EQ(insert(layout.table, row), 0);
                EXPECT_EQ(insert(layout.table, row), 2005);
                std::string first = text_of(length, 'A');
                row[0].second = first.c_str();
                EXPECT_EQ(insert(layout.table, row), 2005) << "a row of the first stage";
            }
        }
        std::string g = std::to_string(int(stage));
        std::string note = text_of(kBlobPieceSize + 1);
        EXPECT_EQ(insert("plain", { { "g", g.c_str() }, { "note", note.c_str() } }), 0);
        EXPECT_EQ(insert("plain", { { "g", g.c_str() }, { "note", "other" } }), 2005);
        EXPECT_EQ(insert("plain", { { "g", (g + "0").c_str() }, { "note", note.c_str() } }), 0)
            << "a long value outside the key may repeat";
    };
    check('A', "made");
    TalvdbCommitTransaction(m_db);
    for (Layout const& layout : layouts)
        ASSERT_EQ(add_column(layout.table, { "extra", kDBTypeLongText }), 0);
    ASSERT_EQ(add_column("plain", { "extra", kDBTypeLongText }), 0);
    check('B', "a column added");
    TalvdbCommitTransaction(m_db);
    reopen();
    check('C', "the file opened again");
    TalvdbCommitTransaction(m_db);
    // A table rolled back, made again under its name with a long key; and
    // columns added in the rolled-back transaction gone again.
    ASSERT_EQ(create_table("later", { { "g", kDBTypeInteger } }, { 0 }), 0);
    for (Layout const& layout : layouts)
        ASSERT_EQ(add_column(layout.table, { "more", kDBTypeInteger }), 0);
    TalvdbRollbackTransaction(m_db);
    ASSERT_EQ(error(), 0);
    check('D', "a rollback");
    ASSERT_EQ(create_table("later", { { "name", kDBTypeLongText } }, { 0 }), 0);
    std::string value = text_of(kBlobPieceSize);
    EXPECT_EQ(insert("later", { { "name", value.c_str() } }), 0);
    EXPECT_EQ(insert("later", { { "name", value.c_str() } }), 2005) << "the table made again after the rollback";
}

// A value an open cursor moved a row to is taken until the row arrives.
TEST_F(LongKeyTest, AValueAnOpenCursorMovedARowToIsTaken)
{
    std::string const a = text_of(kBlobPieceSize, 'a'), b = text_of(kBlobPieceSize, 'b');
    ASSERT_EQ(insert("t", { { "name", a.c_str() }, { "n", "1" } }), 0);
    ASSERT_EQ(insert("t", { { "name", "short" }, { "n", "2" } }), 0);
    {
        Cursor moving = cursor("t", f.compare(kFilterEqual, "n", "1"));
        TALVstring text = TALVstring::FromCString(b.c_str());
        PendingEdit edit { nullptr, 1, text.record() };
        TableCursorDefinition.updateRow(moving.get(), &edit);
        ASSERT_EQ(error(), 0);
        EXPECT_EQ(insert("t", { { "name", b.c_str() } }), 2005);
        EXPECT_EQ(update("t", f.compare(kFilterEqual, "n", "2"), 1, b), 2005);
        EXPECT_EQ(insert("t", { { "name", a.c_str() }, { "n", "3" } }), 0) << "the value the row left is free";
    }
    EXPECT_EQ(select("t", nullptr, { "n" }).size(), 3u);
    EXPECT_EQ(insert("t", { { "name", b.c_str() } }), 2005);
}

}   // namespace
