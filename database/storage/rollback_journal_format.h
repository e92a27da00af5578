// database/storage/rollback_journal_format.h
//
// The layout of the rollback journal and its checksums, for the journal's
// reader and writer; the protocol they follow is in rollback_journal.h. All
// numbers are big-endian; checksums are CRC-32.
//
// The kind this build writes ("TJR7") lies in sectors of 4096 bytes: its
// header at 0 (the magic, the file's page count and header as committed,
// the transaction's number, the identity the file has in the transaction,
// the transaction's tag, a checksum of those), the file's first 4096
// bytes as committed (its header and the start of page 0) in the next
// sector, then batches, each a seal at a sector boundary, its records from
// the next boundary on, and the next batch from the boundary after its
// last record. No write of one batch thus shares a sector with the header
// or with another batch. The kind before it ("TJR6") is the same without
// the identity and the tag; the one before ("TJR5") is that without the
// file's first sector, its first batch in the second sector; the one
// before that ("TJR4") is the same again in sectors of 512 bytes, without
// the transaction's number. All are still read. So is the counted kind
// ("TJR3": a header, two seal slots counting the records synced, the
// records), which marks a transaction only beside the file header's
// in-transaction flag. The kinds before those ("TJR2", "TJRN") carry no
// count of their records, so that one cut at a record's end looks whole:
// they are refused, never applied.
#pragma once

#include "database/storage/engine_file.h"

#include <cstdint>

inline constexpr uint32_t kJournalMagic = 0x544A5237;              // "TJR7"
inline constexpr uint32_t kJournalMagicUntagged = 0x544A5236;      // "TJR6"
inline constexpr uint32_t kJournalMagicNoFirstSector = 0x544A5235; // "TJR5"
inline constexpr uint32_t kJournalMagicSmallSectors = 0x544A5234;  // "TJR4"
inline constexpr uint32_t kJournalMagicCounted = 0x544A5233;       // "TJR3"
inline constexpr uint32_t kJournalMagicUnsealed = 0x544A5232;      // "TJR2"
inline constexpr uint32_t kJournalMagicFnv = 0x544A524E;           // "TJRN"

// The header: the magic, the file's page count and header as committed,
// and a checksum of those in the earlier kinds; "TJR5" and "TJR6" add the
// transaction's number before the checksum, and this build's kind after
// it the file's identity in the transaction (the saved one, or the one
// the transaction gives a file without one) and the transaction's tag.
inline constexpr uint32_t kJournalPageCountAt = 4;
inline constexpr uint32_t kJournalFileHeaderAt = 8;
inline constexpr uint32_t kJournalTransactionAt = kJournalFileHeaderAt + kEngineHeaderSize;
inline constexpr uint32_t kOldJournalHeaderSize = kJournalTransactionAt + 4;
inline constexpr uint32_t kNumberedJournalHeaderSize = kOldJournalHeaderSize + 4;
inline constexpr uint32_t kJournalIdentityAt = kJournalTransactionAt + 4;
inline constexpr uint32_t kJournalTagAt = kJournalIdentityAt + 4;
inline constexpr uint32_t kJournalHeaderSize = kJournalTagAt + 4 + 4;
inline constexpr uint32_t kJournalSector = 4096;
inline constexpr uint32_t kSmallJournalSector = 512;
// The file's first bytes as committed, in the sector after the header's.
// It has no checksum of its own: it is put back only when the file's
// header does not read, which a write of the header in flight alone leaves,
// and every such write follows the journal's first sync; its copy of the
// header must be the journal's.
inline constexpr uint32_t kJournalFirstSectorAt = kJournalSector;
inline constexpr uint32_t kJournalFirstSectorSize = 4096;
static_assert(kJournalHeaderSize <= kJournalFirstSectorAt && kJournalFirstSectorSize == kJournalSector
                  && kJournalFirstSectorSize > kEngineHeaderSize,
              "the header and the file's first sector lie in sectors of their own");
// Where this kind's first batch begins, with its seal.
inline constexpr uint32_t kJournalFirstSeal = kJournalFirstSectorAt + kJournalFirstSectorSize;
// A seal: the batch's count of records, its ordinal, a checksum chained
// over its records' checksums, and a checksum of those words and the
// journal header's checksum, which ties it to this journal.
inline constexpr uint32_t kSectoredSealSize = 16;
// A record: the page's number, its old bytes and a checksum of both, which
// tells a whole one from one torn or damaged.
inline constexpr uint32_t kJournalRecordSize = 4 + kPageSize + 4;

uint32_t JournalChecksum(uint8_t const* bytes, uint32_t count);
void WriteRecordChecksum(uint8_t* record);
bool RecordSound(uint8_t const* record);
// A seal's checksum of its records: CRC-32 chained over each record's own
// checksum, which its bytes decide.
uint32_t ChainRecord(uint32_t chain, uint8_t const* record);
// The first boundary of a `sector`-byte sector at or after `offset`.
uint64_t NextJournalSector(uint64_t offset, uint32_t sector);
void MakeSectoredSeal(uint8_t* seal, uint32_t headerChecksum, uint32_t ordinal, uint32_t records, uint32_t chain);
// Whether the seal is one this journal's writer made for that batch; its
// records are judged apart.
bool SectoredSealValid(uint8_t const* seal, uint32_t headerChecksum, uint32_t ordinal);
