// Table cursors: filters with the engine's WHERE semantics, LIKE, the seek
// on the primary key, and the end of the rows.
#include "tests/database/engine_database_fixture.h"

#include <map>
#include <random>
#include <set>

namespace {

// LIKE as its definition reads: every split tried for each "%".
bool like_reference(uint8_t const* subject, uint32_t length, char const* pattern)
{
    // Walks the pattern and the subject together. A "%" hands each possible rest of the subject to
    // a new call, so the cost multiplies with each "%"; that suits the short random texts below,
    // where being plainly right matters more than speed.
    for (; *pattern; ++pattern) {
        if (*pattern == '%') {
            // k runs up to length itself, so "%" can take the whole rest and leave nothing for the
            // pattern after it. With k = 0 it takes nothing, which is how "a" matches "a%".
            for (uint32_t k = 0; k <= length; ++k)
                if (like_reference(subject + k, length - k, pattern + 1))
                    return true;
            // The calls above have tried the rest of the pattern at each position, so there is
            // nothing left for this loop to go on with.
            return false;
        }
        // "_" accepts whatever byte is there but still needs one, so the length is tested before
        // the subject is read.
        if (!length || (*pattern != '_' && uint8_t(*pattern) != *subject))
            return false;
        ++subject;
        --length;
    }
    // The pattern is used up, and the subject must be too: "a" does not match the empty pattern,
    // while the empty subject does.
    return length == 0;
}

// The matcher takes the subject as a pointer and a length, and the pattern as text ending in a
// zero byte.
bool like(std::string const& subject, char const* pattern)
{
    return LikeMatch(reinterpret_cast<uint8_t const*>(subject.data()), uint32_t(subject.size()), pattern);
}

TEST(EngineLike, Cases)
{
    // Letters are compared with case. "abcab" fails "%c%c%" because it has a single c, and "aa"
    // fails "a%a%a" because each of the three letters needs its own byte.
    struct Case {
        char const* subject;
        char const* pattern;
        bool matches;
    } const cases[] = {
        { "abc", "a%", true }, { "a", "a%", true }, { "Abc", "a%", false }, { "x", "_", true },
        { "", "_", false }, { "xy", "_", false }, { "", "", true }, { "a", "", false },
        { "", "%", true }, { "anything", "%", true }, { "abcabc", "%b_a%", true }, { "abcab", "%c%c%", false },
        { "aXbYc", "a%b%c", true }, { "abc", "a%%c", true }, { "ab", "a%b%", true }, { "ba", "a%", false },
        { "aaa", "%aa", true }, { "aa", "a%a%a", false },
    };
    for (Case const& c : cases)
        EXPECT_EQ(like(c.subject, c.pattern), c.matches) << c.subject << " LIKE " << c.pattern;
}

TEST(EngineLike, AgreesWithTheDefinitionAndStaysFastOnManyPercents)
{
    // A fixed seed gives the same 20000 pairs on each run, so a failure can be repeated. Subjects
    // have 0 to 8 bytes and patterns 0 to 6.
    std::mt19937 random(7);
    // Two letters are enough and make matches frequent. "%" stands twice among the five pattern
    // characters, so patterns with several of them come up often.
    char const alphabet[] = "ab";
    char const patternAlphabet[] = "ab_%%";
    for (int n = 0; n < 20000; ++n) {
        std::string subject(random() % 9, 'a');
        for (char& c : subject)
            c = alphabet[random() % 2];
        std::string pattern(random() % 7, 'a');
        for (char& c : pattern)
            c = patternAlphabet[random() % 5];
        ASSERT_EQ(like(subject, pattern.c_str()),
                  like_reference(reinterpret_cast<uint8_t const*>(subject.data()), uint32_t(subject.size()),
                                 pattern.c_str()))
            << subject << " LIKE " << pattern;
    }
    // The definition's search would take astronomically long here.
    std::string subject(4000, 'a');
    // The subject has no b, so the answer is no, but a matcher that tries each split learns that
    // only after going through the ways to place the a's. Adding one b turns the same pattern into
    // a match.
    EXPECT_FALSE(like(subject, "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b"));
    EXPECT_TRUE(like(subject + "b", "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b"));
}

class EngineCursorsTest : public EngineDatabaseFixture {
protected:
    void SetUp() override
    {
        EngineDatabaseFixture::SetUp();
        ASSERT_TRUE(create());
        // The last argument lists the positions of the key columns, so id is the key. create_table
        // and insert give 0 when they succeed.
        ASSERT_EQ(create_table("t", { { "id", kDBTypeInteger }, { "name", kDBTypeChar }, { "price", kDBTypeDouble },
                                      { "day", kDBTypeDate }, { "ok", kDBTypeBoolean }, { "note", kDBTypeLongText } },
                               { 0 }),
                  0);
        ASSERT_EQ(insert("t", { { "id", "1" }, { "name", "abc" }, { "price", "1.5" }, { "day", "2006-10-02" },
                                { "ok", "true" }, { "note", "first" } }),
                  0);
        // Columns left out are NULL: ok and note in row 2, and price, day and ok in row 12. The
        // comparisons below rely on these gaps.
        ASSERT_EQ(insert("t", { { "id", "2" }, { "name", "Abc" }, { "price", "2.5" }, { "day", "2007-01-01" } }), 0);
        ASSERT_EQ(insert("t", { { "id", "12" }, { "name", "a" }, { "note", "second" } }), 0);
        // Committed so that a rollback in a test comes back to these three rows.
        TalvdbCommitTransaction(m_db);
    }
    // The ids come in the order the cursor gives them, so comparing the lists checks the order as
    // well. The key is ordered as a number: 12 follows 2.
    std::vector<std::string> ids(FilterNode* filter)
    {
        std::vector<std::string> result;
        for (auto const& row : select("t", filter, { "id" }))
            result.push_back(row[0]);
        return result;
    }
    FilterBuilder f;
};

using Ids = std::vector<std::string>;

TEST_F(EngineCursorsTest, Comparisons)
{
    // Expected ids for each filter. A NULL fails the comparisons: price not equal to 1.5 gives row
    // 2 and leaves out row 12, which has no price. The value is read as the column's type, so
    // "12abc" is 12 for id, and the hour given with a day is ignored. A text that is no date
    // matches nothing.
    struct Case {
        FilterNode* filter;
        Ids expected;
    } const cases[] = {
        { nullptr, { "1", "2", "12" } },
        { f.compare(kFilterEqual, "id", "12abc"), { "12" } },
        { f.compare(kFilterGreater, "ID", "1"), { "2", "12" } },
        { f.compare(kFilterLessOrEqual, "price", "2.5"), { "1", "2" } },
        { f.compare(kFilterNotEqual, "price", "1.5"), { "2" } },
        { f.compare(kFilterLess, "day", "2007-01-01"), { "1" } },
        { f.compare(kFilterGreaterOrEqual, "day", "2006-10-02 10:00"), { "1", "2" } },
        { f.compare(kFilterEqual, "day", "not a date"), {} },
        { f.compare(kFilterEqual, "ok", "1"), {} },
        { f.compare(kFilterNotEqual, "ok", "x"), {} },
        { f.compare(kFilterIsNull, "ok", nullptr), { "2", "12" } },
        { f.compare(kFilterIsNotNull, "note", nullptr), { "1", "12" } },
        { f.compare(kFilterNotEqual, "price", "0"), { "1", "2" } },
        { f.compare(kFilterEqual, "name", "abc"), { "1" } },
        { f.compare(kFilterEqual, "name", "ABC", kFilterFunctionUpper), { "1", "2" } },
        { f.compare(kFilterEqual, "name", "abc", kFilterFunctionLower), { "1", "2" } },
        { f.compare(kFilterEqual, "name", "aBC", kFilterFunctionNoCase), { "1", "2" } },
        { f.compare(kFilterGreater, "name", "Abc"), { "1", "12" } },
        { f.compare(kFilterLike, "name", "a%"), { "1", "12" } },
        { f.compare(kFilterLike, "name", "A%", kFilterFunctionUpper), { "1", "2", "12" } },
        { f.compare(kFilterNotLike, "name", "_"), { "1", "2" } },
        { f.compare(kFilterLike, "note", "%ec%"), { "12" } },
        { f.compare(kFilterEqual, "note", "first"), { "1" } },
        { f.join(kFilterAnd, f.compare(kFilterLike, "name", "%c"), f.compare(kFilterLess, "id", "2")), { "1" } },
        { f.join(kFilterOr, f.compare(kFilterEqual, "id", "2"), f.compare(kFilterIsNull, "price", nullptr)),
          { "2", "12" } },
        { f.join(kFilterAnd, f.compare(kFilterEqual, "id", "1"), f.compare(kFilterEqual, "id", "2")), {} },
        { f.join(kFilterOr, f.compare(kFilterEqual, "id", "1"), f.compare(kFilterEqual, "id", "12")),
          { "1", "12" } },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids(cases[i].filter), cases[i].expected);
    }
}

TEST_F(EngineCursorsTest, NilCursorsAndTheEndOfTheRows)
{
    // An unknown table, an unknown column in the list and an unknown column in a filter each give
    // no cursor. The last is refused even under an OR whose other side could match.
    EXPECT_FALSE(cursor("nope"));
    EXPECT_FALSE(cursor("t", nullptr, { "id", "nope" }));
    EXPECT_FALSE(cursor("t", f.join(kFilterOr, f.compare(kFilterEqual, "id", "1"), f.compare(kFilterIsNull, "zz", nullptr))));
    // "*" adds the table's columns in order of name after the one asked for, so name comes twice
    // and there are seven columns, 0 to 6.
    Cursor c = cursor("t", f.compare(kFilterEqual, "id", "2"), { "name", "*" });
    ASSERT_TRUE(c);
    EXPECT_EQ(column_names(c.get()),
              (std::vector<std::string> { "name", "day", "id", "name", "note", "ok", "price" }));
    EXPECT_EQ(TableCursorDefinition.columnType(c.get(), 0), kDBTypeChar);
    // Column 4 is the note, which row 2 does not have. The type is that of the value in the
    // current row, so it is 0 here and for a column number out of range.
    EXPECT_EQ(TableCursorDefinition.columnType(c.get(), 4), 0) << "a NULL value";
    EXPECT_EQ(TableCursorDefinition.columnType(c.get(), 99), 0);
    EXPECT_FALSE(TableCursorDefinition.columnName(c.get(), 7));
    // The cursor stands on its one row from the start, so the first step already goes past the
    // end, and a second step stays there.
    EXPECT_FALSE(TableCursorDefinition.nextRow(c.get()));
    EXPECT_FALSE(TableCursorDefinition.nextRow(c.get()));
    // Past the end each column reads as NULL and has the type 0, including the name that had a
    // type while the row was there.
    EXPECT_EQ(row_texts(c.get(), TableCursorDefinition), std::vector<std::string>(7, "NULL"));
    EXPECT_EQ(TableCursorDefinition.columnType(c.get(), 0), 0);
}

// A table keyed on (a, b, c): every filter gives the rows a scan gives, in
// the same order, whether or not the key fixes a range to seek.
TEST_F(EngineCursorsTest, PrimaryKeySeekGivesTheRowsOfAScan)
{
    ASSERT_EQ(create_table("k", { { "a", kDBTypeInteger }, { "b", kDBTypeChar }, { "c", kDBTypeSmallInt },
                                  { "v", kDBTypeInteger } },
                           { 0, 1, 2 }),
              0);
    struct Row {
        int a;
        std::string b;
        int c;
    };
    // There are 7 * 5 * 5 = 175 possible keys and 600 attempts, so many inserts are refused as
    // duplicates. That is expected, which is why the result is tested and not asserted.
    std::vector<Row> rows;
    std::mt19937 random(11);
    char const* texts[] = { "x", "y", "xy", "", "Y" };
    for (int n = 0; n < 600; ++n) {
        // The three random numbers are drawn from left to right because they stand in braces. The
        // values for a run from -3 to 3, so negative keys are part of the order.
        Row row { int(random() % 7) - 3, texts[random() % 5], int(random() % 5) };
        // The insert takes pointers into these strings, so they are given names to keep them alive
        // until it returns.
        std::string a = std::to_string(row.a), c = std::to_string(row.c), v = std::to_string(n);
        if (insert("k", { { "a", a.c_str() }, { "b", row.b.c_str() }, { "c", c.c_str() }, { "v", v.c_str() } }) == 0)
            rows.push_back(row);
    }
    // A seek needs an equality on a, the first key column, without a function and not under an OR.
    // The order within an AND does not matter. With a and c fixed but not b, c cannot lengthen the
    // prefix past the gap, and the filter still has to sort out the rows.
    struct Case {
        FilterNode* filter;
        bool seeks;
    } const cases[] = {
        { f.compare(kFilterEqual, "a", "2"), true },
        { f.compare(kFilterEqual, "a", "-3"), true },
        { f.compare(kFilterEqual, "a", "9"), true },
        { f.join(kFilterAnd, f.compare(kFilterEqual, "b", "xy"), f.compare(kFilterEqual, "a", "0")), true },
        { f.join(kFilterAnd, f.compare(kFilterEqual, "a", "1"),
                 f.join(kFilterAnd, f.compare(kFilterEqual, "b", ""), f.compare(kFilterEqual, "c", "3"))), true },
        { f.join(kFilterAnd, f.compare(kFilterEqual, "a", "1"), f.compare(kFilterEqual, "c", "3")), true },
        { f.join(kFilterAnd, f.compare(kFilterEqual, "a", "1"), f.compare(kFilterGreater, "v", "300")), true },
        { f.compare(kFilterEqual, "b", "x"), false },
        { f.join(kFilterOr, f.compare(kFilterEqual, "a", "1"), f.compare(kFilterEqual, "a", "2")), false },
        { f.compare(kFilterEqual, "a", "1", kFilterFunctionUpper), false },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Cursor seeking = cursor("k", cases[i].filter);
        ASSERT_TRUE(seeking);
        EXPECT_EQ(seeking->seekPrefix, cases[i].seeks);
        Rows found = all_rows(seeking.get(), TableCursorDefinition);
        // The same filter under an OR with a false test: no range to seek.
        FilterNode* scanned = f.join(kFilterOr, cases[i].filter, f.compare(kFilterEqual, "v", "-1"));
        // v runs from 0 to 599, so the added test for -1 is false in each row and changes no
        // result. It does put the equality under an OR, which rules out the seek and makes this
        // cursor the one to compare with.
        Cursor scanning = cursor("k", scanned);
        ASSERT_FALSE(scanning->seekPrefix);
        EXPECT_EQ(found, all_rows(scanning.get(), TableCursorDefinition));
        // Equal results would also come from two empty lists, so the first case must find
        // something.
        if (i == 0) {
            EXPECT_FALSE(found.empty());
        }
    }
}

// A filter of one equality on a table's one integer key: the rows of its
// key range are given untested, and must be those of a scan that tests
// every row, for values that match, that match by their leading number,
// that match nothing, and over a table with no rows.
TEST_F(EngineCursorsTest, AnIntegerKeyEqualityGivesItsRangeUntested)
{
    // The same key in two integer widths, and a table left empty. Both k and s can seek, but only
    // the wider key is expected to decide the rows by itself.
    ASSERT_EQ(create_table("k", { { "a", kDBTypeInteger }, { "v", kDBTypeChar } }, { 0 }), 0);
    ASSERT_EQ(create_table("s", { { "a", kDBTypeSmallInt }, { "v", kDBTypeChar } }, { 0 }), 0);
    ASSERT_EQ(create_table("none", { { "a", kDBTypeInteger } }, { 0 }), 0);
    // The keys include both ends of the 32-bit range and values on either side of the 16-bit one.
    // The lowest is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign is applied.
    for (int n : { -2147483647 - 1, -40000, -3, 0, 1, 2, 5, 7, 32767, 40000, 2147483647 }) {
        std::string a = std::to_string(n), v = "v" + a;
        ASSERT_EQ(insert("k", { { "a", a.c_str() }, { "v", v.c_str() } }), 0);
        // Values that do not fit the small integer are left out of s.
        if (n >= -32768 && n <= 32767) {
            ASSERT_EQ(insert("s", { { "a", a.c_str() }, { "v", v.c_str() } }), 0);
        }
    }
    // decided tells whether the range alone settles the filter. It holds for k even when the value
    // is no number or is too large, so the range must then be the one a tested scan would give.
    // For s it is false, including 40000, which the column cannot hold.
    struct Case {
        char const* table;
        char const* value;
        bool decided;
    } const cases[] = {
        { "k", "5", true },        { "k", "-3", true },          { "k", "6", true },
        { "k", "5abc", true },     { "k", "x", true },           { "k", "", true },
        { "k", "2147483647", true }, { "k", "-2147483648", true }, { "k", "99999999999", true },
        { "k", " 7", true },       { "none", "1", true },        { "s", "5", false },
        { "s", "40000", false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " a = '" + c.value + "'");
        FilterNode* equal = f.compare(kFilterEqual, "a", c.value);
        Cursor seeking = cursor(c.table, equal);
        ASSERT_TRUE(seeking);
        EXPECT_EQ(seeking->keyDecides, c.decided);
        Rows found = all_rows(seeking.get(), TableCursorDefinition);
        // No row has the key -1, so the added test brings in nothing and just prevents the seek.
        Cursor scanning = cursor(c.table, f.join(kFilterOr, equal, f.compare(kFilterEqual, "a", "-1")));
        ASSERT_FALSE(scanning->seekPrefix);
        EXPECT_EQ(found, all_rows(scanning.get(), TableCursorDefinition));
    }
    // Beside other comparisons the rows are still tested.
    Cursor both = cursor("k", f.join(kFilterAnd, f.compare(kFilterEqual, "a", "5"), f.compare(kFilterEqual, "v", "no")));
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->seekPrefix);
    EXPECT_FALSE(both->keyDecides);
    EXPECT_TRUE(all_rows(both.get(), TableCursorDefinition).empty());
}

TEST_F(EngineCursorsTest, DeleteUnderACursorAndTheUpdateInformation)
{
    // The key is k and d together, and the insert puts a quote in k so that the condition has
    // something to double.
    ASSERT_EQ(create_table("q", { { "k", kDBTypeChar }, { "d", kDBTypeDate }, { "n", kDBTypeInteger } }, { 0, 1 }),
              0);
    ASSERT_EQ(insert("q", { { "k", "it's" }, { "d", "2006-10-02" }, { "n", "5" } }), 0);
    {
        // Only n is selected, yet the condition below names k and d, so it is built from the
        // table's key and not from the cursor's columns. The block closes the cursor before the
        // next table is made.
        Cursor c = cursor("q", nullptr, { "n" });
        char const* identifier;
        char const* condition;
        int32_t identifierLength, conditionLength;
        ASSERT_TRUE(TableCursorDefinition.getColumnUpdateInfo(c.get(), 0, &identifier, &identifierLength, &condition,
                                                              &conditionLength));
        // The texts come with their lengths, and the strings are built from those instead of
        // looking for an end. The identifier is the table and the column joined by "!".
        EXPECT_EQ(std::string(identifier, identifierLength), "q!n");
        // The quote in the key is doubled and the date is written without leading zeros, so day 02
        // appears as 2.
        EXPECT_EQ(std::string(condition, conditionLength), "k='it''s' and d='2006-10-2'");
        // The cursor has one column, number 0, so 1 is outside.
        EXPECT_FALSE(TableCursorDefinition.getColumnUpdateInfo(c.get(), 1, &identifier, &identifierLength,
                                                               &condition, &conditionLength));
    }
    // Floating point keys are written with 7 significant digits; a time as
    // its three numbers.
    ASSERT_EQ(create_table("r", { { "f", kDBTypeFloat }, { "g", kDBTypeDouble }, { "h", kDBTypeTime } }, { 0, 1, 2 }),
              0);
    ASSERT_EQ(insert("r", { { "f", "0.1" }, { "g", "3.14159265358979" }, { "h", "08:05:00" } }), 0);
    {
        Cursor c = cursor("r");
        char const* condition;
        int32_t conditionLength;
        // A caller that needs only the condition can pass null for the identifier and its length.
        ASSERT_TRUE(TableCursorDefinition.getColumnUpdateInfo(c.get(), 0, nullptr, nullptr, &condition,
                                                              &conditionLength));
        EXPECT_EQ(std::string(condition, conditionLength), "f=0.1 and g=3.141593 and h='8:5:0'");
    }
    {
        // The filter matches rows 1 and 12. After the first is deleted, the cursor must still be
        // able to step on to the second.
        Cursor c = cursor("t", f.compare(kFilterLike, "name", "a%"));
        TableCursorDefinition.deleteRow(c.get());
        ASSERT_TRUE(TableCursorDefinition.nextRow(c.get()));
        TableCursorDefinition.deleteRow(c.get());
    }
    EXPECT_EQ(ids(nullptr), (Ids { "2" }));
    // SetUp committed the three rows, so the rollback brings back the two just deleted.
    TalvdbRollbackTransaction(m_db);
    EXPECT_EQ(ids(nullptr), (Ids { "1", "2", "12" })) << "the deletions were not committed";
}

// Cursors opened one after another with filters of one shape and other
// values each read their own values: numbers, floating point, dates, a
// case-blind comparison and LIKE, and the key range sought.
TEST_F(EngineCursorsTest, EachCursorReadsItsOwnFilterValues)
{
    // Each entry is one filter shape with the values to try in turn. Neighbouring values have
    // different answers, so a value left over from the cursor before would give the wrong rows.
    // "7" and "no date" match nothing and stand between or after values that do.
    struct Case {
        uint32_t op;
        char const* column;
        uint32_t function;
        std::vector<std::pair<char const*, Ids>> values;
    } const cases[] = {
        { kFilterEqual, "id", 0, { { "12", { "12" } }, { "1", { "1" } }, { "7", {} }, { "2", { "2" } } } },
        { kFilterLessOrEqual, "price", 0, { { "2.5", { "1", "2" } }, { "1.5", { "1" } }, { "0", {} } } },
        { kFilterLess, "day", 0, { { "2007-01-01", { "1" } }, { "2008-01-01", { "1", "2" } }, { "no date", {} } } },
        { kFilterEqual, "name", kFilterFunctionNoCase, { { "aBC", { "1", "2" } }, { "A", { "12" } } } },
        { kFilterLike, "name", 0, { { "a%", { "1", "12" } }, { "%c", { "1", "2" } } } },
    };
    // Each call to ids opens and closes a cursor. The second pass makes the first value follow the
    // last one, a change the first pass does not cover.
    for (Case const& c : cases)
        for (int pass = 0; pass < 2; ++pass)
            for (auto const& [value, expected] : c.values) {
                SCOPED_TRACE(std::string(c.column) + " " + value);
                EXPECT_EQ(ids(f.compare(c.op, c.column, value, c.function)), expected);
            }
}

// The table keeps the last closed cursor's column list and filter nodes for
// the next one; once the table's columns change (a column added, or a
// rollback that takes an added one away) they are made afresh.
TEST_F(EngineCursorsTest, AKeptCursorFollowsTheTablesColumns)
{
    // Columns are listed by name and not in the order they were created.
    std::vector<std::string> const before = { "day", "id", "name", "note", "ok", "price" };
    Cursor kept = cursor("t");
    EXPECT_EQ(column_names(kept.get()), before);
    kept.reset();   // the table keeps it
    ASSERT_EQ(add_column("t", { "added", kDBTypeInteger }), 0);
    // "added" sorts before "day", so a new column shifts the position of each old one. A list kept
    // from before would be wrong throughout and not just one name short.
    std::vector<std::string> after = { "added" };
    after.insert(after.end(), before.begin(), before.end());
    EXPECT_EQ(column_names(cursor("t").get()), after);
    // Makes "added" permanent, so the rollbacks below take away "gone" and nothing else.
    TalvdbCommitTransaction(m_db);

    // A cursor open across the rollback of an added column is kept when it
    // closes, with that column in its list and its filter bound to it.
    struct Probe {
        char const* why;
        bool filtered;
    } const probes[] = { { "every column", false }, { "a filter on the column gone", true } };
    for (Probe const& probe : probes) {
        SCOPED_TRACE(probe.why);
        // Added afresh for each probe, since the rollback in the pass before removed it.
        ASSERT_EQ(add_column("t", { "gone", kDBTypeChar }), 0);
        Cursor across = cursor("t", f.compare(kFilterIsNull, "gone", nullptr));
        ASSERT_TRUE(across);
        EXPECT_EQ(column_names(across.get()).front(), "added");
        EXPECT_EQ(column_names(across.get()).size(), after.size() + 1);
        // The order matters: the column disappears while the cursor is open, and the cursor closes
        // afterwards. What the table then keeps still refers to a column it no longer has.
        TalvdbRollbackTransaction(m_db);
        across.reset();
        // With the same filter the next cursor must be refused and not handed the kept filter.
        // Without a filter the list must be the one from before "gone" was added.
        if (probe.filtered)
            EXPECT_FALSE(cursor("t", f.compare(kFilterIsNull, "gone", nullptr))) << "no such column";
        else
            EXPECT_EQ(column_names(cursor("t").get()), after);
    }
}

// A key of more columns than the prefix keeps on the stack: every column
// fixed by equality is sought, and only the row with all of them is found.
TEST_F(EngineCursorsTest, AKeyOfManyColumnsIsSoughtWhole)
{
    constexpr int kColumns = 20;
    std::vector<std::string> names;
    // The numbers start at 100 so that each has three digits. With c0 to c19, c10 would sort
    // before c2 and the order by name would differ from the order of creation.
    for (int c = 0; c < kColumns; ++c)
        names.push_back("c" + std::to_string(100 + c));   // sorted as created
    // The specs point into names, which is complete by now and does not grow again, so the
    // pointers stay valid.
    std::vector<ColumnSpec> columns;
    std::vector<uint8_t> key;
    for (int c = 0; c < kColumns; ++c) {
        columns.push_back({ names[c].c_str(), kDBTypeInteger });
        key.push_back(uint8_t(c));
    }
    ASSERT_EQ(create_table("wide", columns, key), 0);
    // Sized once, because the values below hold pointers into these strings. The texts are
    // overwritten for the next row only after the insert has returned.
    std::vector<std::string> texts(kColumns);
    for (int row = 0; row < 3; ++row) {
        std::vector<std::pair<char const*, char const*>> values;
        for (int c = 0; c < kColumns; ++c) {
            // The rows agree in the first 19 columns and differ in the last, which is 0, 1 or 2. A
            // seek that dropped the end of the key would find three rows where one is expected.
            texts[c] = std::to_string(c == kColumns - 1 ? row : c);
            values.emplace_back(names[c].c_str(), texts[c].c_str());
        }
        ASSERT_EQ(insert("wide", values), 0);
    }
    FilterNode* filter = nullptr;
    for (int c = 0; c < kColumns; ++c) {
        texts[c] = std::to_string(c == kColumns - 1 ? 1 : c);
        FilterNode* equal = f.compare(kFilterEqual, names[c].c_str(), texts[c].c_str());
        // The equalities are chained with AND from the left, so the one on the first column ends
        // up deepest in the tree.
        filter = filter ? f.join(kFilterAnd, filter, equal) : equal;
    }
    Cursor c = cursor("wide", filter, { names[kColumns - 1].c_str() });
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->seekPrefix);
    EXPECT_EQ(all_rows(c.get(), TableCursorDefinition), (Rows { { "1" } }));
}

// Key lookups one after another find their rows whichever way they go from
// the last: up, down, to a leaf far away, to keys that are absent, before
// the first and past the last, with rows deleted on the way.
TEST_F(EngineCursorsTest, LookupsInAnyOrderFindTheirRows)
{
    ASSERT_EQ(create_table("p", { { "id", kDBTypeInteger }, { "pad", kDBTypeChar } }, { 0 }), 0);
    // The padding makes the rows large enough to spread over many leaves, so that lookups have
    // somewhere to travel.
    std::string pad(40, 'p');
    std::set<int> present;
    // The ids are the even numbers from 0 to 5998. Odd ids fall between two rows and must find
    // nothing.
    for (int id = 0; id < 6000; id += 2) {
        std::string key = std::to_string(id);
        ASSERT_EQ(insert("p", { { "id", key.c_str() }, { "pad", pad.c_str() } }), 0);
        present.insert(id);
    }
    // Three ways through the keys: up in steps of 7, down from 6001 in steps of 5, then 400 random
    // ids from -50 to 6049. The steps are odd, so present and absent ids take turns, and both ends
    // are passed.
    std::vector<int> order;
    for (int id = 0; id < 6000; id += 7)
        order.push_back(id);
    for (int id = 6001; id > -3; id -= 5)
        order.push_back(id);
    std::mt19937 random(3);
    for (int n = 0; n < 400; ++n)
        order.push_back(int(random() % 6100) - 50);
    // present is captured by reference, so the same lookup can be used again after the deletions
    // and then expects nothing for the ids removed.
    auto lookup = [&](int id) {
        std::string key = std::to_string(id);
        Rows rows = select("p", f.compare(kFilterEqual, "id", key.c_str()), { "id" });
        Rows expected;
        if (present.count(id))
            expected.push_back({ key });
        EXPECT_EQ(rows, expected) << id;
    };
    for (int id : order)
        lookup(id);
    {
        Cursor c = cursor("p", f.compare(kFilterGreater, "id", "3000"), { "id" });
        // Deletes the 300 rows from 3002 to 3600. The id is read and taken out of the model first,
        // because the row is gone after deleteRow.
        for (int n = 0; n < 300 && c->rows; ++n) {
            present.erase(std::stoi(row_texts(c.get(), TableCursorDefinition)[0]));
            TableCursorDefinition.deleteRow(c.get());
            TableCursorDefinition.nextRow(c.get());
        }
    }
    // The same order again, now with a gap in the middle where lookups that used to succeed must
    // fail.
    for (int id : order)
        lookup(id);
}

// A new cursor on a table sees it as the changes since the last cursor
// closed left it: rows added (splitting leaves and the root), edited and
// deleted under a cursor, a commit, a rollback, a new table, a new column,
// a second cursor walking while the first one stands, and a cache so small
// that pages leave it and come back all the while.
TEST_F(EngineCursorsTest, EachNewCursorSeesTheTableAsItStands)
{
    // A limit this small makes pages leave the cache during ordinary walks, so a cursor cannot
    // count on a page it saw earlier still being there.
    m_db->file->SetCacheLimit(8);
    ASSERT_EQ(create_table("m", { { "id", kDBTypeInteger }, { "name", kDBTypeChar } }, { 0 }), 0);
    // Commits the empty table, so that the rollback in the second round removes rows and not the
    // table.
    TalvdbCommitTransaction(m_db);
    // model follows the table as it stands and committed holds its state at the last commit, which
    // is where a rollback must lead.
    std::map<int, std::string> model, committed;
    // The map is ordered by the number, like the key of the table, so the rows can be compared in
    // order. A range of one id gives one row or none.
    auto expected_rows = [&](int from, int to) {
        Rows rows;
        for (auto const& [id, name] : model)
            if (id >= from && id <= to)
                rows.push_back({ std::to_string(id), name });
        return rows;
    };
    // Compares a walk through the whole table and then four lookups by key. Each select uses a
    // cursor of its own, opened after the change being checked.
    auto check = [&](char const* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(select("m", nullptr, { "id", "name" }), expected_rows(INT32_MIN, INT32_MAX));
        for (int id : { 0, 17, 1234, 2999 }) {
            std::string key = std::to_string(id);
            EXPECT_EQ(select("m", f.compare(kFilterEqual, "id", key.c_str()), { "id", "name" }), expected_rows(id, id));
        }
    };
    std::mt19937 random(5);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        for (int n = 0; n < 200; ++n) {
            int id = int(random() % 3000);
            std::string key = std::to_string(id);
            // Names differ in length by up to 59 bytes, so leaves fill unevenly.
            std::string name = "n" + key + std::string(random() % 60, 'x');
            int32_t error = insert("m", { { "id", key.c_str() }, { "name", name.c_str() } });
            // An id already in the table is refused with 2005 and the old row stays, so the model
            // is changed only when the insert succeeds.
            EXPECT_EQ(error, model.count(id) ? 2005 : 0);
            if (!error)
                model[id] = name;
        }
        check("inserts");
        {
            Cursor walker = cursor("m", nullptr, { "id", "name" });
            std::string renamed = "r" + std::to_string(round);
            // The edits below carry the bare record, so this variable must live for the whole
            // walk.
            TALVstring value = TALVstring::FromCString(renamed.c_str());
            int seen = 0;
            // Ends the loop if a deletion or an edit should ever send the cursor round in circles.
            WalkBound bound(100000);
            while (bound.step() && walker->rows) {
                int id = std::stoi(row_texts(walker.get(), TableCursorDefinition)[0]);
                // Multiples of 5 are deleted, 15 and 0 among them, since this test comes first.
                // The other multiples of 3 are renamed, and the rest stay as they are.
                if (id % 5 == 0) {
                    TableCursorDefinition.deleteRow(walker.get());
                    model.erase(id);
                } else if (id % 3 == 0) {
                    // The column number counts within the cursor's own list, where 1 is the name.
                    // The edit is the only one, so it has no next.
                    PendingEdit edit { nullptr, 1, value.record() };
                    TableCursorDefinition.updateRow(walker.get(), &edit);
                    model[id] = renamed;
                }
                // By now rows behind the walker have been changed and rows ahead have not. The
                // second cursor must count exactly what the model holds at this moment, and the
                // walker must be able to go on afterwards.
                if (++seen == 50) {
                    // A second cursor walks the whole table and closes while
                    // this one stands in it.
                    Cursor other = cursor("m", nullptr, { "id" });
                    EXPECT_EQ(all_rows(other.get(), TableCursorDefinition).size(), model.size());
                }
                TableCursorDefinition.nextRow(walker.get());
            }
        }
        check("edits");
        // Four endings take turns over the eight rounds, so each is used twice: nothing more, a
        // rollback, a new table, a new column. The names carry the round's number so that the
        // second time does not collide with the first.
        switch (round % 4) {
        case 0: break;
        case 1:
            TalvdbRollbackTransaction(m_db);
            // The rollback undoes this round's inserts and edits together, since neither had been
            // committed.
            model = committed;
            check("rollback");
            break;
        case 2: {
            std::string table = "other" + std::to_string(round);
            ASSERT_EQ(create_table(table.c_str(), { { "a", kDBTypeInteger } }, { 0 }), 0);
            break;
        }
        case 3: {
            std::string column = "extra" + std::to_string(round);
            ASSERT_EQ(add_column("m", { column.c_str(), kDBTypeInteger }), 0);
            break;
        }
        }
        TalvdbCommitTransaction(m_db);
        // Copied after the commit, so the rollback three rounds later, or one round later, has the
        // right state to return to.
        committed = model;
        check("commit");
    }
    // Guards against a run in which deletions left so few rows that the comparisons above proved
    // little.
    EXPECT_GT(model.size(), 500u);
}

}   // namespace
