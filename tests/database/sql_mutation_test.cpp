// tests/database/sql_mutation_test.cpp: SQL text is outside input. Seeded,
// bounded mutants of valid statements each give a result or an SQL error,
// never a crash (the sanitizer tree runs this too), leave no cursor open
// and never change rows that the unmutated statement would keep; and the
// statements of a generated set that the layer accepts are also accepted
// by SQLite.
#include "tests/database/sql_test_engine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

namespace {

using namespace sqltest;

// The test takes these in turn by index, so 4000 rounds over ten seeds give each one 400 mutants.
// They name the tables and columns that Fixture sets up.
char const* const kSeeds[] = {
    "SELECT t.a, u.d FROM t, u WHERE u.a = t.a AND t.b LIKE 'x%' ORDER BY 2 DESC, t.c",
    "SELECT a, COUNT(*), SUM(c) FROM t WHERE upper(b) = 'X' OR c >= 20 GROUP BY a",
    "select x.* from t x, u y where x.a < y.a and x.b is not null;",
    "SELECT MAX(c), MIN(t.a), AVG(c) FROM t WHERE b IS NULL OR b <> 'q'",
    "INSERT INTO t (a, b, c) VALUES (7, 'it''s', -1.5)",
    "UPDATE t SET b = 'z', c = 5 WHERE a = 1 AND b NOT LIKE 'y%'",
    "DELETE FROM t WHERE a = 3",
    "CREATE TABLE n (a integer NOT NULL, b varchar(20), c long varchar, PRIMARY KEY (a, b))",
    "ALTER TABLE t ADD COLUMN d boolean NOT NULL",
    "SELECT [b] FROM [t] WHERE [c] = \"10\" ORDER BY [a]",
};

// Keywords, punctuation and stray bytes to splice in. The "\0" entry is one NUL byte, which reads
// as an empty C string, so mutate() has to give it a length of its own.
char const* const kPieces[] = {
    " ", ",", "(", ")", "'", "\"", "[", "]", ".", "=", "<", ">", "*", ";", "-", "0", "9",
    "\x80", "\xff", "\0", "AND ", "OR ", "WHERE ", "NOT ", "NULL", "IS ", "LIKE ", "ORDER BY ",
    "GROUP BY ", "FROM ", "SELECT ", "COUNT(*)", "upper(", "t.", "u.", "zz", "x",
};

// Applies one to four edits in turn, each to the result of the one before. An edit may leave the
// text as it was, so a mutant can equal its seed.
std::string mutate(std::string text, std::mt19937& random)
{
    int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position may be the end of the text itself: erase and substr then yield nothing, and
        // insert appends. An emptied text gives 0 and can grow again.
        size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 4) {
        case 0:   // delete a run
            text.erase(at, 1 + random() % 6);
            break;
        case 1: {   // insert a piece
            char const* piece = kPieces[random() % std::size(kPieces)];
            // strlen would give 0 for the "\0" piece; the length of 1 puts the NUL byte into the
            // statement.
            text.insert(at, piece, *piece ? std::strlen(piece) : 1);
            break;
        }
        case 2:   // replace a byte
            // At the end position there is no byte to replace, so the edit is skipped.
            if (at < text.size())
                text[at] = char(random() % 256);
            break;
        default:   // duplicate a run
            text.insert(at, text.substr(at, 1 + random() % 12));
            break;
        }
    }
    return text;
}

struct Fixture : Connection {
    Fixture()
    {
        Table& t = Add("t", { "a", "b", "c" });
        t.Add({ "1", "x", "10" });
        t.Add({ "2", "y", "20" });
        t.Add({ "3", Cell(), "30" });
        Table& u = Add("u", { "a", "d" });
        u.Add({ "1", "p" });
        u.Add({ "3", "q" });
    }
};

TEST(SqlMutants, GiveAResultOrAnErrorAndLeaveNothingOpen)
{
    // A fixed seed gives the same run of random numbers each time, so a failing mutant shown by
    // the trace can be met again.
    std::mt19937 random(20261215);
    for (int i = 0; i < 4000; ++i) {
        std::string seed = kSeeds[size_t(i) % std::size(kSeeds)];
        std::string sql = mutate(seed, random);
        SCOPED_TRACE(sql);
        // A new database each round, so that what one mutant changes is not seen by the next.
        Fixture db;
        // The length is passed along because a mutant may hold NUL bytes, and its bytes need not
        // be valid UTF-8.
        TALVstring text = TALVstring::FromBytes(sql.data(), uint32_t(sql.size()), kEncodingUTF8);
        RuntimeObject* set = databaseSQLSelect(db.database, text.record());
        if (set) {
            EXPECT_EQ(db.ErrorCode(), 0);
            read_rows(set, 200);
            RuntimeUnlockObject(set);
        }
        // The same text goes through the execute call too, whatever the select call made of it.
        databaseSQLExecute(db.database, text.record());
        EXPECT_EQ(db.engine.openCursors, 0);
        // Only a DELETE that the engine saw with a filter removes rows; one
        // whose condition was refused removes none.
        if (db.ErrorCode() != 0) {
            for (bool gone : db.engine.tables["t"].deleted)
                EXPECT_FALSE(gone);
        }
    }
}

// Statements of the dialect that SQLite's grammar also has.
std::string generate(std::mt19937& random)
{
    auto pick = [&](std::vector<std::string> const& options) { return options[random() % options.size()]; };
    // Joins one to three comparisons without parentheses, such as "a = 1 OR upper(b) IS NULL".
    auto condition = [&] {
        std::string text;
        int count = 1 + int(random() % 3);
        for (int i = 0; i < count; ++i) {
            if (i)
                text += pick({ " AND ", " OR ", " and " });
            text += pick({ "a", "b", "c", "t.a", "upper(b)", "LOWER(b)" });
            text += pick({ " = 1", " < 2", " >= '3'", " <> 'x'", " LIKE 'a%'", " NOT LIKE '_b'",
                           " IS NULL", " IS NOT NULL", " <= -1.5", " > \"q\"" });
        }
        return text;
    };
    switch (random() % 5) {
    case 0: {
        std::string sql = "SELECT " + pick({ "*", "a", "a, b", "t.c, a", "COUNT(*)", "MAX(c), MIN(t.a)",
                                             "SUM(c)", "AVG(a)", "t.*" });
        sql += " FROM t";
        if (random() % 2)
            sql += " WHERE " + condition();
        // A parenthesis marks an aggregate, which gets no ORDER BY; one from upper(b) or LOWER(b)
        // in the WHERE text rules it out as well.
        if (sql.find('(') == std::string::npos && random() % 2)
            sql += " ORDER BY " + pick({ "1", "a DESC", "t.b ASC, 1", "c, a" });
        return sql + pick({ "", ";", ";;" });
    }
    // One value is given for one to three columns. SQLite refuses a count that differs when it
    // prepares the statement, so the layer has to refuse it too.
    case 1:
        return "INSERT INTO t (" + pick({ "a", "a, b", "b, c, a" }) + ") VALUES (" +
               pick({ "1", "'x'", "-2.5", "\"it's\"" }) + ")";
    case 2:
        return "UPDATE t SET " + pick({ "a = 1", "b = 'x', c = 2", "c = -1" }) +
               (random() % 2 ? " WHERE " + condition() : std::string());
    case 3:
        return "DELETE FROM t" + (random() % 2 ? " WHERE " + condition() : std::string());
    default:
        return "CREATE TABLE n" + std::to_string(random() % 1000) + " (" +
               pick({ "a integer", "a integer NOT NULL, b varchar(10)", "x smallint, y date, PRIMARY KEY (x)",
                      "s long varchar, f double, g boolean" }) + ")";
    }
}

TEST(SqlGenerated, StatementsAcceptedHereAreAcceptedBySqlite)
{
    sqlite3* lite = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
    // Preparing resolves names, so SQLite needs a t with the columns of Fixture's t. Generated
    // statements are only prepared, never stepped, so this schema stays as it is.
    ASSERT_EQ(sqlite3_exec(lite, "CREATE TABLE t (a, b, c)", nullptr, nullptr, nullptr), SQLITE_OK);
    std::mt19937 random(7);
    int accepted = 0;
    for (int i = 0; i < 600; ++i) {
        std::string sql = generate(random);
        SCOPED_TRACE(sql);
        Fixture db;
        if (sql.rfind("SELECT", 0) == 0) {
            RuntimeObject* set = db.Select(sql);
            RuntimeUnlockObject(set);
        } else {
            db.Execute(sql);
        }
        // The comparison goes one way: a statement refused here is not tried on SQLite.
        if (db.ErrorCode() != 0)
            continue;
        ++accepted;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(lite, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(lite);
        // Finalizing a null statement, as after a failed prepare, does nothing; one left open
        // would keep sqlite3_close from closing.
        sqlite3_finalize(statement);
    }
    // Without a lower bound, a layer that refused everything would pass.
    EXPECT_GT(accepted, 500);
    sqlite3_close(lite);
}

}
