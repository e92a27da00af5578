// tests/database/journal_crc32_test.cpp: the journal's CRC-32 gives zlib's
// values at each boundary of its folding: the length it starts from, the
// 64-byte steps, the 16-byte blocks and the bytes left after them, any
// alignment and any running value.
#include "database/storage/crc32.h"
#include "database/storage/rollback_journal_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>
#include <zlib.h>

namespace {

std::vector<uint8_t> crc_test_bytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = 0x12345678;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 23);
    }
    return bytes;
}

uint32_t zlib_crc(uint32_t crc, uint8_t const* bytes, size_t count)
{
    return uint32_t(crc32_z(crc, bytes, count));
}

TEST(JournalCrc32, EqualsZlibAtEveryBoundaryOfTheFolding)
{
    if (!Crc32Folds())
        std::printf("note: this processor has no carry-less multiplication; the table alone is compared\n");
    std::vector<uint8_t> bytes = crc_test_bytes(kJournalRecordSize + 64);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (size_t n : { size_t(255), size_t(256), size_t(257), size_t(4096), kJournalRecordSize - 4,
                      kJournalRecordSize - 1, kJournalRecordSize })
        lengths.push_back(n);
    for (uint32_t start : { 0u, 1u, 0xFFFFFFFFu, 0x9E3779B9u })
        for (size_t offset = 0; offset < 16; offset += (start == 0 ? 1 : 5))
            for (size_t n : lengths) {
                uint8_t const* at = bytes.data() + offset;
                ASSERT_EQ(Crc32(start, at, n), zlib_crc(start, at, n)) << start << " " << offset << " " << n;
            }
}

// Chained: the CRC of a run is the CRC of its second part from the first's.
TEST(JournalCrc32, ChainsAcrossAnySplit)
{
    std::vector<uint8_t> bytes = crc_test_bytes(1000);
    uint32_t whole = zlib_crc(0, bytes.data(), bytes.size());
    for (size_t split : { size_t(0), size_t(1), size_t(63), size_t(64), size_t(100), size_t(936), size_t(999) })
        EXPECT_EQ(Crc32(Crc32(0, bytes.data(), split), bytes.data() + split, bytes.size() - split), whole) << split;
}

}   // namespace
