// database/storage/file_header.h
//
// The 64-byte header at the start of the engine's file, and its accessors:
// nothing else reads or writes its words by offset. All numbers are
// big-endian; the pages follow from kEngineHeaderSize on.
//
//   offset  size  field
//   +0      4     magic: kEngineMagic
//   +4      4     version: kEngineVersion
//   +8      4     the last transaction committed (0 before the first)
//   +12     4     in transaction: 1 while pages of a transaction may be in
//                 place, 0 otherwise
//   +16     4     the record id the next new entry receives
//   +20     4     the catalog's root page
//   +24     4     the transaction whose pages went in place, as the flag
//                 announced them (rollback_journal.h)
//   +28     4     how many batches of that transaction's journal went in
//                 place
//   +32     4     the file's identity: a random value made when the file
//                 was created, never 0 (0 in a file of an earlier build),
//                 which a journal must carry to be applied to this file;
//                 a file without one gets one at its first write
//                 transaction, by the flag's write
//   +36     4     the transaction's tag: a random value made at the start
//                 of the transaction whose words the header holds, written
//                 with them by the flag's write and the commit's (0 in a
//                 file of an earlier build), which tells a journal's own
//                 file from a copy that went on
//   +40     24    zero
#pragma once

#include "database/storage/records_and_keys.h"

#include <cstdint>
#include <cstring>

inline constexpr uint32_t kEngineMagic = 0xFEEDDBDB;
inline constexpr uint32_t kEngineVersion = 1;
inline constexpr uint32_t kEngineHeaderSize = 64;

inline constexpr uint32_t kHeaderMagicAt = 0;
inline constexpr uint32_t kHeaderVersionAt = 4;
inline constexpr uint32_t kHeaderTransactionAt = 8;
inline constexpr uint32_t kHeaderInTransactionAt = 12;
inline constexpr uint32_t kHeaderNextRecordIdAt = 16;
inline constexpr uint32_t kHeaderCatalogRootAt = 20;
inline constexpr uint32_t kHeaderTransactionInPlaceAt = 24;
inline constexpr uint32_t kHeaderBatchesInPlaceAt = 28;
inline constexpr uint32_t kHeaderIdentityAt = 32;
inline constexpr uint32_t kHeaderTagAt = 36;
inline constexpr uint32_t kHeaderReservedAt = 40;
static_assert(kHeaderVersionAt == kHeaderMagicAt + 4 && kHeaderTransactionAt == kHeaderVersionAt + 4
                  && kHeaderInTransactionAt == kHeaderTransactionAt + 4
                  && kHeaderNextRecordIdAt == kHeaderInTransactionAt + 4
                  && kHeaderCatalogRootAt == kHeaderNextRecordIdAt + 4
                  && kHeaderTransactionInPlaceAt == kHeaderCatalogRootAt + 4
                  && kHeaderBatchesInPlaceAt == kHeaderTransactionInPlaceAt + 4
                  && kHeaderIdentityAt == kHeaderBatchesInPlaceAt + 4
                  && kHeaderTagAt == kHeaderIdentityAt + 4 && kHeaderReservedAt == kHeaderTagAt + 4,
              "the header's words lie one after another");
static_assert(kHeaderReservedAt < kEngineHeaderSize, "the header has room left");

// A span of the header's words, from one field to the end of another, as
// one write puts them: the flag's write (the flag to the tag) and the
// commit's (the transaction to the tag).
struct HeaderSpan {
    uint32_t at;
    uint32_t size;
};
inline constexpr HeaderSpan kHeaderFlagSpan { kHeaderInTransactionAt, kHeaderTagAt + 4 - kHeaderInTransactionAt };
inline constexpr HeaderSpan kHeaderCommitSpan { kHeaderTransactionAt, kHeaderTagAt + 4 - kHeaderTransactionAt };
static_assert(kHeaderFlagSpan.at + kHeaderFlagSpan.size <= kEngineHeaderSize
                  && kHeaderCommitSpan.at + kHeaderCommitSpan.size <= kEngineHeaderSize,
              "the spans lie inside the header");

inline uint32_t HeaderMagic(uint8_t const* header)
{
    return Load32(header + kHeaderMagicAt);
}
inline uint32_t HeaderVersion(uint8_t const* header)
{
    return Load32(header + kHeaderVersionAt);
}
// A new file's header: the magic, the version, the identity, every other
// word zero.
inline void MakeNewHeader(uint8_t* header, uint32_t identity)
{
    std::memset(header, 0, kEngineHeaderSize);
    PutBigEndian32(header + kHeaderMagicAt, kEngineMagic);
    PutBigEndian32(header + kHeaderVersionAt, kEngineVersion);
    PutBigEndian32(header + kHeaderIdentityAt, identity);
}

inline uint32_t HeaderTransaction(uint8_t const* header)
{
    return Load32(header + kHeaderTransactionAt);
}
inline void SetHeaderTransaction(uint8_t* header, uint32_t transaction)
{
    PutBigEndian32(header + kHeaderTransactionAt, transaction);
}

inline uint32_t HeaderInTransaction(uint8_t const* header)
{
    return Load32(header + kHeaderInTransactionAt);
}
inline void SetHeaderInTransaction(uint8_t* header, bool inTransaction)
{
    PutBigEndian32(header + kHeaderInTransactionAt, inTransaction ? 1 : 0);
}

inline uint32_t HeaderNextRecordId(uint8_t const* header)
{
    return Load32(header + kHeaderNextRecordIdAt);
}
inline void SetHeaderNextRecordId(uint8_t* header, uint32_t id)
{
    PutBigEndian32(header + kHeaderNextRecordIdAt, id);
}

inline uint32_t HeaderCatalogRoot(uint8_t const* header)
{
    return Load32(header + kHeaderCatalogRootAt);
}
inline void SetHeaderCatalogRoot(uint8_t* header, uint32_t page)
{
    PutBigEndian32(header + kHeaderCatalogRootAt, page);
}

inline uint32_t HeaderTransactionInPlace(uint8_t const* header)
{
    return Load32(header + kHeaderTransactionInPlaceAt);
}
inline uint32_t HeaderBatchesInPlace(uint8_t const* header)
{
    return Load32(header + kHeaderBatchesInPlaceAt);
}
// The transaction whose pages went in place, and how many of its
// journal's batches did.
inline void SetHeaderInPlace(uint8_t* header, uint32_t transaction, uint32_t batches)
{
    PutBigEndian32(header + kHeaderTransactionInPlaceAt, transaction);
    PutBigEndian32(header + kHeaderBatchesInPlaceAt, batches);
}

inline uint32_t HeaderIdentity(uint8_t const* header)
{
    return Load32(header + kHeaderIdentityAt);
}
inline void SetHeaderIdentity(uint8_t* header, uint32_t identity)
{
    PutBigEndian32(header + kHeaderIdentityAt, identity);
}

inline uint32_t HeaderTag(uint8_t const* header)
{
    return Load32(header + kHeaderTagAt);
}
inline void SetHeaderTag(uint8_t* header, uint32_t tag)
{
    PutBigEndian32(header + kHeaderTagAt, tag);
}
