// tests/files/virtual_volume_damage_test.cpp: damaged containers. A small
// fixture volume is damaged in known ways (a table of cases) and at random
// (seeded mutants): every container opens as nil, or opens and can be
// walked, read and written with every walk ending. The sanitizer build
// checks that no damage sends a read or write outside our buffers.
#include "files/folder_item/folder_item.h"
#include "files/streams/stream_classes.h"
#include "files/virtual_volume/virtual_volume.h"
#include "files/virtual_volume/volume_store.h"
#include "tests/files/folder_item_support.h"
#include "tests/files/stream_test_support.h"
#include "tests/files/volume_test_support.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace volume_format;

// Returns the folder's item of that name as a reference the caller has to release, which is why
// the callers wrap it in a HeldObject. The item need not exist: f, x, y and fresh are all named
// this way before they are created.
RuntimeObject* child(RuntimeObject* folder, std::string const& name)
{
    return FolderChild(folder, utf8_text(name).record());
}

// Every path below the folder, folders with a trailing "/", files with the
// number of bytes their stream gave.
void walk(RuntimeObject* folder, int depth, std::vector<std::string>& seen)
{
    // Ends the walk when folders lead back into each other. The fixture has only the root and f as
    // folders, so a sound volume never comes near 16, and SeededMutants looks for the marker left
    // here.
    if (depth > 16) {
        seen.push_back("(too deep)");
        return;
    }
    // Items are numbered from 1 to count. An entry that gives no item is skipped below and leaves
    // no line in the list.
    int32_t const count = fileCountGetter(folder, 0);
    for (int32_t i = 1; i <= count; ++i) {
        HeldObject item(FolderItemItem(folder, i));
        if (!item.get())
            continue;
        std::string const path = absolute_path(item.get());
        if (is_folder(item.get())) {
            seen.push_back(path + "/");
            walk(item.get(), depth + 1, seen);
            continue;
        }
        // The stream is opened for writing as well, so a session that expects unchanged bytes also
        // proves that its walk changed nothing. A file whose stream is refused is still listed,
        // with 0 bytes, and then looks the same as an empty file.
        StreamObject in(FolderItemOpenBinaryFile(item.get(), true));
        size_t total = 0;
        // At most 64 reads of 4096 bytes, 262144 in all, so neither a huge length nor a looping
        // chain can keep this going. For a sound x the first read gives 1500 bytes and the second
        // 0, which ends the loop. Only the amount is kept, not the contents.
        for (int chunk = 0; in.object && chunk < 64; ++chunk) {
            size_t const got = bytes_of(BinaryStreamRead(in, 4096, nullptr)).size();
            total += got;
            if (got == 0)
                break;
        }
        seen.push_back(path + " " + std::to_string(total));
    }
}

// SetUp makes one small volume in fixture.tvv. The tests damage a copy of its bytes in memory and
// open that copy as damaged.tvv, so the fixture itself keeps its first state and each case starts
// from sound bytes.
class DamagedVolumes : public FolderItemFolder {
protected:
    void SetUp() override
    {
        FolderItemFolder::SetUp();
        // The volume closes when SetUp returns and its holders go, and closing adds the saved
        // block map, so fixture.tvv is complete only then. The order of creation below fixes the
        // ids the tests pass to chain(): behind file 1 for bookkeeping and the root as 2 come f as
        // 3, x as 4 and y as 5.
        HeldObject volume(FolderItemCreateVirtualVolume(HeldObject(item("fixture.tvv")).get()));
        ASSERT_NE(volume.get(), nullptr);
        HeldObject root(VirtVolRootGetter(volume.get(), 0));
        HeldObject f(child(root.get(), "f"));
        FolderItemCreateAsFolder(f.get());
        // In the chain of x 260 bytes come before the contents, so it needs 1760 bytes. A block of
        // 1024 holds 996 behind its 28 byte header, which gives x two blocks. The cases that break
        // or bend a chain need the second one.
        write_file(f.get(), "x", std::string(1500, 'x'));
        write_file(root.get(), "y", "why");
    }
    static void write_file(RuntimeObject* folder, std::string const& name, std::string const& data)
    {
        HeldObject file(child(folder, name));
        StreamObject out(FolderItemCreateBinaryFile(file.get(), utf8_text("").record()));
        BinaryStreamWrite(out, utf8_text(data).record());
        BinaryStreamClose(out);
    }
    // Opens the bytes as a volume; walks it, then writes and deletes in it.
    // Empty when it does not open.
    std::vector<std::string> exercise(std::string const& bytes, bool* opened)
    {
        // Replaces the container of the case before. That one is closed by now, since its holders
        // were released when the earlier call returned.
        put("damaged.tvv", bytes);
        HeldObject volume(FolderItemOpenAsVirtualVolume(HeldObject(item("damaged.tvv")).get()));
        *opened = volume.get() != nullptr;
        std::vector<std::string> seen;
        if (!volume.get())
            return seen;
        HeldObject root(VirtVolRootGetter(volume.get(), 0));
        // The walk comes first, so the returned list shows the container as it was found, with y
        // still in it. The write and the deletion that follow only have to end; their results are
        // not looked at here.
        walk(root.get(), 0, seen);
        HeldObject fresh(child(root.get(), "fresh"));
        {
            StreamObject out(FolderItemCreateBinaryFile(fresh.get(), utf8_text("").record()));
            if (out.object)
                BinaryStreamWrite(out, utf8_text(std::string(3000, 'n')).record());
        }
        HeldObject y(child(root.get(), "y"));
        FolderItemDelete(y.get());
        return seen;
    }

    std::string fixture() const { return content("fixture.tvv"); }

    // What one session of writes did to a container: the walk before, the
    // results of creating a file, of writing into an existing one and of a
    // deletion, and the container's bytes and walk afterwards.
    struct Session {
        bool opened = false;
        std::vector<std::string> before, after;
        bool created = false;
        // The codes start at -1, which is neither 0 for success nor a code the tests expect, so a
        // step that was not reached cannot pass for one that went well.
        int32_t create_error = -1, write_error = -1, delete_error = -1;
        bool deleted = false;
        std::string bytes;
    };
    Session write_session(std::string const& bytes)
    {
        Session session;
        put("damaged.tvv", bytes);
        {
            HeldObject volume(FolderItemOpenAsVirtualVolume(HeldObject(item("damaged.tvv")).get()));
            session.opened = volume.get() != nullptr;
            if (!volume.get())
                return session;
            HeldObject root(VirtVolRootGetter(volume.get(), 0));
            // This walk reads the folders before the first write, so damage in a folder's list is
            // met before the create. DamageFoundLaterKeepsWhatWasWrittenBefore depends on having
            // no such walk at its start.
            walk(root.get(), 0, session.before);
            HeldObject fresh(child(root.get(), "fresh"));
            {
                StreamObject out(FolderItemCreateBinaryFile(fresh.get(), utf8_text("").record()));
                session.created = out.object != nullptr;
                if (out.object)
                    BinaryStreamWrite(out, utf8_text(std::string(3000, 'n')).record());
                // With a stream, the code is the stream's own after the write. Without one, the
                // reason for the refusal is found on the item that was to be created.
                session.create_error = out.object ? BinaryStreamLastErrorGetter(out, 0) : last_error(fresh.get());
            }
            HeldObject x(child(HeldObject(child(root.get(), "f")).get(), "x"));
            {
                StreamObject out(FolderItemOpenBinaryFile(x.get(), true));
                if (out.object) {
                    // 1500 is the end of x, so the 600 bytes are appended and x grows to 2100.
                    // With the 260 bytes in front that makes 2360, more than the 1992 its two
                    // blocks hold, so the write also needs another block.
                    BinaryStreamSetPosition(out, 0, 1500);
                    BinaryStreamWrite(out, utf8_text(std::string(600, 'X')).record());
                    session.write_error = BinaryStreamLastErrorGetter(out, 0);
                } else {
                    session.write_error = last_error(x.get());
                }
            }
            HeldObject y(child(root.get(), "y"));
            session.deleted = FolderItemGetImp(y.get())->Delete();
            session.delete_error = last_error(y.get());
        }
        // Read only after the scope above has released every holder of the volume, so that
        // whatever closing writes is part of the comparison too.
        session.bytes = content("damaged.tvv");
        // Opened again from the file, so that the second walk shows what was stored and not what
        // the first session held in memory. The bytes were taken before this, so this session
        // cannot affect them.
        HeldObject volume(FolderItemOpenAsVirtualVolume(HeldObject(item("damaged.tvv")).get()));
        if (volume.get())
            walk(HeldObject(VirtVolRootGetter(volume.get(), 0)).get(), 0, session.after);
        return session;
    }
};

TEST_F(DamagedVolumes, KnownDamage)
{
    std::string const good = fixture();
    uint32_t const root_block = chain(good, 2).at(0).offset;
    uint32_t const f_block = chain(good, 3).at(0).offset;
    std::vector<Block> const x_blocks = chain(good, 4);
    ASSERT_EQ(x_blocks.size(), 2u);
    // The count damaged in this map is 0x15555556. At 12 bytes an entry that is 2^32 + 8, which
    // shrinks to 8 in 32 bits and would seem to fit. The folder count 0x40000000 does the same: at
    // 4 bytes an id it is 2^32, which becomes 0.
    uint32_t const map_at = chain(good, 1).at(1).offset + 28;   // the saved map, behind 4 + 4 bytes in block 0
    // Every ordered comparison with NaN is false, so a check that only rejects values too small or
    // too large lets it pass. The length has to be shown to lie inside its range.
    double const nan = std::numeric_limits<double>::quiet_NaN();
    using Damage = std::function<void(std::string&)>;
    struct Case {
        Damage damage;
        bool opens;
        std::vector<std::string> seen;   // when it opens
        char const* why;
    };
    // A name is joined with "/" to the root's path, itself "/", hence the two slashes. Where a
    // case below ends the chain of x after its first block, 736 bytes are left: 1024 less the
    // block's 28 byte header and the 260 bytes before the contents.
    std::vector<std::string> const all = { "//f/", "//f/x 1500", "//y 3" };
    // A block header has its tag at 0, the file's id at 4, the block's length at 12 and the offset
    // of the next block at 20. The first block begins at 8, behind magic and version, so its id is
    // at 12, its length at 20 and its data at 36. Damage to these or to the root keeps the volume
    // from opening; damage further in only changes what the walk finds.
    std::vector<Case> const cases = {
        { [](std::string& b) { b[0] = 'X'; }, false, {}, "not the magic" },
        { [](std::string& b) { put_be32(b, 4, 4); }, false, {}, "version 4" },
        { [](std::string& b) { put_be32(b, 4, 0); }, false, {}, "version 0" },
        { [](std::string& b) { b.resize(30); }, false, {}, "cut inside the first block" },
        { [](std::string& b) { put_be_double(b, 20, 32.0); }, false, {}, "first block shorter than 36" },
        { [](std::string& b) { put_be_double(b, 20, 40.5); }, false, {}, "first block length not whole" },
        { [&](std::string& b) { put_be_double(b, 20, nan); }, false, {}, "first block length NaN" },
        { [](std::string& b) { put_be_double(b, 20, 1e9); }, false, {}, "first block ends outside" },
        { [](std::string& b) { put_be32(b, 12, 2); }, false, {}, "first block not file 1" },
        { [&](std::string& b) { put_be32(b, root_block, 0); }, false, {}, "root block's tag" },
        { [&](std::string& b) { put_be32(b, root_block + 28 + 8, 0x54455854); }, false, {}, "root not a folder" },
        { [&](std::string& b) { put_be32(b, map_at + 4, 0x15555556); }, true, all,
          "map count whose size wraps in 32 bits: the map is rebuilt" },
        { [&](std::string& b) { put_be_double(b, x_blocks[1].offset + 12, 16.0); }, true,
          { "//f/", "//f/x 736", "//y 3" }, "a block shorter than its header ends the chain" },
        { [&](std::string& b) { put_be_double(b, x_blocks[0].offset + 20, x_blocks[0].offset); }, true,
          { "//f/", "//f/x 736", "//y 3" }, "a chain that loops back to its own first block" },
        { [&](std::string& b) { put_be_double(b, x_blocks[0].offset + 20, 1e12); }, true, { "//f/", "//y 3" },
          "a next block outside the container: the header is not followed, the file is gone" },
        { [&](std::string& b) { put_be32(b, f_block + 28 + 256, 0x40000000); }, true, all,
          "a folder count its length does not allow: the ids its length holds are read" },
        { [&](std::string& b) { put_be32(b, f_block + 28 + 12, 4); }, true, { "//y 3" },
          "a folder whose parent is its own child: a loop detached from the root" },
        { [&](std::string& b) { put_be32(b, f_block + 28 + 260, 3); }, true, { "//f/", "//y 3" },
          "a folder that lists itself" },
        { [&](std::string& b) { put_be32(b, root_block + 28 + 260, 1); }, true, { "//y 3" },
          "the bookkeeping file listed as an item" },
        { [&](std::string& b) { put_be32(b, root_block + 28 + 260, 2); }, true, { "//y 3" },
          "the root listed as its own child" },
        { [&](std::string& b) { put_be_double(b, x_blocks[0].offset + 28, nan); }, true, { "//f/", "//f/x 0", "//y 3" },
          "a file length that is not a length: no stream" },
        { [&](std::string& b) { put_be_double(b, x_blocks[0].offset + 28, 1e15); }, true,
          { "//f/", "//f/x 0", "//y 3" }, "a file length beyond 32 bits" },
        { [](std::string& b) { put_be32(b, 36, 1); }, true, all, "a next-file counter naming the bookkeeping file" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = good;
        c.damage(bytes);
        ReportRecorder reports;
        bool opened = false;
        std::vector<std::string> const seen = exercise(bytes, &opened);
        ASSERT_EQ(opened, c.opens);
        if (c.opens) {
            EXPECT_EQ(seen, c.seen);
        }
    }
}

TEST_F(DamagedVolumes, SeededMutants)
{
    std::string const good = fixture();
    // The standard fixes the sequence std::mt19937 gives for a seed, so the mutant number in a
    // failure's trace leads back to the same changes as long as the fixture's bytes are the same.
    // One more draw anywhere in the loop changes every mutant after it.
    std::mt19937 random(20261215);
    // Values at the edges of integer code: the ids around the bookkeeping file and the root, the
    // largest signed number, -1 when read as signed, and a count that becomes 0 in 32 bits when
    // multiplied by 4.
    uint32_t const interesting[] = { 0, 1, 2, 3, 0x7FFFFFFF, 0xFFFFFFFF, 0x40000000, 0x426C6B53, 0x666F6C64 };
    double const doubles[] = { 0.0, -1.0, 32.0, 40.0, 1024.0, 1e300, std::numeric_limits<double>::quiet_NaN() };
    int opened_count = 0;
    for (int mutant = 0; mutant < 300; ++mutant) {
        SCOPED_TRACE(mutant);
        std::string bytes = good;
        int const changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // The offset is at most size - 9, so even the eight bytes of a double stay inside the
            // string. It follows no field boundaries, so a value can also fall across two fields.
            size_t const at = random() % (bytes.size() - 8);
            switch (random() % 3) {
            case 0: bytes[at] = char(random()); break;
            case 1: put_be32(bytes, at, interesting[random() % std::size(interesting)]); break;
            default: put_be_double(bytes, at, doubles[random() % std::size(doubles)]); break;
            }
        }
        ReportRecorder reports;
        bool opened = false;
        std::vector<std::string> const seen = exercise(bytes, &opened);
        opened_count += opened;
        // A mutant has no expected list. What is required is that no walk reached the depth limit,
        // so whatever the damage, no folder may be found again below itself.
        for (std::string const& path : seen)
            EXPECT_NE(path, "(too deep)");
    }
    EXPECT_GT(opened_count, 100) << "most damage lies in data, not in what opening checks";
}

// Blocks that overlap, or a saved map that does not fit the blocks, make the
// volume refuse every write: creating, writing and deleting fail with the
// code of a damaged volume, and the container is left byte for byte as it
// was, so no file is lost.
TEST_F(DamagedVolumes, DamagedBlocksRefuseWrites)
{
    std::string const good = fixture();
    std::vector<Block> const x_blocks = chain(good, 4);
    uint32_t const y_block = chain(good, 5).at(0).offset;
    uint32_t const map_block = chain(good, 1).at(1).offset;
    // Behind the block's header 8 more bytes come before the entries. An entry takes 12 bytes and
    // begins with the offset of a block.
    uint32_t const map_entries = map_block + 28 + 8;
    std::vector<std::string> const all = { "//f/", "//f/x 1500", "//y 3" };
    using Damage = std::function<void(std::string&)>;
    struct Case { Damage damage; std::vector<std::string> seen; char const* why; };
    // The blocks of x are 1024 bytes long. A length of 2048 therefore covers the whole block
    // behind, and 1536 ends 512 bytes into it. The lists hold amounts and no contents, so 1500 for
    // x says only that its full length could still be read.
    std::vector<Case> const cases = {
        { [&](std::string& b) { put_be_double(b, x_blocks[1].offset + 12, 2048.0); }, all,
          "a block whose length covers the block behind it" },
        { [&](std::string& b) { put_be_double(b, x_blocks[0].offset + 12, 2048.0); },
          { "//f/", "//f/x 1500", "//y 3" }, "a first block that covers the next block of its own chain" },
        { [&](std::string& b) { put_be_double(b, x_blocks[1].offset + 12, 1536.0); }, all,
          "a block that ends inside the block behind it" },
        { [&](std::string& b) { put_be_double(b, map_block + 20, 1e9); }, all,
          "the saved map's block with a next offset outside the container" },
        { [&](std::string& b) { put_be_double(b, map_block + 12, 1e9); }, all,
          "the saved map's block with a length beyond the container" },
        { [&](std::string& b) { put_be_double(b, x_blocks[0].offset + 20, x_blocks[1].offset + 100.0); },
          { "//f/", "//f/x 736", "//y 3" }, "a next offset inside a block" },
        { [&](std::string& b) {
              // Looks for the entry of y's block and moves it 100 bytes on, into the middle of
              // that block. The file y is then no longer found, so the expected list lacks it
              // although its block is untouched. The bound keeps a whole entry inside the string.
              for (uint32_t at = map_entries; at + 12 <= b.size(); at += 12)
                  if (be32(b, at) == y_block) {
                      put_be32(b, at, y_block + 100);
                      break;
                  }
          },
          { "//f/", "//f/x 1500" }, "the saved map lists a block where none begins" },
        { [](std::string& b) { b += std::string(2000, 'g'); }, all, "bytes behind the last block that are no block" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = good;
        c.damage(bytes);
        ReportRecorder reports;
        Session const session = write_session(bytes);
        ASSERT_TRUE(session.opened) << "a damaged volume still opens to be read";
        EXPECT_EQ(session.before, c.seen);
        EXPECT_FALSE(session.created);
        EXPECT_EQ(session.create_error, kVolumeDamagedError);
        EXPECT_EQ(session.write_error, kVolumeDamagedError);
        EXPECT_FALSE(session.deleted);
        EXPECT_EQ(session.delete_error, kVolumeDamagedError);
        // Compared as a bool, so that a failure prints this message and not both containers in
        // full.
        EXPECT_TRUE(session.bytes == bytes) << "no write reached the container";
        EXPECT_EQ(session.after, session.before);
    }
}

// What an interrupted append leaves (a block cut short at the end), a saved
// map that was never written and a sound volume stay writable.
TEST_F(DamagedVolumes, SoundLayoutsStayWritable)
{
    std::string const good = fixture();
    // 8 bytes of magic and version, 28 of block header and 4 of next-file counter put the map's
    // length at 40. A 0 there means that no map was saved.
    uint32_t const map_length_at = 8 + 28 + 4;
    std::vector<std::string> const all = { "//f/", "//f/x 1500", "//y 3" };
    // x grows from 1500 by 600, fresh is added behind f, and y is deleted.
    std::vector<std::string> const written = { "//f/", "//f/x 2100", "//fresh 3000" };
    using Damage = std::function<void(std::string&)>;
    struct Case { Damage damage; char const* why; };
    std::vector<Case> const cases = {
        { [](std::string&) {}, "no damage" },
        { [](std::string& b) {
              // The header announces 1024 bytes but the container ends after 600. Unlike the run
              // of 'g' in DamagedBlocksRefuseWrites these bytes begin with a block header, and the
              // volume must accept them as an append that never finished.
              std::string cut(600, '\0');
              put_be32(cut, 0, 0x426C6B53);
              put_be_double(cut, 12, 1024.0);
              b += cut;
          },
          "a new block cut short at the end" },
        { [&](std::string& b) { put_be32(b, map_length_at, 0); }, "no saved map: it is rebuilt" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = good;
        c.damage(bytes);
        ReportRecorder reports;
        Session const session = write_session(bytes);
        ASSERT_TRUE(session.opened);
        EXPECT_EQ(session.before, all);
        EXPECT_TRUE(session.created);
        EXPECT_EQ(session.create_error, 0);
        EXPECT_EQ(session.write_error, 0);
        EXPECT_TRUE(session.deleted);
        EXPECT_EQ(session.after, written);
    }
}

// Damage in the catalog (folder lists, item records, ids) makes the volume
// refuse every write as damaged blocks do: what can be read is still
// listed, creating, writing and deleting fail with the code of a damaged
// volume, and the container is left byte for byte as it was.
TEST_F(DamagedVolumes, DamagedCatalogRefusesWrites)
{
    std::string const good = fixture();
    // In a record the length is the double at 0, the parent's id is at 12, a folder's count at 256
    // and its ids from 260 on, four bytes each. A folder's length includes the count, so the root
    // with two children has 4 + 2 * 4 = 12.
    uint32_t const root = chain(good, 2).at(0).offset + 28;   // the records, behind their block headers
    uint32_t const f = chain(good, 3).at(0).offset + 28;
    uint32_t const x = chain(good, 4).at(0).offset + 28;
    uint32_t const y = chain(good, 5).at(0).offset + 28;
    // The cases write into the slots by position: root + 260 holds the id of f and root + 264 that
    // of y.
    ASSERT_EQ(record(good, 2).children, (std::vector<int32_t> { 3, 5 }));
    std::vector<std::string> const all = { "//f/", "//f/x 1500", "//y 3" };
    using Damage = std::function<void(std::string&)>;
    struct Case { Damage damage; std::vector<std::string> seen; char const* why; };
    std::vector<Case> const cases = {
        { [&](std::string& b) { put_be32(b, root + 256, 64); }, all, "the root's count 64, its length 12" },
        { [&](std::string& b) { put_be_double(b, root, -1.0); }, all, "the root's record length -1" },
        { [&](std::string& b) { put_be32(b, f + 256, 64); }, all, "a folder's count 64" },
        { [&](std::string& b) { put_be_double(b, f, -1.0); }, all, "a folder's record length -1" },
        { [&](std::string& b) { put_be_double(b, f, 4.5); }, all, "a folder's record length not whole" },
        { [&](std::string& b) {
              put_be_double(b, f, -1.0);
              put_be32(b, f + 256, 1000);
          },
          all, "a folder's length -1 and a count beyond its file: the ids the file holds are read" },
        { [&](std::string& b) { put_be_double(b, x, -1.0); }, { "//f/", "//f/x 0", "//y 3" },
          "a file's record length -1: it cannot be opened" },
        { [&](std::string& b) {
              // Count 3 and length 16 = 4 + 3 * 4 agree with each other, so the second 3 in the
              // third slot is all that is wrong. The walk must still list f once.
              put_be32(b, root + 256, 3);
              put_be_double(b, root, 16.0);
              put_be32(b, root + 268, 3);
          },
          all, "the root lists a child twice" },
        { [&](std::string& b) { put_be32(b, root + 260, 2); }, { "//y 3" }, "the root listed as its own child" },
        { [&](std::string& b) { put_be32(b, root + 264, 0); }, { "//f/", "//f/x 1500" }, "a listed id of 0" },
        { [&](std::string& b) { put_be32(b, y + 12, 3); }, { "//f/", "//f/x 1500" },
          "a listed child whose record names another folder" },
        { [&](std::string& b) { put_be32(b, f + 12, 4); }, { "//y 3" }, "a folder whose parent is its own child" },
        { [](std::string& b) { put_be32(b, 36, 1); }, all, "a next-file counter naming the bookkeeping file" },
        { [](std::string& b) { put_be32(b, 36, 4); }, all, "a next-file counter naming a file in use" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = good;
        c.damage(bytes);
        ReportRecorder reports;
        Session const session = write_session(bytes);
        ASSERT_TRUE(session.opened) << "a damaged volume still opens to be read";
        EXPECT_EQ(session.before, c.seen);
        EXPECT_FALSE(session.created) << "no stream is handed out for a file that would be lost";
        EXPECT_EQ(session.create_error, kVolumeDamagedError);
        // rfind from position 0 can match only at the front, which makes this a test for a prefix.
        // It also accepts "//f/x 0", an x that is listed but cannot be opened.
        bool const x_listed = std::any_of(c.seen.begin(), c.seen.end(),
                                          [](std::string const& path) { return path.rfind("//f/x", 0) == 0; });
        // Where the damage hides f or x there is no x to write into, so write_error is compared
        // only if the walk had listed it.
        if (x_listed) {
            EXPECT_EQ(session.write_error, kVolumeDamagedError);
        }
        EXPECT_FALSE(session.deleted);
        // This holds even in the cases where y is not listed: the item must report the damaged
        // volume, not merely that it was not found.
        EXPECT_EQ(session.delete_error, kVolumeDamagedError);
        EXPECT_TRUE(session.bytes == bytes) << "no write reached the container";
        EXPECT_EQ(session.after, session.before);
    }
}

// Mended: a next-file counter at the last id refused the creation of a file
// with no error named. Every refused create names its code: the volume's
// lack of room (112) when every id has been handed out, which damages
// nothing, so writes and deletes still go through; the code of a damaged
// volume (1393) when the counter names an id no file may have.
TEST_F(DamagedVolumes, EveryRefusedCreateNamesItsError)
{
    std::string const good = fixture();
    struct Case {
        uint32_t counter;   // the word at offset 36
        int32_t create_error;
        bool writable;
        char const* why;
    };
    // The counter counts as a signed number: 0x7FFFFFFF is the largest there is, so no id can
    // follow it, while 0x80000000 and 0xFFFFFFFF are negative.
    static constexpr Case cases[] = {
        { 0x7FFFFFFF, kVolumeFullError, true, "every id handed out" },
        { 0x80000000, kVolumeDamagedError, false, "a negative counter" },
        { 0xFFFFFFFF, kVolumeDamagedError, false, "a counter of -1" },
        { 0, kVolumeDamagedError, false, "a counter of 0" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = good;
        put_be32(bytes, 36, c.counter);
        ReportRecorder reports;
        Session const session = write_session(bytes);
        ASSERT_TRUE(session.opened);
        EXPECT_FALSE(session.created);
        EXPECT_EQ(session.create_error, c.create_error);
        // Appending to x takes a new block but no new id, so it goes through even when the ids
        // have run out.
        EXPECT_EQ(session.write_error, c.writable ? 0 : kVolumeDamagedError);
        EXPECT_EQ(session.deleted, c.writable);
        EXPECT_EQ(session.delete_error, c.writable ? 0 : kVolumeDamagedError);
        if (c.writable) {
            EXPECT_EQ(session.after, (std::vector<std::string> { "//f/", "//f/x 2100" }));
        }
    }
}

// Damage found only later in a session: what was written before it stays
// (its blocks are in the saved map, so it is found after reopening), a
// move into the damaged folder leaves the item where it was, and a stream
// that was open when the damage was found says so when it closes.
TEST_F(DamagedVolumes, DamageFoundLaterKeepsWhatWasWrittenBefore)
{
    std::string bytes = fixture();
    uint32_t const f = chain(bytes, 3).at(0).offset + 28;
    // f holds one item, so a count of 64 does not fit its length. The root's own list is sound,
    // and no step before the move looks into f, so the two creates in the root still succeed.
    put_be32(bytes, f + 256, 64);
    put("damaged.tvv", bytes);
    ReportRecorder reports;
    std::string moved;
    {
        HeldObject volume(FolderItemOpenAsVirtualVolume(HeldObject(item("damaged.tvv")).get()));
        ASSERT_NE(volume.get(), nullptr);
        HeldObject root(VirtVolRootGetter(volume.get(), 0));
        write_file(root.get(), "early", std::string(2000, 'e'));
        StreamObject open_stream(FolderItemCreateBinaryFile(HeldObject(child(root.get(), "open")).get(),
                                                            utf8_text("").record()));
        ASSERT_NE(open_stream.object, nullptr);
        BinaryStreamWrite(open_stream, utf8_text("kept?").record());
        // Taken when both files are in the container and the stream is still open, so that the
        // comparison below shows the move alone.
        moved = content("damaged.tvv");

        HeldObject y(child(root.get(), "y"));
        HeldObject folder(child(root.get(), "f"));
        // To take y in, the list of f has to be read, and there the bad count is met. From then on
        // the whole volume refuses writes, not only f.
        FolderItemMoveFileTo(y.get(), folder.get());
        EXPECT_EQ(last_error(y.get()), kVolumeDamagedError);
        EXPECT_TRUE(content("damaged.tvv") == moved) << "the move wrote nothing";
        std::vector<std::string> seen;
        walk(root.get(), 0, seen);
        // "open" shows 0 here because its stream is still open for writing, and the walk gets no
        // second stream for it.
        EXPECT_EQ(seen, (std::vector<std::string> { "//f/", "//f/x 1500", "//y 3", "//early 2000", "//open 0" }));
        // Closing is where the new length of 5 would go into the file's record, which the volume
        // now refuses. The object has to outlive the close so that the code can be read from it.
        BinaryStreamClose(open_stream);
        EXPECT_EQ(BinaryStreamLastErrorGetter(open_stream, 0), kVolumeDamagedError)
            << "the length written meanwhile could not be kept";
    }
    // The holders above are gone, so this reads the container from disk. The list is the same as
    // before, but "open" now shows 0 because its record never received the length.
    HeldObject volume(FolderItemOpenAsVirtualVolume(HeldObject(item("damaged.tvv")).get()));
    ASSERT_NE(volume.get(), nullptr);
    std::vector<std::string> seen;
    walk(HeldObject(VirtVolRootGetter(volume.get(), 0)).get(), 0, seen);
    EXPECT_EQ(seen, (std::vector<std::string> { "//f/", "//f/x 1500", "//y 3", "//early 2000", "//open 0" }));
}

} // namespace
