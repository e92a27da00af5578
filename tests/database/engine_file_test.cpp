// tests/database/engine_file_test.cpp: the file image, transactions, the
// journal and recovery, checked writes, read-only files and the page cache.
#include "engine_fixture.h"

#include "database/classes/database_classes.h"
#include "database/engine/talvdb_database_class.h"
#include "database/storage/rollback_journal.h"
#include "runtime/objects/class_registry.h"
#include "tests/files/folder_item_support.h"

#include "platform/files/files.h"
#include "platform/process/last_error.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

class EngineFileTest : public EngineFixture {
protected:
    // The writes and flushes that the second phase of `fill` and its commit
    // make, counted in a run without faults.
    void count_second_phase(int& calls);
};

std::string be32(uint32_t v)
{
    return { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
}

uint32_t be32_at(std::string const& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16
           | uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

TEST_F(EngineFileTest, NewFileImageByteForByte)
{
    ASSERT_TRUE(create());
    // Until the first transaction is marked in the file (when its pages go
    // in place) the file is the bare header: nothing in place, no flag.
    EXPECT_EQ(content("db").size(), 64u);
    EXPECT_EQ(content("db").substr(kHeaderTransactionAt, 12), std::string(12, '\0'));
    ASSERT_TRUE(shell("cp db copy"));
    ASSERT_TRUE(close());
    // Words 24 and 28: the transaction whose pages went in place, and its
    // batches of before-images (none: the file had no pages); word 32 the
    // file's identity, random and never 0, the same as when it was made.
    std::string made = content("copy");
    uint32_t identity = be32_at(made, kHeaderIdentityAt);
    EXPECT_NE(identity, 0u);
    // Word 36: the tag of the transaction that committed the catalog,
    // random and never 0; the bare header has none.
    EXPECT_EQ(be32_at(made, kHeaderTagAt), 0u);
    uint32_t tag = be32_at(content("db"), kHeaderTagAt);
    EXPECT_NE(tag, 0u);
    std::string expected = be32(0xFEEDDBDB) + be32(1) + be32(1) + be32(0) + be32(1) + be32(0) + be32(1) + be32(0)
                           + be32(identity) + be32(tag) + std::string(24, '\0');
    expected += be32(0xBEEF0002) + be32(0) + be32(1) + be32(0xFFFFFFFF) + std::string(2, '\0');
    expected += std::string(8192 - 18, '\0');
    EXPECT_EQ(content("db"), expected);
    EXPECT_EQ(content("db-journal"), "(none)");
    EXPECT_FALSE(open("copy")) << "a file without its catalog is refused";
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
        while (cursor->Next() && record_key(cursor->CurrentEntry()) != 50) {
        }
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
    bytes.replace(kHeaderTransactionAt, 4, be32(0x00FFFFFE));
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

// A journal that its removal leaves in place is reported, whatever its
// Windows name would find: the look after a failed removal takes the same
// host path as the removal. One that is gone counts as removed.
TEST_F(EngineFileTest, AJournalLeftByItsRemovalIsReportedByItsHostPath)
{
    ASSERT_TRUE(shell("touch kept-journal && chmod a-w kept-journal"));
    TALVstring const elsewhere = TALVstring::FromCString("C:\\no-such-folder-tlvx\\kept-journal");
    EXPECT_FALSE(RemoveJournal(elsewhere, host("kept-journal")));
    EXPECT_EQ(content("kept-journal"), "");
    ASSERT_TRUE(shell("rm -f kept-journal"));
    EXPECT_TRUE(RemoveJournal(elsewhere, host("kept-journal")));
}

// A transaction whose journal cannot be made, by the host path converted at
// the first transaction, fails at its first change and leaves the file as
// its last commit left it.
TEST_F(EngineFileTest, ATransactionWhoseJournalCannotBeMadeFailsAndChangesNothing)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    ASSERT_TRUE(insert(1));
    ASSERT_TRUE(m_file->Commit());
    std::string const committed = content("db");
    PlatformSetFileOpenFaultHookForTesting([](char const* host) -> DWORD {
        std::string name = host;
        return name.size() >= 8 && name.compare(name.size() - 8, 8, "-journal") == 0 ? DWORD(ERROR_ACCESS_DENIED)
                                                                                    : DWORD(0);
    });
    bool const inserted = insert(2);
    bool const committedAgain = m_file->Commit();
    PlatformSetFileOpenFaultHookForTesting(nullptr);
    EXPECT_FALSE(inserted);
    EXPECT_FALSE(committedAgain);
    EXPECT_TRUE(m_file->Failed());
    EXPECT_TRUE(content("db") == committed) << "nothing went in place";
    EXPECT_EQ(content("db-journal"), "(none)");
    close();
    ASSERT_TRUE(open());
    EXPECT_EQ(check(), "");
    EXPECT_EQ(keys(), std::vector<int32_t> { 1 });
}

// The path of `name` in the scratch folder in capitals: its folders resolve
// to theirs, and "DB" finds "db".
TALVstring shouted_path(std::string const& host)
{
    std::u16string windows = PlatformWindowsPathFromHost(host);
    for (char16_t& unit : windows)
        if (unit >= u'a' && unit <= u'z')
            unit = char16_t(unit - u'a' + u'A');
    TALVstring shouted;
    shouted.SetUTF16(windows.data(), uint32_t(windows.size()));
    return shouted;
}

// The file's name is converted once, as it opens: the journal is the host
// name the open found plus "-journal", whatever the spelling the file was
// opened by, and neither the open's first transaction nor any commit
// converts a path. Each journal goes with its commit or rollback.
TEST_F(EngineFileTest, CommitsConvertNoPathAndTheirJournalLiesBesideTheFile)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    ASSERT_TRUE(close());
    uint32_t const before = PlatformHostPathConversionsForTesting();
    m_file = OpenEngineFile(shouted_path(host("db")));
    m_database.file = m_file;
    ASSERT_TRUE(m_file);
    EXPECT_EQ(PlatformHostPathConversionsForTesting(), before + 1) << "the file's own name, once";
    uint32_t const conversions = PlatformHostPathConversionsForTesting();
    for (int32_t key = 0; key <= 3; ++key) {
        ASSERT_TRUE(insert(key));
        EXPECT_NE(content("db-journal"), "(none)") << key;
        EXPECT_EQ(content("DB-journal"), "(none)") << key;
        ASSERT_TRUE(key == 2 ? m_file->Rollback() : m_file->Commit()) << key;
        EXPECT_EQ(content("db-journal"), "(none)") << key;
    }
    EXPECT_EQ(PlatformHostPathConversionsForTesting(), conversions);
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());
    EXPECT_EQ(keys(), (std::vector<int32_t> { 0, 1, 3 }));
    EXPECT_EQ(check(), "");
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
        ASSERT_TRUE(open(name)) << "fault at " << at << " refusal " << int(LastEngineOpenRefusal());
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

// ---- Journals -------------------------------------------------------------

// A journal's header is the magic, the old page count, the old file header,
// (in "TJR7", "TJR6" and "TJR5") the transaction's number, (in "TJR7") the
// file's identity in the transaction and the transaction's tag, and a
// checksum; each record is a page number, the page's old bytes and a
// checksum. A sectored journal ("TJR7"; "TJR6" and "TJR5" of the previous
// builds, and "TJR4" of earlier builds in sectors of 512 bytes) has its
// header in the first 4096-byte sector, ("TJR7", "TJR6") the file's first
// 4096 bytes as committed in the next, then batches from sector
// boundaries, each a seal sector (count of records, ordinal, checksum
// chained over the records' checksums, checksum of those bound to the
// header's) and its records. A counted journal ("TJR3") has two seals
// (records synced, checksum) after its header, then the records.
constexpr size_t kJournalHead = 4 + 4 + 64 + 4;
constexpr size_t kJournalHead5 = kJournalHead + 4;
constexpr size_t kJournalHead7 = kJournalHead5 + 8;
constexpr size_t kSeals = 2 * 8;
constexpr size_t kJournalRecord = 4 + 8192 + 4;
constexpr size_t kSector = 4096;
constexpr size_t kSmallSector = 512;

uint32_t fnv(std::string const& bytes, size_t from, size_t count)
{
    uint32_t hash = 0x811C9DC5;
    for (size_t i = from; i < from + count; ++i)
        hash = (hash ^ uint8_t(bytes[i])) * 0x01000193;
    return hash;
}

uint32_t crc(std::string const& bytes, size_t from, size_t count)
{
    return uint32_t(crc32_z(0, reinterpret_cast<Bytef const*>(bytes.data()) + from, count));
}

uint32_t crc_of_words(std::string const& words)
{
    return crc(words, 0, words.size());
}

struct SectoredBatch {
    size_t seal;
    size_t first;   // its first record
    size_t count;
};

// The batches of a sectored journal as its writer laid them out, the first
// seal at `first`.
std::vector<SectoredBatch> sectored_batches(std::string const& journal, size_t first = 2 * kSector,
                                            size_t sector = kSector)
{
    std::vector<SectoredBatch> batches;
    for (size_t at = first; at + sector <= journal.size();) {
        size_t count = be32_at(journal, at);
        batches.push_back({ at, at + sector, count });
        at = (at + sector + count * kJournalRecord + sector - 1) / sector * sector;
    }
    return batches;
}

// The state a process leaves that died inside a transaction whose cache
// spilled: the file with pages of the transaction in place (its header
// saying so), its journal, and the file as last committed, which recovery
// must give back exactly. The journal as written is sectored; the same
// records also make the journals earlier builds wrote: a sectored one of
// 512-byte sectors beside the file without those header words, and a
// counted one beside the file with its in-transaction flag set.
class JournalTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!make_committed())
                _exit(2);
            put("committed", content("db"));
            spill(5);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        m_committed = content("committed");
        m_unflagged = content("db");
        m_sectored = content("db-journal");
        ASSERT_EQ(m_sectored.substr(0, 4), "TJR7") << "new journals are sectored";
        m_batches = sectored_batches(m_sectored);
        ASSERT_GE(m_batches.size(), 3u);
        SectoredBatch const& last = m_batches.back();
        ASSERT_EQ(m_sectored.size(), last.first + last.count * kJournalRecord) << "every batch as laid out";
        m_spilled = m_unflagged;
        ASSERT_EQ(be32_at(m_spilled, kHeaderInTransactionAt), 1u) << "the flag says pages went in place";
        ASSERT_EQ(be32_at(m_spilled, kHeaderTransactionInPlaceAt), be32_at(m_sectored, 8 + 64))
            << "this journal's transaction";
        ASSERT_EQ(be32_at(m_spilled, kHeaderBatchesInPlaceAt), m_batches.size()) << "every batch went in place";
        ASSERT_EQ(be32_at(m_spilled, kHeaderTagAt), be32_at(m_sectored, kJournalHead7 - 8)) << "its tag";
        // As a power loss that lost those words, or an earlier build, leaves
        // it: the header as committed.
        m_unflagged.replace(0, 64, m_committed.substr(0, 64));
        ASSERT_NE(m_unflagged, m_committed);
        // The counted journal of the same records, and the file flagged.
        m_journal = m_sectored.substr(0, kJournalHead);
        m_journal.replace(0, 4, "TJR3");
        uint32_t headerChecksum = crc(m_journal, 0, kJournalHead - 4);
        m_journal.replace(kJournalHead - 4, 4, be32(headerChecksum));
        for (SectoredBatch const& batch : m_batches)
            m_records += batch.count;
        for (uint32_t slot = 0; slot < 2; ++slot) {
            uint32_t records = slot == 1 ? uint32_t(m_records) : 0;
            m_journal += be32(records) + be32(crc_of_words(be32(headerChecksum) + be32(slot) + be32(records)));
        }
        for (SectoredBatch const& batch : m_batches)
            m_journal += m_sectored.substr(batch.first, batch.count * kJournalRecord);
        // The journal of 512-byte sectors of the same records.
        m_small = m_journal.substr(0, kJournalHead);
        m_small.replace(0, 4, "TJR4");
        m_small.replace(kJournalHead - 4, 4, be32(crc(m_small, 0, kJournalHead - 4)));
        for (size_t b = 0; b < m_batches.size(); ++b) {
            m_small.resize((m_small.size() + kSmallSector - 1) / kSmallSector * kSmallSector, '\0');
            SectoredBatch batch { m_small.size(), m_small.size() + kSmallSector, m_batches[b].count };
            m_small += std::string(kSmallSector, '\0')
                       + m_sectored.substr(m_batches[b].first, batch.count * kJournalRecord);
            m_small = resealed(m_small, b, batch, kJournalHead);
        }
        m_previous = previous_kind(m_sectored);
        m_untagged = untagged(m_sectored);
    }

    // The kind of the build before, laid out as this one without the
    // identity and the tag: its header's checksum and seals made again.
    std::string untagged(std::string const& sectored) const { return untagged(sectored, m_batches); }
    static std::string untagged(std::string const& sectored, std::vector<SectoredBatch> const& batches)
    {
        std::string journal = sectored.substr(0, kJournalHead5);
        journal.replace(0, 4, "TJR6");
        journal.replace(kJournalHead5 - 4, 4, be32(crc(journal, 0, kJournalHead5 - 4)));
        journal.resize(kSector, '\0');
        journal += sectored.substr(kSector);
        for (size_t b = 0; b < batches.size(); ++b)
            journal = resealed(journal, b, batches[b], kJournalHead5);
        return journal;
    }

    // The kind of two builds before, of a journal laid out as this one:
    // without the identity, the tag and the file's first sector, its first batch in the second sector, its
    // header's checksum and seals made again.
    std::string previous_kind(std::string const& sectored) const
    {
        std::string journal = sectored.substr(0, kJournalHead5);
        journal.replace(0, 4, "TJR5");
        journal.replace(kJournalHead5 - 4, 4, be32(crc(journal, 0, kJournalHead5 - 4)));
        journal.resize(kSector, '\0');
        journal += sectored.substr(2 * kSector);
        for (size_t b = 0; b < m_batches.size(); ++b) {
            SectoredBatch batch { m_batches[b].seal - kSector, m_batches[b].first - kSector, m_batches[b].count };
            journal = resealed(journal, b, batch, kJournalHead5);
        }
        return journal;
    }

    // A new file of one table of 400 rows, committed.
    bool make_committed()
    {
        if (!create() || !CreateEngineTable(m_file, TALVstring::FromCString("t")))
            return false;
        for (int i = 0; i < 400; ++i)
            insert(i * 10, 100);
        return m_file->Commit();
    }
    // Rows between the committed ones (`offset` past each), through a cache
    // small enough to spill the changed old pages in place, batch after
    // batch.
    void spill(int32_t offset)
    {
        m_file->SetCacheLimit(8);
        for (int i = 0; i < 400; ++i)
            insert(i * 10 + offset, 300);
    }

    static size_t record_at(size_t r) { return kJournalHead + kSeals + r * kJournalRecord; }
    // The larger count of the two seals.
    static size_t sealed(std::string const& journal)
    {
        return std::max(be32_at(journal, kJournalHead), be32_at(journal, kJournalHead + 8));
    }
    static void rechecksum(std::string& journal, size_t r)
    {
        size_t at = record_at(r);
        journal.replace(at + 4 + 8192, 4, be32(crc(journal, at, 4 + 8192)));
    }
    // The same records as a journal of an earlier kind, without seals:
    // "TJR2" with CRC-32 checksums, "TJRN" with FNV-1a ones.
    std::string unsealed(bool fnvChecksums) const
    {
        std::string old = m_journal;
        old.erase(kJournalHead, kSeals);
        old.replace(0, 4, fnvChecksums ? "TJRN" : "TJR2");
        auto sum = fnvChecksums ? fnv : crc;
        old.replace(kJournalHead - 4, 4, be32(sum(old, 0, kJournalHead - 4)));
        for (size_t r = 0; r < m_records; ++r) {
            size_t at = kJournalHead + r * kJournalRecord;
            old.replace(at + 4 + 8192, 4, be32(sum(old, at, 4 + 8192)));
        }
        return old;
    }

    // The sectored journal with the seal of its batch `b` (laid out as
    // `batch`) made again for what the batch's records now hold.
    static std::string resealed(std::string journal, size_t b, SectoredBatch const& batch,
                                size_t header = kJournalHead7)
    {
        uint32_t chain = 0;
        for (size_t r = 0; r < batch.count; ++r) {
            std::string sum = journal.substr(batch.first + r * kJournalRecord + 4 + 8192, 4);
            chain = uint32_t(crc32_z(chain, reinterpret_cast<Bytef const*>(sum.data()), 4));
        }
        std::string words = be32(uint32_t(batch.count)) + be32(uint32_t(b)) + be32(chain);
        std::string seal = words + be32(crc_of_words(be32(be32_at(journal, header - 4)) + words));
        journal.replace(batch.seal, seal.size(), seal);
        return journal;
    }
    std::string resealed(std::string journal, size_t b) const { return resealed(std::move(journal), b, m_batches[b]); }
    size_t sectored_record_at(size_t b, size_t r) const { return m_batches[b].first + r * kJournalRecord; }
    // A sound record of a page that the journal does not hold, as committed.
    std::string unjournaled_record() const
    {
        std::set<uint32_t> journaled;
        for (size_t r = 0; r < m_records; ++r)
            journaled.insert(be32_at(m_journal, record_at(r)));
        uint32_t page = 0;
        while (journaled.count(page))
            ++page;
        EXPECT_LT(64 + (page + 1) * size_t(8192), m_committed.size() + 1);
        std::string record = be32(page) + m_committed.substr(64 + page * size_t(8192), 8192);
        return record + be32(crc(record, 0, record.size()));
    }

    // Opens the file beside the journal: the committed file comes back.
    void expect_recovered(std::string const& db, std::string const& journal)
    {
        put("db", db);
        put("db-journal", journal);
        ASSERT_TRUE(open());
        EXPECT_TRUE(content("db") == m_committed) << "the committed file, byte for byte";
        EXPECT_EQ(content("db-journal"), "(none)");
        EXPECT_EQ(keys().size(), 400u);
        EXPECT_EQ(check(), "");
        close();
    }

    std::string m_committed, m_spilled, m_unflagged, m_journal, m_sectored, m_small, m_previous, m_untagged;
    std::vector<SectoredBatch> m_batches;
    size_t m_records = 0;
};

// A sectored journal marks its transaction by itself, beside the clear
// flag too. The first batch that is not whole never went in place; its
// sound records and those after it go back harmlessly. The file's words
// say how many batches went in place: with them lost, a spoiled last seal
// cannot be told from one whose sync never finished. The kind of 512-byte
// sectors that earlier builds wrote is still put back.
TEST_F(JournalTest, WholeSectoredJournalsPutTheCommittedFileBack)
{
    auto spoil = [](std::string bytes, size_t from, size_t count) {
        for (size_t i = from; i < from + count && i < bytes.size(); ++i)
            bytes[i] = char(i * 131 + 7);
        return bytes;
    };
    // A batch after the last, of one sound record of a page still as
    // committed: its seal never written, its record cut short, or sealed
    // with that record spoiled afterwards.
    size_t end = (m_sectored.size() + kSector - 1) / kSector * kSector;
    std::string next = m_sectored + std::string(end - m_sectored.size() + kSector, '\0') + unjournaled_record();
    SectoredBatch const extra { end, end + kSector, 1 };
    size_t last = m_batches.size() - 1;
    struct Case {
        char const* why;
        std::string const* db;
        std::string journal;
    } const cases[] = {
        { "as written", &m_spilled, m_sectored },
        { "as written, the file's words lost", &m_unflagged, m_sectored },
        { "a batch after the last, its seal never written", &m_spilled, next },
        { "a batch after the last, its record cut short", &m_spilled, next.substr(0, next.size() - 5000) },
        { "a batch after the last, sealed, its record spoiled", &m_spilled,
          spoil(resealed(next, m_batches.size(), extra), extra.first + 100, 1) },
        { "the newest seal's sector spoiled whole, the file's words lost: its records still go back", &m_unflagged,
          spoil(m_sectored, m_batches[last].seal, kSector) },
        { "of 512-byte sectors, as an earlier build left it", &m_unflagged, m_small },
        { "as the build before left it", &m_spilled, m_untagged },
        { "as the build before left it, the file's words lost", &m_unflagged, m_untagged },
        { "as the build before that left it", &m_spilled, m_previous },
        { "as the build before that left it, the file's words lost", &m_unflagged, m_previous },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        expect_recovered(*c.db, c.journal);
    }
}

// The counted journals that earlier builds wrote, beside the set flag.
TEST_F(JournalTest, WholeCountedJournalsPutTheCommittedFileBack)
{
    // An extra record after the sealed ones: the before-image of a page
    // that was still as committed, from a batch that never went in place.
    std::string unsealedTail = m_journal + unjournaled_record();
    std::string tornTail = m_journal + std::string(kJournalRecord / 2, 'x');
    std::string tornRecordInTail = unsealedTail;
    tornRecordInTail[record_at(m_records) + 100] ^= 0x01;
    // A seal torn as it was written: the one before it still counts, and
    // the records after it belong to the batch it would have sealed.
    std::string tornSeal = m_journal;
    size_t newest = be32_at(m_journal, kJournalHead) > be32_at(m_journal, kJournalHead + 8) ? 0 : 1;
    tornSeal[kJournalHead + newest * 8 + 6] ^= 0x10;
    struct Case {
        char const* why;
        std::string journal;
    } const cases[] = {
        { "sealed, CRC-32", m_journal },
        { "an unsynced batch after the seal", unsealedTail },
        { "a torn record after the seal", tornTail },
        { "a damaged record after the seal", tornRecordInTail },
        { "the newest seal torn", tornSeal },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        expect_recovered(m_spilled, c.journal);
    }
}

// Damage in a batch that went in place (the file's words say so), or that
// another follows (so that it was synced), or in any record a whole batch
// holds, refuses the file and writes nothing.
TEST_F(JournalTest, ADamagedSectoredJournalIsRefusedAndBothFilesStayAsTheyWere)
{
    auto flip = [](std::string bytes, size_t at) {
        bytes[at] ^= 0x04;
        return bytes;
    };
    std::string copied = m_sectored;
    copied.replace(sectored_record_at(0, 1), kJournalRecord, m_sectored.substr(sectored_record_at(0, 0), kJournalRecord));
    std::string twice = m_sectored;
    twice.replace(sectored_record_at(1, 0), kJournalRecord, m_sectored.substr(sectored_record_at(0, 0), kJournalRecord));
    // Another page's sound record in place of one the seal counts: every
    // record sound, no page twice, only the seal's chain tells.
    std::string swapped = m_sectored;
    swapped.replace(sectored_record_at(0, 0), kJournalRecord, unjournaled_record());
    std::string pastTheEnd = m_sectored;
    size_t at = sectored_record_at(0, 0);
    pastTheEnd.replace(at, 4, be32(uint32_t((m_committed.size() - 64) / 8192)));
    pastTheEnd.replace(at + 4 + 8192, 4, be32(crc(pastTheEnd, at, 4 + 8192)));
    // Whole batches cut out or moved (each spans sector boundaries).
    auto span = [&](size_t b) {
        size_t to = b + 1 < m_batches.size() ? m_batches[b + 1].seal : m_sectored.size();
        return m_sectored.substr(m_batches[b].seal, to - m_batches[b].seal);
    };
    // The last two, so that no later seal follows the one found in place.
    size_t n = m_batches.size();
    std::string withoutMiddle = m_sectored.substr(0, m_batches[n - 2].seal) + span(n - 1);
    std::string swappedBatches = m_sectored.substr(0, m_batches[n - 2].seal) + span(n - 1) + span(n - 2);
    SectoredBatch const& last = m_batches.back();
    struct Case {
        char const* why;
        std::string const* db;
        std::string journal;
    } const cases[] = {
        { "a bit of a record's page in the first batch", &m_unflagged,
          flip(m_sectored, sectored_record_at(0, 0) + 4 + 1000) },
        { "a bit of a record's checksum in the first batch", &m_unflagged,
          flip(m_sectored, sectored_record_at(0, m_batches[0].count - 1) + 4 + 8192 + 1) },
        { "the first batch's seal spoiled", &m_unflagged, flip(m_sectored, m_batches[0].seal + 13) },
        { "a record copied over the next: a page given twice", &m_unflagged, copied },
        { "a record copied into the next batch, resealed: a page given twice", &m_unflagged, resealed(twice, 1) },
        { "a record swapped for another page's", &m_spilled, swapped },
        { "a record names a page past the old page count, resealed", &m_unflagged, resealed(pastTheEnd, 0) },
        { "the header's checksum", &m_unflagged, flip(m_sectored, 20) },
        { "cut inside the header", &m_unflagged, m_sectored.substr(0, 40) },
        // The copy of the first sector went in with the header, before the
        // first sync: with batches in place it must be there and carry the
        // journal's header.
        { "the first sector's copy zeroed, batches in place", &m_spilled,
          m_sectored.substr(0, kSector) + std::string(kSector, '\0') + m_sectored.substr(2 * kSector) },
        { "a bit of the first sector's copy of the header, batches in place", &m_spilled,
          flip(m_sectored, kSector + kHeaderNextRecordIdAt + 3) },
        { "a bit of the magic", &m_spilled, flip(m_sectored, 1) },
        { "cut below 4 bytes", &m_spilled, m_sectored.substr(0, 3) },
        { "empty", &m_spilled, "" },
        { "its header zeroed", &m_spilled, std::string(kSector, '\0') + m_sectored.substr(kSector) },
        { "cut at a batch boundary", &m_spilled, m_sectored.substr(0, last.seal) },
        { "cut inside the last batch", &m_spilled, m_sectored.substr(0, last.first + 100) },
        { "the last seal spoiled", &m_spilled, flip(m_sectored, last.seal + 13) },
        { "the batch before the last removed", &m_spilled, withoutMiddle },
        { "the batch before the last removed, the file's words lost", &m_unflagged, withoutMiddle },
        { "the last two batches swapped", &m_spilled, swappedBatches },
        { "the last two batches swapped, the file's words lost", &m_unflagged, swappedBatches },
        // The next seal lies at the boundary after the spoiled batch's last
        // record: the search for it must reach that boundary too.
        { "the batch before the last spoiled, cut just after the last seal, the file's words lost", &m_unflagged,
          flip(m_sectored, m_batches[n - 2].seal + 13).substr(0, last.seal + kSectoredSealSize) },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        put("db", *c.db);
        put("db-journal", c.journal);
        EXPECT_FALSE(open());
        EXPECT_EQ(LastEngineOpenRefusal(), EngineOpenRefusal::JournalDamaged);
        EXPECT_TRUE(content("db") == *c.db) << "nothing put back";
        EXPECT_TRUE(content("db-journal") == c.journal) << "the journal kept as it was";
        close();
    }
}

// Runs `body` in a child process, which leaves its files as a process
// killed there would.
void in_child(std::function<bool()> const& body)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(body() ? 0 : 2);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A process forked from the one that opened a file draws its own tags: the
// child's transaction and the parent's next one, made on the same state of
// the file, carry different tags, so that neither's journal passes for the
// other's.
TEST_F(EngineFileTest, AForkedProcessDrawsTagsOfItsOwn)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    ASSERT_TRUE(m_file->Commit());
    std::string const before = content("db");
    in_child([&] {
        if (!insert(1) || !m_file->Commit())
            return false;
        put("child", content("db"));
        return true;
    });
    put("db", before);
    ASSERT_TRUE(insert(1));
    ASSERT_TRUE(m_file->Commit());
    std::string const child = content("child");
    std::string const parent = content("db");
    ASSERT_EQ(be32_at(child, kHeaderTransactionAt), be32_at(parent, kHeaderTransactionAt)) << "the same transaction";
    EXPECT_NE(be32_at(child, kHeaderTagAt), be32_at(parent, kHeaderTagAt));
    EXPECT_NE(be32_at(parent, kHeaderTagAt), 0u);
}

// Two processes, each opening the file by a spelling of its own, find the
// same journal: the file's host name plus "-journal". A writer killed
// inside its transaction (pages in place) leaves its journal there, and the
// next open, by another spelling, rolls it back. A user's file named like
// the journal in another case is no journal: never written, applied nor
// removed, beside the file inside its transaction or after it.
TEST_F(EngineFileTest, EverySpellingOfTheFileFindsTheSameJournalAndNoOther)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int32_t key = 0; key < 4000; key += 10)
        ASSERT_TRUE(insert(key, 100));
    ASSERT_TRUE(m_file->Commit());
    ASSERT_TRUE(close());
    std::string const committed = content("db");
    std::string const users = "a user's own file, no journal";
    put("DB-JOURNAL", users);
    in_child([&] {
        m_file = OpenEngineFile(shouted_path(host("db")));
        m_database.file = m_file;
        if (!m_file)
            return false;
        m_file->SetCacheLimit(8);
        for (int32_t key = 1; key < 4000; key += 10)
            if (!insert(key, 300))
                return false;
        _exit(content("db-journal").substr(0, 4) == "TJR7" && content("db") != committed ? 0 : 3);
    });
    EXPECT_EQ(content("db-journal").substr(0, 4), "TJR7") << "the killed writer's journal, by the file's host name";
    EXPECT_EQ(content("DB-journal"), "(none)");
    EXPECT_EQ(content("DB-JOURNAL"), users);
    // Another process, another spelling.
    in_child([&] {
        if (!open())
            return false;
        bool const rolledBack = keys().size() == 400 && check() == "" && content("db-journal") == "(none)";
        return close() && rolledBack;
    });
    EXPECT_TRUE(content("db") == committed) << "rolled back to the committed file";
    EXPECT_EQ(content("DB-JOURNAL"), users);
    // The file inside its transaction again, its journal gone: the user's
    // file does not stand in for it.
    in_child([&] {
        if (!open())
            return false;
        m_file->SetCacheLimit(8);
        for (int32_t key = 2; key < 4000; key += 10)
            insert(key, 300);
        _exit(0);
    });
    ASSERT_TRUE(shell("rm db-journal"));
    m_file = OpenEngineFile(shouted_path(host("db")));
    EXPECT_EQ(m_file, nullptr);
    EXPECT_EQ(LastEngineOpenRefusal(), EngineOpenRefusal::JournalMissing);
    EXPECT_EQ(content("DB-JOURNAL"), users);
}

// What Connect of a database object over the file says: "connected", or
// its error code and message.
std::string connect_answer(TALVstring const& path)
{
    HeldObject object(CreateInstance(TALVDatabaseOldFormatDefinition()));
    HeldObject file(folder_item(path));
    TALVDatabaseFolderItemSetter(object.get(), 0, file.get());
    if (TALVDatabaseConnect(object.get())) {
        databaseClose(object.get());
        return "connected";
    }
    return std::to_string(databaseErrorCodeGetter(object.get(), 0)) + " "
           + utf8_of(databaseErrorStringGetter(object.get(), 0));
}

// A file's header words as a file made before the identity has them: no
// identity, no tag (`at`: where the header lies, in a journal its saved
// copy and its copy of the first sector).
std::string without_identity(std::string bytes, std::initializer_list<size_t> at = { 0 })
{
    for (size_t header : at)
        bytes.replace(header + kHeaderIdentityAt, 8, 8, '\0');
    return bytes;
}

// A journal is applied only to the file state it was written for: the file
// left in its transaction, or as committed just before it. Refused, both
// files kept, with a reason of its own: the next transaction's journal
// beside the file left in its transaction or put back as committed before
// it (an older backup); this database's journal beside another database
// made by the same steps (the same transaction numbers, another identity);
// beside a copy made as cp makes it (the same identity and transaction
// numbers) that committed its own transaction of that number or was left in
// its own, and the copy's journal beside the original; and, between files
// without an identity, another such database's journal of the same
// transaction number beside the file as committed or left in its own
// transaction. The copy as it was made is the state the journal was
// written for, and each database recovers from its own journal.
TEST_F(JournalTest, AJournalOfAnotherFileOrStateIsRefusedAndBothFilesStay)
{
    auto from = [&](std::string const& db, std::function<bool()> const& body) {
        in_child([&] {
            put("db", db);
            return shell("rm -f db-journal") && open() && body();
        });
    };
    from(m_committed, [&] {
        if (!insert(7, 100) || !m_file->Commit())
            return false;
        spill(3);
        return true;
    });
    std::string const later = content("db-journal");
    ASSERT_EQ(be32_at(later, 8 + 64), be32_at(m_sectored, 8 + 64) + 1) << "the next transaction";
    in_child([&] {
        if (!shell("rm -f db db-journal") || !make_committed())
            return false;
        put("other", content("db"));
        spill(5);
        return true;
    });
    std::string const otherCommitted = content("other"), otherSpilled = content("db");
    std::string const otherJournal = content("db-journal");
    ASSERT_EQ(be32_at(otherJournal, 8 + 64), be32_at(m_sectored, 8 + 64)) << "the same transaction";
    ASSERT_NE(be32_at(otherCommitted, kHeaderIdentityAt), be32_at(m_committed, kHeaderIdentityAt));
    // Copies of the committed file: one commits its own transaction, one
    // is left in its own.
    from(m_committed, [&] { return insert(3, 100) && m_file->Commit(); });
    std::string const copyCommitted = content("db");
    from(m_committed, [&] {
        spill(7);
        return true;
    });
    std::string const copySpilled = content("db"), copyJournal = content("db-journal");
    // The file gone on past the transaction of the journal, which an
    // earlier build's commit that took effect left: no kind's journal of
    // that transaction is applied to it.
    from(m_committed, [&] { return insert(3, 100) && m_file->Commit() && insert(4, 100) && m_file->Commit(); });
    std::string const wentOn = content("db");
    ASSERT_EQ(be32_at(copyCommitted, kHeaderTransactionAt), be32_at(m_sectored, 8 + 64))
        << "the copy committed the transaction of the original's journal";
    ASSERT_EQ(be32_at(copyJournal, 8 + 64), be32_at(m_sectored, 8 + 64));
    // Files without an identity: the committed file, left in its own
    // transaction; another such database, of more rows, left in the
    // transaction of the same number, its journal, and its committed file.
    std::string const committed0 = without_identity(m_committed);
    from(committed0, [&] {
        spill(5);
        return true;
    });
    std::string const spilled0 = content("db");
    ASSERT_NE(be32_at(spilled0, kHeaderIdentityAt), 0u) << "the flag's write gave the file an identity";
    in_child([&] {
        if (!shell("rm -f db db-journal") || !create() || !CreateEngineTable(m_file, TALVstring::FromCString("t")))
            return false;
        for (int i = 0; i < 1200; ++i)
            insert(i * 10, 100);
        if (!m_file->Commit() || !close())
            return false;
        put("db", without_identity(content("db")));
        put("other", content("db"));
        if (!open())
            return false;
        spill(5);
        return true;
    });
    std::string const otherCommitted0 = content("other"), otherSpilled0 = content("db");
    std::string const otherJournal0 = content("db-journal");
    ASSERT_EQ(be32_at(otherJournal0, 8 + 64), be32_at(m_sectored, 8 + 64)) << "the same transaction";
    ASSERT_EQ(be32_at(otherJournal0, 8 + kHeaderIdentityAt), 0u) << "a file without an identity as committed";
    ASSERT_GT(otherCommitted0.size(), committed0.size());
    // Beside a committed file without an identity, the journal of the kind
    // before of another such database, of more pages: recovery would leave
    // the file short of them, the file as it stands is whole.
    std::string const otherUntagged0 = untagged(otherJournal0, sectored_batches(otherJournal0));
    // Moving the journal aside opens a file whose flag is clear as it
    // stands; a file left inside its own transaction needs its own journal.
    constexpr EngineOpenRefusal kAside = EngineOpenRefusal::JournalForeign;
    constexpr EngineOpenRefusal kOwn = EngineOpenRefusal::JournalForeignOwnNeeded;
    struct Case {
        char const* why;
        std::string const* db;
        std::string const* journal;
        EngineOpenRefusal refusal;
    } const cases[] = {
        { "the file left in its transaction, the next transaction's journal", &m_spilled, &later, kOwn },
        { "the file as committed before it (an older backup), the next transaction's journal", &m_committed, &later,
          kAside },
        { "another database as committed, of the same transaction number", &otherCommitted, &m_sectored, kAside },
        { "another database left in its transaction of the same number", &otherSpilled, &m_sectored, kOwn },
        { "a copy that committed its own transaction of that number", &copyCommitted, &m_sectored, kAside },
        { "a copy left in its own transaction of that number", &copySpilled, &m_sectored, kOwn },
        { "the original left in its transaction, the copy's journal", &m_spilled, &copyJournal, kOwn },
        { "the original as committed after its transaction, the copy's journal", &copyCommitted, &copyJournal,
          kAside },
        { "gone on past the transaction, its journal", &wentOn, &m_sectored, kAside },
        { "gone on past the transaction, its journal of the kind before", &wentOn, &m_untagged, kAside },
        { "gone on past the transaction, its journal of the kind before that", &wentOn, &m_previous, kAside },
        { "without an identity, another such database's journal, as committed", &committed0, &otherJournal0, kAside },
        { "without an identity, another such database's journal, left in its own transaction", &spilled0,
          &otherJournal0, kOwn },
        { "without an identity, another such database's journal of the kind before, as committed", &committed0,
          &otherUntagged0, kAside },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        put("db", *c.db);
        put("db-journal", *c.journal);
        EXPECT_FALSE(open());
        EXPECT_EQ(LastEngineOpenRefusal(), c.refusal);
        EXPECT_TRUE(content("db") == *c.db) << "nothing put back";
        EXPECT_TRUE(content("db-journal") == *c.journal) << "the journal kept as it was";
        close();
        // What the refusal says opens the file.
        ASSERT_TRUE(shell("mv db-journal aside"));
        bool const opened = open();
        EXPECT_EQ(opened, c.refusal == kAside);
        if (!opened) {
            EXPECT_EQ(LastEngineOpenRefusal(), EngineOpenRefusal::JournalMissing);
        }
        close();
        EXPECT_TRUE(content("db") == *c.db) << "the file as it stood";
    }
    // As Connect says it: the two messages tell those cases apart, and a
    // whole file is never called damaged.
    struct Said {
        std::string const* db;
        std::string const* journal;
        char const* answer;
    } const said[] = {
        { &m_spilled, &later,
          "2010 The database's rollback journal belongs to another database file or to another state of this one, "
          "and the file was left inside a transaction of its own: it needs its own journal and cannot be opened "
          "without it" },
        { &committed0, &otherUntagged0,
          "2010 The database's rollback journal belongs to another database file or to another state of this one; "
          "moving the journal aside opens the file as it stands" },
    };
    for (Said const& c : said) {
        SCOPED_TRACE(c.answer);
        put("db", *c.db);
        put("db-journal", *c.journal);
        EXPECT_EQ(connect_answer(path("db")), c.answer);
        EXPECT_TRUE(content("db") == *c.db && content("db-journal") == *c.journal) << "both kept";
    }
    struct Own {
        char const* why;
        std::string const* db;
        std::string const* journal;
        std::string const* committed;
    } const own[] = {
        { "another database, its own journal", &otherSpilled, &otherJournal, &otherCommitted },
        { "the copy as it was made, the other copy's journal", &m_committed, &copyJournal, &m_committed },
        { "without an identity, its own journal", &otherSpilled0, &otherJournal0, &otherCommitted0 },
        { "without an identity, as committed, its own journal", &otherCommitted0, &otherJournal0, &otherCommitted0 },
    };
    for (Own const& c : own) {
        SCOPED_TRACE(c.why);
        put("db", *c.db);
        put("db-journal", *c.journal);
        ASSERT_TRUE(open());
        close();
        EXPECT_TRUE(content("db") == *c.committed) << "the file as committed";
        EXPECT_EQ(content("db-journal"), "(none)");
    }
}

// A file of an earlier build has identity 0 and no tag, and so have its
// journals: they are applied as before.
TEST_F(JournalTest, AFileOfAnEarlierBuildRecoversFromItsJournal)
{
    m_committed = without_identity(m_committed);
    std::string const journal = without_identity(m_sectored, { 8, kSector });
    for (std::string const& earlier : { previous_kind(journal), untagged(journal) }) {
        SCOPED_TRACE(earlier.substr(0, 4));
        expect_recovered(without_identity(m_spilled), earlier);
    }
}

// The flag's write in flight may turn the file's first sector to garbage
// (its header and the start of page 0, which no record holds when the
// transaction left page 0 alone): the journal's copy puts it back.
TEST_F(JournalTest, TheFirstSectorTurnedToGarbageByTheFlagsWriteIsPutBack)
{
    std::set<uint32_t> journaled;
    for (SectoredBatch const& batch : m_batches)
        for (size_t r = 0; r < batch.count; ++r)
            journaled.insert(be32_at(m_sectored, batch.first + r * kJournalRecord));
    ASSERT_FALSE(journaled.count(0)) << "page 0 is left as committed";
    for (size_t sector : { kSmallSector, kSector }) {
        SCOPED_TRACE(sector);
        std::string garbage = m_spilled;
        for (size_t i = 0; i < sector; ++i)
            garbage[i] = char(i * 131 + 7);
        expect_recovered(garbage, m_sectored);
    }
}

// Recovery writes nothing before it has decided: a file whose recovery
// would leave its catalog unreadable is refused as it stands, with its
// journal, and refused again the same way. Here the kind of two builds
// before, which holds no copy of the first sector, beside a file whose
// first sector is garbage.
TEST_F(JournalTest, AFileThatRecoveryWouldLeaveDamagedIsRefusedAsItStands)
{
    std::string garbage = m_spilled;
    for (size_t i = 0; i < kSector; ++i)
        garbage[i] = char(i * 131 + 7);
    put("db", garbage);
    put("db-journal", m_previous);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(open());
        EXPECT_EQ(LastEngineOpenRefusal(), EngineOpenRefusal::FileDamaged);
        EXPECT_TRUE(content("db") == garbage) << "nothing written";
        EXPECT_TRUE(content("db-journal") == m_previous) << "the journal kept";
        close();
    }
}

// A journal that cannot be opened is not taken for a stale one: the file
// is refused, and both stay as they are.
TEST_F(JournalTest, AJournalThatCannotBeOpenedIsKept)
{
    put("db", m_unflagged);
    put("db-journal", m_sectored);
    PlatformSetFileOpenFaultHookForTesting([](char const* host) -> DWORD {
        std::string name = host;
        return name.size() >= 8 && name.compare(name.size() - 8, 8, "-journal") == 0 ? DWORD(ERROR_SHARING_VIOLATION) : DWORD(0);
    });
    bool opened = open();
    PlatformSetFileOpenFaultHookForTesting(nullptr);
    EXPECT_FALSE(opened);
    EXPECT_EQ(LastEngineOpenRefusal(), EngineOpenRefusal::JournalUnreadable);
    EXPECT_TRUE(content("db") == m_unflagged);
    EXPECT_TRUE(content("db-journal") == m_sectored);
    close();
}

// Beside a clear flag, a journal marks nothing unless it is sectored and its
// header stands: one zeroed as its commit took effect, one whose header
// never landed or is of no known kind, and the kinds the flag marks are
// removed, and the file opens as it is.
TEST_F(JournalTest, AJournalThatMarksNothingIsRemoved)
{
    std::string zeroed = std::string(kSector, '\0') + m_sectored.substr(kSector);
    struct Case {
        char const* why;
        std::string journal;
    } const cases[] = {
        { "empty", "" },
        { "its header zeroed", zeroed },
        { "of no known kind", "TJRX" + m_sectored.substr(4) },
        { "cut below 4 bytes", "TJ" },
        { "counted", m_journal },
        { "of an older kind", "TJR2" + m_journal.substr(4) },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        put("db", m_committed);
        put("db-journal", c.journal);
        ASSERT_TRUE(open());
        EXPECT_EQ(content("db-journal"), "(none)");
        close();
        EXPECT_TRUE(content("db") == m_committed);
    }
}

TEST_F(JournalTest, ADamagedOrOldJournalIsRefusedAndBothFilesStayAsTheyWere)
{
    auto flip = [](std::string bytes, size_t at) {
        bytes[at] ^= 0x04;
        return bytes;
    };
    std::string copied = m_journal;
    copied.replace(record_at(5), kJournalRecord, m_journal.substr(record_at(3), kJournalRecord));
    std::string pastTheEnd = m_journal;
    pastTheEnd.replace(record_at(5), 4, be32(uint32_t((m_committed.size() - 64) / 8192)));
    rechecksum(pastTheEnd, 5);
    std::string noSeal = flip(flip(m_journal, kJournalHead + 2), kJournalHead + 8 + 2);
    // Slot 0 holding the later, larger count (the slots alternate), a record
    // between the two counts torn: the larger count decides.
    std::string laterInSlot0 = m_journal;
    uint32_t headerChecksum = be32_at(m_journal, kJournalHead - 4);
    for (uint32_t slot = 0; slot < 2; ++slot) {
        uint32_t records = uint32_t(m_records) - slot * 3;
        laterInSlot0.replace(kJournalHead + slot * 8, 8,
                             be32(records) + be32(crc_of_words(be32(headerChecksum) + be32(slot) + be32(records))));
    }
    laterInSlot0 = flip(laterInSlot0, record_at(m_records - 2) + 4 + 300);
    std::string const tjr2 = unsealed(false), tjrn = unsealed(true);
    constexpr EngineOpenRefusal kOld = EngineOpenRefusal::JournalOldKind;
    struct Case {
        char const* why;
        std::string journal;
        EngineOpenRefusal refusal = EngineOpenRefusal::JournalDamaged;
    } const cases[] = {
        { "a bit of record 5's checksum", flip(m_journal, record_at(5) + 4 + 8192 + 1) },
        { "a bit of record 5's page", flip(m_journal, record_at(5) + 4 + 1000) },
        { "record 3 copied over record 5: a page given twice", copied },
        { "record 5 names a page past the old page count", pastTheEnd },
        { "cut at record 4", m_journal.substr(0, record_at(4)) },
        { "cut inside record 4", m_journal.substr(0, record_at(4) + 100) },
        { "cut inside the seals", m_journal.substr(0, kJournalHead + 5) },
        { "both seals damaged", noSeal },
        { "a record torn below the larger count, in slot 0", laterInSlot0 },
        { "the header's checksum", flip(m_journal, 20) },
        { "an unknown kind", "TJRX" + m_journal.substr(4) },
        // The kinds without a count of their records cannot be proven
        // whole, even when they are.
        { "TJR2 whole", tjr2, kOld },
        { "TJRN whole", tjrn, kOld },
        { "TJR2 cut at a record boundary", tjr2.substr(0, kJournalHead + 4 * kJournalRecord), kOld },
        { "TJR2 with record 5 damaged", flip(tjr2, kJournalHead + 5 * kJournalRecord + 300), kOld },
        { "TJR2 cut inside a record", tjr2.substr(0, tjr2.size() - 10), kOld },
        { "TJRN with record 2 damaged", flip(tjrn, kJournalHead + 2 * kJournalRecord + 300), kOld },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        put("db", m_spilled);
        put("db-journal", c.journal);
        EXPECT_FALSE(open());
        EXPECT_EQ(LastEngineOpenRefusal(), c.refusal);
        EXPECT_TRUE(content("db") == m_spilled) << "nothing put back";
        EXPECT_TRUE(content("db-journal") == c.journal) << "the journal kept as it was";
        close();
        EXPECT_FALSE(open()) << "and refused again";
        close();
    }
    // Without its journal the file is refused too, for that reason.
    put("db", m_spilled);
    ASSERT_TRUE(shell("rm db-journal"));
    EXPECT_FALSE(open());
    EXPECT_EQ(LastEngineOpenRefusal(), EngineOpenRefusal::JournalMissing);
}

// A recovery that stopped while it wrote the header back leaves the header
// unreadable beside its journal: the journal's saved header goes back first.
// Without a journal such a file is not taken for a database and stays as it is.
TEST_F(JournalTest, AHeaderThatDoesNotReadBesideAWholeJournalIsPutBack)
{
    std::string spoiled = m_spilled;
    for (size_t i = 0; i < 64; ++i)
        spoiled[i] = char(i * 37 + 11);
    for (std::string const* journal : { &m_journal, &m_sectored }) {
        SCOPED_TRACE(journal->substr(0, 4));
        expect_recovered(spoiled, *journal);
    }
    put("db", spoiled);
    EXPECT_FALSE(open());
    EXPECT_TRUE(content("db") == spoiled);
}

// A file cut shorter than it was when the transaction began lost pages that
// the journal does not hold: it is refused, and nothing is written.
TEST_F(JournalTest, AFileCutBelowItsOldLengthIsNotRecovered)
{
    for (std::string const* journal : { &m_journal, &m_sectored }) {
        SCOPED_TRACE(journal->substr(0, 4));
        std::string cut = m_spilled.substr(0, m_committed.size() - 8192);
        put("db", cut);
        put("db-journal", *journal);
        EXPECT_FALSE(open());
        EXPECT_EQ(LastEngineOpenRefusal(), EngineOpenRefusal::FileDamaged);
        EXPECT_TRUE(content("db") == cut);
        EXPECT_TRUE(content("db-journal") == *journal);
    }
}

void EngineFileTest::count_second_phase(int& calls)
{
    ASSERT_TRUE(create());
    fill(m_file, m_database, false);
    ASSERT_TRUE(m_file->Commit());
    FaultScope count(1 << 30, false, false);
    fill(m_file, m_database, true);
    ASSERT_TRUE(m_file->Commit());
    calls = g_calls;
    close();
    ASSERT_TRUE(shell("rm -f db db-journal"));
}

TEST_F(EngineFileTest, DiskFullFailsTheCommitAndLosesNothing)
{
    // The writes and flushes of the second phase, counted in a run without
    // faults: the last is the sync of the journal's zeroed header.
    int calls = 0;
    count_second_phase(calls);
    ASSERT_GT(calls, 20);
    // A failure that comes only with the journal's zeroed header (in its
    // sync) may leave the commit done; any earlier one leaves the first
    // commit's rows alone.
    for (int at : { 1, 3, 5, 9, calls / 2, calls - 2, calls - 1, calls }) {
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
        if (at < calls)
            EXPECT_EQ(found, size_t(kCommitted)) << at;
        else
            EXPECT_TRUE(found == size_t(kCommitted) || found == size_t(kCommitted + kMore - 30)) << at;
        EXPECT_EQ(check(), "");
        close();
    }
}

// The commit takes effect with the journal's zeroed header: should that
// sync fail, the header is written back, so that the failure reported is
// the state the next open gives.
TEST_F(EngineFileTest, ACommitWhoseLastSyncFailsIsUndoneOnTheNextOpen)
{
    int calls = 0;
    count_second_phase(calls);
    ASSERT_TRUE(create());
    fill(m_file, m_database, false);
    ASSERT_TRUE(m_file->Commit());
    // Only that sync fails: the writes after it succeed.
    g_calls = 0;
    g_fault_at = calls;
    PlatformSetFileFaultHookForTesting([](FileFaultPoint, DWORD) {
        return ++g_calls == g_fault_at ? FileFaultAction::Fail : FileFaultAction::Proceed;
    });
    fill(m_file, m_database, true);
    EXPECT_FALSE(m_file->Commit());
    PlatformSetFileFaultHookForTesting(nullptr);
    EXPECT_GT(g_calls, calls) << "the header was written back";
    EXPECT_FALSE(close());
    ASSERT_TRUE(open());
    EXPECT_EQ(keys().size(), size_t(kCommitted));
    EXPECT_EQ(check(), "");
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

TEST_F(EngineFileTest, APageHeldThroughARollbackThatCutTheFileIsMadeAgainInItsRecord)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    ASSERT_TRUE(m_file->Commit());
    uint32_t held = 0;
    uint8_t* heldBytes = m_file->NewPage(0, 0, held);
    ASSERT_NE(heldBytes, nullptr);
    ASSERT_TRUE(m_file->Rollback()) << "the held page lies past the file's old end";
    // The inserts make new pages, the held page's number among them: the
    // cache must give the new page for that number, not the one still held,
    // and keep it pinned for the holder as well as for its maker while a
    // small cache evicts everything else.
    m_file->SetCacheLimit(8);
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(insert(i, 200));
    ASSERT_GT(m_file->PageCount(), held);
    uint8_t* fetched = m_file->FetchPage(held);
    EXPECT_EQ(fetched, heldBytes) << "one record a page number";
    m_file->ReleasePage(fetched);
    m_file->ReleasePage(heldBytes);
    EXPECT_EQ(check(), "");
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());
    EXPECT_EQ(keys().size(), 400u);
    EXPECT_EQ(check(), "");
}

// Pages that no tree reaches at the file's end are named up to its last
// page, as a run and as a single page.
TEST_F(EngineFileTest, TheCheckNamesUnreachedPagesUpToTheLastOne)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(insert(i, 200));
    uint32_t first = m_file->PageCount();
    // One page past the trees, then two more after it.
    for (uint32_t added : { 1u, 3u }) {
        SCOPED_TRACE(added);
        uint32_t page = 0;
        while (m_file->PageCount() < first + added)
            ASSERT_TRUE(m_file->NewRootPage(kTableLeafKind, page));
        std::string last = std::to_string(page);
        std::string run = added == 1 ? "page " + last : "pages " + std::to_string(first) + " to " + last;
        EXPECT_NE(check().find(run + " reached by no tree"), std::string::npos) << check();
    }
}

}   // namespace
