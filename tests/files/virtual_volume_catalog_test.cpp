// tests/files/virtual_volume_catalog_test.cpp: the catalog of a virtual
// volume on container bytes: the root, item records, folder lists and the
// order they keep on removal, names, and the moves that are refused.
#include "files/virtual_volume/volume_catalog.h"
#include "files/virtual_volume/volume_file_stream.h"
#include "files/virtual_volume/volume_store.h"
#include "tests/files/volume_test_support.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace volume_format;

// Builds a new volume in a string for each test. The tests act through the catalog and then read
// the container bytes directly, so they check what was recorded as well as what the catalog
// answers.
class Catalog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_catalog.reset(VirtualVolumeCatalogCreate(new BytesStream(m_bytes), true));
        ASSERT_NE(m_catalog, nullptr);
        // The root is fetched once and kept, as file and folder use it when no parent is given.
        m_root = m_catalog->RootRef();
    }
    // Without a parent the item goes into the root. The type code is an arbitrary fixed value that
    // the tests find again in the item's record.
    VirtualVolumeRef file(std::string const& name, VirtualVolumeRef const* parent = nullptr)
    {
        return m_catalog->CreateItem(parent ? *parent : m_root, TALVstring::FromCString(name.c_str()), 0x3F3F3F3F);
    }
    VirtualVolumeRef folder(std::string const& name, VirtualVolumeRef const* parent = nullptr)
    {
        return m_catalog->CreateFolder(parent ? *parent : m_root, TALVstring::FromCString(name.c_str()));
    }
    // Gives the ids in the order the folder stores them, unsorted, so a comparison also checks the
    // order.
    std::vector<int32_t> listed(VirtualVolumeRef const& ref)
    {
        std::vector<VirtualVolumeRef> children;
        EXPECT_TRUE(m_catalog->ListDirectory(ref, children));
        std::vector<int32_t> ids;
        for (VirtualVolumeRef const& child : children)
            ids.push_back(child.id);
        return ids;
    }

    // Declared before the catalog and so destroyed after it: the catalog's stream works on these
    // bytes for as long as the catalog lives.
    std::string m_bytes;
    std::unique_ptr<VirtualVolumeCatalog> m_catalog;
    VirtualVolumeRef m_root;
};

TEST_F(Catalog, NewVolumeHasAnEmptyRoot)
{
    EXPECT_EQ(m_root.id, kRootDirectoryIDnum);
    EXPECT_EQ(bytes_of(m_root.name), "/");
    EXPECT_EQ(m_root.typeCode, kFolderTypeCode);
    EXPECT_TRUE(listed(m_root).empty());
    Record const root = record(m_bytes, 2);
    // An empty folder already has 4 bytes of content, and each child adds 4 more for its id. The
    // length is therefore 8 after the first file.
    EXPECT_EQ(root.length, 4.0);
    EXPECT_EQ(root.type, kFolderTypeCode);
    EXPECT_EQ(root.parent, 0);
    EXPECT_EQ(root.name, "/");
    EXPECT_EQ(m_bytes.size(), 1072u) << "the 48-byte container and the root's block";
    // A type code of 0 marks a reference to nothing. This is the answer for the parent of the
    // root, and also for an item that could not be created.
    EXPECT_TRUE(m_catalog->GetParentRef(m_root).typeCode == 0);
}

TEST_F(Catalog, ItemsAndFoldersAreRecordedInTheirFolder)
{
    VirtualVolumeRef const a = file("a");
    EXPECT_EQ(a.id, 3) << "ids 1 and 2 are taken";
    Record const root = record(m_bytes, 2);
    EXPECT_EQ(root.length, 8.0);
    EXPECT_EQ(root.children, std::vector<int32_t> { 3 });
    EXPECT_EQ(record(m_bytes, 3).parent, 2);
    EXPECT_EQ(record(m_bytes, 3).type, 0x3F3F3F3Fu);

    VirtualVolumeRef const f = folder("f");
    EXPECT_EQ(f.typeCode, kFolderTypeCode);
    Record const made = record(m_bytes, f.id);
    EXPECT_EQ(made.type, kFolderTypeCode) << "no 'temp' type is left behind";
    EXPECT_EQ(made.length, 4.0);
    EXPECT_TRUE(made.children.empty());

    std::string const long_name(300, 'n');
    VirtualVolumeRef const named = file(long_name);
    // The name is cut to 223 bytes both in the returned reference and in the record, so the two
    // agree.
    EXPECT_EQ(bytes_of(named.name), std::string(223, 'n'));
    EXPECT_EQ(record(m_bytes, named.id).name, std::string(223, 'n'));
    EXPECT_EQ(file("").typeCode, 0u) << "an empty name is refused";
    EXPECT_EQ(m_catalog->GetParentRef(a).id, 2);
}

TEST_F(Catalog, RemovalMovesTheLastEntryIntoTheGap)
{
    struct Case {
        // The index of the removed file in creation order. With 0, 1, 2 in the list, removing 0
        // puts 2 in the first slot and gives 2, 1, so the order of creation is not kept.
        int removed;
        std::vector<int> left;   // by creation order
        char const* why;
    };
    Case const cases[] = {
        { 1, { 0, 2 }, "the second of three: the third takes its slot" },
        { 0, { 2, 1 }, "the first of three" },
        { 2, { 0, 1 }, "the last of three: the list only shrinks" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string const name = std::to_string(c.removed) + "-";
        // Each case has a folder of its own, so its list starts empty and the removals of earlier
        // cases do not affect it.
        VirtualVolumeRef holder = folder("holder" + name);
        std::vector<VirtualVolumeRef> made;
        for (int i = 0; i < 3; ++i)
            made.push_back(file(name + std::to_string(i), &holder));
        ASSERT_TRUE(m_catalog->Delete(made[size_t(c.removed)]));
        std::vector<int32_t> expected;
        for (int i : c.left)
            expected.push_back(made[size_t(i)].id);
        EXPECT_EQ(listed(holder), expected);
    }
}

TEST_F(Catalog, DeletionsThatAreRefused)
{
    VirtualVolumeRef full = folder("full");
    file("inside", &full);
    VirtualVolumeRef const busy = file("busy");
    std::unique_ptr<VirtualVolumeFileMechanism> stream(m_catalog->OpenDataFile(busy));
    ASSERT_NE(stream, nullptr);
    // A copy of the whole container, so that a refused deletion which changed even one byte would
    // be noticed.
    std::string const before = m_bytes;
    EXPECT_FALSE(m_catalog->Delete(full)) << "a folder that is not empty";
    EXPECT_FALSE(m_catalog->Delete(m_root)) << "the root";
    EXPECT_FALSE(m_catalog->Delete(busy)) << "a file whose stream is open";
    EXPECT_EQ(m_bytes, before) << "and nothing changed";
    // Closing the stream is enough to allow the deletion; the stream object itself still exists
    // when the file is deleted.
    stream->Close();
    EXPECT_TRUE(m_catalog->Delete(busy));
}

TEST_F(Catalog, RenameAndMove)
{
    VirtualVolumeRef a = file("a");
    VirtualVolumeRef b = file("b");
    // The rename also updates the reference passed in, so the caller's copy and the record carry
    // the same name.
    ASSERT_TRUE(m_catalog->Rename(b, TALVstring::FromCString("a")));
    EXPECT_EQ(bytes_of(b.name), "a") << "the catalog never refuses a duplicate";
    EXPECT_EQ(record(m_bytes, b.id).name, "a");

    std::string const before = m_bytes;
    EXPECT_TRUE(m_catalog->Move(a, m_root));
    EXPECT_EQ(m_bytes, before) << "a move to the folder that holds the item writes nothing";

    VirtualVolumeRef outer = folder("outer");
    VirtualVolumeRef inner = folder("inner", &outer);
    EXPECT_FALSE(m_catalog->Move(outer, outer)) << "into itself";
    // Allowing this would make outer and inner each other's parent, and neither could be reached
    // from the root any more.
    EXPECT_FALSE(m_catalog->Move(outer, inner)) << "into its own subfolder";
    // The refused moves have left the folder's list as it was.
    EXPECT_EQ(listed(outer), std::vector<int32_t> { inner.id });
    ASSERT_TRUE(m_catalog->Move(a, inner));
    EXPECT_EQ(listed(inner), std::vector<int32_t> { a.id });
    EXPECT_EQ(record(m_bytes, a.id).parent, inner.id);
    // The root listed a, b, outer. Taking out a moves outer, the last entry, into the first slot
    // and leaves b where it was.
    EXPECT_EQ(listed(m_root), (std::vector<int32_t> { outer.id, b.id })) << "the last entry took the gap";
}

TEST_F(Catalog, DataStreamKeepsItsLengthInTheRecord)
{
    VirtualVolumeRef const ref = file("data");
    std::unique_ptr<VirtualVolumeFileMechanism> stream(m_catalog->OpenDataFile(ref));
    ASSERT_NE(stream, nullptr);
    uint8_t buffer[64];
    uint32_t got = 7;
    // At the end this stream succeeds with a count of 0, whereas the memory stream's read fails
    // there. A caller has to look at the count to find the end.
    EXPECT_TRUE(stream->Read(buffer, 10, &got));
    EXPECT_EQ(got, 0u) << "a new file reads nothing";
    EXPECT_TRUE(stream->IsEOF());

    std::string const data(3000, 'd');
    ASSERT_TRUE(stream->Write(reinterpret_cast<uint8_t const*>(data.data()), 3000));
    EXPECT_EQ(record(m_bytes, ref.id).length, 0.0) << "the record learns the length at Flush or Close";
    stream->Flush();
    EXPECT_EQ(record(m_bytes, ref.id).length, 3000.0);
    ASSERT_TRUE(stream->Write(reinterpret_cast<uint8_t const*>("e"), 1));
    // The item's content starts with 256 bytes that come before the file's data, so data offset
    // 3000 is at 256 + 3000.
    EXPECT_EQ(content(m_bytes, ref.id).substr(256 + 3000, 1), "e") << "after Flush, writing goes on at the position";
    std::vector<Block> const blocks = chain(m_bytes, ref.id);
    // 3257 bytes divided by 992 is a little over 3, hence a fourth block. Their indexes must count
    // up from 0 without a gap.
    ASSERT_EQ(blocks.size(), 4u) << "256 + 3001 bytes need four blocks of 992";
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].index, int32_t(i));

    // The position is limited by the blocks and not by the length: 3968 - 256 = 3712 is accepted
    // although the file has only 3001 bytes. One more is refused and leaves the position
    // unchanged.
    uint64_t const chain_end = 4 * 992 - 256;
    EXPECT_TRUE(stream->SetPosition(chain_end));
    EXPECT_FALSE(stream->SetPosition(chain_end + 1));
    EXPECT_EQ(stream->GetPosition(), chain_end);
    // The count alone is 2^31, so the write must be refused before any data is copied; the buffer
    // has only 64 bytes.
    EXPECT_FALSE(stream->Write(buffer, 0x80000000u)) << "a file inside a volume stays below 2^31 bytes";
    EXPECT_EQ(stream->lastError, kVolumeFileTooLarge) << "and the refusal is named";

    ASSERT_TRUE(stream->SetLength(10));
    // No Flush comes between SetLength and Close, so the length of 10 in the record was put there
    // by Close.
    ASSERT_TRUE(stream->Close());
    EXPECT_EQ(record(m_bytes, ref.id).length, 10.0);
    EXPECT_FALSE(stream->Close()) << "closed once";
    EXPECT_FALSE(stream->Read(buffer, 1, &got));

    std::unique_ptr<VirtualVolumeFileMechanism> again(m_catalog->OpenDataFile(ref));
    // Asks for 64 bytes through a new stream, which takes its length from the record and stops at
    // 10.
    ASSERT_TRUE(again->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 10u) << "SetLength(10) bounds later reads; the blocks stay";
    EXPECT_EQ(chain(m_bytes, ref.id).size(), 4u);
    EXPECT_EQ(m_catalog->OpenDataFile(m_root), nullptr) << "a folder has no data stream";
}

} // namespace
