// database/storage/rollback_journal_reading.cpp: a journal read back and
// judged whole, or damaged, or of a kind that cannot be proven whole, or
// another file's, before anything of it is put back; and whether one marks
// a transaction at all. What makes a journal whole and the file's is the
// protocol's, in rollback_journal.h ("Whole" and "The pairing rule"); the
// kinds are told apart by kJournalKinds.
#include "database/storage/rollback_journal.h"

#include "files/data_file/data_file.h"
#include "platform/files/file_system.h"
#include "platform/files/files.h"
#include "platform/files/side_files.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

bool read_exactly(DataFile* file, uint64_t offset, uint8_t* bytes, uint32_t count)
{
    uint32_t actual = 0;
    return file->SetPosition(offset) && file->Read(bytes, count, &actual) && actual == count;
}

// Takes a sound record's before-image. A page given twice, or one past the
// old page count, is damage: the writer never journals a page twice, nor
// one it added.
bool take_image(uint8_t const* record, uint64_t at, std::unordered_set<uint32_t>& pages, JournalContents& contents)
{
    uint32_t number = JournalRecordPage(record);
    if (number >= contents.oldPageCount || !pages.insert(number).second)
        return false;
    contents.images.emplace_back(number, at);
    return true;
}

// Whether the seal is this journal's for a batch after `ordinal`.
bool later_seal(uint8_t const* seal, uint32_t headerChecksum, uint32_t ordinal)
{
    uint32_t its = JournalSealOrdinal(seal);
    return its > ordinal && SectoredSealValid(seal, headerChecksum, its);
}

// The batches of a sectored journal, each whole or not, as the protocol
// says (rollback_journal.h, "Whole"); `required` batches went in place, by
// the file's words. The first batch that is not whole was never synced: its
// sound records, and any after them, hold what the file still has and go
// back harmlessly (should its seal alone be spoiled, they are what recovery
// needs).
JournalState read_sectored_batches(DataFile* journal, uint64_t length, uint32_t headerChecksum, uint32_t sector,
                                   uint64_t firstSeal, uint32_t required, JournalContents& contents)
{
    std::vector<uint8_t> record(kJournalRecordSize);
    std::unordered_set<uint32_t> pages;
    uint8_t seal[kSectoredSealSize];
    uint64_t at = firstSeal;
    uint32_t ordinal = 0;
    for (; at + kSectoredSealSize <= length; ++ordinal) {
        if (!read_exactly(journal, at, seal, kSectoredSealSize))
            return JournalState::Unreadable;
        uint64_t first = at + sector;
        uint64_t present = length > first ? (length - first) / kJournalRecordSize : 0;
        bool sealed = SectoredSealValid(seal, headerChecksum, ordinal);
        uint64_t count = sealed ? JournalSealRecords(seal) : 0;
        bool whole = sealed && count <= present;
        uint32_t chain = 0;
        for (uint64_t r = 0; whole && r < count; ++r) {
            if (!read_exactly(journal, first + r * kJournalRecordSize, record.data(), kJournalRecordSize))
                return JournalState::Unreadable;
            whole = RecordSound(record.data());
            chain = ChainRecord(chain, record.data());
        }
        whole = whole && chain == JournalSealChain(seal);
        if (!whole && ordinal < required)
            return JournalState::Damaged;
        // The batch's records, all of them sound when it is whole; of the
        // first that is not, every sound one to the journal's end.
        for (uint64_t r = 0; r < (whole ? count : present); ++r) {
            uint64_t where = first + r * kJournalRecordSize;
            if (!read_exactly(journal, where, record.data(), kJournalRecordSize))
                return JournalState::Unreadable;
            if (RecordSound(record.data()) && !take_image(record.data(), where, pages, contents))
                return JournalState::Damaged;
        }
        if (whole) {
            at = NextJournalSector(first + count * kJournalRecordSize, sector);
            continue;
        }
        // Wherever the batch may have ended, even at its own place (where the
        // next lies when this one is missing whole), no later seal may follow.
        if (later_seal(seal, headerChecksum, ordinal))
            return JournalState::Damaged;
        for (uint64_t r = 0; r <= present; ++r) {
            uint64_t next = NextJournalSector(first + r * kJournalRecordSize, sector);
            if (next + kSectoredSealSize > length)
                break;
            if (!read_exactly(journal, next, seal, kSectoredSealSize))
                return JournalState::Unreadable;
            if (later_seal(seal, headerChecksum, ordinal))
                return JournalState::Damaged;
        }
        return JournalState::Whole;
    }
    // A journal cut at a batch's boundary, below the batches in place.
    return ordinal < required ? JournalState::Damaged : JournalState::Whole;
}

// The counted kind: every sealed record must be present and sound, the
// larger count of the two slots deciding; records past it belong to a
// batch that was never synced, and a torn one is passed over.
JournalState read_counted(DataFile* journal, uint64_t length, uint32_t headerChecksum, JournalContents& contents)
{
    if (length < kCountedRecordsAt)
        return JournalState::Damaged;
    uint8_t seals[2 * kCountedSealSize];
    if (!read_exactly(journal, kCountedSealsAt, seals, sizeof seals))
        return JournalState::Unreadable;
    uint32_t sealedRecords = 0;
    bool anySeal = false;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        uint8_t const* seal = seals + slot * kCountedSealSize;
        if (!CountedSealValid(seal, headerChecksum, slot))
            continue;
        anySeal = true;
        sealedRecords = std::max(sealedRecords, CountedSealRecords(seal));
    }
    if (!anySeal)
        return JournalState::Damaged;
    uint64_t start = kCountedRecordsAt;
    uint64_t present = (length - start) / kJournalRecordSize;
    if (present < sealedRecords)   // a synced batch cut short
        return JournalState::Damaged;
    std::vector<uint8_t> record(kJournalRecordSize);
    std::unordered_set<uint32_t> pages;
    for (uint64_t r = 0; r < present; ++r) {
        uint64_t at = start + r * kJournalRecordSize;
        if (!read_exactly(journal, at, record.data(), kJournalRecordSize))
            return JournalState::Unreadable;
        if (!RecordSound(record.data())) {
            if (r >= sealedRecords)
                continue;
            return JournalState::Damaged;
        }
        if (!take_image(record.data(), at, pages, contents))
            return JournalState::Damaged;
    }
    return JournalState::Whole;
}

// The pairing rule (rollback_journal.h) for a journal of an earlier kind,
// whose saved file header is `saved` and whose transaction is
// `transaction` (0 for the kinds without one).
bool journal_belongs(JournalExpectation const& expected, uint8_t const* saved, uint32_t transaction)
{
    if (!expected.known)
        return true;
    if (HeaderIdentity(saved) != expected.identity)
        return false;
    return transaction == 0 || transaction == expected.committed || HeaderTransaction(saved) == expected.committed;
}

// Whether the header is the saved one but for words that the flag's write
// carries before the tag (the flag, what went in place, the identity): a
// first flag's write cut short changes no other word, nor the tag, which
// it writes last.
bool saved_but_for_a_cut_flag_write(uint8_t const* header, uint8_t const* saved)
{
    static_assert(kHeaderInTransactionAt + 4 == kHeaderNextRecordIdAt && kHeaderIdentityAt + 4 == kHeaderTagAt,
                  "the flag's write ends with the tag");
    return std::memcmp(header, saved, kHeaderInTransactionAt) == 0
           && std::memcmp(header + kHeaderNextRecordIdAt, saved + kHeaderNextRecordIdAt,
                          kHeaderTransactionInPlaceAt - kHeaderNextRecordIdAt)
                  == 0
           && std::memcmp(header + kHeaderTagAt, saved + kHeaderTagAt, kEngineHeaderSize - kHeaderTagAt) == 0;
}

// The pairing rule (rollback_journal.h) for a journal of this build's
// kind, whose header is `head` and saved file header `saved`.
bool tagged_journal_belongs(JournalExpectation const& expected, uint8_t const* head, uint8_t const* saved)
{
    if (!expected.known)
        return true;
    uint32_t transaction = JournalHeaderTransaction(head);
    if (expected.tag == JournalHeaderTag(head))
        return expected.identity == JournalHeaderIdentity(head)
               && (expected.committed == HeaderTransaction(saved) || expected.committed == transaction);
    if (!saved_but_for_a_cut_flag_write(expected.header, saved))
        return false;
    return HeaderIdentity(saved) != 0
           || expected.fileLength == kEngineHeaderSize + uint64_t(JournalHeaderPageCount(head)) * kPageSize;
}

}   // namespace

JournalExpectation JournalExpectationOf(uint8_t const* fileHeader, uint64_t fileLength)
{
    JournalExpectation expected;
    if (fileHeader) {
        expected.known = true;
        expected.identity = HeaderIdentity(fileHeader);
        expected.committed = HeaderTransaction(fileHeader);
        expected.transaction = HeaderTransactionInPlace(fileHeader);
        expected.batches = HeaderBatchesInPlace(fileHeader);
        expected.tag = HeaderTag(fileHeader);
        expected.fileLength = fileLength;
        std::memcpy(expected.header, fileHeader, kEngineHeaderSize);
    }
    return expected;
}

// Reads the whole journal before anything is put back, as its kind
// (kJournalKinds) lays it out.
JournalState ReadJournal(DataFile* journal, JournalExpectation const& expected, JournalContents& contents)
{
    uint64_t length = journal->GetLength();
    uint8_t head[kJournalHeaderSize];
    if (length < 4)
        return JournalState::Damaged;
    if (!read_exactly(journal, 0, head, 4))
        return JournalState::Unreadable;
    JournalKind const* kind = JournalKindOf(JournalHeaderMagic(head));
    if (kind && !kind->provable)
        return JournalState::OldKind;
    uint32_t headerSize = kind ? kind->headerSize : kShortestJournalHeaderSize;
    if (length < headerSize)
        return JournalState::Damaged;
    if (!read_exactly(journal, 0, head, headerSize))
        return JournalState::Unreadable;
    if (!kind || !JournalHeaderSound(head, headerSize))
        return JournalState::Damaged;
    uint32_t headerChecksum = JournalHeaderChecksum(head, headerSize);
    contents.oldPageCount = JournalHeaderPageCount(head);
    std::memcpy(contents.oldHeader, JournalHeaderFileHeader(head), kEngineHeaderSize);
    if (!EngineHeaderReadable(contents.oldHeader))   // the header recovery would put back
        return JournalState::Damaged;
    uint32_t transaction = kind->numbered ? JournalHeaderTransaction(head) : 0;
    if (kind->tagged ? !tagged_journal_belongs(expected, head, contents.oldHeader)
                     : !journal_belongs(expected, contents.oldHeader, transaction))
        return JournalState::Foreign;
    if (kind->counted)
        return read_counted(journal, length, headerChecksum, contents);
    // The file's words name the transaction whose batches went in place:
    // when it is this journal's, that many batches must be whole. (Other
    // words beside the set flag are those of a write of them cut short
    // before any page of this journal went in place.)
    uint32_t required = kind->numbered && expected.transaction == transaction ? expected.batches : 0;
    // The file's first sector as committed: it went in with the header,
    // before the first sync. Without the header's copy it never was synced,
    // and nothing went in place then, unless the file's words say batches
    // did.
    if (kind->firstSector) {
        if (length >= kind->firstSeal) {
            contents.firstSector.resize(kJournalFirstSectorSize);
            uint8_t* first = contents.firstSector.data();
            if (!read_exactly(journal, kJournalFirstSectorAt, first, kJournalFirstSectorSize))
                return JournalState::Unreadable;
            contents.hasFirstSector = std::memcmp(first, contents.oldHeader, kEngineHeaderSize) == 0;
        }
        if (!contents.hasFirstSector && required > 0)
            return JournalState::Damaged;
    }
    return read_sectored_batches(journal, length, headerChecksum, kind->sector, kind->firstSeal, required, contents);
}

bool ReadJournalRecord(DataFile* journal, uint64_t at, uint8_t* record)
{
    return read_exactly(journal, at, record, kJournalRecordSize) && RecordSound(record);
}

bool JournalExists(TALVstring const& path, std::string const& hostPath)
{
    if (!hostPath.empty())
        return PlatformSideFileExists(hostPath);
    std::u16string units = EngineWidePath(path);
    return GetFileAttributesW(units.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OpenJournalToRead(DataFile* journal, TALVstring const& path, std::string const& hostPath)
{
    return hostPath.empty() ? journal->Open(path.record(), kDataFileReadOnly)
                            : OpenEngineFileAtHost(journal, hostPath, kDataFileReadOnly);
}

// A journal too short for its magic word reads as zero, which marks
// nothing; which kinds mark their transaction by their header is
// kJournalKinds's `marksByHeader`.
bool JournalMarksTransaction(TALVstring const& path, std::string const& hostPath)
{
    DataFile* journal = NewDataFile();
    uint8_t head[4] = {};
    bool opened = OpenJournalToRead(journal, path, hostPath);
    uint64_t length = opened ? journal->GetLength() : 0;
    bool read = opened && (length < 4 || read_exactly(journal, 0, head, 4));
    delete journal;
    JournalKind const* kind = JournalKindOf(JournalHeaderMagic(head));
    return !read || (kind && kind->marksByHeader);
}

bool RemoveJournal(TALVstring const& path, std::string const& hostPath)
{
    if (!TakeEngineFileStep(EngineFileStepKind::Remove, EngineFileRole::Journal))
        return true;
    // A removal that failed is still done when nothing is left there, asked
    // of the same path the removal took.
    if (!hostPath.empty())
        return PlatformRemoveSideFile(hostPath) || !PlatformSomethingAtHostPath(hostPath);
    std::u16string units = EngineWidePath(path);
    return DeleteFileW(units.c_str()) || !JournalExists(path, hostPath);
}
