// database/storage/rollback_journal_reading.cpp: a journal read back and
// judged whole, or damaged, or of a kind that cannot be proven whole, before
// anything of it is put back; and whether one marks a transaction at all.
#include "database/storage/rollback_journal.h"

#include "files/data_file/data_file.h"
#include "platform/files/file_system.h"
#include "platform/files/files.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// A counted journal's two seal slots follow its header, each the count of
// records synced and a checksum. A seal went to the slot that the one
// before it did not use, so that a torn seal leaves that one readable.
constexpr uint32_t kJournalSealSize = 8;
constexpr uint32_t kJournalRecordsStart = kJournalHeaderSize + 2 * kJournalSealSize;

// A counted journal's seal: the count of records synced, and a checksum
// over it, its slot and the journal header's checksum, which ties it to
// this journal.
void make_seal(uint8_t* seal, uint32_t headerChecksum, uint32_t slot, uint32_t records)
{
    uint8_t bytes[12];
    PutBigEndian32(bytes, headerChecksum);
    PutBigEndian32(bytes + 4, slot);
    PutBigEndian32(bytes + 8, records);
    PutBigEndian32(seal, records);
    PutBigEndian32(seal + 4, JournalChecksum(bytes, sizeof bytes));
}

bool seal_valid(uint8_t const* seal, uint32_t headerChecksum, uint32_t slot)
{
    uint8_t expected[kJournalSealSize];
    make_seal(expected, headerChecksum, slot, Load32(seal));
    return std::memcmp(seal, expected, kJournalSealSize) == 0;
}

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
    uint32_t number = Load32(record);
    if (number >= contents.oldPageCount || !pages.insert(number).second)
        return false;
    contents.images.emplace_back(number, at);
    return true;
}

// The batches of a sectored journal, each whole or not: a batch is whole
// when its seal is this journal's and every record it counts is present,
// sound and as the seal's checksum has them. The first batch that is not
// whole was never synced, so none of its pages went in place and no batch
// follows it: its sound records, and any after them, hold what the file
// still has and go back harmlessly (should its seal alone be spoiled, they
// are what recovery needs). A seal of a batch after one that is not whole
// is damage.
JournalState read_sectored_batches(DataFile* journal, uint64_t length, uint32_t headerChecksum,
                                   JournalContents& contents)
{
    std::vector<uint8_t> record(kJournalRecordSize);
    std::unordered_set<uint32_t> pages;
    uint8_t seal[kSectoredSealSize];
    uint64_t at = kJournalSector;
    for (uint32_t ordinal = 0; at + kSectoredSealSize <= length; ++ordinal) {
        if (!read_exactly(journal, at, seal, kSectoredSealSize))
            return JournalState::Unreadable;
        uint64_t first = at + kJournalSector;
        uint64_t present = length > first ? (length - first) / kJournalRecordSize : 0;
        bool sealed = SectoredSealValid(seal, headerChecksum, ordinal);
        uint64_t count = sealed ? Load32(seal) : 0;
        bool whole = sealed && count <= present;
        uint32_t chain = 0;
        for (uint64_t r = 0; whole && r < count; ++r) {
            if (!read_exactly(journal, first + r * kJournalRecordSize, record.data(), kJournalRecordSize))
                return JournalState::Unreadable;
            whole = RecordSound(record.data());
            chain = ChainRecord(chain, record.data());
        }
        whole = whole && chain == Load32(seal + 8);
        // The batch's records, all of them sound when it is whole; of the
        // first that is not, every sound one to the journal's end.
        for (uint64_t r = 0; r < (whole ? count : present); ++r) {
            uint64_t where = first + r * kJournalRecordSize;
            if (!read_exactly(journal, where, record.data(), kJournalRecordSize))
                return JournalState::Unreadable;
            if (RecordSound(record.data()) && !take_image(record.data(), where, pages, contents))
                return JournalState::Damaged;
        }
        at = NextJournalSector(first + count * kJournalRecordSize);
        if (whole)
            continue;
        // Wherever the batch may have ended, no seal of the next may follow.
        for (uint64_t r = 0; r <= present; ++r) {
            uint64_t next = NextJournalSector(first + r * kJournalRecordSize);
            if (next + kSectoredSealSize > length)
                break;
            if (!read_exactly(journal, next, seal, kSectoredSealSize))
                return JournalState::Unreadable;
            if (SectoredSealValid(seal, headerChecksum, ordinal + 1))
                return JournalState::Damaged;
        }
        break;
    }
    return JournalState::Whole;
}

}   // namespace

// Reads the whole journal before anything is put back. Of a counted one,
// every sealed record must be present and sound; records past the seal
// belong to a batch that was never synced, so none of its pages went in
// place, and a torn one is passed over (a sound one holds what the file
// still has, and goes back harmlessly).
JournalState ReadJournal(DataFile* journal, JournalContents& contents)
{
    uint64_t length = journal->GetLength();
    uint8_t head[kJournalRecordsStart];
    if (length < 4)
        return JournalState::Damaged;
    if (!read_exactly(journal, 0, head, 4))
        return JournalState::Unreadable;
    uint32_t magic = Load32(head);
    if (magic == kJournalMagicUnsealed || magic == kJournalMagicFnv)
        return JournalState::OldKind;
    if (length < kJournalHeaderSize)
        return JournalState::Damaged;
    if (!read_exactly(journal, 0, head, kJournalHeaderSize))
        return JournalState::Unreadable;
    uint32_t headerChecksum = Load32(head + kJournalHeaderSize - 4);
    if ((magic != kJournalMagic && magic != kJournalMagicSectored)
        || headerChecksum != JournalChecksum(head, kJournalHeaderSize - 4))
        return JournalState::Damaged;
    contents.oldPageCount = Load32(head + 4);
    std::memcpy(contents.oldHeader, head + 8, kEngineHeaderSize);
    if (!EngineHeaderReadable(contents.oldHeader))   // the header recovery would put back
        return JournalState::Damaged;
    if (magic == kJournalMagicSectored)
        return read_sectored_batches(journal, length, headerChecksum, contents);
    if (length < kJournalRecordsStart)
        return JournalState::Damaged;
    if (!read_exactly(journal, kJournalHeaderSize, head + kJournalHeaderSize, 2 * kJournalSealSize))
        return JournalState::Unreadable;
    uint32_t sealedRecords = 0;
    bool anySeal = false;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        uint8_t const* seal = head + kJournalHeaderSize + slot * kJournalSealSize;
        if (!seal_valid(seal, headerChecksum, slot))
            continue;
        anySeal = true;
        sealedRecords = std::max(sealedRecords, Load32(seal));
    }
    if (!anySeal)
        return JournalState::Damaged;
    uint64_t start = kJournalRecordsStart;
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

bool ReadJournalRecord(DataFile* journal, uint64_t at, uint8_t* record)
{
    return read_exactly(journal, at, record, kJournalRecordSize) && RecordSound(record);
}

bool JournalExists(TALVstring const& path)
{
    std::u16string units = EngineWidePath(path);
    return GetFileAttributesW(units.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A sectored journal marks its transaction while its header stands: one too
// short for its magic word, or of no known kind, either never had its
// header land (and nothing went in place) or had it zeroed or spoiled as
// its commit took effect. The counted kind and the older ones are marked
// by the flag, so beside a clear one they are stale. One that cannot be
// read is taken for one that holds a transaction: recovery refuses it.
bool JournalMarksTransaction(TALVstring const& path)
{
    DataFile* journal = NewDataFile();
    uint8_t head[4] = {};
    bool opened = journal->Open(path.record(), kDataFileReadOnly);
    bool read = opened && journal->GetLength() >= 4 && read_exactly(journal, 0, head, 4);
    delete journal;
    return !opened || (read && Load32(head) == kJournalMagicSectored);
}

bool RemoveJournal(TALVstring const& path)
{
    if (!TakeEngineFileStep(EngineFileStepKind::Remove, EngineFileRole::Journal))
        return true;
    std::u16string units = EngineWidePath(path);
    return DeleteFileW(units.c_str()) || !JournalExists(path);
}

