// database/storage/rollback_journal_format.cpp: the journal's checksums and
// the seals of its batches.
#include "database/storage/rollback_journal_format.h"

#include "database/storage/crc32.h"

#include <cstring>

namespace {

// The CRC-32 `crc` carried over one big-endian word.
uint32_t chain_word(uint32_t crc, uint32_t word)
{
    // Laid out as bytes first, so that the result does not depend on the host's byte order.
    uint8_t bytes[4];
    PutBigEndian32(bytes, word);
    return Crc32(crc, bytes, sizeof bytes);
}

}   // namespace

uint32_t JournalChecksum(uint8_t const* bytes, uint32_t count)
{
    return Crc32(0, bytes, count);
}

// Every other field must be set before this; a later change to one leaves the checksum stale.
uint32_t SealJournalHeader(uint8_t* head, uint32_t headerSize)
{
    uint32_t checksum = JournalChecksum(head, JournalHeaderChecksumAt(headerSize));
    SetJournalHeaderChecksum(head, headerSize, checksum);
    return checksum;
}

bool JournalHeaderSound(uint8_t const* head, uint32_t headerSize)
{
    return JournalHeaderChecksum(head, headerSize) == JournalChecksum(head, JournalHeaderChecksumAt(headerSize));
}

// The page number and image must already be in place, as both are covered.
void WriteRecordChecksum(uint8_t* record)
{
    SetJournalRecordChecksum(record, JournalChecksum(record, kJournalRecordChecksumAt));
}

bool RecordSound(uint8_t const* record)
{
    return JournalRecordChecksum(record) == JournalChecksum(record, kJournalRecordChecksumAt);
}

// Takes the stored checksum unverified, so the reader also asks RecordSound; the order of records
// matters, and a batch starts from 0.
uint32_t ChainRecord(uint32_t chain, uint8_t const* record)
{
    return Crc32(chain, JournalRecordChecksumBytes(record), 4);
}

uint64_t NextJournalSector(uint64_t offset, uint32_t sector)
{
    // With 4096-byte sectors, 8192 stays 8192 and 8193 becomes 12288. `sector` must not be 0, as
    // it is for the kinds without sectored batches.
    return (offset + sector - 1) / sector * sector;
}

void MakeSectoredSeal(uint8_t* seal, uint32_t headerChecksum, uint32_t ordinal, uint32_t records, uint32_t chain)
{
    SetJournalSealRecords(seal, records);
    SetJournalSealOrdinal(seal, ordinal);
    SetJournalSealChain(seal, chain);
    uint8_t bound[kJournalSealBoundSize];
    // Copies the seal's first three words, so they must be set by now.
    MakeJournalSealBound(bound, headerChecksum, seal);
    SetJournalSealChecksum(seal, JournalChecksum(bound, sizeof bound));
}

bool SectoredSealValid(uint8_t const* seal, uint32_t headerChecksum, uint32_t ordinal)
{
    uint8_t expected[kSectoredSealSize];
    // Count and chain come from the seal itself, header checksum and ordinal from the caller, so a
    // seal of another batch or journal does not match.
    MakeSectoredSeal(expected, headerChecksum, ordinal, JournalSealRecords(seal), JournalSealChain(seal));
    return std::memcmp(seal, expected, kSectoredSealSize) == 0;
}

bool CountedSealValid(uint8_t const* seal, uint32_t headerChecksum, uint32_t slot)
{
    uint32_t records = CountedSealRecords(seal);
    // Including the slot index keeps a seal from passing in the other slot.
    return CountedSealChecksum(seal) == chain_word(chain_word(chain_word(0, headerChecksum), slot), records);
}
