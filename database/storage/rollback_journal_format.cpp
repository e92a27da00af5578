// database/storage/rollback_journal_format.cpp: the journal's checksums and
// the seals of its batches.
#include "database/storage/rollback_journal_format.h"

#include "database/storage/crc32.h"

#include <cstring>

uint32_t JournalChecksum(uint8_t const* bytes, uint32_t count)
{
    return Crc32(0, bytes, count);
}

void WriteRecordChecksum(uint8_t* record)
{
    PutBigEndian32(record + 4 + kPageSize, JournalChecksum(record, 4 + kPageSize));
}

bool RecordSound(uint8_t const* record)
{
    return Load32(record + 4 + kPageSize) == JournalChecksum(record, 4 + kPageSize);
}

uint32_t ChainRecord(uint32_t chain, uint8_t const* record)
{
    return Crc32(chain, record + 4 + kPageSize, 4);
}

uint64_t NextJournalSector(uint64_t offset, uint32_t sector)
{
    return (offset + sector - 1) / sector * sector;
}

void MakeSectoredSeal(uint8_t* seal, uint32_t headerChecksum, uint32_t ordinal, uint32_t records, uint32_t chain)
{
    uint8_t bound[16];
    PutBigEndian32(bound, headerChecksum);
    PutBigEndian32(bound + 4, records);
    PutBigEndian32(bound + 8, ordinal);
    PutBigEndian32(bound + 12, chain);
    std::memcpy(seal, bound + 4, 12);
    PutBigEndian32(seal + 12, JournalChecksum(bound, sizeof bound));
}

bool SectoredSealValid(uint8_t const* seal, uint32_t headerChecksum, uint32_t ordinal)
{
    uint8_t expected[kSectoredSealSize];
    MakeSectoredSeal(expected, headerChecksum, ordinal, Load32(seal), Load32(seal + 8));
    return std::memcmp(seal, expected, kSectoredSealSize) == 0;
}
