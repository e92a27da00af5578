// database/storage/rollback_journal_layout.h
//
// The rollback journal's header, seals and records, each a table of named
// fields, and their accessors: nothing else reads or writes a word of them
// by offset. All numbers are big-endian. Where each lies in the journal,
// which kind holds which, and their checksums are in
// rollback_journal_format.h.
//
// The header, of every kind (its size is the kind's, kJournalKinds):
//   offset  size  field
//   +0      4     magic: the kind
//   +4      4     the file's page count as committed
//   +8      64    the file's header as committed
//   +72     4     the transaction's number (the numbered kinds)
//   +76     4     the file's identity in the transaction (the tagged kind:
//                 the saved one, or the one it gives a file without one)
//   +80     4     the transaction's tag (the tagged kind)
//   last    4     checksum: CRC-32 of every byte before it (+72 in the
//                 kinds without a number, +76 in the numbered ones
//                 without a tag, +84 in the tagged one)
//
// A seal of a sectored batch:
//   +0      4     the batch's count of records
//   +4      4     its ordinal: 0 for the journal's first batch
//   +8      4     chain: CRC-32 chained over its records' checksums
//   +12     4     checksum: CRC-32 of the journal header's checksum
//                 followed by +0 to +12, which ties it to this journal
//
// A seal slot of the counted kind:
//   +0      4     the count of records synced
//   +4      4     checksum: CRC-32 of the journal header's checksum, the
//                 slot's index and the count, each a word
//
// A record, the before-image of one page:
//   +0      4     the page's number
//   +4      8192  the page's bytes as committed
//   +8196   4     checksum: CRC-32 of +0 to +8196
#pragma once

#include "database/storage/file_header.h"
#include "database/storage/records_and_keys.h"

#include <cstdint>
#include <cstring>

// ---- The header ----------------------------------------------------------

inline constexpr uint32_t kJournalHeaderMagicAt = 0;
inline constexpr uint32_t kJournalHeaderPageCountAt = 4;
inline constexpr uint32_t kJournalHeaderFileHeaderAt = 8;
inline constexpr uint32_t kJournalHeaderTransactionAt = kJournalHeaderFileHeaderAt + kEngineHeaderSize;
inline constexpr uint32_t kJournalHeaderIdentityAt = kJournalHeaderTransactionAt + 4;
inline constexpr uint32_t kJournalHeaderTagAt = kJournalHeaderIdentityAt + 4;
// The header's size in each shape, its checksum the last word.
inline constexpr uint32_t kUnnumberedJournalHeaderSize = kJournalHeaderTransactionAt + 4;
inline constexpr uint32_t kNumberedJournalHeaderSize = kJournalHeaderIdentityAt + 4;
inline constexpr uint32_t kJournalHeaderSize = kJournalHeaderTagAt + 4 + 4;
static_assert(kJournalHeaderPageCountAt == kJournalHeaderMagicAt + 4
                  && kJournalHeaderFileHeaderAt == kJournalHeaderPageCountAt + 4 && kJournalHeaderTransactionAt == 72
                  && kUnnumberedJournalHeaderSize == 76 && kNumberedJournalHeaderSize == 80
                  && kJournalHeaderSize == 88,
              "the header's fields lie one after another, as journals on disk have them");

inline uint32_t JournalHeaderMagic(uint8_t const* head)
{
    return Load32(head + kJournalHeaderMagicAt);
}
inline void SetJournalHeaderMagic(uint8_t* head, uint32_t magic)
{
    PutBigEndian32(head + kJournalHeaderMagicAt, magic);
}

inline uint32_t JournalHeaderPageCount(uint8_t const* head)
{
    return Load32(head + kJournalHeaderPageCountAt);
}
inline void SetJournalHeaderPageCount(uint8_t* head, uint32_t pageCount)
{
    PutBigEndian32(head + kJournalHeaderPageCountAt, pageCount);
}

// The file's header as committed, kEngineHeaderSize bytes.
inline uint8_t const* JournalHeaderFileHeader(uint8_t const* head)
{
    return head + kJournalHeaderFileHeaderAt;
}
inline void SetJournalHeaderFileHeader(uint8_t* head, uint8_t const* fileHeader)
{
    std::memcpy(head + kJournalHeaderFileHeaderAt, fileHeader, kEngineHeaderSize);
}

inline uint32_t JournalHeaderTransaction(uint8_t const* head)
{
    return Load32(head + kJournalHeaderTransactionAt);
}
inline void SetJournalHeaderTransaction(uint8_t* head, uint32_t transaction)
{
    PutBigEndian32(head + kJournalHeaderTransactionAt, transaction);
}

inline uint32_t JournalHeaderIdentity(uint8_t const* head)
{
    return Load32(head + kJournalHeaderIdentityAt);
}
inline void SetJournalHeaderIdentity(uint8_t* head, uint32_t identity)
{
    PutBigEndian32(head + kJournalHeaderIdentityAt, identity);
}

inline uint32_t JournalHeaderTag(uint8_t const* head)
{
    return Load32(head + kJournalHeaderTagAt);
}
inline void SetJournalHeaderTag(uint8_t* head, uint32_t tag)
{
    PutBigEndian32(head + kJournalHeaderTagAt, tag);
}

// The checksum, the last word of a header of `headerSize` bytes, covers
// every byte before it.
inline constexpr uint32_t JournalHeaderChecksumAt(uint32_t headerSize)
{
    return headerSize - 4;
}
inline uint32_t JournalHeaderChecksum(uint8_t const* head, uint32_t headerSize)
{
    return Load32(head + JournalHeaderChecksumAt(headerSize));
}
inline void SetJournalHeaderChecksum(uint8_t* head, uint32_t headerSize, uint32_t checksum)
{
    PutBigEndian32(head + JournalHeaderChecksumAt(headerSize), checksum);
}

// ---- A sectored batch's seal ---------------------------------------------

inline constexpr uint32_t kJournalSealRecordsAt = 0;
inline constexpr uint32_t kJournalSealOrdinalAt = 4;
inline constexpr uint32_t kJournalSealChainAt = 8;
inline constexpr uint32_t kJournalSealChecksumAt = 12;
inline constexpr uint32_t kSectoredSealSize = 16;
static_assert(kJournalSealOrdinalAt == kJournalSealRecordsAt + 4 && kJournalSealChainAt == kJournalSealOrdinalAt + 4
                  && kJournalSealChecksumAt == kJournalSealChainAt + 4
                  && kSectoredSealSize == kJournalSealChecksumAt + 4,
              "the seal's words lie one after another");

inline uint32_t JournalSealRecords(uint8_t const* seal)
{
    return Load32(seal + kJournalSealRecordsAt);
}
inline void SetJournalSealRecords(uint8_t* seal, uint32_t records)
{
    PutBigEndian32(seal + kJournalSealRecordsAt, records);
}

inline uint32_t JournalSealOrdinal(uint8_t const* seal)
{
    return Load32(seal + kJournalSealOrdinalAt);
}
inline void SetJournalSealOrdinal(uint8_t* seal, uint32_t ordinal)
{
    PutBigEndian32(seal + kJournalSealOrdinalAt, ordinal);
}

inline uint32_t JournalSealChain(uint8_t const* seal)
{
    return Load32(seal + kJournalSealChainAt);
}
inline void SetJournalSealChain(uint8_t* seal, uint32_t chain)
{
    PutBigEndian32(seal + kJournalSealChainAt, chain);
}

inline uint32_t JournalSealChecksum(uint8_t const* seal)
{
    return Load32(seal + kJournalSealChecksumAt);
}
inline void SetJournalSealChecksum(uint8_t* seal, uint32_t checksum)
{
    PutBigEndian32(seal + kJournalSealChecksumAt, checksum);
}

// What the seal's checksum covers: the journal header's checksum, then the
// seal's words before its own checksum, as one run of bytes.
inline constexpr uint32_t kJournalSealBoundSize = 4 + kJournalSealChecksumAt;
inline void MakeJournalSealBound(uint8_t* bound, uint32_t headerChecksum, uint8_t const* seal)
{
    PutBigEndian32(bound, headerChecksum);
    std::memcpy(bound + 4, seal + kJournalSealRecordsAt, kJournalSealChecksumAt);
}

// ---- A counted journal's seal slot ---------------------------------------

inline constexpr uint32_t kCountedSealRecordsAt = 0;
inline constexpr uint32_t kCountedSealChecksumAt = 4;
inline constexpr uint32_t kCountedSealSize = 8;
static_assert(kCountedSealChecksumAt == kCountedSealRecordsAt + 4 && kCountedSealSize == kCountedSealChecksumAt + 4,
              "the slot's words lie one after another");

inline uint32_t CountedSealRecords(uint8_t const* seal)
{
    return Load32(seal + kCountedSealRecordsAt);
}
inline void SetCountedSealRecords(uint8_t* seal, uint32_t records)
{
    PutBigEndian32(seal + kCountedSealRecordsAt, records);
}

inline uint32_t CountedSealChecksum(uint8_t const* seal)
{
    return Load32(seal + kCountedSealChecksumAt);
}
inline void SetCountedSealChecksum(uint8_t* seal, uint32_t checksum)
{
    PutBigEndian32(seal + kCountedSealChecksumAt, checksum);
}

// ---- A record ------------------------------------------------------------

inline constexpr uint32_t kJournalRecordPageAt = 0;
inline constexpr uint32_t kJournalRecordImageAt = 4;
inline constexpr uint32_t kJournalRecordChecksumAt = kJournalRecordImageAt + kPageSize;
inline constexpr uint32_t kJournalRecordSize = kJournalRecordChecksumAt + 4;
static_assert(kJournalRecordImageAt == kJournalRecordPageAt + 4 && kJournalRecordSize == 4 + kPageSize + 4,
              "the record's fields lie one after another");

inline uint32_t JournalRecordPage(uint8_t const* record)
{
    return Load32(record + kJournalRecordPageAt);
}
inline void SetJournalRecordPage(uint8_t* record, uint32_t page)
{
    PutBigEndian32(record + kJournalRecordPageAt, page);
}

// The page's bytes, kPageSize of them.
inline uint8_t* JournalRecordImage(uint8_t* record)
{
    return record + kJournalRecordImageAt;
}
inline uint8_t const* JournalRecordImage(uint8_t const* record)
{
    return record + kJournalRecordImageAt;
}

// The checksum covers the record's bytes before it; a seal's chain runs
// over its four bytes as they stand.
inline uint8_t const* JournalRecordChecksumBytes(uint8_t const* record)
{
    return record + kJournalRecordChecksumAt;
}
// The checksum covers the record's bytes before it.
inline uint32_t JournalRecordChecksum(uint8_t const* record)
{
    return Load32(record + kJournalRecordChecksumAt);
}
inline void SetJournalRecordChecksum(uint8_t* record, uint32_t checksum)
{
    PutBigEndian32(record + kJournalRecordChecksumAt, checksum);
}
