// tests/database/entry_header_test.cpp
//
// The entry header's accessors: each field written through its setter reads
// back through its getter, lands at its place in the entry's bytes, and
// leaves every other byte as it was.
#include "database/storage/records_and_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

namespace {

struct EntryField {
    char const* name;
    uint32_t at;
    uint32_t width;
    uint32_t value;
    std::function<void(uint8_t*, uint32_t)> set;
    std::function<uint32_t(uint8_t const*)> get;
};

TEST(EntryHeader, EachFieldReadsBackWhatWasWrittenAtItsPlace)
{
    EntryField const fields[] = {
        { "length", 0, 2, 0xA1B2, SetEntryLength, EntryLength },
        { "record id", 6, 4, 0xC1D2E3F4, SetEntryRecordId, EntryRecordId },
        { "catalog root", 10, 4, 0x01020304, SetCatalogRoot, CatalogRoot },
        { "catalog name length", 14, 4, 0x0A0B0C0D, SetCatalogNameLength, CatalogNameLength },
        { "separator count", 6, 2, 0xBEEF, SetSeparatorCount, SeparatorCount },
        { "separator child", 8, 4, 0x89ABCDEF, SetSeparatorChild, SeparatorChild },
        // The status and the stamp share four bytes: the stamp is the low 24
        // bits of the transaction, the status the byte before them.
        { "status", 2, 1, kEntryDeleted,
          [](uint8_t* e, uint32_t v) { SetEntryStatus(e, uint8_t(v), 0x00ABCDEF); },
          [](uint8_t const* e) { return uint32_t(EntryStatus(e)); } },
        { "stamp", 3, 3, 0x123456,
          [](uint8_t* e, uint32_t v) { SetEntryStatus(e, kEntryLive, 0xFF000000 | v); },
          EntryStamp },
    };
    for (EntryField const& field : fields) {
        SCOPED_TRACE(field.name);
        std::array<uint8_t, 32> entry;
        entry.fill(0x5A);
        field.set(entry.data(), field.value);
        EXPECT_EQ(field.get(entry.data()), field.value);
        for (uint32_t i = 0; i < entry.size(); ++i) {
            if (i >= field.at && i < field.at + field.width) {
                uint32_t shift = 8 * (field.at + field.width - 1 - i);   // big-endian
                EXPECT_EQ(entry[i], uint8_t(field.value >> shift)) << "byte " << i;
            } else if (!(field.at == 3 && i == 2) && !(field.at == 2 && i >= 3 && i < 6)) {
                EXPECT_EQ(entry[i], 0x5A) << "byte " << i;
            }
        }
    }
}

TEST(EntryHeader, StatusTellsLiveFromDeletedAndKeysAndNamesFollowTheirWords)
{
    std::array<uint8_t, 32> entry {};
    SetEntryStatus(entry.data(), kEntryLive, 7);
    EXPECT_TRUE(EntryIsLive(entry.data()));
    EXPECT_FALSE(EntryIsDeleted(entry.data()));
    SetEntryStatus(entry.data(), kEntryDeleted, 7);
    EXPECT_TRUE(EntryIsDeleted(entry.data()));
    EXPECT_FALSE(EntryIsLive(entry.data()));
    EXPECT_EQ(EntryStamp(entry.data()), 7u);

    SetEntryLength(entry.data(), 20);
    EXPECT_EQ(SeparatorKey(entry.data()), entry.data() + 12);
    EXPECT_EQ(SeparatorKeyLength(entry.data()), 8u);
    EXPECT_EQ(CatalogName(entry.data()), entry.data() + 18);
    EXPECT_EQ(EntryRecordIdBytes(entry.data()), entry.data() + 6);
}

}   // namespace
