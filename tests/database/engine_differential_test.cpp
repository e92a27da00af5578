// The engine's rows and filters against SQLite: generated tables, rows and
// filter trees within what both define alike (LIKE case-sensitive on
// SQLite's side, ASCII texts, numbers that both read the same), the results
// compared as row multisets. Deletions under a filtered cursor are compared
// the same way.
#include "tests/database/engine_database_fixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// One column of the test table in both dialects: `type` goes to the engine's table definition and
// `sqlType` into SQLite's CREATE TABLE, so the two must accept the same literals.
struct Column {
    char const* name;
    int32_t type;
    char const* sqlType;
};

// Positions matter here: key lists, filters and the selected column lists all use this order, and
// engine_rows() reads "d" by its index 3.
Column const kColumns[] = {
    { "k", kDBTypeInteger, "INTEGER" },
    { "a", kDBTypeSmallInt, "INTEGER" },
    { "s", kDBTypeChar, "TEXT" },
    { "d", kDBTypeDouble, "REAL" },
    { "t", kDBTypeChar, "TEXT" },
};
constexpr int kColumnCount = int(std::size(kColumns));

// A fixed seed gives the same sequence of tables, rows and filters, so a failing round can be
// repeated. An added or removed draw changes everything generated after it.
class Generator {
public:
    explicit Generator(uint32_t seed) : m_random(seed) { }

    // Gives 0 to n - 1; n must be above zero.
    int below(int n) { return int(m_random() % uint32_t(n)); }
    std::string text()
    {
        // No text holds a quote, which lets sql_literal() skip escaping, and none reads "NULL",
        // the marker for a missing value in the compared rows. "a_b" and "x%" carry the LIKE
        // wildcards as plain data.
        static char const* const texts[] = { "", "a", "b", "ab", "ba", "Ab", "abc", "aab", "B", "bab", "a_b", "x%" };
        return texts[below(int(std::size(texts)))];
    }
    std::string pattern()
    {
        std::string p;
        // The loop also runs for n = 0, so a pattern has one to four characters and is never
        // empty.
        for (int n = below(4); n >= 0; --n)
            p += "ab%_A"[below(5)];
        return p;
    }
    // A value of the column's type, as a literal both sides read alike.
    std::string value(int column)
    {
        switch (kColumns[column].type) {
        case kDBTypeInteger: return std::to_string(below(13) - 6);
        case kDBTypeSmallInt: return std::to_string(below(9) - 4);
        // Halves and quarters are exact in binary, so both parsers reach the same double: a draw
        // of 1 gives "-3.5" or "-3.25".
        case kDBTypeDouble: return std::to_string(below(9) - 4) + (below(2) ? ".5" : ".25");
        default: return text();
        }
    }

private:
    std::mt19937 m_random;
};

std::string sql_literal(int column, std::string const& value)
{
    if (kColumns[column].type != kDBTypeChar)
        return value;
    return "'" + value + "'";
}

// A filter tree built into both forms: the engine's nodes and SQL text.
struct Filter {
    FilterNode* node;
    std::string sql;
};

Filter make_filter(Generator& g, FilterBuilder& f, int depth)
{
    // Depth falls by one at each join, so depth 2 yields at most four leaves. The two sides are
    // built in separate statements to keep the order of draws fixed.
    if (depth > 0 && g.below(3) == 0) {
        Filter left = make_filter(g, f, depth - 1);
        Filter right = make_filter(g, f, depth - 1);
        bool both = g.below(2);
        // The parentheses keep SQL's precedence of AND over OR from regrouping the tree that the
        // engine evaluates.
        return { f.join(both ? kFilterAnd : kFilterOr, left.node, right.node),
                 "(" + left.sql + (both ? " AND " : " OR ") + right.sql + ")" };
    }
    int column = g.below(kColumnCount);
    std::string name = kColumns[column].name;
    bool text = kColumns[column].type == kDBTypeChar;
    // Kinds 0 to 5 are comparisons, 6 and 7 the NULL tests, 8 and 9 LIKE and NOT LIKE, which only
    // text columns can draw.
    int kind = g.below(text ? 10 : 8);
    if (kind < 6) {
        // The index is also passed to the engine as its operator code, so this order must match
        // the values of the engine's comparison constants.
        static char const* const ops[] = { "=", "<", ">", "<=", ">=", "<>" };
        std::string value = g.value(column);
        uint32_t function = 0;
        std::string subject = name;
        if (text && g.below(3) == 0) {
            // Only the column is folded, not the literal: upper(s) turns "ab" into "AB", which
            // still differs from 'Ab'.
            function = g.below(2) ? kFilterFunctionUpper : kFilterFunctionLower;
            subject = (function == kFilterFunctionUpper ? "upper(" : "lower(") + name + ")";
        }
        return { f.compare(uint32_t(kind), name.c_str(), value.c_str(), function),
                 subject + " " + ops[kind] + " " + sql_literal(column, value) };
    }
    if (kind < 8) {
        bool isNull = kind == 6;
        return { f.compare(isNull ? kFilterIsNull : kFilterIsNotNull, name.c_str(), nullptr),
                 name + (isNull ? " IS NULL" : " IS NOT NULL") };
    }
    std::string pattern = g.pattern();
    bool negated = kind == 9;
    return { f.compare(negated ? kFilterNotLike : kFilterLike, name.c_str(), pattern.c_str()),
             name + (negated ? " NOT LIKE '" : " LIKE '") + pattern + "'" };
}

std::string number_text(double value)
{
    char buffer[64];
    // Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
    // values; 0.25 prints as "0.25".
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

class EngineDifferentialTest : public EngineDatabaseFixture {
protected:
    void SetUp() override
    {
        EngineDatabaseFixture::SetUp();
        ASSERT_TRUE(create());
        ASSERT_EQ(sqlite3_open(":memory:", &m_sqlite), SQLITE_OK);
        // The setting belongs to this connection, which stays open through all rounds.
        exec("PRAGMA case_sensitive_like = ON");
    }
    void TearDown() override
    {
        sqlite3_close(m_sqlite);
        EngineDatabaseFixture::TearDown();
    }
    void exec(std::string const& sql)
    {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(m_sqlite, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << sql << ": " << (message ? message : "");
    }
    // For statements that may rightly fail, such as an insert with a duplicate key; unlike exec()
    // it reports no test failure.
    bool sqlite_ok(std::string const& sql)
    {
        return sqlite3_exec(m_sqlite, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    Rows sqlite_rows(std::string const& sql)
    {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_sqlite, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        Rows rows;
        // After a failed prepare the statement is null: the loop is skipped and finalizing null
        // does nothing.
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL: row.push_back("NULL"); break;
                case SQLITE_INTEGER: row.push_back(std::to_string(sqlite3_column_int(statement, i))); break;
                case SQLITE_FLOAT: row.push_back(number_text(sqlite3_column_double(statement, i))); break;
                default:
                    row.emplace_back(reinterpret_cast<char const*>(sqlite3_column_text(statement, i)),
                                     sqlite3_column_bytes(statement, i));
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        // Neither side promises an order, so both sort; duplicates stay and their number is
        // compared too.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    Rows engine_rows(FilterNode* filter)
    {
        Cursor c = cursor("r", filter, { "k", "a", "s", "d", "t" });
        Rows rows;
        for (bool more = c && c->rows; more; more = TableCursorDefinition.nextRow(c.get())) {
            std::vector<std::string> row = row_texts(c.get(), TableCursorDefinition);
            // The engine's own text for a double may be formatted differently from SQLite's, so
            // the raw eight bytes are read and printed by number_text(). They are copied out
            // before the value is released.
            if (row[3] != "NULL") {
                void* data;
                uint8_t type;
                int32_t length;
                TableCursorDefinition.columnValue(c.get(), 3, &data, &type, &length);
                double value;
                std::memcpy(&value, data, 8);
                TableCursorDefinition.releaseValue(c.get());
                row[3] = number_text(value);
            }
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    sqlite3* m_sqlite { nullptr };
};

TEST_F(EngineDifferentialTest, GeneratedTablesRowsAndFilters)
{
    // Indexes into kColumns: no key, k, then (s, k) and (a, t). Eight rounds use each key twice,
    // with different seeds.
    std::vector<std::vector<uint8_t>> keys = { {}, { 0 }, { 2, 0 }, { 1, 4 } };
    for (uint32_t round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        Generator g(round * 7919 + 1);
        std::vector<uint8_t> key = keys[round % keys.size()];
        std::string table = "r";
        close();
        ASSERT_TRUE(create("db" + std::to_string(round)));
        // The engine gets a new database each round, but the SQLite connection is kept, so its
        // table must go first.
        exec("DROP TABLE IF EXISTS r");
        std::vector<ColumnSpec> columns;
        std::string ddl = "CREATE TABLE r (";
        for (int i = 0; i < kColumnCount; ++i) {
            columns.push_back({ kColumns[i].name, kColumns[i].type });
            ddl += std::string(i ? ", " : "") + kColumns[i].name + " " + kColumns[i].sqlType;
        }
        if (!key.empty()) {
            ddl += ", PRIMARY KEY (";
            for (size_t i = 0; i < key.size(); ++i)
                ddl += std::string(i ? ", " : "") + kColumns[key[i]].name;
            ddl += ")";
        }
        exec(ddl + ")");
        ASSERT_EQ(create_table("r", columns, key), 0);

        for (int n = 0; n < 150; ++n) {
            std::vector<std::pair<char const*, char const*>> values;
            std::vector<std::string> texts;
            // `values` keeps pointers into these strings. Without the reservation, growth could
            // move them and leave the pointers dangling.
            texts.reserve(kColumnCount);
            std::string names, literals;
            for (int i = 0; i < kColumnCount; ++i) {
                // Key columns always get a value, because SQLite would number a missing INTEGER
                // PRIMARY KEY itself and accept NULL in other keys.
                bool isKey = std::find(key.begin(), key.end(), uint8_t(i)) != key.end();
                if (!isKey && g.below(5) == 0)
                    continue;   // NULL
                texts.push_back(g.value(i));
                values.emplace_back(kColumns[i].name, texts.back().c_str());
                names += std::string(names.empty() ? "" : ", ") + kColumns[i].name;
                literals += std::string(literals.empty() ? "" : ", ") + sql_literal(i, texts.back());
            }
            int32_t code = insert("r", values);
            bool stored = sqlite_ok("INSERT INTO r (" + names + ") VALUES (" + literals + ")");
            // Both must agree on every insert, and a refusal must be the key violation, 2005.
            // Refusals are certain with k as the key: it has 13 possible values for 150 inserts.
            ASSERT_EQ(code == 0, stored) << names << " / " << literals << ": " << error_text();
            if (!stored) {
                ASSERT_EQ(code, 2005);
            }
        }
        for (int n = 0; n < 120; ++n) {
            FilterBuilder f;
            Filter filter = make_filter(g, f, 2);
            // A comparison with NULL is not true in SQL, nor is its negated form, so the engine
            // must leave such rows out as well.
            ASSERT_EQ(engine_rows(filter.node), sqlite_rows("SELECT k, a, s, d, t FROM r WHERE " + filter.sql))
                << filter.sql;
        }
        // Deleting the rows of a filter, under the cursor.
        for (int n = 0; n < 4; ++n) {
            FilterBuilder f;
            Filter filter = make_filter(g, f, 1);
            {
                Cursor c = cursor("r", filter.node);
                // Ends the loop if a cursor that lost its place keeps giving rows.
                WalkBound bound(100000);
                for (bool more = c && c->rows; more && bound.step(); more = TableCursorDefinition.nextRow(c.get()))
                    TableCursorDefinition.deleteRow(c.get());
            }
            exec("DELETE FROM r WHERE " + filter.sql);
            // The whole table is compared, so a row deleted wrongly shows as well as one missed.
            // Deletions add up over the four filters.
            ASSERT_EQ(engine_rows(nullptr), sqlite_rows("SELECT k, a, s, d, t FROM r")) << filter.sql;
        }
        TalvdbCommitTransaction(m_db);
        reopen();
        ASSERT_TRUE(m_db);
        // Repeats the comparison on the reopened database, to check what was stored and not just
        // what the open one held.
        ASSERT_EQ(engine_rows(nullptr), sqlite_rows("SELECT k, a, s, d, t FROM r"));
    }
}

}   // namespace
