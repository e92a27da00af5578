// database/storage/page_header.h
//
// The header at the start of every page of the engine's file, and its
// accessors: nothing else reads or writes its words by offset. All numbers
// are big-endian; the page kinds and sizes are in records_and_keys.h.
//
//   offset  size  field
//   +0      4     kind: kInteriorPageKind, kCatalogLeafKind or kTableLeafKind
//   +4      4     origin: a root made as one holds its own number; a page
//                 split off another keeps that page's origin, so every leaf
//                 of a tree carries the same one
//   +8      4     the transaction that last changed the page
//   +12     4     the page that transaction changed before it (kNoPage:
//                 none), a chain from the file's most recent change back
//   +16     2     used: the bytes of entries in the entry area
//   +18           the entry area, kMaxRecordBlockLength bytes
#pragma once

#include "database/storage/records_and_keys.h"

#include <cstdint>
#include <cstring>

inline constexpr uint32_t kPageKindAt = 0;
inline constexpr uint32_t kPageOriginAt = 4;
inline constexpr uint32_t kPageTransactionAt = 8;
inline constexpr uint32_t kPageModifiedBeforeAt = 12;
inline constexpr uint32_t kPageUsedAt = 16;
static_assert(kPageUsedAt + 2 == kPageHeaderSize, "the entry area follows the used word");

inline uint32_t PageKind(uint8_t const* page)
{
    return Load32(page + kPageKindAt);
}

inline uint32_t PageOrigin(uint8_t const* page)
{
    return Load32(page + kPageOriginAt);
}
inline void SetPageOrigin(uint8_t* page, uint32_t origin)
{
    PutBigEndian32(page + kPageOriginAt, origin);
}

inline uint32_t PageTransaction(uint8_t const* page)
{
    return Load32(page + kPageTransactionAt);
}
// Stamps the page as changed by `transaction`, after `modifiedBefore` in
// its chain of changed pages.
inline void SetPageTransaction(uint8_t* page, uint32_t transaction, uint32_t modifiedBefore)
{
    PutBigEndian32(page + kPageTransactionAt, transaction);
    PutBigEndian32(page + kPageModifiedBeforeAt, modifiedBefore);
}

inline uint32_t PageUsed(uint8_t const* page)
{
    return Load16(page + kPageUsedAt);
}
// `used` is at most kMaxRecordBlockLength, so it fits the 16-bit word.
inline void SetPageUsed(uint8_t* page, uint32_t used)
{
    PutBigEndian16(page + kPageUsedAt, uint16_t(used));
}

// The kind and origin words as the page's bytes hold them, in file byte
// order: what NewPage takes for a page made like this one.
inline uint32_t PageKindWord(uint8_t const* page)
{
    uint32_t word;
    std::memcpy(&word, page + kPageKindAt, 4);
    return word;
}
inline uint32_t PageOriginWord(uint8_t const* page)
{
    uint32_t word;
    std::memcpy(&word, page + kPageOriginAt, 4);
    return word;
}
// A number as a word in file byte order, for NewPage.
inline uint32_t InFileByteOrder(uint32_t value)
{
    uint8_t bytes[4];
    PutBigEndian32(bytes, value);
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}
// Writes the kind and origin words of a new page as they are given.
inline void SetPageKindAndOriginWords(uint8_t* page, uint32_t kindWord, uint32_t originWord)
{
    std::memcpy(page + kPageKindAt, &kindWord, 4);
    std::memcpy(page + kPageOriginAt, &originWord, 4);
}
