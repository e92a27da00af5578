// A fixed script of changes (tables made and altered, rows inserted in
// scattered order so that pages split, updates that keep and that change the
// key, deletes, walks that change the table under them, a rollback, a reopen)
// must leave a database file equal byte for byte to the one kept in
// tests/database/fixtures, and give the same answers on the way.
//
// The script runs twice: with the file's usual cache, and with a cache of a
// few pages, where pages are evicted and read back throughout.
//
// To make the fixtures anew from a given build (when a deliberate change
// moves the file's bytes), run the tests with TALVEX_WRITE_ENGINE_FIXTURE=1:
// they then write engine_script.db and .txt and engine_script_small_cache.db
// and .txt into tests/database/fixtures instead of comparing.
#include "tests/database/engine_database_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string fixture_path(char const* name)
{
    return std::string(TALVEX_DATABASE_FIXTURES) + "/" + name;
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

class EngineFileIdentityTest : public EngineDatabaseFixture {
protected:
    // The answers, one line a row, under a heading.
    void note(std::string const& heading, Rows const& rows)
    {
        m_answers << "# " << heading << " (" << rows.size() << ")\n";
        for (auto const& row : rows) {
            for (size_t i = 0; i < row.size(); ++i)
                m_answers << (i ? "|" : "") << row[i];
            m_answers << "\n";
        }
    }
    void note_error(std::string const& what)
    {
        m_answers << what << ": " << error() << "\n";
    }
    int32_t column_index(EngineCursor* c, char const* name)
    {
        std::vector<std::string> names = column_names(c);
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return int32_t(i);
        return -1;
    }
    // Edits every row the filter gives: `edit` returns the new texts of
    // columns by name, or an empty list to delete the row.
    template <typename Edit>
    void edit_rows(char const* table, FilterNode* filter, Edit edit)
    {
        Cursor c = cursor(table, filter);
        ASSERT_TRUE(c);
        WalkBound bound(5000);   // the tables hold some 1,200 rows
        while (bound.step() && c->rows) {
            std::vector<std::string> row = row_texts(c.get(), TableCursorDefinition);
            std::vector<std::pair<char const*, std::string>> changes = edit(row);
            if (changes.empty()) {
                TableCursorDefinition.deleteRow(c.get());
            } else {
                std::vector<PendingEdit> list(changes.size());
                std::vector<TALVstring> values;
                values.reserve(changes.size());
                for (size_t i = 0; i < changes.size(); ++i) {
                    values.push_back(TALVstring::FromCString(changes[i].second.c_str()));
                    list[i] = { i + 1 < changes.size() ? &list[i + 1] : nullptr,
                                column_index(c.get(), changes[i].first), values.back().record() };
                }
                TableCursorDefinition.updateRow(c.get(), list.data());
            }
            m_answers << "edit " << row[0] << ": " << error() << "\n";
            if (!TableCursorDefinition.nextRow(c.get()))
                break;
        }
    }

    // `cacheLimit`: the most unpinned pages the file keeps (0: as it is).
    void run_script(uint32_t cacheLimit)
    {
        ASSERT_TRUE(create());
        if (cacheLimit)
            m_db->file->SetCacheLimit(cacheLimit);
        ASSERT_EQ(create_table("items", { { "id", kDBTypeInteger, false }, { "grp", kDBTypeInteger },
                                          { "name", kDBTypeChar }, { "note", kDBTypeLongText },
                                          { "price", kDBTypeDouble }, { "day", kDBTypeDate } },
                               { 0 }),
                  0);
        ASSERT_EQ(create_table("pairs", { { "a", kDBTypeChar, false }, { "b", kDBTypeSmallInt, false },
                                          { "c", kDBTypeChar } },
                               { 0, 1 }),
                  0);
        ASSERT_EQ(create_table("log", { { "line", kDBTypeChar }, { "n", kDBTypeInteger } }), 0);
        // Scattered keys: inserts land inside full pages as well as past them.
        for (int i = 0; i < 1200; ++i) {
            int id = i * 7919 % 1200;
            std::string key = std::to_string(id), grp = std::to_string(id % 10);
            std::string name = "item " + std::to_string(id * 37 % 101) + std::string(id % 23, 'x');
            std::string price = std::to_string(id) + ".25";
            std::string day = "2020-" + std::to_string(id % 12 + 1) + "-" + std::to_string(id % 28 + 1);
            std::string blob = "a long note for item " + key;
            if (id % 97 == 0)
                insert("items", { { "id", key.c_str() }, { "grp", grp.c_str() }, { "name", name.c_str() },
                                  { "note", blob.c_str() }, { "price", price.c_str() }, { "day", day.c_str() } });
            else
                insert("items", { { "id", key.c_str() }, { "grp", grp.c_str() }, { "name", name.c_str() },
                                  { "price", price.c_str() }, { "day", day.c_str() } });
        }
        note_error("items filled");
        for (int i = 0; i < 400; ++i) {
            std::string a = "pair " + std::to_string(i % 40) + std::string(i % 50 + 10, 'a' + i % 26);
            std::string b = std::to_string(i * 13 % 400);
            insert("pairs", { { "a", a.c_str() }, { "b", b.c_str() }, { "c", "third" } });
        }
        insert("pairs", { { "a", "pair 1" }, { "b", "5" } });
        insert("pairs", { { "a", "pair 1" }, { "b", "5" } });
        note_error("pairs duplicate");
        for (int i = 0; i < 200; ++i) {
            std::string line = "line " + std::to_string(i), n = std::to_string(i % 7);
            insert("log", { { "line", line.c_str() }, { "n", n.c_str() } });
        }
        TalvdbCommitTransaction(m_db);

        FilterBuilder f;
        note("grp 3", select("items", f.compare(kFilterEqual, "grp", "3"), { "id", "name" }));
        note("id 500", select("items", f.compare(kFilterEqual, "id", "500")));
        note("pair 7", select("pairs", f.compare(kFilterLike, "a", "pair 7%")));

        // Updates in place, updates that move the row, deletes.
        edit_rows("items", f.compare(kFilterEqual, "grp", "3"), [](std::vector<std::string> const& row) {
            return std::vector<std::pair<char const*, std::string>> { { "name", "renamed " + row[0] } };
        });
        edit_rows("items", f.compare(kFilterEqual, "grp", "5"), [](std::vector<std::string> const&) {
            return std::vector<std::pair<char const*, std::string>> { { "price", "0.5" } };
        });
        Cursor probe = cursor("items");
        int32_t idColumn = column_index(probe.get(), "id");
        probe.reset();
        edit_rows("items", f.compare(kFilterEqual, "grp", "7"), [idColumn](std::vector<std::string> const& row) {
            return std::vector<std::pair<char const*, std::string>> {
                { "id", std::to_string(std::stoi(row[idColumn]) + 5000) }
            };
        });
        edit_rows("items", f.compare(kFilterEqual, "grp", "9"), [](std::vector<std::string> const&) {
            return std::vector<std::pair<char const*, std::string>> {};
        });
        edit_rows("pairs", f.compare(kFilterLike, "a", "pair 2%"), [](std::vector<std::string> const&) {
            return std::vector<std::pair<char const*, std::string>> {};
        });
        TalvdbCommitTransaction(m_db);
        note("grp 7 moved", select("items", f.compare(kFilterGreater, "id", "5000"), { "id", "grp" }));

        // A walk while rows go in ahead of it and behind it.
        {
            Cursor walk = cursor("items", f.compare(kFilterEqual, "grp", "1"), { "id" });
            int seen = 0;
            WalkBound bound(2000);   // some 120 rows and those it adds
            while (bound.step() && walk->rows) {
                std::vector<std::string> row = row_texts(walk.get(), TableCursorDefinition);
                m_answers << "walk " << row[0] << "\n";
                if (seen++ % 10 == 0) {
                    std::string ahead = std::to_string(std::stoi(row[0]) + 3000);
                    std::string behind = std::to_string(-seen);
                    insert("items", { { "id", ahead.c_str() }, { "grp", "1" }, { "name", "ahead" } });
                    insert("items", { { "id", behind.c_str() }, { "grp", "1" }, { "name", "behind" } });
                }
                if (!TableCursorDefinition.nextRow(walk.get()))
                    break;
            }
        }
        TalvdbCommitTransaction(m_db);

        // Changes that a rollback takes back.
        for (int i = 0; i < 300; ++i) {
            std::string key = std::to_string(20000 + i);
            insert("items", { { "id", key.c_str() }, { "grp", "4" }, { "name", "lost" } });
        }
        ColumnDefinition extra { nullptr, TALVstring::FromCString("lost").leak(), kDBTypeInteger, 1 };
        TalvdbAddTableColumn(m_db, TALVstring::FromCString("log").record(), &extra);
        StringRecordRelease(extra.name);
        edit_rows("items", f.compare(kFilterEqual, "grp", "2"), [](std::vector<std::string> const&) {
            return std::vector<std::pair<char const*, std::string>> {};
        });
        TalvdbRollbackTransaction(m_db);
        note("grp 2 after rollback", select("items", f.compare(kFilterEqual, "grp", "2"), { "id" }));

        reopen();
        if (cacheLimit)
            m_db->file->SetCacheLimit(cacheLimit);
        add_column("log", { "extra", kDBTypeChar });
        for (int i = 0; i < 50; ++i) {
            std::string line = "after " + std::to_string(i);
            insert("log", { { "line", line.c_str() }, { "extra", "x" } });
        }
        edit_rows("log", f.compare(kFilterEqual, "n", "3"), [](std::vector<std::string> const&) {
            return std::vector<std::pair<char const*, std::string>> { { "line", "three" } };
        });
        TalvdbCommitTransaction(m_db);
        note("items", select("items"));
        note("pairs", select("pairs"));
        note("log", select("log"));
        close();
    }

    // Runs the script and compares with (or writes) the fixture of that name.
    void check(uint32_t cacheLimit, std::string const& name)
    {
        run_script(cacheLimit);
        if (HasFatalFailure())
            return;
        std::string file = read_file(host("db"));
        std::string answers = m_answers.str();
        ASSERT_GT(file.size(), 64u);
        // The file's identity and its last transaction's tag are random:
        // the fixtures hold them as 0.
        EXPECT_NE(HeaderIdentity(reinterpret_cast<uint8_t const*>(file.data())), 0u);
        EXPECT_NE(HeaderTag(reinterpret_cast<uint8_t const*>(file.data())), 0u);
        file.replace(kHeaderIdentityAt, 8, 8, '\0');
        char const* write = std::getenv("TALVEX_WRITE_ENGINE_FIXTURE");
        if (write && *write && std::string(write) != "0") {
            write_file(fixture_path((name + ".db").c_str()), file);
            write_file(fixture_path((name + ".txt").c_str()), answers);
            std::printf("wrote the fixture: %s (%zu bytes)\n", fixture_path((name + ".db").c_str()).c_str(),
                        file.size());
            return;
        }
        EXPECT_EQ(answers, read_file(fixture_path((name + ".txt").c_str())));
        std::string expected = read_file(fixture_path((name + ".db").c_str()));
        ASSERT_EQ(file.size(), expected.size());
        for (size_t at = 0; at < file.size(); ++at)
            if (file[at] != expected[at]) {
                size_t page = at < 64 ? 0 : (at - 64) / 8192;
                ADD_FAILURE() << "first difference at byte " << at << (at < 64 ? " (header)" : "") << ", page "
                              << page;
                break;
            }
    }

    std::ostringstream m_answers;
};

TEST_F(EngineFileIdentityTest, ScriptLeavesTheFixtureFileAndAnswers)
{
    check(0, "engine_script");
}

// With a cache of a few pages, pages leave it and come back throughout, and
// deleted entries are compacted whenever a page is read again: the file
// depends on the order in which pages leave the cache.
TEST_F(EngineFileIdentityTest, ScriptWithATinyCacheLeavesItsFixtureFile)
{
    check(8, "engine_script_small_cache");
}

}   // namespace
