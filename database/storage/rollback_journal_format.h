// database/storage/rollback_journal_format.h
//
// The layout of the rollback journal and its checksums, for the journal's
// reader and writer. All numbers are big-endian; checksums are CRC-32.
//
// Journals are written in sectors ("TJR4"): the header in the first 512
// bytes, then batches, each a seal in a sector of its own followed by its
// records, and the next batch from the next sector boundary on. A write in
// flight that spoils its whole sector thus never reaches the header or a
// batch synced before it. The seal's checksum covers the batch's records,
// so that records and seal share one sync, and the journal's existence
// marks the transaction.
//
// The kind that earlier builds wrote ("TJR3") is still read: a header, two
// seal slots counting the records synced, the records; it marks a
// transaction only beside the file header's in-transaction flag. The kinds
// before it ("TJR2", "TJRN") carry no count of their records, so that one
// cut at a record's end looks whole: they are refused, never applied. The
// magic word tells the kinds apart.
#pragma once

#include "database/storage/engine_file.h"

#include <cstdint>

inline constexpr uint32_t kJournalMagicSectored = 0x544A5234;   // "TJR4"
inline constexpr uint32_t kJournalMagic = 0x544A5233;           // "TJR3"
inline constexpr uint32_t kJournalMagicUnsealed = 0x544A5232;   // "TJR2"
inline constexpr uint32_t kJournalMagicFnv = 0x544A524E;        // "TJRN"
// The header: the magic, the file's page count and header as committed,
// and a checksum of those.
inline constexpr uint32_t kJournalHeaderSize = 4 + 4 + kEngineHeaderSize + 4;
inline constexpr uint32_t kJournalSector = 512;
// A sectored batch's seal: the batch's count of records, its ordinal, a
// checksum chained over its records' checksums, and a checksum of those
// words and the journal header's checksum, which ties it to this journal.
inline constexpr uint32_t kSectoredSealSize = 16;
// A record: the page's number, its old bytes and a checksum of both, which
// tells a whole one from one torn or damaged.
inline constexpr uint32_t kJournalRecordSize = 4 + kPageSize + 4;

uint32_t JournalChecksum(uint8_t const* bytes, uint32_t count);
void WriteRecordChecksum(uint8_t* record);
bool RecordSound(uint8_t const* record);
// A sectored seal's checksum of its records: CRC-32 chained over each
// record's own checksum, which its bytes decide.
uint32_t ChainRecord(uint32_t chain, uint8_t const* record);
// The first sector boundary at or after `offset`.
uint64_t NextJournalSector(uint64_t offset);
void MakeSectoredSeal(uint8_t* seal, uint32_t headerChecksum, uint32_t ordinal, uint32_t records, uint32_t chain);
// Whether the seal is one this journal's writer made for that batch; its
// records are judged apart.
bool SectoredSealValid(uint8_t const* seal, uint32_t headerChecksum, uint32_t ordinal);
