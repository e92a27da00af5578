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
