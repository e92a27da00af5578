// tests/database/journal_layout_test.cpp: each field of the journal's
// header, seals and records reads back what was written, at the offset and
// size journals on disk have it and touching no other byte; and the seals'
// and records' checksums cover the bytes the layout says, as zlib computes
// them.
#include "database/storage/rollback_journal_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// One word of a structure: where journals on disk keep it, and its
// accessors.
struct LayoutWord {
    std::string name;
    // The size in bytes of the whole structure, so that the test can check every byte around the
    // word.
    uint32_t structureSize;
    // The offset from the start of the structure; each word is four bytes long.
    uint32_t at;
    std::function<void(uint8_t*, uint32_t)> set;
    std::function<uint32_t(uint8_t const*)> get;
};

// Reads the word without the accessors under test, so a mistake shared by a setter and its getter
// still shows. at + 3 must lie within the bytes.
uint32_t big_endian_at(std::vector<uint8_t> const& bytes, uint32_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on. Neighbours differ, so bytes that were
// shifted or overwritten stand out.
std::vector<uint8_t> patterned(uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

// Sizes and offsets are plain numbers here, so a changed constant in the format header does not
// change the expectation along with it. The checksum of the shorter headers lies where the longest
// one has other words: at 72 in 76 bytes, where the transaction is, and at 76 in 80 bytes, where
// the identity is. The lambdas copy size because they are called after the loop has ended.
std::vector<LayoutWord> layout_words()
{
    std::vector<LayoutWord> words = {
        { "header magic", 88, 0, SetJournalHeaderMagic, JournalHeaderMagic },
        { "header page count", 88, 4, SetJournalHeaderPageCount, JournalHeaderPageCount },
        { "header transaction", 88, 72, SetJournalHeaderTransaction, JournalHeaderTransaction },
        { "header identity", 88, 76, SetJournalHeaderIdentity, JournalHeaderIdentity },
        { "header tag", 88, 80, SetJournalHeaderTag, JournalHeaderTag },
        { "seal records", 16, 0, SetJournalSealRecords, JournalSealRecords },
        { "seal ordinal", 16, 4, SetJournalSealOrdinal, JournalSealOrdinal },
        { "seal chain", 16, 8, SetJournalSealChain, JournalSealChain },
        { "seal checksum", 16, 12, SetJournalSealChecksum, JournalSealChecksum },
        { "counted seal records", 8, 0, SetCountedSealRecords, CountedSealRecords },
        { "counted seal checksum", 8, 4, SetCountedSealChecksum, CountedSealChecksum },
        { "record page", 4 + 8192 + 4, 0, SetJournalRecordPage, JournalRecordPage },
        { "record checksum", 4 + 8192 + 4, 4 + 8192, SetJournalRecordChecksum, JournalRecordChecksum },
    };
    // The header's checksum is its last word, in each of its sizes.
    for (uint32_t size : { 76u, 80u, 88u })
        words.push_back({ "header checksum of " + std::to_string(size), size, size - 4,
                          [size](uint8_t* head, uint32_t value) { SetJournalHeaderChecksum(head, size, value); },
                          [size](uint8_t const* head) { return JournalHeaderChecksum(head, size); } });
    return words;
}

TEST(JournalLayout, EachWordReadsBackWhatWasWrittenWhereJournalsKeepIt)
{
    for (LayoutWord const& word : layout_words()) {
        SCOPED_TRACE(word.name);
        std::vector<uint8_t> const before = patterned(word.structureSize);
        std::vector<uint8_t> bytes = before;
        // Four different bytes, so any change of their order is visible.
        word.set(bytes.data(), 0xA1B2C3D4);
        EXPECT_EQ(word.get(bytes.data()), 0xA1B2C3D4u);
        // The getter alone would agree with a setter that uses a wrong place; this line ties the
        // word to its offset and byte order.
        EXPECT_EQ(big_endian_at(bytes, word.at), 0xA1B2C3D4u) << "big-endian at +" << word.at;
        for (uint32_t i = 0; i < word.structureSize; ++i) {
            // Everything outside the four bytes must still match the copy taken before the write.
            if (i < word.at || i >= word.at + 4) {
                ASSERT_EQ(bytes[i], before[i]) << "byte " << i << " kept";
            }
        }
        // A word read from bytes written elsewhere reads them, not a copy.
        bytes[word.at + 3] ^= 0xFF;
        // Flipping the last byte turns D4 into 2B, and the getter must report it.
        EXPECT_EQ(word.get(bytes.data()), 0xA1B2C32Bu);
    }
}

// Checks the sizes of the blocks and where the two larger parts lie: the file header inside the
// journal header, and the page image inside a record.
TEST(JournalLayout, TheBlocksLieWhereJournalsKeepThem)
{
    EXPECT_EQ(kJournalHeaderSize, 88u);
    EXPECT_EQ(kNumberedJournalHeaderSize, 80u);
    EXPECT_EQ(kUnnumberedJournalHeaderSize, 76u);
    EXPECT_EQ(kSectoredSealSize, 16u);
    EXPECT_EQ(kCountedSealSize, 8u);
    EXPECT_EQ(kJournalRecordSize, 4u + 8192u + 4u);

    std::vector<uint8_t> head = patterned(88);
    std::vector<uint8_t> const before = head;
    std::vector<uint8_t> fileHeader(kEngineHeaderSize, 0x5A);
    SetJournalHeaderFileHeader(head.data(), fileHeader.data());
    EXPECT_EQ(JournalHeaderFileHeader(head.data()), head.data() + 8);
    // The file header takes up bytes 8 to 71, which is 64 bytes. The magic and page count before
    // it and the words from 72 on keep their pattern.
    for (uint32_t i = 0; i < 88; ++i)
        EXPECT_EQ(head[i], i >= 8 && i < 72 ? 0x5A : before[i]) << "byte " << i;

    std::vector<uint8_t> record(kJournalRecordSize);
    EXPECT_EQ(JournalRecordImage(record.data()), record.data() + 4);
    // The accessor is asked once more through a pointer to const, since it must serve readers that
    // may not write.
    uint8_t const* constRecord = record.data();
    EXPECT_EQ(JournalRecordImage(constRecord), constRecord + 4);
}

// The CRC from a starting value of 0, computed by zlib as the independent reference for the
// checksums below.
uint32_t zlib_of(std::vector<uint8_t> const& bytes)
{
    return uint32_t(crc32_z(0, bytes.data(), bytes.size()));
}

// Adds the highest byte first: 0x0BADF00D becomes 0B AD F0 0D, the order in which the journal
// stores its words.
void append_word(std::vector<uint8_t>& bytes, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(word >> shift));
}

// Rebuilds by hand the bytes each checksum should cover, lets zlib compute the value and compares.
// Then it alters a byte or an argument, which the check must refuse.
TEST(JournalLayout, ChecksumsCoverTheBytesTheLayoutSays)
{
    // Any number will do here; it takes the place of the header checksum that the seals are bound
    // to.
    uint32_t const headerChecksum = 0x0BADF00D;
    // The header: every byte before its last word.
    for (uint32_t size : { 76u, 80u, 88u }) {
        std::vector<uint8_t> head = patterned(size);
        // Sealing both stores the checksum in the last word and returns it, and the lines below
        // test both results.
        uint32_t sum = SealJournalHeader(head.data(), size);
        EXPECT_EQ(sum, zlib_of(std::vector<uint8_t>(head.begin(), head.end() - 4))) << size;
        EXPECT_EQ(big_endian_at(head, size - 4), sum) << size;
        EXPECT_TRUE(JournalHeaderSound(head.data(), size));
        // One changed bit within the covered bytes is enough, since a CRC detects every single-bit
        // change.
        head[size / 2] ^= 1;
        EXPECT_FALSE(JournalHeaderSound(head.data(), size));
    }
    // A sectored seal: the header's checksum, then its first three words.
    uint8_t seal[kSectoredSealSize];
    // The arguments are ordinal 3, then 17 records, while the seal stores the records first. That
    // is why 17 is appended before 3 below.
    MakeSectoredSeal(seal, headerChecksum, 3, 17, 0x12345678);
    std::vector<uint8_t> bound;
    append_word(bound, headerChecksum);
    append_word(bound, 17);
    append_word(bound, 3);
    append_word(bound, 0x12345678);
    std::vector<uint8_t> sealBytes(seal, seal + kSectoredSealSize);
    // The seal's first 12 bytes equal the expected bytes without their first word: the header's
    // checksum enters the sum but is not stored in the seal.
    EXPECT_EQ(std::vector<uint8_t>(sealBytes.begin(), sealBytes.begin() + 12),
              std::vector<uint8_t>(bound.begin() + 4, bound.end()));
    EXPECT_EQ(big_endian_at(sealBytes, 12), zlib_of(bound));
    EXPECT_TRUE(SectoredSealValid(seal, headerChecksum, 3));
    // A seal with the wrong ordinal or under another header's checksum must fail, although its own
    // bytes are unchanged.
    EXPECT_FALSE(SectoredSealValid(seal, headerChecksum, 4));
    EXPECT_FALSE(SectoredSealValid(seal, headerChecksum + 1, 3));
    // A counted seal slot: the header's checksum, the slot, the count.
    for (uint32_t slot : { 0u, 1u }) {
        // This seal is put together by hand, the count 41 and then its checksum, so the check is
        // tested without a function that writes seals.
        std::vector<uint8_t> counted;
        append_word(counted, 41);
        std::vector<uint8_t> words;
        append_word(words, headerChecksum);
        // The slot enters the checksum but not the stored bytes, so a seal made for slot 0 is
        // refused in slot 1 and the other way round.
        append_word(words, slot);
        append_word(words, 41);
        append_word(counted, zlib_of(words));
        EXPECT_TRUE(CountedSealValid(counted.data(), headerChecksum, slot));
        EXPECT_FALSE(CountedSealValid(counted.data(), headerChecksum, 1 - slot));
    }
    // A record: its number and bytes; the chain, over each record's own
    // checksum.
    std::vector<uint8_t> record = patterned(kJournalRecordSize);
    WriteRecordChecksum(record.data());
    // Covers the page number and the whole image, 4 + 8192 bytes, and leaves out the checksum
    // itself.
    uint32_t recordSum = zlib_of(std::vector<uint8_t>(record.begin(), record.end() - 4));
    EXPECT_EQ(big_endian_at(record, 4 + 8192), recordSum);
    EXPECT_TRUE(RecordSound(record.data()));
    std::vector<uint8_t> sumBytes;
    append_word(sumBytes, recordSum);
    // The chain continues from the running value 0x77 over just the four bytes of the record's
    // checksum, not over the page again.
    EXPECT_EQ(ChainRecord(0x77, record.data()), uint32_t(crc32_z(0x77, sumBytes.data(), 4)));
    // Byte 100 lies within the page image, so the stored checksum no longer fits.
    record[100] ^= 1;
    EXPECT_FALSE(RecordSound(record.data()));
}

}   // namespace
