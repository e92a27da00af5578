// tests/database/engine_file_test.cpp: the file image, transactions, the
// journal and recovery, checked writes, read-only files and the page cache.
#include "engine_fixture.h"

#include "platform/files/files.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

class EngineFileTest : public EngineFixture { };

std::string be32(uint32_t v)
{
    return { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
}

TEST_F(EngineFileTest, NewFileImageByteForByte)
{
    ASSERT_TRUE(create());
    // Until the first transaction ends: transaction 1 open, next id 1.
    EXPECT_EQ(content("db").size(), 8256u);
    EXPECT_EQ(content("db").substr(8, 12), be32(1) + be32(1) + be32(1));
    ASSERT_TRUE(shell("cp db copy"));
    ASSERT_TRUE(close());
    std::string expected = be32(0xFEEDDBDB) + be32(1) + be32(1) + be32(0) + be32(1) + be32(0)
                           + std::string(40, '\0');
    expected += be32(0xBEEF0002) + be32(0) + be32(1) + be32(0xFFFFFFFF) + std::string(2, '\0');
    expected += std::string(8192 - 18, '\0');
    EXPECT_EQ(content("db"), expected);
    EXPECT_EQ(content("db-journal"), "(none)");
    EXPECT_FALSE(open("copy")) << "a file left in a transaction without its journal is refused";
    ASSERT_TRUE(open());
    EXPECT_EQ(m_file->TransactionNumber(), 2u);
    EXPECT_EQ(check(), "");
}

TEST_F(EngineFileTest, CommitRollbackAndIds)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(insert(i));
    ASSERT_TRUE(m_file->Commit());
    uint32_t before = m_file->TransactionNumber();
    EXPECT_TRUE(m_file->Commit()) << "nothing open: nothing written";
    EXPECT_EQ(m_file->TransactionNumber(), before);
    ASSERT_TRUE(insert(100));
    {
        auto cursor = table();
        ASSERT_TRUE(cursor->Next() && cursor->Next());   // on key 1
        ASSERT_TRUE(cursor->Delete());
    }
    EXPECT_EQ(keys(), (std::vector<int32_t> { 0, 2, 3, 4, 5, 6, 7, 8, 9, 100 }));
    uint32_t nextId = m_file->NextRecordId();
    ASSERT_TRUE(m_file->Rollback());
    EXPECT_EQ(keys(), (std::vector<int32_t> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    EXPECT_GT(m_file->NextRecordId(), nextId) << "ids are not handed out again";
    EXPECT_EQ(check(), "");
    // Inserted and deleted in one transaction: gone after a rollback too.
    ASSERT_TRUE(insert(50));
    {
        auto cursor = table();
        while (cursor->Next() && record_key(cursor->CurrentEntry()) != 50)
            cursor->ReleaseEntry();
        cursor->ReleaseEntry();
        ASSERT_TRUE(cursor->Delete());
    }
    ASSERT_TRUE(m_file->Commit());
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());
    EXPECT_EQ(keys().size(), 10u);
    EXPECT_EQ(check(), "");
}

TEST_F(EngineFileTest, StampsWrapAfterTwentyFourBits)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(insert(i));
    ASSERT_TRUE(close());
    // The last transaction begun: 0x00FFFFFE.
    std::string bytes = content("db");
    bytes.replace(8, 4, be32(0x00FFFFFE));
    put("db", bytes);
    ASSERT_TRUE(open());
    EXPECT_EQ(m_file->TransactionNumber(), 0x00FFFFFFu);
    ASSERT_TRUE(insert(10));
    ASSERT_TRUE(m_file->Commit());
    EXPECT_EQ(m_file->TransactionStamp(), 1u) << "a stamp of 0 marks a rolled-back entry";
    {
        auto cursor = table();
        ASSERT_TRUE(cursor->Next());
        ASSERT_TRUE(cursor->Delete());
    }
    ASSERT_TRUE(insert(11));
    ASSERT_TRUE(m_file->Rollback());
    EXPECT_EQ(keys(), (std::vector<int32_t> { 0, 1, 2, 3, 4, 10 }));
    EXPECT_EQ(check(), "");
}

TEST_F(EngineFileTest, ReadOnlyFileRefusesChanges)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    ASSERT_TRUE(insert(1));
    ASSERT_TRUE(close());
    ASSERT_TRUE(shell("chmod a-w db"));
    ASSERT_TRUE(open());
    EXPECT_TRUE(m_file->IsReadOnly());
    EXPECT_EQ(keys(), (std::vector<int32_t> { 1 }));
    EXPECT_FALSE(insert(2));
    EXPECT_EQ(m_database.lastErrorCode, kEngineErrorFile);
    EXPECT_EQ(m_file->Error(), EngineFileError::ReadOnly);
    EXPECT_EQ(keys(), (std::vector<int32_t> { 1 }));
}

// ---- Faults --------------------------------------------------------------

int g_calls = 0;
int g_fault_at = 0;
bool g_tear = false;
bool g_kill = false;
bool g_in_commit = false;

FileFaultAction fault_hook(FileFaultPoint point, DWORD)
{
    if (++g_calls < g_fault_at)
        return FileFaultAction::Proceed;
    // The process dies before this write or flush (after tearing the one
    // before it, in the torn variant).
    if (g_kill && (g_calls > g_fault_at || !g_tear))
        _exit(g_in_commit ? 5 : 0);
    return g_tear && point == FileFaultPoint::Write ? FileFaultAction::TearAndFail : FileFaultAction::Fail;
}

struct FaultScope {
    FaultScope(int at, bool tear, bool kill)
    {
        g_calls = 0;
        g_fault_at = at;
        g_tear = tear;
        g_kill = kill;
        PlatformSetFileFaultHookForTesting(fault_hook);
    }
    ~FaultScope() { PlatformSetFileFaultHookForTesting(nullptr); }
};

constexpr int kCommitted = 40;
constexpr int kMore = 400;

// Commits kCommitted rows, then changes many more (splits, deletes, a cache
// small enough to spill) and commits again.
void fill(EngineFile* file, EngineDatabase& database, bool second)
{
    TALVstring name = TALVstring::FromCString("t");
    if (!second) {
        CreateEngineTable(file, name);
        for (int i = 0; i < kCommitted; ++i) {
            std::vector<uint8_t> record = int_record(i * 10, 100);
            InsertRecord(&database, file, name, record.data(), uint32_t(record.size()), kKeyOnColumn1, 1, true);
        }
        return;
    }
    file->SetCacheLimit(8);
    for (int i = 0; i < kMore; ++i) {
        std::vector<uint8_t> record = int_record(i * 10 + 5, 300);
        InsertRecord(&database, file, name, record.data(), uint32_t(record.size()), kKeyOnColumn1, 1, true);
    }
    std::unique_ptr<BTreeCursor> cursor(OpenEngineTable(file, name, nullptr, kKeyOnColumn1, 1));
    for (int i = 0; cursor && i < 30 && cursor->NextMatch(); ++i)
        cursor->Delete();
}

TEST_F(EngineFileTest, KillAtEveryWriteAndFlushKeepsTheCommittedRows)
{
    int completed = 0;
    int sweeps = 0;
    // Every write and flush of the second phase, each both as a clean stop
    // and as a torn write followed by the stop.
    for (int step = 2; completed < 2 && sweeps < 1000; ++step, ++sweeps) {
        int at = step / 2;
        bool tear = step % 2 == 1;
        std::string name = "k" + std::to_string(step);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            EngineFile* file = CreateEngineFile(path(name));
            EngineDatabase database {};
            database.file = file;
            fill(file, database, false);
            if (!file || !file->Commit())
                _exit(2);
            FaultScope faults(at, tear, true);
            fill(file, database, true);
            g_in_commit = true;
            bool committed = file->Commit();
            PlatformSetFileFaultHookForTesting(nullptr);
            _exit(committed ? 3 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        int code = WEXITSTATUS(status);
        ASSERT_NE(code, 2);
        if (code == 3)
            ++completed;
        ASSERT_TRUE(open(name)) << "fault at " << at;
        EXPECT_EQ(content(name + "-journal"), "(none)") << "recovered or dropped on opening";
        size_t found = keys().size();
        size_t all = kCommitted + kMore - 30;
        // Dying inside the commit may come before or after the point where
        // it took effect; before it, only the first commit counts.
        if (code == 5)
            EXPECT_TRUE(found == all || found == size_t(kCommitted)) << "fault at " << at << ": " << found;
        else
            EXPECT_EQ(found, code == 3 ? all : size_t(kCommitted)) << "fault at " << at << (tear ? " (torn)" : "");
        EXPECT_EQ(check(), "") << "fault at " << at;
        close();
        ASSERT_TRUE(shell("rm -f " + name));
    }
    EXPECT_EQ(completed, 2) << "the sweep reached past the last write";
}

// A journal as a process left it that died after spilling pages in place.
// Its header is the magic, the old page count, the old file header and a
// checksum; each record a page number, the page's old bytes and a checksum.
constexpr size_t kJournalHead = 4 + 4 + 64 + 4;
constexpr size_t kJournalRecord = 4 + 8192 + 4;

uint32_t fnv(std::string const& bytes, size_t from, size_t count)
{
    uint32_t hash = 0x811C9DC5;
    for (size_t i = from; i < from + count; ++i)
        hash = (hash ^ uint8_t(bytes[i])) * 0x01000193;
    return hash;
}

uint32_t be32_at(std::string const& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16
           | uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

TEST_F(EngineFileTest, JournalsOfBothChecksumKindsAreRecoveredAndDamageStopsBoth)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!create() || !CreateEngineTable(m_file, TALVstring::FromCString("t")))
            _exit(2);
        for (int i = 0; i < 400; ++i)
            insert(i * 10, 100);
        if (!m_file->Commit())
            _exit(2);
        put("committed", content("db"));
        // Rows between the committed ones, through a cache small enough to
        // spill the changed old pages in place.
        m_file->SetCacheLimit(8);
        for (int i = 0; i < 400; ++i)
            insert(i * 10 + 5, 300);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string const committed = content("committed");
    std::string const spilled = content("db");
    std::string const journal = content("db-journal");
    ASSERT_EQ(journal.substr(0, 4), "TJR2") << "new journals carry the CRC-32 kind";
    ASSERT_GT(journal.size(), kJournalHead + 2 * kJournalRecord);
    size_t records = (journal.size() - kJournalHead) / kJournalRecord;
    ASSERT_NE(spilled, committed);

    // The same journal with the FNV-1a checksums of the first kind.
    std::string old = journal;
    old.replace(0, 4, "TJRN");
    old.replace(kJournalHead - 4, 4, be32(fnv(old, 0, kJournalHead - 4)));
    for (size_t r = 0; r < records; ++r) {
        size_t at = kJournalHead + r * kJournalRecord;
        old.replace(at + 4 + 8192, 4, be32(fnv(old, at, 4 + 8192)));
    }
    struct Case {
        char const* name;
        std::string const* journal;
        bool damaged;   // one byte of the second record's page is wrong
    } const cases[] = {
        { "CRC-32", &journal, false },
        { "FNV-1a", &old, false },
        { "CRC-32, damaged", &journal, true },
        { "FNV-1a, damaged", &old, true },
    };
    for (Case const& c : cases) {
        std::string bytes = *c.journal;
        std::string expected = committed;
        if (c.damaged) {
            bytes[kJournalHead + kJournalRecord + 4 + 100] ^= 0x20;
            // That record and every later one are not put back.
            for (size_t r = 1; r < records; ++r) {
                size_t page = be32_at(bytes, kJournalHead + r * kJournalRecord);
                expected.replace(64 + page * 8192, 8192, spilled.substr(64 + page * 8192, 8192));
            }
        }
        put("db", spilled);
        put("db-journal", bytes);
        ASSERT_TRUE(open()) << c.name;
        EXPECT_TRUE(content("db") == expected) << c.name;
        EXPECT_EQ(content("db-journal"), "(none)") << c.name;
        if (!c.damaged) {
            EXPECT_EQ(keys().size(), 400u) << c.name;
            EXPECT_EQ(check(), "") << c.name;
        }
        close();
    }
    // A journal of an unknown kind recovers nothing: the file is refused.
    std::string unknown = journal;
    unknown.replace(0, 4, "TJRX");
    put("db", spilled);
    put("db-journal", unknown);
    EXPECT_FALSE(open());
}

TEST_F(EngineFileTest, DiskFullFailsTheCommitAndLosesNothing)
{
    // A failure that comes only after the header's flag was written (in
    // its flush, or deleting the journal) may leave the commit done; any
    // earlier one leaves the first commit's rows alone.
    for (int at : { 1, 3, 5, 9, 30, 45, 60 }) {
        ASSERT_TRUE(create());
        fill(m_file, m_database, false);
        ASSERT_TRUE(m_file->Commit());
        bool committed;
        {
            FaultScope faults(at, false, false);
            fill(m_file, m_database, true);
            committed = m_file->Commit();
        }
        EXPECT_FALSE(committed) << at;
        EXPECT_TRUE(m_file->Failed());
        EXPECT_FALSE(insert(7)) << "a failed file takes no more changes";
        NoteEngineFileError(&m_database);
        EXPECT_EQ(m_database.lastErrorCode, kEngineErrorFile);
        EXPECT_FALSE(close());
        ASSERT_TRUE(open()) << at;
        size_t found = keys().size();
        if (at < 45)
            EXPECT_EQ(found, size_t(kCommitted)) << at;
        else
            EXPECT_TRUE(found == size_t(kCommitted) || found == size_t(kCommitted + kMore - 30)) << at;
        EXPECT_EQ(check(), "");
        close();
    }
}

TEST_F(EngineFileTest, CacheStaysWithinItsLimit)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    ASSERT_TRUE(m_file->Commit());
    m_file->SetCacheLimit(16);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(insert((i * 7919) % 3000, 200));
        ASSERT_LE(m_file->CachedPageCount(), 24u);
    }
    EXPECT_EQ(keys().size(), 3000u);
    EXPECT_EQ(check(), "");
    ASSERT_TRUE(m_file->Rollback()) << "pages written early go back";
    EXPECT_EQ(keys().size(), 0u);
    EXPECT_EQ(check(), "");
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(insert(i, 200));
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());
    EXPECT_EQ(keys().size(), 2000u);
    EXPECT_EQ(check(), "");
}

}   // namespace
