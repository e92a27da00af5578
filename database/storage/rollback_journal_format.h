// database/storage/rollback_journal_format.h
//
// Where the rollback journal's header, seals and records lie in each kind
// of journal, the kinds in one table, and the journal's checksums (CRC-32),
// for the journal's reader and writer. The fields of the header, the seals
// and the records are drawn in rollback_journal_layout.h; the protocol the
// reader and writer follow is in rollback_journal.h.
//
// The kind this build writes ("TJR7") lies in sectors of 4096 bytes: its
// header at 0, the file's first 4096 bytes as committed (its header and the
// start of page 0) in the next sector, then batches, each a seal at a sector
// boundary, its records from the next boundary on, and the next batch from
// the boundary after its last record. No write of one batch thus shares a
// sector with the header or with another batch. The kinds earlier builds
// wrote differ from it as kJournalKinds says, and are still read; the
// counted kind ("TJR3") has, after its header, two seal slots counting the
// records synced (a seal went to the slot that the one before it did not
// use, so that a torn seal leaves that one readable), then the records.
#pragma once

#include "database/storage/rollback_journal_layout.h"

#include <cstdint>

inline constexpr uint32_t kJournalMagic = 0x544A5237;              // "TJR7"
inline constexpr uint32_t kJournalMagicUntagged = 0x544A5236;      // "TJR6"
inline constexpr uint32_t kJournalMagicNoFirstSector = 0x544A5235; // "TJR5"
inline constexpr uint32_t kJournalMagicSmallSectors = 0x544A5234;  // "TJR4"
inline constexpr uint32_t kJournalMagicCounted = 0x544A5233;       // "TJR3"
inline constexpr uint32_t kJournalMagicUnsealed = 0x544A5232;      // "TJR2"
inline constexpr uint32_t kJournalMagicFnv = 0x544A524E;           // "TJRN"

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
// Where this build's kind's first batch begins, with its seal.
inline constexpr uint32_t kJournalFirstSeal = kJournalFirstSectorAt + kJournalFirstSectorSize;
// The counted kind's two seal slots follow its header, its records them.
inline constexpr uint32_t kCountedSealsAt = kUnnumberedJournalHeaderSize;
inline constexpr uint32_t kCountedRecordsAt = kCountedSealsAt + 2 * kCountedSealSize;

// A kind of journal, as its magic word names it. A kind that is not
// `provable` carries no count of its records, so that one cut at a
// record's end looks whole: it is refused, never applied. `numbered`: the
// header carries the transaction's number, which the file's words of what
// went in place are matched against; `tagged`: also the file's identity and
// the transaction's tag, by which the journal is paired with its file
// (rollback_journal.h). `firstSector`: the file's first sector as
// committed lies at kJournalFirstSectorAt. `counted`: seal slots counting
// the records synced at `firstSeal`, instead of sectored batches whose
// first seal lies at `firstSeal` and whose seals and records start at
// boundaries of `sector` bytes. `marksByHeader`: the journal marks its
// transaction while its header stands; the others only beside the file
// header's in-transaction flag.
struct JournalKind {
    uint32_t magic;
    uint32_t headerSize;
    bool provable;
    bool numbered;
    bool tagged;
    bool firstSector;
    bool counted;
    uint32_t sector;
    uint32_t firstSeal;
    bool marksByHeader;
};
// clang-format off
inline constexpr JournalKind kJournalKinds[] = {
    // magic                    header size                  prov.  numb.  tagged first  counted sector               first seal         marks
    { kJournalMagic,              kJournalHeaderSize,           true,  true,  true,  true,  false, kJournalSector,      kJournalFirstSeal,   true  },
    { kJournalMagicUntagged,      kNumberedJournalHeaderSize,   true,  true,  false, true,  false, kJournalSector,      kJournalFirstSeal,   true  },
    { kJournalMagicNoFirstSector, kNumberedJournalHeaderSize,   true,  true,  false, false, false, kJournalSector,      kJournalSector,      true  },
    { kJournalMagicSmallSectors,  kUnnumberedJournalHeaderSize, true,  false, false, false, false, kSmallJournalSector, kSmallJournalSector, true  },
    { kJournalMagicCounted,       kUnnumberedJournalHeaderSize, true,  false, false, false, true,  0,                   kCountedSealsAt,     false },
    { kJournalMagicUnsealed,      kUnnumberedJournalHeaderSize, false, false, false, false, false, 0,                   0,                   false },
    { kJournalMagicFnv,           kUnnumberedJournalHeaderSize, false, false, false, false, false, 0,                   0,                   false },
};
// clang-format on
// A magic of no known kind is read as far as the shortest header before it
// is refused.
inline constexpr uint32_t kShortestJournalHeaderSize = kUnnumberedJournalHeaderSize;

inline constexpr bool JournalKindsFitTheHeader()
{
    for (JournalKind const& kind : kJournalKinds)
        if (kind.headerSize > kJournalHeaderSize || kind.headerSize < kShortestJournalHeaderSize
            || (kind.counted && kind.firstSeal != kind.headerSize))
            return false;
    return true;
}
static_assert(JournalKindsFitTheHeader(), "every kind's header fits the largest, and a counted one's seals follow it");

// The kind the magic word names; null for none.
inline JournalKind const* JournalKindOf(uint32_t magic)
{
    for (JournalKind const& kind : kJournalKinds)
        if (kind.magic == magic)
            return &kind;
    return nullptr;
}

uint32_t JournalChecksum(uint8_t const* bytes, uint32_t count);
// Writes the checksum of a header of `headerSize` bytes, and gives it.
uint32_t SealJournalHeader(uint8_t* head, uint32_t headerSize);
bool JournalHeaderSound(uint8_t const* head, uint32_t headerSize);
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
// Whether a counted journal's seal slot is the one its writer made there.
bool CountedSealValid(uint8_t const* seal, uint32_t headerChecksum, uint32_t slot);
