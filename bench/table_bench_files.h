// bench/table_bench_files.h: the table that the SQL and table benchmarks
// fill, (k integer primary key, v integer, s varchar) with keys 0 to rows - 1,
// v the key modulo 100 and a text of some thirty bytes, in a file of the
// engine and in one of SQLite with a rollback journal and full sync, both in
// the run's scratch folder and removed with their journals at the end.
#pragma once

#include "bench/engine_bench_files.h"
#include "database/engine/engine_database.h"
#include "runtime/utility.h"

#include <sqlite3.h>

#include <string>

inline TALVstring bench_text(char const* value)
{
    return TALVstring::FromCString(value);
}

struct EngineBenchFile {
    EngineDatabase* db;
    std::string host;

    explicit EngineBenchFile(char const* name) : host(scratch(name))
    {
        remove_files(host);
        db = CreateEngineDatabase(BenchWindowsPath(host));
    }
    ~EngineBenchFile()
    {
        close();
        remove_files(host);
    }
    EngineBenchFile(EngineBenchFile const&) = delete;
    EngineBenchFile& operator=(EngineBenchFile const&) = delete;

    void close()
    {
        if (!db)
            return;
        TalvdbCloseDatabase(db);
        ReleaseClosedEngineDatabase(db);
        db = nullptr;
    }
    void create(char const* table)
    {
        TALVstring k = bench_text("k"), v = bench_text("v"), s = bench_text("s");
        ColumnDefinition columns[3] = { { &columns[1], k.record(), kDBTypeInteger, 0 },
                                        { &columns[2], v.record(), kDBTypeInteger, 1 },
                                        { nullptr, s.record(), kDBTypeChar, 1 } };
        uint8_t key[] = { 0 };
        TalvdbCreateTable(db, bench_text(table).record(), columns, key, 1);
    }
    // Adds the rows through the table slot and commits.
    void fill(char const* table, int rows)
    {
        TALVstring k = bench_text("k"), v = bench_text("v"), s = bench_text("s");
        TALVstring name = bench_text(table);
        TALVstring payload = bench_text("a text column of some thirty bytes");
        for (int i = 0; i < rows; ++i) {
            TALVstring key = Int32ToString(i), value = Int32ToString(i % 100);
            RecordColumn third { nullptr, s.record(), payload.record(), 0 };
            RecordColumn second { &third, v.record(), value.record(), 0 };
            RecordColumn first { &second, k.record(), key.record(), 0 };
            TalvdbAddTableRecord(db, name.record(), &first);
        }
        TalvdbCommitTransaction(db);
    }
};

struct SqliteBenchFile {
    sqlite3* db { nullptr };
    std::string host;

    explicit SqliteBenchFile(char const* name) : host(scratch(name))
    {
        remove_files(host);
        sqlite3_open(host.c_str(), &db);
        exec("PRAGMA journal_mode = DELETE");
        exec("PRAGMA synchronous = FULL");
    }
    ~SqliteBenchFile()
    {
        sqlite3_close(db);
        remove_files(host);
    }
    SqliteBenchFile(SqliteBenchFile const&) = delete;
    SqliteBenchFile& operator=(SqliteBenchFile const&) = delete;

    bool exec(std::string const& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    void create(char const* table)
    {
        exec(std::string("CREATE TABLE ") + table + " (k INTEGER, v INTEGER, s VARCHAR, PRIMARY KEY (k))");
    }
    // Adds the rows through one prepared insert in one transaction.
    void fill(char const* table, int rows)
    {
        exec("BEGIN");
        sqlite3_stmt* insert;
        std::string sql = std::string("INSERT INTO ") + table + " (k, v, s) VALUES (?, ?, ?)";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
        for (int i = 0; i < rows; ++i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, i % 100);
            sqlite3_bind_text(insert, 3, "a text column of some thirty bytes", -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
    }
};
