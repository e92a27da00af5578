// A database used by more than one process: a writer killed before each of
// its file writes leaves what it committed, and a file held open for
// writing is refused to every other opener.
#include "tests/database/engine_database_fixture.h"

#include "platform/files/files.h"
#include "runtime/utility.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

class EngineProcessesTest : public EngineDatabaseFixture { };

int g_writes = 0;
int g_kill_at = 0;

FileFaultAction kill_hook(FileFaultPoint, DWORD)
{
    if (++g_writes >= g_kill_at)
        _exit(7);
    return FileFaultAction::Proceed;
}

constexpr int kBatches = 6;
constexpr int kBatchRows = 25;

// Creates the database and its table, then commits kBatches batches of
// rows; a BLOB column makes every batch write sys$blob too.
[[noreturn]] void writer(TALVstring const& path, int killAt)
{
    g_writes = 0;
    g_kill_at = killAt;
    PlatformSetFileFaultHookForTesting(kill_hook);
    EngineDatabase* db = CreateEngineDatabase(path);
    if (!db)
        _exit(2);
    std::vector<ColumnDefinition> columns(2);
    TALVstring k = TALVstring::FromCString("k"), note = TALVstring::FromCString("note");
    columns[0] = { &columns[1], k.record(), kDBTypeInteger, 0 };
    columns[1] = { nullptr, note.record(), kDBTypeLongText, 1 };
    uint8_t key[] = { 0 };
    TalvdbCreateTable(db, TALVstring::FromCString("rows").record(), columns.data(), key, 1);
    TalvdbCommitTransaction(db);
    std::string padding(300, 'p');
    for (int batch = 0; batch < kBatches; ++batch) {
        for (int i = 0; i < kBatchRows; ++i) {
            TALVstring value = Int32ToString(batch * kBatchRows + i);
            TALVstring text = TALVstring::FromCString((padding + value.CString()).c_str());
            RecordColumn second { nullptr, note.record(), text.record(), 0 };
            RecordColumn first { &second, k.record(), value.record(), 0 };
            TalvdbAddTableRecord(db, TALVstring::FromCString("rows").record(), &first);
        }
        TalvdbCommitTransaction(db);
        if (TalvdbGetLastErrorCode(db) != 0)
            _exit(3);
    }
    TalvdbCloseDatabase(db);
    _exit(0);
}

TEST_F(EngineProcessesTest, AWriterKilledAtAnyWriteLeavesWhatItCommitted)
{
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 2000; killAt += 1 + killAt / 8) {
        SCOPED_TRACE(killAt);
        std::string name = "kill" + std::to_string(killAt);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            writer(path(name), killAt);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || code == 7) << code;
        finished = code == 0;
        if (!open(name))
            continue;   // killed before the creation was committed: no valid file yet
        if (FindTableId(m_db, TALVstring::FromCString("rows")) == -1) {
            close();   // killed before the table's commit: an empty database
            continue;
        }
        Rows rows = select("rows", nullptr, { "k", "note" });
        // Whole batches, in key order, each row with its own text.
        ASSERT_EQ(rows.size() % kBatchRows, 0u);
        if (finished) {
            EXPECT_EQ(rows.size(), size_t(kBatches * kBatchRows));
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i][0], std::to_string(i));
            ASSERT_EQ(rows[i][1], std::string(300, 'p') + std::to_string(i));
        }
        close();
    }
    EXPECT_TRUE(finished) << "the sweep reached past the last write";
}

TEST_F(EngineProcessesTest, ASecondOpenerIsRefused)
{
    ASSERT_TRUE(create());
    ASSERT_EQ(create_table("t", { { "a", kDBTypeInteger } }), 0);
    TalvdbCommitTransaction(m_db);
    EXPECT_FALSE(OpenEngineDatabase(path("db"))) << "in the same process";
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    close();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EngineDatabase* db = OpenEngineDatabase(path("db"));
        char byte = db ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        (void)!read(done[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1) << "the child opened the file";
    EXPECT_FALSE(OpenEngineDatabase(path("db"))) << "in another process";
    (void)!write(done[1], &byte, 1);
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(open()) << "free again once the holder is gone";
    for (int fd : { ready[0], ready[1], done[0], done[1] })
        ::close(fd);
}

}   // namespace
