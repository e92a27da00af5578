// tests/database/engine_file_power_loss_test.cpp: power lost at points of a
// transaction, of a rollback and of a recovery, over crash images made from
// the log of the engine's file steps (power_loss_images.h), on devices of
// 512-byte and 4096-byte sectors. After a plain power loss every image
// opens with the state before or after the work, and one taken once the
// work's last sync was made (a commit or a rollback that returned) with the
// state after it; where a write in flight left garbage the open may also
// refuse (2009 or 2010), with both files left as they are.
#include "engine_fixture.h"
#include "power_loss_images.h"

#include <cstdio>
#include <tuple>
#include <utility>

namespace {

enum class Work {
    SmallUpdate,
    CreateTable,
    SplittingInsert,
    LongTextUpdate,
    Delete,
    SeveralBatches,
    RollbackAfterSpill,
    CrashDuringRollback,
    CrashDuringRecovery,
};

struct Shape {
    char const* name;
    Work work;
    bool withoutIdentity = false;   // on a file made before the identity, which the work gives it
};

constexpr Shape kShapes[] = {
    { "SmallUpdate", Work::SmallUpdate },
    { "CreateTable", Work::CreateTable },
    { "SplittingInsert", Work::SplittingInsert },
    { "LongTextUpdate", Work::LongTextUpdate },
    { "Delete", Work::Delete },
    { "SeveralBatches", Work::SeveralBatches },
    { "RollbackAfterSpill", Work::RollbackAfterSpill },
    { "CrashDuringRollback", Work::CrashDuringRollback },
    { "CrashDuringRecovery", Work::CrashDuringRecovery },
    { "SmallUpdateWithoutIdentity", Work::SmallUpdate, true },
    { "SplittingInsertWithoutIdentity", Work::SplittingInsert, true },
    // The long logs copy many images: under the sanitizer the emulated
    // address space holds only those of the shapes above.
#if !defined(__SANITIZE_ADDRESS__)
    { "SeveralBatchesWithoutIdentity", Work::SeveralBatches, true },
    { "CrashDuringRecoveryWithoutIdentity", Work::CrashDuringRecovery, true },
#endif
};

constexpr int kRows = 600;
constexpr size_t kPointsPerLog = 40;

// What the images of one log gave.
struct Findings {
    size_t images { 0 };
    size_t wrong { 0 };     // neither state, a journal left behind, or a refusal that changed a file
    size_t lost { 0 };      // the state before, though the work had returned
    size_t refused { 0 };   // a refusal after a plain power loss
    size_t refusedGarbage { 0 };
    std::vector<std::string> first;   // the first few findings, for the failure message

    size_t Faults() const { return wrong + lost + refused; }
    void Note(size_t& counter, std::string const& what)
    {
        ++counter;
        if (first.size() < 6)
            first.push_back(what);
    }
};

class PowerLossTest : public EngineFixture {
protected:
    // The committed file that every shape starts from; without an
    // identity (nor a tag), as a file made before the identity has it.
    void make_base(bool withoutIdentity = false)
    {
        ASSERT_TRUE(create());
        ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString("t")));
        for (int i = 0; i < kRows; ++i)
            ASSERT_TRUE(insert(i * 10, 100));
        ASSERT_TRUE(close());
        std::string db = content("db");
        if (withoutIdentity)
            db.replace(kHeaderIdentityAt, 8, 8, '\0');
        m_base[EngineFileRole::Database] = { true, db };
    }

    bool update(int32_t key, uint32_t padding)
    {
        auto cursor = table();
        while (cursor && cursor->NextMatch()) {
            bool found = record_key(cursor->CurrentEntry()) == key;
            if (!found)
                continue;
            std::vector<uint8_t> record = int_record(key, padding);
            EngineKey newKey;
            cursor->EntryKey(record.data(), newKey);
            return UpdateCurrentRecord(&m_database, cursor.get(), record.data(), uint32_t(record.size()), newKey,
                                       true);
        }
        return false;
    }

    // Runs the work on the open file, the recorder on; false when a step of
    // it failed. `m_returned` is the log's length when the work returned,
    // `m_from` where its crash points begin.
    bool run(Work work)
    {
        m_from = 0;
        switch (work) {
        case Work::SmallUpdate:
            return update(50, 110) && commit();
        case Work::CreateTable:
            return CreateEngineTable(m_file, TALVstring::FromCString("u")) && insert(1, 20, true, "u") && commit();
        case Work::SplittingInsert: {
            uint32_t pages = m_file->PageCount();
            return insert(55, 6000) && m_file->PageCount() > pages && commit();   // a leaf split in two
        }
        case Work::LongTextUpdate:
            return update(70, 7000) && commit();
        case Work::Delete: {
            auto cursor = table();
            for (int i = 0; cursor && i < 200 && cursor->NextMatch(); ++i)
                if (!cursor->Delete())
                    return false;
            cursor.reset();
            return commit();
        }
        case Work::SeveralBatches:
            return spill() && commit();
        case Work::RollbackAfterSpill:
        case Work::CrashDuringRollback:
            if (!spill())
                return false;
            m_rollbackFrom = m_log.steps.size();
            if (work == Work::CrashDuringRollback)
                m_from = m_log.steps.size();
            return m_file->Rollback() && returned();
        case Work::CrashDuringRecovery:
            break;
        }
        return false;
    }
    // Rows between the committed ones through a cache small enough that
    // modified pages go in place, batch after batch.
    bool spill()
    {
        m_file->SetCacheLimit(8);
        for (int i = 0; i < kRows; i += 2)
            if (!insert(i * 10 + 5, 300))
                return false;
        return true;
    }
    bool commit() { return m_file->Commit() && returned(); }
    // The work returned: from its last sync on, only the state after it
    // may open.
    bool returned()
    {
        m_returned = m_log.steps.size();
        while (m_returned > 0 && m_log.steps[m_returned - 1].kind != EngineFileStepKind::Sync
               && m_log.steps[m_returned - 1].kind != EngineFileStepKind::SyncFolder)
            --m_returned;
        return true;
    }

    // Puts the image in place of the files.
    void place(DiskImage const& image)
    {
        for (auto [role, name] : { std::pair(EngineFileRole::Database, "db"), std::pair(EngineFileRole::Journal, "db-journal") }) {
            if (image[role].exists)
                put(name, image[role].bytes);
            else
                std::remove(host(name).c_str());
        }
    }
    DiskImage files() const
    {
        DiskImage image;
        std::string db = content("db"), journal = content("db-journal");
        image[EngineFileRole::Database] = { db != "(none)", db };
        image[EngineFileRole::Journal] = { journal != "(none)", journal };
        return image;
    }

    // Records the engine's steps from the files as they are (`m_base`) while
    // `work` runs on them; the files the work leaves become `m_after`.
    template <typename Body>
    void record(Body body, int declinedSync = -1)
    {
        place(m_base);
        m_log = StepLog {};
        m_log.declinedSync = declinedSync;
        m_returned = ~size_t(0);
        SetEngineFileRecorderForTesting(&m_log);
        body();
        SetEngineFileRecorderForTesting(nullptr);
        close();
        m_after = files();
    }
    void record_work(Work work, int declinedSync = -1)
    {
        record(
            [&] {
                ASSERT_TRUE(open());
                ASSERT_TRUE(run(work));
            },
            declinedSync);
    }

    // Opens one image and judges it against `before` and `after` (the
    // database file's bytes).
    void judge(DiskImage const& image, bool garbage, bool returned, std::string const& where, Findings& findings)
    {
        ++findings.images;
        place(image);
        NoteEngineOpenRefusal(EngineOpenRefusal::None);
        if (!open()) {
            EngineOpenRefusal refusal = LastEngineOpenRefusal();
            DiskImage left = files();
            bool kept = left[EngineFileRole::Database].bytes == image[EngineFileRole::Database].bytes
                        && left[EngineFileRole::Journal].exists == image[EngineFileRole::Journal].exists
                        && (!image[EngineFileRole::Journal].exists
                            || left[EngineFileRole::Journal].bytes == image[EngineFileRole::Journal].bytes);
            bool told = refusal == EngineOpenRefusal::JournalDamaged || refusal == EngineOpenRefusal::FileDamaged;
            if (!garbage)
                findings.Note(findings.refused, where + ": refused after a plain power loss");
            else if (!told || !kept)
                findings.Note(findings.wrong, where + (told ? ": a refusal that changed a file" : ": refused without a reason"));
            else
                ++findings.refusedGarbage;
            return;
        }
        close();
        DiskImage left = files();
        std::string const& db = left[EngineFileRole::Database].bytes;
        if (left[EngineFileRole::Journal].exists)
            findings.Note(findings.wrong, where + ": the journal stayed");
        else if (db == m_after[EngineFileRole::Database].bytes)
            return;
        else if (db != m_before)
            findings.Note(findings.wrong, where + ": neither the state before nor after");
        else if (returned)
            findings.Note(findings.lost, where + ": the state before, though the work had returned");
    }

    // Crash images at sampled points of the log (from `m_from` on), under
    // both models, judged; with `depth` above 0 the recovery of some of them
    // is crashed again.
    Findings simulate(uint32_t seed, int depth = 0)
    {
        Findings findings;
        std::vector<LoggedFileStep> log = std::move(m_log.steps);   // the recovery below records anew
        size_t returned = m_returned;
        size_t points = log.size() + 1 - m_from;
        std::mt19937 random(seed);
        PowerLossReplay replay(m_base, log, m_sector);
        std::vector<DiskImage> again;
        for (size_t p = 0; p < points; ++p) {
            size_t point = m_from + p;
            while (replay.Point() < point)
                replay.Advance();
            // Every point of a short log; of a long one a sample, with its
            // first and last points and every point just before a sync
            // (where the most writes are unsynced).
            bool beforeSync = !replay.AtEnd() && (replay.Next().kind == EngineFileStepKind::Sync
                                                  || replay.Next().kind == EngineFileStepKind::SyncFolder);
            if (points > kPointsPerLog && p != 0 && p + 1 != points && !beforeSync
                && std::uniform_int_distribution<size_t>(0, points - 1)(random) >= kPointsPerLog)
                continue;
            std::string where = "point " + std::to_string(point) + " of " + std::to_string(log.size());
            bool isReturned = point >= returned;
            // Nothing unsynced lands, everything does, and some of it (a
            // seal written before its records are synced shows here).
            std::uniform_real_distribution<double> some(0.05, 0.95);
            for (double share : { 0.0, 1.0, 0.5, 0.5, some(random), some(random) }) {
                DiskImage image = replay.LostWrites(random, share);
                judge(image, false, isReturned, where + " (lost writes, share " + std::to_string(share) + ")",
                      findings);
                if (depth > 0 && share == 0.5 && again.size() < (p == points / 2 ? 1u : 2u)
                    && (p == points / 2 || p == points * 3 / 4) && image[EngineFileRole::Journal].exists)
                    again.push_back(image);
            }
            if (!replay.AtEnd() && replay.Next().kind == EngineFileStepKind::Write) {
                // Garbage in a write of the file's header words spoils the
                // flag with them: the file opens, never refused.
                bool headerWrite = replay.Next().role == EngineFileRole::Database
                                   && replay.Next().offset < kEngineHeaderSize;
                judge(replay.Garbage(random), !headerWrite, false, where + " (garbage in flight)", findings);
                if (replay.Next().role == EngineFileRole::Journal)
                    judge(replay.Garbage(random, true), true, false, where + " (a journal sector turned to garbage)",
                          findings);
                // Or it turns its whole sector to garbage (the start of
                // page 0 with it): the journal's copy of the first sector
                // puts it back.
                if (headerWrite)
                    judge(replay.Garbage(random, true), false, false,
                          where + " (the header's sector turned to garbage)", findings);
            }
        }
        // Power lost again while those images recover, and so on.
        for (DiskImage const& image : again) {
            m_base = image;
            record([&] { open(); });
            m_from = 0;
            m_returned = ~size_t(0);
            Findings nested = simulate(seed + 1, depth - 1);
            findings.images += nested.images;
            findings.wrong += nested.wrong;
            findings.lost += nested.lost;
            findings.refused += nested.refused;
            for (std::string const& what : nested.first)
                if (findings.first.size() < 6)
                    findings.first.push_back("in recovery: " + what);
        }
        return findings;
    }

    // Records the shape's log: for a crash during recovery, of the recovery
    // of a process killed in the middle of a transaction whose pages spilled.
    void record_shape(Work work, int declinedSync = -1)
    {
        m_before = m_base[EngineFileRole::Database].bytes;
        if (work != Work::CrashDuringRecovery) {
            record_work(work, declinedSync);
            return;
        }
        place(m_base);
        ASSERT_TRUE(open());
        ASSERT_TRUE(spill());
        DiskImage killed = files();
        ASSERT_TRUE(killed[EngineFileRole::Journal].exists);
        ASSERT_TRUE(m_file->Rollback());
        close();
        m_base = killed;
        m_from = 0;
        record([&] { ASSERT_TRUE(open()); }, declinedSync);
        ASSERT_EQ(m_after[EngineFileRole::Database].bytes, m_before) << "recovery gives the committed file back";
    }

    // What a process killed at points of a commit and of a spill leaves on
    // disk (every step before the point landed), from `base`: `visit` gets
    // each such image and its point, at every point of a short log and a
    // stride of about `points` of a long one.
    template <typename Visit>
    void each_kill_point(DiskImage const& base, size_t points, Visit visit)
    {
        for (Work work : { Work::SmallUpdate, Work::SeveralBatches }) {
            m_base = base;
            record_shape(work);
            std::vector<LoggedFileStep> const log = std::move(m_log.steps);
            PowerLossReplay replay(m_base, log);
            size_t stride = log.size() / points + 1;
            for (size_t point = 0; point <= log.size(); ++point) {
                while (replay.Point() < point)
                    replay.Advance();
                if (point % stride == 0 || point + 1 >= log.size())
                    visit(replay.Everything(), point);
            }
        }
    }

    DiskImage m_base;
    DiskImage m_after;
    std::string m_before;
    StepLog m_log;
    size_t m_sector { 512 };
    size_t m_returned { ~size_t(0) };
    size_t m_from { 0 };
    size_t m_rollbackFrom { 0 };   // where a rollback's steps begin
};

std::string report(Findings const& findings)
{
    std::string text = std::to_string(findings.images) + " images: " + std::to_string(findings.wrong) + " wrong, "
                       + std::to_string(findings.lost) + " lost, " + std::to_string(findings.refused)
                       + " refused after plain loss";
    for (std::string const& what : findings.first)
        text += "\n  " + what;
    return text;
}

void PrintTo(Shape const& shape, std::ostream* out)
{
    *out << shape.name;
}

class PowerLossShapeTest : public PowerLossTest,
                           public ::testing::WithParamInterface<std::tuple<Shape, size_t>> { };

TEST_P(PowerLossShapeTest, EveryImageOpensBeforeOrAfter)
{
    Shape const& shape = std::get<0>(GetParam());
    m_sector = std::get<1>(GetParam());
    make_base(shape.withoutIdentity);
    record_shape(shape.work);
    if (HasFatalFailure())
        return;
    auto syncs = [&](EngineFileRole role, size_t from) {
        size_t count = 0;
        for (size_t i = from; i < m_log.steps.size(); ++i)
            count += m_log.steps[i].kind == EngineFileStepKind::Sync && m_log.steps[i].role == role;
        return count;
    };
    if (shape.work == Work::SeveralBatches || shape.work == Work::RollbackAfterSpill) {
        EXPECT_GE(syncs(EngineFileRole::Journal, 0), 6u) << "several batches went in place";
    }
    // The rollback after a spill: the pages, the cut and the header under
    // one sync of the file, then the journal's header zeroed under one of
    // the journal: with the spill's batch and folder syncs, four for one
    // batch.
    if (shape.work == Work::RollbackAfterSpill) {
        EXPECT_EQ(syncs(EngineFileRole::Database, m_rollbackFrom), 1u);
        EXPECT_EQ(syncs(EngineFileRole::Journal, m_rollbackFrom), 1u);
    }
    if (shape.withoutIdentity && shape.work != Work::CrashDuringRecovery) {
        uint8_t const* after = reinterpret_cast<uint8_t const*>(m_after[EngineFileRole::Database].bytes.data());
        EXPECT_NE(HeaderIdentity(after), 0u) << "the work's transaction gave the file its identity";
    }
    Findings findings = simulate(61, shape.work == Work::CrashDuringRecovery ? 2 : 0);
    EXPECT_EQ(findings.Faults(), 0u) << report(findings);
    EXPECT_GT(findings.images, 20u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PowerLossShapeTest,
                         ::testing::Combine(::testing::ValuesIn(kShapes), ::testing::Values(size_t(512), size_t(4096))),
                         [](::testing::TestParamInfo<std::tuple<Shape, size_t>> const& info) {
                             return std::string(std::get<0>(info.param).name) + "_"
                                    + std::to_string(std::get<1>(info.param));
                         });

// A journal sector in flight that turns to garbage whole leaves a journal
// that opens, unless the sector is the journal's header: nothing written
// after the header (records, seals) shares a sector of 512 or 4096 bytes
// with what an earlier sync made durable, so the garbage only spoils a
// batch that never went in place. Sampled over the writes of many batches,
// the first record's and every seal's among them.
TEST_F(PowerLossTest, AJournalSectorTurnedToGarbageRefusesNothingPastTheHeader)
{
    make_base();
    record_shape(Work::SeveralBatches);
    std::vector<LoggedFileStep> const log = std::move(m_log.steps);
    std::vector<size_t> points;   // journal writes after the first one, its header
    bool header = true;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind == EngineFileStepKind::Create && log[i].role == EngineFileRole::Journal)
            header = true;
        if (log[i].kind != EngineFileStepKind::Write || log[i].role != EngineFileRole::Journal)
            continue;
        if (!std::exchange(header, false))
            points.push_back(i);
    }
    ASSERT_GT(points.size(), 12u);
    std::vector<size_t> sample;
    for (size_t i = 0; i < points.size(); ++i)
        if (i < 4 || i % (points.size() / 24 + 1) == 0 || log[points[i]].bytes.size() < 4096)
            sample.push_back(points[i]);   // the first records, a stride of the rest, every short write (seals)
    for (size_t sector : { size_t(512), size_t(4096) }) {
        SCOPED_TRACE(sector);
        std::mt19937 random(64);
        PowerLossReplay replay(m_base, log, sector);
        Findings findings;
        for (size_t point : sample) {
            while (replay.Point() < point)
                replay.Advance();
            judge(replay.Garbage(random, true), false, false, "journal write at step " + std::to_string(point),
                  findings);
        }
        EXPECT_EQ(findings.Faults(), 0u) << report(findings);
    }
}

// A journal damaged after a process died at any point of a commit (every
// step before the point landed) is refused or gives a whole state: never
// applied in part, never removed with the file opened as it was left in
// between. The damage: a bit of the magic, a cut below 4 bytes, a cut at a
// batch boundary or inside the last batch, the batch before the last taken
// out, the last two swapped.
TEST_F(PowerLossTest, ADamagedJournalIsNeverAppliedInPartNorWronglyRemoved)
{
    struct Batch {
        size_t seal, first, end;
    };
    auto batches_of = [](std::string const& journal) {
        constexpr size_t kSector = 4096, kRecord = 4 + 8192 + 4;
        std::vector<Batch> batches;
        for (size_t at = 2 * kSector; at + 16 <= journal.size();) {   // after the header's and the file's first sector
            size_t count = uint32_t(uint8_t(journal[at])) << 24 | uint32_t(uint8_t(journal[at + 1])) << 16
                           | uint32_t(uint8_t(journal[at + 2])) << 8 | uint8_t(journal[at + 3]);
            size_t end = std::min(journal.size(), at + kSector + count * kRecord);
            batches.push_back({ at, at + kSector, end });
            at = (end + kSector - 1) / kSector * kSector;
        }
        return batches;
    };
    // Every point of a short log, a stride of a long one: each image copies
    // both files, and under the sanitizer the emulated address space holds
    // fewer of them.
#if defined(__SANITIZE_ADDRESS__)
    constexpr size_t kPoints = 8, kFewestImages = 40;
#else
    constexpr size_t kPoints = 40, kFewestImages = 100;
#endif
    make_base();
    DiskImage const base = m_base;
    size_t images = 0, appliedInPart = 0, wronglyRemoved = 0;
    std::vector<std::string> first;
    each_kill_point(base, kPoints, [&](DiskImage const& left, size_t point) {
        std::string const& journal = left[EngineFileRole::Journal].bytes;
        if (!left[EngineFileRole::Journal].exists || journal.compare(0, 4, "TJR7") != 0)
            return;
        std::vector<Batch> b = batches_of(journal);
        std::vector<std::pair<char const*, std::string>> damaged = {
            { "a bit of the magic", std::string(journal).replace(1, 1, 1, char(journal[1] ^ 0x04)) },
            { "cut below 4 bytes", journal.substr(0, 3) },
        };
        if (!b.empty()) {
            damaged.push_back({ "cut at a batch boundary", journal.substr(0, b.back().seal) });
            damaged.push_back({ "cut inside the last batch", journal.substr(0, b.back().first + 100) });
        }
        if (b.size() >= 2) {
            Batch const &before = b[b.size() - 2], &last = b.back();
            std::string tail = journal.substr(last.seal);
            std::string middle = journal.substr(before.seal, last.seal - before.seal);
            damaged.push_back({ "the batch before the last taken out", journal.substr(0, before.seal) + tail });
            damaged.push_back({ "the last two batches swapped", journal.substr(0, before.seal) + tail
                                    + std::string((4096 - tail.size() % 4096) % 4096, '\0') + middle });
        }
        for (auto const& [why, bytes] : damaged) {
            ++images;
            DiskImage image = left;
            image[EngineFileRole::Journal].bytes = bytes;
            place(image);
            std::string where = std::string(why) + " at point " + std::to_string(point);
            bool opened = open();
            close();
            DiskImage after = files();
            std::string const& db = after[EngineFileRole::Database].bytes;
            bool journalKept = after[EngineFileRole::Journal].exists && after[EngineFileRole::Journal].bytes == bytes;
            bool whole = db == m_before || db == m_after[EngineFileRole::Database].bytes;
            if (!opened && db == left[EngineFileRole::Database].bytes && journalKept)
                continue;   // refused, both files as they were
            if (opened && whole && !after[EngineFileRole::Journal].exists)
                continue;
            bool removed = !after[EngineFileRole::Journal].exists;
            size_t& counter = removed && db == left[EngineFileRole::Database].bytes ? wronglyRemoved : appliedInPart;
            ++counter;
            if (first.size() < 6)
                first.push_back(where + (opened ? ": opened" : ": refused") + (whole ? " whole" : " in part")
                                + (removed ? ", the journal removed" : ""));
        }
    });
    std::string text;
    for (std::string const& what : first)
        text += "\n  " + what;
    EXPECT_GT(images, kFewestImages);
    EXPECT_EQ(appliedInPart, 0u) << images << " images" << text;
    EXPECT_EQ(wronglyRemoved, 0u) << images << " images" << text;
}

// A journal beside a file that is not its own: the journal a process left
// at points of a commit and of a spill, put beside another database made
// by the same steps (the same transaction numbers, another identity), is
// refused with both files kept, or, when it marks nothing, removed with the
// file as it was; never applied.
TEST_F(PowerLossTest, AJournalBesideAnotherDatabaseIsNeverApplied)
{
    make_base();
    std::string const other = m_base[EngineFileRole::Database].bytes;
    make_base();
    DiskImage const base = m_base;
    std::string const& ours = base[EngineFileRole::Database].bytes;
    ASSERT_EQ(other.substr(kHeaderTransactionAt, 4), ours.substr(kHeaderTransactionAt, 4))
        << "the same transaction number";
    ASSERT_NE(other.substr(kHeaderIdentityAt, 4), ours.substr(kHeaderIdentityAt, 4)) << "another identity";
    size_t images = 0, refused = 0;
    std::vector<std::string> faults;
    each_kill_point(base, 40, [&](DiskImage const& left, size_t point) {
        if (!left[EngineFileRole::Journal].exists)
            return;
        ++images;
        DiskImage image = left;
        image[EngineFileRole::Database] = { true, other };
        place(image);
        bool opened = open();
        close();
        DiskImage after = files();
        bool fileKept = after[EngineFileRole::Database].bytes == other;
        bool journalKept = after[EngineFileRole::Journal].exists
                           && after[EngineFileRole::Journal].bytes == image[EngineFileRole::Journal].bytes;
        refused += !opened;
        if ((!opened && fileKept && journalKept) || (opened && fileKept && !after[EngineFileRole::Journal].exists))
            return;
        faults.push_back("point " + std::to_string(point) + (opened ? ": opened" : ": refused")
                         + (fileKept ? "" : ", the file changed"));
    });
    EXPECT_GT(images, 20u);
    EXPECT_GT(refused, 0u) << "journals that mark their transaction were met";
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << images << " images, first: " << faults.front();
}

// A one-row commit's syncs, and each of them earns its place: with any
// one left out, some image after a plain power loss is wrong, loses the
// commit or is refused.
TEST_F(PowerLossTest, EachSyncOfACommitIsNeeded)
{
    make_base();
    DiskImage const base = m_base;
    record_shape(Work::SmallUpdate);
    size_t syncs = m_log.Syncs();
    EXPECT_EQ(syncs, 4u) << "the journal's batch, its folder, the file, the journal's header zeroed";
    for (size_t left = 0; left < syncs; ++left) {
        SCOPED_TRACE("sync " + std::to_string(left) + " left out");
        m_base = base;
        record_shape(Work::SmallUpdate, int(left));
        EXPECT_GT(simulate(61).Faults(), 0u) << "no image shows it";
    }
}

}   // namespace
