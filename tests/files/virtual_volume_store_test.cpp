// tests/files/virtual_volume_store_test.cpp: the block map and the block
// store of a virtual volume, checked on the container's bytes with the
// reader of volume_test_support.h: the new container, file ids, chains
// growing block by block, positions at the end of a chain, deleting and
// reusing blocks, the older versions, and the saved map (missing, damaged,
// or older than the blocks).
#include "files/virtual_volume/block_map.h"
#include "files/virtual_volume/volume_store.h"
#include "tests/files/volume_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace volume_format;

// Copies the entries in index order into values that EXPECT_EQ can compare, so a round trip has to
// keep the order of the entries as well as their contents.
std::vector<MapEntry> entries_of(BlockMap const& map)
{
    std::vector<MapEntry> out;
    for (uint32_t i = 0; i < map.Count(); ++i)
        out.push_back({ map.Entry(i).offset, map.Entry(i).fileID, map.Entry(i).blockIndex });
    return out;
}

TEST(BlockMap, SavedFormRoundTrips)
{
    BlockMap empty;
    // Even an empty map has an eight-byte saved form, the tag and a zero count, which differs from
    // having no bytes at all.
    std::vector<uint8_t> const none = empty.Serialize();
    EXPECT_EQ(none, (std::vector<uint8_t> { 'B', 'M', 'a', 'p', 0, 0, 0, 0 }));

    // Add takes the file id, the offset and the block index, and id 0 marks a free block. The two
    // SetEntry calls then give the free block at 1072 to file 4 and free the one at 2096, so one
    // free entry remains although the map began with a different one.
    BlockMap map;
    map.Add(0, 1072, 0);
    map.Add(2, 48, 0);
    map.Add(3, 2096, 0);
    map.Add(3, 3120, 1);
    map.SetEntry(1072, 4, 0);
    map.SetEntry(2096, 0, 0);
    EXPECT_EQ(map.freeCount(), 1u);
    std::vector<uint8_t> const saved = map.Serialize();
    // Eight bytes of tag and count, then twelve for each of the four entries: 56 in all.
    ASSERT_EQ(saved.size(), 8u + 12 * 4);

    BlockMap loaded;
    ASSERT_TRUE(loaded.Load(saved.data(), uint32_t(saved.size())));
    EXPECT_EQ(entries_of(loaded), entries_of(map));
    EXPECT_EQ(loaded.freeCount(), 1u);
}

TEST(BlockMap, LoadRefusesDamagedFormsAndKeepsTheMap)
{
    BlockMap source;
    source.Add(2, 48, 0);
    std::vector<uint8_t> const good = source.Serialize();
    // Returns a copy of the good form with some bytes overwritten at one position, so each case
    // differs from a loadable map in a single respect and the shared form stays intact.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> form = good;
        std::copy(bytes.begin(), bytes.end(), form.begin() + long(at));
        return form;
    };
    struct Case {
        std::vector<uint8_t> form;
        uint32_t size;
        char const* why;
    };
    // Appends a second copy of the only entry and raises the low byte of the big-endian count to
    // 2. Size and count agree here, so the repeated offset is the only reason left to refuse the
    // form.
    std::vector<uint8_t> duplicated = good;
    duplicated.insert(duplicated.end(), good.begin() + 8, good.end());
    duplicated[7] = 2;
    // The good form is 20 bytes long. A count of 2 needs 8 + 24 = 32 bytes, which is too many.
    // With 0x15555556 the product with 12 is 0x100000008, and adding 8 leaves 16 in 32 bits, which
    // would pass a check against 20; the size check must therefore not be done in wrapping
    // arithmetic.
    Case const cases[] = {
        { good, 0, "no bytes" },
        { with(0, { 'B', 'M', 'a', 'q' }), uint32_t(good.size()), "wrong tag" },
        { with(4, { 0, 0, 0, 2 }), uint32_t(good.size()), "count larger than the bytes" },
        { with(4, { 0x15, 0x55, 0x55, 0x56 }), uint32_t(good.size()), "8 + 12 n wraps to 16 in 32 bits" },
        { duplicated, uint32_t(duplicated.size()), "one offset twice" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // The map starts with one free entry of its own, so a load that cleared or partly filled
        // it before refusing would show up in the two counts below.
        BlockMap map;
        map.Add(0, 9999, 0);
        EXPECT_FALSE(map.Load(c.form.data(), c.size));
        EXPECT_EQ(map.Count(), 1u);
        EXPECT_EQ(map.freeCount(), 1u);
    }
    BlockMap map;
    EXPECT_FALSE(map.Load(nullptr, 8)) << "no buffer";
}

TEST(BlockMap, FindAndSetEntry)
{
    BlockMap map;
    map.Add(0, 100, 0);
    map.Add(5, 200, 0);
    map.Add(0, 300, 0);
    map.Add(5, 400, 0);   // a second first block of file 5: the earlier one is found
    // Starts at a value that no entry has, so the checks below prove that Find wrote the offset.
    uint32_t offset = 1;
    EXPECT_EQ(map.Find(5, &offset, 0, 0), 1);
    EXPECT_EQ(offset, 200u);
    EXPECT_EQ(map.Find(0, &offset, 1, 0), 2) << "from the index after the last hit";
    EXPECT_EQ(offset, 300u);
    // A start index equal to the number of entries is allowed and finds nothing; the offset is
    // then set to all ones, not left at the 300 of the last hit.
    EXPECT_EQ(map.Find(0, &offset, 4, 0), -1);
    EXPECT_EQ(offset, 0xFFFFFFFFu);

    map.SetEntry(999, 7, 3);
    EXPECT_EQ(map.freeCount(), 2u) << "an unknown offset changes nothing";
    // The free count drops from 2 to 1 on this call alone. The next one moves the block from file
    // 7 to file 8, which is used to used and must not count a second time.
    map.SetEntry(100, 7, 3);
    map.SetEntry(100, 8, -1);
    EXPECT_EQ(map.Entry(0).fileID, 8u);
    EXPECT_EQ(map.Entry(0).blockIndex, 3u) << "-1 keeps the block index";
    EXPECT_EQ(map.freeCount(), 1u);
    EXPECT_EQ(map.Find(8, &offset, 0, 3), 0);
}

// Runs a store over a string held in memory, so a test can look at the container's bytes while the
// store is still open. The string must outlive the store, because closing the store writes the map
// to it; tests that open a string of their own declare it before the store for this reason.
class Store : public ::testing::Test {
protected:
    std::unique_ptr<VirtualVolumeStore> make()
    {
        return std::unique_ptr<VirtualVolumeStore>(VirtualVolumeStoreCreate(new BytesStream(m_bytes), true));
    }
    std::unique_ptr<VirtualVolumeStore> open(std::string& bytes, bool readOnly = false)
    {
        return std::unique_ptr<VirtualVolumeStore>(VirtualVolumeStoreOpen(new BytesStream(bytes, readOnly), true));
    }
    static bool write(VirtualVolumeStore& store, int16_t handle, std::string const& bytes)
    {
        return store.WriteFile(handle, reinterpret_cast<uint8_t const*>(bytes.data()), double(bytes.size()));
    }
    // ReadFile takes the count as a variable and leaves in it the number of bytes it really read.
    // The string is sized for the request first and cut to that number afterwards, so a short read
    // returns a short string.
    static std::string read(VirtualVolumeStore& store, int16_t handle, double count, bool* ok = nullptr)
    {
        std::string out(size_t(count), '\0');
        bool const done = store.ReadFile(handle, count, reinterpret_cast<uint8_t*>(&out[0]));
        if (ok)
            *ok = done;
        out.resize(size_t(count));
        return out;
    }

    std::string m_bytes;
};

TEST_F(Store, NewContainerIsFortyEightBytes)
{
    auto store = make();
    ASSERT_TRUE(store->IsValid());
    // An eight-byte head with tag and version is followed by one 40-byte block of file 1: 28 bytes
    // of header, 8 of payload and a 4-byte end tag. The header holds a tag, the file id, the block
    // index, the block size as a double (0x4044 and zeros is 40.0) and the offset of the next
    // block. The payload holds the id counter, 2, and the length of the saved map, 0.
    static unsigned char const expected[48] = {
        0x56, 0x46, 0x53, 0x76, 0, 0, 0, 3, 0x42, 0x6C, 0x6B, 0x53, 0, 0, 0, 1, 0, 0, 0, 0, 0x40, 0x44, 0, 0,
        0,    0,    0,    0,    0, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 2, 0, 0, 0, 0, 0x42, 0x6C, 0x6B, 0x45,
    };
    EXPECT_EQ(m_bytes, std::string(reinterpret_cast<char const*>(expected), 48));

    EXPECT_EQ(store->NewFile(), 2);
    EXPECT_EQ(store->NewFile(), 3);
    // The counter holds the next id to hand out and is already in the container while the store is
    // open, so ids 2 and 3 leave it at 4.
    EXPECT_EQ(be32(m_bytes, 36), 4u) << "the counter";
    EXPECT_EQ(store->OpenFile(0), -1) << "id 0 names no file, free blocks or not";
}

TEST_F(Store, ChainsGrowBlockByBlock)
{
    auto store = make();
    int32_t const id = store->NewFile();
    int16_t const handle = store->OpenFile(id);
    ASSERT_GE(handle, 0);
    // An ordinary block is 1024 bytes, and 28 of header and 4 of end tag leave 992 for payload. A
    // write that ends exactly there must not add an empty block; the one byte that follows must.
    ASSERT_TRUE(write(*store, handle, std::string(992, 'a')));
    ASSERT_EQ(chain(m_bytes, id).size(), 1u) << "992 bytes fill the first block exactly";
    ASSERT_TRUE(write(*store, handle, "b"));
    std::vector<Block> const blocks = chain(m_bytes, id);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].index, 1);
    EXPECT_EQ(blocks[0].next, double(blocks[1].offset));
    EXPECT_TRUE(blocks[1].endTag);
    EXPECT_EQ(content(m_bytes, id).substr(0, 993), std::string(992, 'a') + "b");

    // Positions are bounded by the capacity of the chain, 2 * 992 = 1984, and not by the 993 bytes
    // written so far. The end itself is a valid position, one past it is not.
    EXPECT_TRUE(store->SetFilePosition(handle, 1984)) << "the end of the last payload";
    EXPECT_FALSE(store->SetFilePosition(handle, 1985));
    ASSERT_TRUE(store->SetFilePosition(handle, 990));
    EXPECT_EQ(read(*store, handle, 3), "aab") << "a read across two blocks";
    bool ok = true;
    ASSERT_TRUE(store->SetFilePosition(handle, 1980));
    // Only 1984 - 1980 = 4 bytes remain. The read delivers them and still reports failure, so a
    // caller has to look at the count as well as the result.
    EXPECT_EQ(read(*store, handle, 10, &ok).size(), 4u) << "the chain's capacity ends the read";
    EXPECT_FALSE(ok);

    int32_t number = 0;
    ASSERT_TRUE(store->SetFilePosition(handle, 0));
    ASSERT_TRUE(store->WriteInt32(handle, 0x01020304));
    ASSERT_TRUE(store->SetFilePosition(handle, 0));
    ASSERT_TRUE(store->ReadInt32(handle, &number));
    EXPECT_EQ(number, 0x01020304);
    EXPECT_EQ(be32(content(m_bytes, id), 0), 0x01020304u) << "big-endian in version 3";
    store->CloseFile(handle);
}

TEST_F(Store, DeletedBlocksAreReusedFirst)
{
    auto store = make();
    int32_t const a = store->NewFile();
    int16_t handle = store->OpenFile(a);
    // Two blocks hold 1984 bytes, so the last 16 need a third.
    ASSERT_TRUE(write(*store, handle, std::string(2000, 'x')));   // three blocks
    // The blocks are recorded before the delete, since afterwards no block header carries this id
    // and the chain can't be walked any more.
    std::vector<Block> const freed = chain(m_bytes, a);
    ASSERT_EQ(freed.size(), 3u);
    EXPECT_FALSE(store->DeleteFile(a)) << "a file with an open handle stays";
    EXPECT_EQ(chain(m_bytes, a).size(), 3u);
    store->CloseFile(handle);
    ASSERT_TRUE(store->DeleteFile(a));
    EXPECT_TRUE(chain(m_bytes, a).empty());
    EXPECT_EQ(store->Map().freeCount(), 3u);

    // Taken before NewFile, which claims a first block by itself. The 1500 bytes need two blocks,
    // so with three free ones the container must keep its length.
    size_t const length = m_bytes.size();
    int32_t const b = store->NewFile();
    handle = store->OpenFile(b);
    ASSERT_TRUE(write(*store, handle, std::string(1500, 'y')));
    std::vector<Block> const reused = chain(m_bytes, b);
    ASSERT_EQ(reused.size(), 2u);
    EXPECT_EQ(reused[0].offset, freed[0].offset) << "first in map order";
    EXPECT_EQ(reused[1].offset, freed[1].offset);
    EXPECT_EQ(reused[1].index, 1);
    EXPECT_EQ(m_bytes.size(), length) << "nothing appended";
    store->CloseFile(handle);
}

TEST_F(Store, ClosingSavesTheMapAndOpeningLoadsIt)
{
    {
        auto store = make();
        int32_t const id = store->NewFile();
        int16_t const handle = store->OpenFile(id);
        ASSERT_TRUE(write(*store, handle, std::string(1200, 'm')));
        store->CloseFile(handle);
    }
    std::vector<MapEntry> const saved = saved_map(m_bytes);
    ASSERT_FALSE(saved.empty());
    for (Block const& block : blocks(m_bytes)) {
        if (block.offset == 8)
            continue;   // file 1's first block is found by walking, not through the map
        SCOPED_TRACE(block.offset);
        bool listed = false;
        for (MapEntry const& entry : saved)
            listed = listed || (entry.offset == block.offset && int32_t(entry.fileID) == block.fileID);
        EXPECT_TRUE(listed) << "every block, those that hold the map too, is in the saved map";
    }
    auto again = open(m_bytes);
    ASSERT_TRUE(again->IsValid());
    int16_t const handle = again->OpenFile(2);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(read(*again, handle, 1200), std::string(1200, 'm'));
    again->CloseFile(handle);
}

TEST_F(Store, MissingOrDamagedMapIsRebuiltAndSaved)
{
    {
        auto store = make();
        int16_t const handle = store->OpenFile(store->NewFile());
        ASSERT_TRUE(write(*store, handle, "data"));
        store->CloseFile(handle);
        store->Flush();
    }
    struct Case {
        uint32_t length;
        char const* why;
    };
    Case const cases[] = {
        { 0, "never saved" },
        { 0x7FFFFFFF, "longer than the container" },
        { 12, "shorter than the entries it counts" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string damaged = m_bytes;
        // Offset 40 holds the map's length, behind the head, the block header and the counter. Of
        // a length of 12, the tag and count use 8, and the 4 left can't hold even one 12-byte
        // entry.
        put_be32(damaged, 40, c.length);   // file 1, content offset 4
        auto store = open(damaged);
        ASSERT_TRUE(store->IsValid());
        int16_t const handle = store->OpenFile(2);
        ASSERT_GE(handle, 0) << "the rebuilt map finds the file";
        EXPECT_EQ(read(*store, handle, 4), "data");
        store->CloseFile(handle);
        // Checked while the store is still open, so the save on closing can't be what put the map
        // there.
        EXPECT_FALSE(saved_map(damaged).empty()) << "and is saved at once";
    }
}

// A map saved before a file took a freed block still lists that block as
// free. The block is not handed out again: its header names its owner, so
// the map learns the owner instead, and that file can be opened.
TEST_F(Store, StaleMapDoesNotHandOutAUsedBlock)
{
    std::string crashed;
    {
        auto store = make();
        int32_t const old_file = store->NewFile();
        // This first save gives the map its own block while the file still holds one. If the map
        // were first saved after the delete, it could take the freed block itself, and the newer
        // file would land elsewhere.
        store->Flush();
        ASSERT_TRUE(store->DeleteFile(old_file));
        store->Flush();   // the saved map lists the block as free
        int32_t const newer = store->NewFile();
        int16_t const handle = store->OpenFile(newer);
        ASSERT_TRUE(write(*store, handle, "keep me"));
        store->CloseFile(handle);
        // Copied inside the scope, because the store's destructor would save an up-to-date map and
        // the stale state would be gone.
        crashed = m_bytes;   // the process ends here, before the map is saved again
    }
    ASSERT_EQ(chain(crashed, 3).size(), 1u);
    uint32_t const taken = chain(crashed, 3)[0].offset;
    auto store = open(crashed);
    ASSERT_TRUE(store->IsValid());
    EXPECT_EQ(store->OpenFile(3), -1) << "the stale map does not know file 3";
    // The search for a free block is what uncovers the stale entry: it meets the block of file 3,
    // records the owner and goes on to another block. That is why OpenFile(3) fails before this
    // call and succeeds after it.
    int32_t const fresh = store->NewFile();
    ASSERT_EQ(chain(crashed, fresh).size(), 1u);
    EXPECT_NE(chain(crashed, fresh)[0].offset, taken);
    int16_t const handle = store->OpenFile(3);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(read(*store, handle, 7), "keep me");
    store->CloseFile(handle);
}

// Versions 1 and 2 are read: version 1 with little-endian doubles in its
// block headers, both with little-endian typed values. Version 4 is not.
TEST(StoreVersions, OlderVersionsAreReadAndNewerRefused)
{
    // Builds a container by hand with the first block of file 1 at 8 and a 1024-byte block of file
    // 2 at 48. The string starts as zeros, which already gives block index 0, no next block and a
    // map length of 0, so the store has to rebuild the map to find file 2. Zero doubles read the
    // same in both byte orders, so just the two sizes go through put_double.
    auto container = [](uint32_t version, bool little_doubles) {
        std::string b(48 + 1024, '\0');
        auto put_double = [&](size_t at, double value) {
            put_be_double(b, at, value);
            if (little_doubles)
                std::reverse(b.begin() + long(at), b.begin() + long(at) + 8);
        };
        put_be32(b, 0, 0x56465376);
        put_be32(b, 4, version);
        put_be32(b, 8, 0x426C6B53);
        put_be32(b, 12, 1);
        put_double(20, 40.0);
        put_be32(b, 36, 3);   // the counter is big-endian in every version
        put_be32(b, 44, 0x426C6B45);
        put_be32(b, 48, 0x426C6B53);
        put_be32(b, 52, 2);
        put_double(60, 1024.0);
        // The payload of the second block begins at 48 + 28 = 76.
        b[76] = 0x04, b[77] = 0x03, b[78] = 0x02, b[79] = 0x01;   // a little-endian 0x01020304
        put_be32(b, 48 + 1020, 0x426C6B45);
        return b;
    };
    struct Case {
        uint32_t version;
        bool little_doubles;
        bool opens;
        char const* why;
    };
    // The last case shows that the version decides the byte order: the bytes of a big-endian 40.0,
    // read as little-endian, give a number next to zero, which can't be the size of a block.
    Case const cases[] = {
        { 1, true, true, "version 1: little-endian doubles" },
        { 2, false, true, "version 2: big-endian headers" },
        { 4, false, false, "version 4 is newer than the store" },
        { 1, false, false, "version 1 with big-endian doubles has no sound first block" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = container(c.version, c.little_doubles);
        std::unique_ptr<VirtualVolumeStore> store(VirtualVolumeStoreOpen(new BytesStream(bytes), true));
        ASSERT_EQ(store->IsValid(), c.opens);
        if (!c.opens)
            continue;
        int16_t const handle = store->OpenFile(2);
        ASSERT_GE(handle, 0);
        int32_t value = 0;
        ASSERT_TRUE(store->ReadInt32(handle, &value));
        EXPECT_EQ(value, 0x01020304);
        store->CloseFile(handle);
        // The hand-made counter of 3 comes back as the next id, which proves it was read as
        // big-endian even where the doubles are not.
        EXPECT_EQ(store->NewFile(), 3);
    }
}

TEST_F(Store, ReadOnlyContainerReadsAndRefusesWrites)
{
    {
        auto store = make();
        int16_t const handle = store->OpenFile(store->NewFile());
        ASSERT_TRUE(write(*store, handle, "read me"));
        store->CloseFile(handle);
    }
    // Compared only after the read-only store is destroyed, so the check also covers closing: no
    // map may be saved then.
    std::string const before = m_bytes;
    {
        auto store = open(m_bytes, true);
        ASSERT_TRUE(store->IsValid());
        int16_t const handle = store->OpenFile(2);
        EXPECT_EQ(read(*store, handle, 7), "read me");
        EXPECT_FALSE(write(*store, handle, "x"));
        EXPECT_EQ(store->TakeLastError(), 5) << "the container's own code";
        EXPECT_EQ(store->TakeLastError(), 0) << "taken";
        store->CloseFile(handle);
        // NewFile reports failure with 0, an id that names no file, and the error taken above is
        // set anew by this second refusal.
        EXPECT_EQ(store->NewFile(), 0);
        EXPECT_EQ(store->TakeLastError(), 5);
    }
    EXPECT_EQ(m_bytes, before);
}

} // namespace
