// A table cursor opened again and again, as the inner side of a join opens
// it for every outer row: the kept cursor takes each new key alone, names
// met again are recognised without the full comparison, and the key field
// of a row is read in place. Each is checked against the plain way.
#include "tests/database/engine_database_fixture.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

// The key of one integer, written over a longer key the filter kept from
// the open before: 0x01, then the value big-endian with its sign bit
// flipped, and nothing of the old key behind it.
TEST(ReopenedCursorKeys, AnIntegerKeyWrittenOverAKeptKeyIsTheKeyMade)
{
    for (int32_t value : { INT32_MIN, INT32_MIN + 1, -65536, -256, -255, -1, 0, 1, 127, 128, 255, 256,
                           0x7FFFFF, 0x1000000, INT32_MAX - 1, INT32_MAX }) {
        SCOPED_TRACE(value);
        uint32_t flipped = uint32_t(value) ^ 0x80000000u;
        EngineKey const expected = { 0x01, uint8_t(flipped >> 24), uint8_t(flipped >> 16), uint8_t(flipped >> 8),
                                     uint8_t(flipped) };
        EngineKey written = { 9, 9, 9, 9, 9, 9, 9, 9 };   // a longer key before
        MakeIntegerKey(value, written);
        EXPECT_EQ(written, expected);
    }
}

// Whatever the quick look settles about two names, the full comparisons
// find the same.
TEST(ReopenedCursorNames, AQuickLookAgreesWithTheComparisons)
{
    using enum QuickMatch;
    struct Case {
        char const* a;
        uint32_t encodingA;
        char const* b;
        uint32_t encodingB;
        QuickMatch quick;
        char const* why;
    } const cases[] = {
        { "t", kEncodingASCII, "t", kEncodingASCII, Equal, "the same bytes" },
        { "t", kEncodingASCII, "t", kEncodingUnknown, Equal, "a name of no stated encoding" },
        { "t", kEncodingUnknown, "t", kEncodingUTF8, Equal, "the other of no stated encoding" },
        { "t", kEncodingASCII, "T", kEncodingASCII, Unsure, "another case: the full comparison decides" },
        { "t", kEncodingASCII, "t", kEncodingUTF8, Unsure, "two encodings: converted first" },
        { "t", kEncodingASCII, "tt", kEncodingUTF8, Unsure, "two encodings and two lengths" },
        { "\xC3\xA9", kEncodingUTF8, "\xC3\xA9", kEncodingWindowsLatin1, Unsure, "the same bytes, other letters" },
        { "a name of more than sixteen bytes", kEncodingASCII, "a name of more than sixteen bytes", kEncodingASCII,
          Equal, "a long name" },
        { "a name of more than sixteen bytes", kEncodingASCII, "a name of more than sixteen byteZ", kEncodingASCII,
          Unsure, "a long name differing last" },
        { "ab", kEncodingASCII, "ac", kEncodingASCII, Unsure, "differing last" },
        { "ab", kEncodingASCII, "abc", kEncodingASCII, Different, "a longer name" },
        { "ab", kEncodingUnknown, "AB ", kEncodingUTF8, Different, "a longer name of no stated encoding" },
        { "t", kEncodingASCII, "", kEncodingASCII, Different, "a name and nil" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring a = TALVstring::FromCString(c.a, c.encodingA);
        TALVstring b = TALVstring::FromCString(c.b, c.encodingB);
        EXPECT_EQ(MatchTextQuickly(a.record(), b.record()), c.quick);
        EXPECT_EQ(MatchTextQuickly(b.record(), a.record()), c.quick);
        if (c.quick != Unsure) {
            EXPECT_EQ(TALVstring::CompareText(a, b) == 0, c.quick == Equal);
            EXPECT_EQ(TALVstring::CompareBinary(a, b) == 0, c.quick == Equal);
        }
        EXPECT_EQ(MatchTextQuickly(a.record(), a.record()), Equal);
    }
    EXPECT_EQ(MatchTextQuickly(nullptr, nullptr), Equal) << "two empty texts";
}

class ReopenedCursorTest : public EngineDatabaseFixture {
protected:
    void SetUp() override
    {
        EngineDatabaseFixture::SetUp();
        ASSERT_TRUE(create());
    }
    // The same filter with a test that is always false beside it under an
    // OR: no key range, every row tested.
    std::vector<std::string> scanned(char const* table, FilterNode* filter)
    {
        Cursor scanning = cursor(table, f.join(kFilterOr, filter, f.compare(kFilterEqual, "a", "-999999")));
        EXPECT_FALSE(scanning->seekPrefix);
        std::vector<std::string> found;
        for (auto const& row : all_rows(scanning.get(), TableCursorDefinition))
            found.push_back(row[0]);
        return found;
    }
    FilterBuilder f;
};

// One shape of filter after another on the same table: each cursor gives
// the rows a scan gives, takes the kept key equality only where the new
// filter is one too, on the same column by the same name, and otherwise
// reads its filter afresh.
TEST_F(ReopenedCursorTest, EachFilterGivesTheRowsOfAScanWhateverCameBefore)
{
    ASSERT_EQ(create_table("k", { { "a", kDBTypeInteger }, { "v", kDBTypeInteger } }, { 0 }), 0);
    for (int a : { INT32_MIN, -3, 0, 5, 6, 7, 12, INT32_MAX }) {
        std::string key = std::to_string(a), value = std::to_string(a % 4);
        ASSERT_EQ(insert("k", { { "a", key.c_str() }, { "v", value.c_str() } }), 0);
    }
    TalvdbCommitTransaction(m_db);
    enum Path { Fresh, KeyKept };
    struct Case {
        FilterNode* filter;
        bool seeks;
        bool decided;
        Path path;
        char const* why;
    } const cases[] = {
        { f.compare(kFilterEqual, "a", "5"), true, true, Fresh, "the first: made from the filter" },
        { f.compare(kFilterEqual, "a", "6"), true, true, KeyKept, "another key" },
        { f.compare(kFilterEqual, "a", "5abc"), true, true, KeyKept, "a leading number" },
        { f.compare(kFilterEqual, "a", ""), true, true, KeyKept, "an empty text is 0" },
        { f.compare(kFilterEqual, "a", nullptr), true, true, KeyKept, "no text at all is 0" },
        { f.compare(kFilterEqual, "a", " 7"), true, true, KeyKept, "a leading blank" },
        { f.compare(kFilterEqual, "a", "-2147483648"), true, true, KeyKept, "the least integer" },
        { f.compare(kFilterEqual, "a", "2147483647"), true, true, KeyKept, "the greatest integer" },
        { f.compare(kFilterEqual, "a", "4294967308"), true, true, KeyKept, "a number that wraps to 12" },
        { f.compare(kFilterEqual, "a", "x"), true, true, KeyKept, "no number" },
        { f.compare(kFilterEqual, "A", "12"), true, true, Fresh, "the column by another spelling" },
        { f.compare(kFilterEqual, "v", "1"), false, false, Fresh, "another column" },
        { f.compare(kFilterEqual, "a", "7"), true, true, Fresh, "the key again" },
        { f.compare(kFilterGreater, "a", "6"), true, false, Fresh, "a range of keys" },
        { f.compare(kFilterEqual, "a", "0"), true, true, Fresh, "the key again" },
        { f.compare(kFilterEqual, "a", "5", kFilterFunctionUpper), false, false, Fresh, "a function" },
        { f.compare(kFilterEqual, "a", "12"), true, true, Fresh, "the key again" },
        { f.join(kFilterAnd, f.compare(kFilterEqual, "a", "5"), f.compare(kFilterEqual, "v", "2")), true, false, Fresh,
          "an equality beside another test" },
        { f.compare(kFilterEqual, "a", "-3"), true, true, Fresh, "the key again" },
        { f.compare(kFilterIsNull, "a", nullptr), false, false, Fresh, "a test without a value" },
        { f.compare(kFilterEqual, "a", "0"), true, true, Fresh, "the key again" },
        { nullptr, false, false, Fresh, "no filter" },
        { f.compare(kFilterEqual, "a", "6"), true, true, Fresh, "the key again" },
        { f.compare(kFilterEqual, "a", "7"), true, true, KeyKept, "and once more" },
    };
    // The scans first: each cursor below then follows the one before.
    std::vector<std::vector<std::string>> expected;
    for (Case const& c : cases)
        expected.push_back(scanned("k", c.filter));
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.why);
        Cursor opened = cursor("k", c.filter, { "a" });
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->seekPrefix, c.seeks);
        EXPECT_EQ(opened->keyDecides, c.decided);
        EXPECT_EQ(opened->filter && opened->filter->valueDropped, c.path == KeyKept);
        std::vector<std::string> found;
        for (auto const& row : all_rows(opened.get(), TableCursorDefinition))
            found.push_back(row[0]);
        EXPECT_EQ(found, expected[i]);
    }
}

// A copy whose key equality dropped its value text, refreshed whole by a
// tree of the same shape, reads every value of the new tree as a fresh copy
// of it does: also when the new value is the same record as the one the
// copy holds after the drop (nil), which a refresh that compares records
// alone would take as unchanged.
TEST_F(ReopenedCursorTest, ARefreshAfterADroppedValueReadsTheValueAnew)
{
    ASSERT_EQ(create_table("k", { { "a", kDBTypeInteger }, { "v", kDBTypeInteger } }, { 0 }), 0);
    EngineTable* table = AcquireEngineTable(m_db, FindTableId(m_db, TALVstring::FromCString("k")));
    ASSERT_TRUE(table);
    struct Case {
        char const* value;
        int32_t integer;
        char const* why;
    } const cases[] = {
        { nullptr, 0, "no text: the record the copy holds after the drop" },
        { "", 0, "an empty text" },
        { "9", 9, "another number" },
        { "6", 6, "the number the key equality took" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        EngineFilterNode* copy = CopyFilterTree(f.compare(kFilterEqual, "a", "5"));
        ASSERT_TRUE(BindFilterColumns(copy, table));
        EngineKey prefix;
        ASSERT_TRUE(RefreshKeyEquality(copy, f.compare(kFilterEqual, "a", "6"), table, prefix));
        ASSERT_TRUE(copy->valueDropped);
        ASSERT_EQ(copy->integerValue, 6);
        FilterNode* node = f.compare(kFilterEqual, "a", c.value);
        ASSERT_TRUE(RefreshFilterTree(copy, node));
        EngineFilterNode* fresh = CopyFilterTree(node);
        ASSERT_TRUE(BindFilterColumns(fresh, table));
        EXPECT_FALSE(copy->valueDropped);
        EXPECT_EQ(copy->integerValue, c.integer);
        EXPECT_EQ(copy->integerValue, fresh->integerValue);
        EXPECT_EQ(copy->value.record(), fresh->value.record()) << "the new tree's own text";
        FreeEngineFilterTree(fresh);
        FreeEngineFilterTree(copy);
    }
    ReleaseEngineTable(table);
}

// Lookups by key one after another, each through the kept cursor, find
// what the table holds: every key of a tree of several leaves and of one
// of a single leaf (those on the leaves' edges among them), keys before the
// first and after the last, deleted rows, rows added by the table's
// inserting cursor that split the leaves under the kept one, and after a
// rollback.
TEST_F(ReopenedCursorTest, LookupsByKeyFindWhatTheTableHolds)
{
    ASSERT_EQ(create_table("k", { { "a", kDBTypeInteger }, { "pad", kDBTypeChar } }, { 0 }), 0);
    ASSERT_EQ(create_table("one", { { "a", kDBTypeInteger } }, { 0 }), 0);
    std::string const pad(100, 'p');
    std::map<char const*, std::set<int>> model;
    auto add = [&](char const* table, int a) {
        std::string key = std::to_string(a);
        int32_t error = std::string(table) == "one" ? insert(table, { { "a", key.c_str() } })
                                                    : insert(table, { { "a", key.c_str() }, { "pad", pad.c_str() } });
        ASSERT_EQ(error, 0);
        model[table].insert(a);
    };
    for (int i = 0; i < 400; ++i)
        add("k", 2 * i - 10);   // even keys, some 8 leaves of them
    for (int a : { 3, 4, 5 })
        add("one", a);
    TalvdbCommitTransaction(m_db);
    // Every seventh row deleted and committed, every eleventh deleted since.
    for (int phase = 0; phase < 2; ++phase) {
        for (int a = -10; a < 790; a += 2)
            if ((a / 2) % (phase ? 11 : 7) == 0 && model["k"].count(a)) {
                std::string key = std::to_string(a);
                Cursor row = cursor("k", f.compare(kFilterEqual, "a", key.c_str()));
                ASSERT_TRUE(row->rows);
                TableCursorDefinition.deleteRow(row.get());
                model["k"].erase(a);
            }
        if (!phase)
            TalvdbCommitTransaction(m_db);
    }
    std::map<char const*, std::set<int>> committed;
    int kept = 0, lookups = 0;
    auto lookup = [&](char const* table, int a) {
        std::string key = std::to_string(a);
        Cursor c = cursor(table, f.compare(kFilterEqual, "a", key.c_str()), { "a" });
        ASSERT_TRUE(c);
        ++lookups;
        kept += c->filter->valueDropped;
        std::vector<std::string> found;
        for (auto const& row : all_rows(c.get(), TableCursorDefinition))
            found.push_back(row[0]);
        EXPECT_EQ(found, model[table].count(a) ? std::vector<std::string> { key } : std::vector<std::string> {})
            << table << " a = " << a;
    };
    auto sweep = [&](char const* step) {
        SCOPED_TRACE(step);
        for (int a = -14; a <= 794; ++a)
            lookup("k", a);
        for (int a = 794; a >= -14; --a)
            lookup("k", a);
        std::mt19937 random(7);
        for (int n = 0; n < 300; ++n)
            lookup("k", int(random() % 820) - 20);
        for (int a : { INT32_MIN, 2, 3, 4, 5, 6, INT32_MAX, 4 })
            lookup("one", a);
    };
    sweep("as made");
    committed = model;
    // Odd keys in between, one at a time, each followed by lookups around
    // it: the leaves split under the kept cursor.
    for (int a = -9; a < 790; a += 4) {
        add("k", a);
        for (int near : { a - 1, a, a + 1, -10, 788 })
            lookup("k", near);
    }
    sweep("after the splits");
    TalvdbRollbackTransaction(m_db);
    model = committed;
    for (int a = -10; a < 790; a += 2)
        if ((a / 2) % 11 == 0 && (a / 2) % 7 != 0)
            model["k"].insert(a);   // the uncommitted deletions are undone
    sweep("after a rollback");
    EXPECT_GE(kept, lookups - 20) << "nearly every lookup takes the kept key";
}

// A cursor whose one integer key decides its filter ends after the key's
// row without looking further; it gives what a scan testing every row gives
// when the row, or rows beside it, change while the cursor stands on it.
TEST_F(ReopenedCursorTest, AKeysRowIsTheLastRowAsInAScan)
{
    ASSERT_EQ(create_table("k", { { "a", kDBTypeInteger }, { "v", kDBTypeChar } }, { 0 }), 0);
    for (int a = 0; a < 300; a += 2)
        ASSERT_EQ(insert("k", { { "a", std::to_string(a).c_str() }, { "v", "x" } }), 0);
    TalvdbCommitTransaction(m_db);
    TALVstring const changed = TALVstring::FromCString("changed");
    struct Case {
        char const* key;
        char const* why;
        std::function<void(EngineCursor*)> change;
    } const cases[] = {
        { "100", "nothing changes", [](EngineCursor*) { } },
        { "298", "the last row of the table", [](EngineCursor*) { } },
        { "102", "the row is updated through the cursor",
          [&](EngineCursor* cursor) {
              PendingEdit edit { nullptr, 1, changed.record() };
              TableCursorDefinition.updateRow(cursor, &edit);
          } },
        { "104", "the row is deleted", [](EngineCursor* cursor) { TableCursorDefinition.deleteRow(cursor); } },
        { "106", "rows are added before and after it",
          [&](EngineCursor*) {
              ASSERT_EQ(insert("k", { { "a", "105" }, { "v", "y" } }), 0);
              ASSERT_EQ(insert("k", { { "a", "107" }, { "v", "y" } }), 0);
          } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Rows> seen;
        for (bool decided : { true, false }) {
            FilterNode* filter = f.compare(kFilterEqual, "a", c.key);
            if (!decided)
                filter = f.join(kFilterOr, filter, f.compare(kFilterEqual, "a", "-999999"));
            Rows rows;
            {
                Cursor open = cursor("k", filter);
                ASSERT_TRUE(open);
                EXPECT_EQ(open->keyDecides, decided);
                ASSERT_TRUE(open->rows);
                rows.push_back(row_texts(open.get(), TableCursorDefinition));
                c.change(open.get());
                while (TableCursorDefinition.nextRow(open.get()))
                    rows.push_back(row_texts(open.get(), TableCursorDefinition));
            }
            rows.push_back({ "then" });
            for (auto const& row : all_rows(cursor("k", f.compare(kFilterEqual, "a", c.key)).get(),
                                            TableCursorDefinition))
                rows.push_back(row);
            seen.push_back(rows);
            TalvdbRollbackTransaction(m_db);
        }
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// The value of a column read from the current row is the field of the
// record whichever field comes first in it: the key column's, another
// column's, a field of the key column of another type, or none.
TEST_F(ReopenedCursorTest, AFieldReadInPlaceIsTheFieldLookedUp)
{
    ASSERT_EQ(create_table("t", { { "id", kDBTypeInteger }, { "n", kDBTypeInteger }, { "s", kDBTypeChar },
                                  { "m", kDBTypeSmallInt } },
                           { 0 }),
              0);
    ASSERT_EQ(insert("t", { { "id", "1" }, { "n", "-7" }, { "s", "x" } }), 0);
    ASSERT_EQ(insert("t", { { "n", "40000" }, { "id", "2" }, { "s", "y" } }), 0);
    ASSERT_EQ(insert("t", { { "s", "z" }, { "id", "3" } }), 0);
    ASSERT_EQ(insert("t", { { "m", "-2" }, { "id", "-2147483648" } }), 0);
    ASSERT_EQ(insert("t", { { "id", "2147483647" } }), 0);
    // A row whose key column is stored as a 16-bit number, as another
    // writer of the file may have left it.
    {
        struct Row {
            int16_t id;
            int16_t pad;
            int32_t n;
        } row { 9, 0, 99 };
        RowColumn columns[] = { { 0, kFieldSmallInt, 0 }, { 1, kFieldInteger, 4 } };
        uint8_t* record;
        uint32_t length;
        ASSERT_TRUE(BuildRecord(record, length, reinterpret_cast<uint8_t const*>(&row), columns, 2));
        uint8_t const key[] = { 0 };
        EXPECT_TRUE(InsertRecord(m_db, m_db->file, TableStorageName(FindTableId(m_db, TALVstring::FromCString("t"))),
                                 record, length, key, 1, false));
        delete[] record;
    }
    uint8_t const ids[] = { 0, 1, 2, 3 };   // id, n, s, m
    Cursor c = cursor("t", nullptr, { "id", "n", "s", "m" });
    ASSERT_TRUE(c);
    int rows = 0;
    for (; c->rows; ++rows) {
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("row " + std::to_string(rows) + ", column " + std::to_string(i));
            void* data;
            uint8_t type;
            int32_t length;
            TableCursorDefinition.columnValue(c.get(), i, &data, &type, &length);
            std::string read = value_text(data, type, length);
            TableCursorDefinition.releaseValue(c.get());
            void const* value;
            uint8_t storedType;
            uint32_t storedLength;
            GetCurrentField(c->rows, ids[i], value, storedType, storedLength);
            EXPECT_EQ(type, storedType);
            EXPECT_EQ(length, int32_t(storedLength));
            EXPECT_EQ(read, value_text(value, storedType, int32_t(storedLength)));
        }
        if (!TableCursorDefinition.nextRow(c.get()))
            break;
    }
    EXPECT_EQ(rows + 1, 6);
    Rows all = select("t", nullptr, { "id", "n", "m" });
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (Rows { { "-2147483648", "NULL", "-2" }, { "1", "-7", "NULL" }, { "2", "40000", "NULL" },
                           { "2147483647", "NULL", "NULL" }, { "3", "NULL", "NULL" }, { "9", "99", "NULL" } }));
}

// Tables are found by their names in any spelling and encoding that the
// comparison of texts finds equal, and only by those.
TEST_F(ReopenedCursorTest, ATableIsFoundByTheNamesEqualToItsOwn)
{
    TALVstring accented = TALVstring::FromCString("caf\xC3\xA9", kEncodingUTF8);
    TALVstring a = TALVstring::FromCString("a");
    ColumnDefinition column { nullptr, a.record(), kDBTypeInteger, 1 };
    uint8_t key[] = { 0 };
    TalvdbCreateTable(m_db, accented.record(), &column, key, 1);
    ASSERT_EQ(error(), 0);
    ASSERT_EQ(create_table("plain", { { "a", kDBTypeInteger } }, { 0 }), 0);
    ASSERT_EQ(insert("plain", { { "a", "1" } }), 0);
    struct Case {
        char const* name;
        uint32_t encoding;
        bool found;
        char const* why;
    } const cases[] = {
        { "plain", kEncodingASCII, true, "the same name" },
        { "PLAIN", kEncodingASCII, true, "another case" },
        { "plain", kEncodingUnknown, true, "no stated encoding" },
        { "plain", kEncodingUTF8, true, "another encoding" },
        { "plai", kEncodingASCII, false, "shorter" },
        { "plainer", kEncodingASCII, false, "longer" },
        { "caf\xC3\xA9", kEncodingUTF8, true, "the accented name" },
        { "CAF\xC3\xA9", kEncodingUTF8, true, "the accented name in capitals" },
        { "caf\xE9", kEncodingWindowsLatin1, true, "the accented name in another encoding" },
        { "caf\xC3\xA9", kEncodingWindowsLatin1, false, "its bytes as other letters" },
    };
    for (int pass = 0; pass < 2; ++pass)
        for (Case const& c : cases) {
            SCOPED_TRACE(c.why);
            TALVstring name = TALVstring::FromCString(c.name, c.encoding);
            TALVstring star = TALVstring::FromCString("*");
            SelectionNode all { nullptr, star.record() };
            EngineCursor* opened = OpenTableCursor(m_db, name, &all, nullptr);
            EXPECT_EQ(opened != nullptr, c.found);
            if (opened)
                TableCursorDefinition.closeCursor(opened);
        }
    TALVstring utf16 = TALVstring::FromCString("plain").ToUTF16();
    EXPECT_NE(FindTableId(m_db, utf16), -1) << "the name in UTF-16";
    // A cursor kept by the table takes the spelling it is opened by next,
    // which names the table when a rollback takes it away.
    cursor("plain").reset();
    Cursor walking = cursor("PLAIN");
    ASSERT_TRUE(walking && walking->rows);
    TalvdbRollbackTransaction(m_db);
    EXPECT_FALSE(TableCursorDefinition.nextRow(walking.get()));
    EXPECT_EQ(error(), 2003);
    EXPECT_EQ(error_text(), "Unknown table PLAIN");
}

}   // namespace
