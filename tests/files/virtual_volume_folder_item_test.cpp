// tests/files/virtual_volume_folder_item_test.cpp: virtual volumes as an
// application uses them, through FolderItem and the stream classes: make a
// volume in a disk file, build a tree in it, write and read files, close,
// reopen and find it all; the container's sizes; the lifetime of an open
// volume; moves inside and out of a volume; and a real tree copied in and
// out again, compared with diff -r.
#include "files/folder_item/folder_item.h"
#include "files/streams/stream_classes.h"
#include "files/virtual_volume/folder_item_virtual.h"
#include "files/virtual_volume/virtual_volume.h"
#include "runtime/objects/class_registry.h"
#include "tests/files/folder_item_support.h"
#include "tests/files/stream_test_support.h"
#include "tests/files/volume_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

RuntimeObject* child_named(RuntimeObject* folder, std::string const& name)
{
    return FolderChild(folder, utf8_text(name).record());
}

void write_line(RuntimeObject* stream, std::string const& text)
{
    // The stream adds a line ending of two bytes, which the file sizes checked below include.
    TextOutputStreamWriteLine(stream, utf8_text(text).record());
}

bool move(RuntimeObject* item, RuntimeObject* destination)
{
    // Calls the implementation for its true or false. The item keeps the path it had, so after a
    // successful move it names a place where nothing is left.
    return FolderItemGetImp(item)->MoveFileTo(FolderItemGetImp(destination));
}

// Copies the items of a folder into another folder, subfolders included.
void copy_tree(RuntimeObject* from, RuntimeObject* to)
{
    // The destination must already be a folder. The count is taken once, so the source must not
    // change during the copy. A failed ASSERT leaves only the current call, so after a failure in
    // a subfolder the caller goes on with its next item.
    int32_t const count = fileCountGetter(from, 0);
    for (int32_t i = 1; i <= count; ++i) {
        HeldObject item(FolderItemItem(from, i));
        ASSERT_NE(item.get(), nullptr);
        if (is_folder(item.get())) {
            HeldObject made(child_named(to, name_of(item.get())));
            FolderItemCreateAsFolder(made.get());
            ASSERT_TRUE(is_folder(made.get())) << name_of(item.get());
            copy_tree(item.get(), made.get());
        } else {
            // The destination is the folder itself, and the file keeps its name inside it.
            ASSERT_TRUE(FolderItemGetImp(item.get())->CopyFileTo(FolderItemGetImp(to))) << name_of(item.get());
        }
    }
}

class VirtualVolumes : public FolderItemFolder {
protected:
    // The caller owns the volume that comes back. The item for the container is released as soon
    // as the call returns, and the volume works on without it.
    RuntimeObject* create(std::string const& name = "volume.tvv") { return FolderItemCreateVirtualVolume(HeldObject(item(name)).get()); }
    RuntimeObject* open(std::string const& name = "volume.tvv") { return FolderItemOpenAsVirtualVolume(HeldObject(item(name)).get()); }
    size_t size_of(std::string const& name = "volume.tvv") const
    {
        // content() answers "(none)" for a file that is not there, which counts as size 0 here.
        std::string const bytes = content(name);
        return bytes == "(none)" ? 0 : bytes.size();
    }
};

TEST_F(VirtualVolumes, TreeWrittenClosedAndFoundAgain)
{
    {
        // The objects of this block must all be gone before the volume is opened again below: the
        // container is closed, and its block map saved, only when the last holder lets go.
        HeldObject volume(create());
        ASSERT_NE(volume.get(), nullptr);
        HeldObject root(VirtVolRootGetter(volume.get(), 0));
        ASSERT_NE(root.get(), nullptr);
        EXPECT_TRUE(exists(root.get()));
        EXPECT_TRUE(is_folder(root.get()));
        EXPECT_EQ(name_of(root.get()), "/");
        EXPECT_EQ(absolute_path(root.get()), "/");
        EXPECT_EQ(folderParentGetter(root.get(), 0), nullptr);
        EXPECT_EQ(fileDirIDGetter(root.get(), 0), 2);
        EXPECT_EQ(fileCountGetter(root.get(), 0), 0);

        HeldObject notes(child_named(root.get(), "Notes"));
        // Asking for a name gives an item whether or not a file stands behind it; the create below
        // makes it exist.
        EXPECT_FALSE(exists(notes.get()));
        {
            StreamObject out(FolderItemCreateTextFile(notes.get()));
            ASSERT_NE(out.object, nullptr);
            write_line(out, "first line");
            write_line(out, "second line");
            TextOutputStreamClose(out);
        }
        HeldObject shouted(child_named(root.get(), "NOTES"));
        EXPECT_TRUE(exists(shouted.get())) << "names are found ignoring case";
        // 10 + 2 bytes for the first line and 11 + 2 for the second make 25.
        EXPECT_EQ(fileSizeGetter(shouted.get(), 0), 25u);
        EXPECT_EQ(utf8_of(fileMacTypeGetter(notes.get(), 0)), "????");

        HeldObject docs(child_named(root.get(), "docs"));
        FolderItemCreateAsFolder(docs.get());
        ASSERT_TRUE(is_folder(docs.get()));
        HeldObject sub(child_named(docs.get(), "sub"));
        FolderItemCreateAsFolder(sub.get());
        HeldObject data(child_named(docs.get(), "data.bin"));
        {
            StreamObject out(FolderItemCreateBinaryFile(data.get(), utf8_text("").record()));
            ASSERT_NE(out.object, nullptr);
            BinaryStreamWriteLong(out, 0x12345678);
            BinaryStreamWriteDouble(out, 2.5);
            BinaryStreamWrite(out, utf8_text(std::string(5000, 'z')).record());
            BinaryStreamClose(out);
        }
        // The root's path is "/" and the next name is added behind another "/", which gives the
        // double slash. The URL below has no such doubled slash in its path.
        EXPECT_EQ(absolute_path(data.get()), "//docs/data.bin");
        EXPECT_EQ(utf8_of(FileURLGetter(data.get(), 0)), "file:///docs/data.bin");
        HeldObject parent(folderParentGetter(data.get(), 0));
        EXPECT_EQ(absolute_path(parent.get()), "//docs");
        HeldObject top(folderParentGetter(parent.get(), 0));
        EXPECT_EQ(absolute_path(top.get()), "/");
        // This root was reached by going up from an item, not through VirtVolRootGetter, and must
        // have no parent either.
        EXPECT_EQ(folderParentGetter(top.get(), 0), nullptr) << "the resolved root";

        HeldObject own(folderVirtVolGetter(data.get(), 0));
        EXPECT_EQ(own.get(), volume.get()) << "every item gives its volume back";
        HeldObject disk(item("volume.tvv"));
        EXPECT_EQ(folderVirtVolGetter(disk.get(), 0), nullptr);
        EXPECT_EQ(last_error(data.get()), 0);
    }
    HeldObject volume(open());
    ASSERT_NE(volume.get(), nullptr);
    HeldObject root(VirtVolRootGetter(volume.get(), 0));
    EXPECT_EQ(fileCountGetter(root.get(), 0), 2);
    HeldObject notes(child_named(root.get(), "notes"));
    {
        StreamObject in(FolderItemOpenTextFile(notes.get()));
        ASSERT_NE(in.object, nullptr);
        EXPECT_EQ(bytes_of(TextInputStreamReadLine(in, nullptr)), "first line");
        EXPECT_EQ(bytes_of(TextInputStreamReadLine(in, nullptr)), "second line");
        EXPECT_TRUE(TextInputStreamEOF(in));
    }
    HeldObject docs(child_named(root.get(), "docs"));
    EXPECT_EQ(fileCountGetter(docs.get(), 0), 2);
    HeldObject data(child_named(docs.get(), "data.bin"));
    // 4 bytes for the long, 8 for the double and 5000 of text, with no padding between them. At
    // that size the file spans several blocks, so the reads below also cross from one block to the
    // next.
    EXPECT_EQ(fileSizeGetter(data.get(), 0), 5012u);
    {
        StreamObject in(FolderItemOpenBinaryFile(data.get(), false));
        ASSERT_NE(in.object, nullptr);
        EXPECT_EQ(BinaryStreamReadLong(in), 0x12345678);
        EXPECT_EQ(BinaryStreamReadDouble(in), 2.5);
        // More is asked for than is left: the read gives the remaining 5000 bytes and the stream
        // then stands at its end.
        EXPECT_EQ(bytes_of(BinaryStreamRead(in, 6000, nullptr)), std::string(5000, 'z'));
        EXPECT_TRUE(BinaryStreamEOF(in));
    }
    HeldObject sub(child_named(docs.get(), "sub"));
    EXPECT_TRUE(is_folder(sub.get()));
    EXPECT_EQ(FolderItemOpenBinaryFile(sub.get(), false), nullptr) << "a folder has no data";
}

TEST_F(VirtualVolumes, ContainerSizesAndWhatIsNotAVolume)
{
    put("volume.tvv", "old content that is replaced");
    // A plain pointer and not a HeldObject, so that the volume can be released between the two
    // size checks.
    RuntimeObject* volume = create();
    ASSERT_NE(volume, nullptr);
    // The 48 bytes are 8 of magic and version and a first block of 40; the root's block adds 1024.
    EXPECT_EQ(size_of(), 1072u) << "48 bytes and the root's block";
    RuntimeUnlockObject(volume);
    EXPECT_EQ(size_of(), 2096u) << "closing saves the block map in one more block";
    std::string const bytes = content("volume.tvv");
    EXPECT_EQ(volume_format::saved_map(bytes).size(), 2u);

    HeldObject bare(CreateInstance(VirtualVolumeDefinition()));
    ASSERT_NE(bare.get(), nullptr);
    EXPECT_EQ(VirtVolRootGetter(bare.get(), 0), nullptr) << "a volume made by New has no tree";

    put("text.txt", "just some text, long enough to be read as a header");
    EXPECT_EQ(open("text.txt"), nullptr);
    EXPECT_EQ(open("missing.tvv"), nullptr);

    put("locked.tvv", "keep");
    ASSERT_TRUE(shell("chmod a-w locked.tvv"));
    EXPECT_EQ(create("locked.tvv"), nullptr);
    // The refusal has to come before the old content is cut off, or a failed create would cost the
    // user the file.
    EXPECT_EQ(content("locked.tvv"), "keep");

    ASSERT_TRUE(shell("chmod a-w volume.tvv"));
    HeldObject read_only(open());
    ASSERT_NE(read_only.get(), nullptr) << "a read-only container opens for reading";
    HeldObject root(VirtVolRootGetter(read_only.get(), 0));
    EXPECT_EQ(fileCountGetter(root.get(), 0), 0);
    HeldObject nothing(child_named(root.get(), "new"));
    EXPECT_EQ(FolderItemCreateBinaryFile(nothing.get(), utf8_text("").record()), nullptr);
}

TEST_F(VirtualVolumes, OpenVolumeLivesAsLongAsItsItemsAndStreams)
{
    // Plain pointers again, because the test is about the order of release: first the volume, then
    // the items, last the stream.
    RuntimeObject* volume = create();
    ASSERT_NE(volume, nullptr);
    RuntimeObject* root = VirtVolRootGetter(volume, 0);
    RuntimeUnlockObject(volume);
    // Had the container been closed, its size would be 2096 with the saved map.
    EXPECT_EQ(size_of(), 1072u) << "an item keeps the container open";
    RuntimeObject* file = child_named(root, "late");
    RuntimeObject* stream = FolderItemCreateBinaryFile(file, utf8_text("").record());
    ASSERT_NE(stream, nullptr);
    RuntimeUnlockObject(file);
    RuntimeUnlockObject(root);
    // Only the stream is held now. It has to keep the volume and the container usable by itself.
    BinaryStreamWrite(stream, utf8_text("written after every item went").record());
    EXPECT_EQ(BinaryStreamLastErrorGetter(stream, 0), 0);
    RuntimeUnlockObject(stream);   // the last holder: the container is closed
    EXPECT_GT(size_of(), 2096u);

    HeldObject again(open());
    HeldObject again_root(VirtVolRootGetter(again.get(), 0));
    HeldObject late(child_named(again_root.get(), "late"));
    // The text has 29 characters. The stream was released without BinaryStreamClose, so the
    // release alone must have stored the length.
    EXPECT_EQ(fileSizeGetter(late.get(), 0), 29u);
}

TEST_F(VirtualVolumes, MovesInsideAVolumeAndOut)
{
    HeldObject volume(create());
    HeldObject root(VirtVolRootGetter(volume.get(), 0));
    auto make_file = [&](RuntimeObject* folder, std::string const& name, std::string const& text) {
        HeldObject made(child_named(folder, name));
        StreamObject out(FolderItemCreateBinaryFile(made.get(), utf8_text("").record()));
        BinaryStreamWrite(out, utf8_text(text).record());
        BinaryStreamClose(out);
    };
    auto text_of = [&](RuntimeObject* file) {
        StreamObject in(FolderItemOpenBinaryFile(file, false));
        // "(none)" keeps a file that cannot be opened apart from one that is empty.
        return in.object ? bytes_of(BinaryStreamRead(in, 1000, nullptr)) : std::string("(none)");
    };
    HeldObject a(child_named(root.get(), "a"));
    FolderItemCreateAsFolder(a.get());
    HeldObject b(child_named(a.get(), "b"));
    FolderItemCreateAsFolder(b.get());
    make_file(root.get(), "one", "1");
    make_file(root.get(), "two", "2");

    HeldObject one(child_named(root.get(), "one"));
    EXPECT_TRUE(move(one.get(), one.get())) << "onto itself";
    HeldObject same(child_named(root.get(), "ONE"));
    // "ONE" finds the item "one" itself. Treated as a file to be replaced, it would be deleted
    // before the move and its contents lost, so the text is checked afterwards.
    EXPECT_TRUE(move(one.get(), same.get())) << "onto a name of the item itself";
    EXPECT_EQ(text_of(one.get()), "1");

    EXPECT_TRUE(move(one.get(), a.get())) << "into a folder";
    HeldObject moved(child_named(a.get(), "one"));
    EXPECT_EQ(text_of(moved.get()), "1");
    EXPECT_FALSE(exists(one.get()));

    HeldObject renamed(child_named(b.get(), "uno"));
    // No "uno" exists yet, so its folder b gives the place and the item gives the new name.
    EXPECT_TRUE(move(moved.get(), renamed.get())) << "to a new name in another folder";
    EXPECT_EQ(text_of(renamed.get()), "1");
    EXPECT_EQ(absolute_path(renamed.get()), "//a/b/uno");

    HeldObject two(child_named(root.get(), "two"));
    EXPECT_TRUE(move(two.get(), renamed.get())) << "over an existing file, which goes";
    EXPECT_EQ(text_of(renamed.get()), "2");

    HeldObject inside(child_named(b.get(), "a"));
    // Moving a to a/b/a would make a folder its own ancestor and cut the whole branch off from the
    // root. The same holds for b as the destination on the next line.
    EXPECT_FALSE(move(a.get(), inside.get())) << "a folder into its own subtree";
    EXPECT_FALSE(move(a.get(), b.get()));
    EXPECT_TRUE(is_folder(a.get()));
    EXPECT_EQ(text_of(renamed.get()), "2");
    make_file(b.get(), "victim", "v");
    HeldObject victim(child_named(b.get(), "victim"));
    // The victim also lies below a. The check for the subtree must therefore come before an
    // existing destination is removed.
    EXPECT_FALSE(move(a.get(), victim.get())) << "a refused move deletes no destination";
    EXPECT_EQ(text_of(victim.get()), "v");

    HeldObject on_disk(item("out.bin"));
    EXPECT_TRUE(move(renamed.get(), on_disk.get())) << "out of the volume: copied, then deleted";
    EXPECT_EQ(content("out.bin"), "2");
    EXPECT_FALSE(exists(renamed.get()));

    EXPECT_FALSE(FolderItemGetImp(a.get())->SetCreationDate(100.0)) << "folders keep their dates";
    EXPECT_TRUE(FolderItemGetImp(victim.get())->SetCreationDate(100.0));
    EXPECT_EQ(FolderItemCreationSeconds(victim.get()), 100.0);
}

TEST_F(VirtualVolumes, VolumeNestedInAFileOfAVolume)
{
    {
        HeldObject outer(create());
        HeldObject root(VirtVolRootGetter(outer.get(), 0));
        HeldObject holder(child_named(root.get(), "inner.tvv"));
        HeldObject inner(FolderItemCreateVirtualVolume(holder.get()));
        ASSERT_NE(inner.get(), nullptr);
        // In a disk file a new volume replaces the old content, as
        // ContainerSizesAndWhatIsNotAVolume shows; inside a volume an existing item is refused.
        EXPECT_EQ(FolderItemCreateVirtualVolume(holder.get()), nullptr) << "an existing item is not replaced";
        HeldObject inner_root(VirtVolRootGetter(inner.get(), 0));
        HeldObject deep(child_named(inner_root.get(), "deep.txt"));
        // Declared last, so it is released first: the text stream, then the inner volume, then the
        // outer one. The inner container can then still be written when it closes.
        StreamObject out(FolderItemCreateTextFile(deep.get()));
        write_line(out, std::string(3000, 'q'));
    }
    HeldObject outer(open());
    HeldObject root(VirtVolRootGetter(outer.get(), 0));
    HeldObject holder(child_named(root.get(), "inner.tvv"));
    HeldObject inner(FolderItemOpenAsVirtualVolume(holder.get()));
    ASSERT_NE(inner.get(), nullptr);
    HeldObject inner_root(VirtVolRootGetter(inner.get(), 0));
    HeldObject deep(child_named(inner_root.get(), "deep.txt"));
    StreamObject in(FolderItemOpenTextFile(deep.get()));
    ASSERT_NE(in.object, nullptr);
    EXPECT_EQ(bytes_of(TextInputStreamReadLine(in, nullptr)), std::string(3000, 'q'));
}

TEST_F(VirtualVolumes, RealTreeCopiedInAndOutIsUnchanged)
{
    // The tree holds the awkward cases: an empty folder, a file of no bytes, a line ending that
    // must not be converted, several levels of folders, and 70000 random bytes that need many
    // blocks. "out" is made here because copy_tree needs an existing folder.
    ASSERT_TRUE(shell("mkdir -p tree/empty tree/deep/er/est && printf 'hello\\r\\n' > tree/hello.txt"
                      " && head -c 70000 /dev/urandom > tree/deep/random.bin && : > tree/deep/er/zero"
                      " && printf 'x' > tree/deep/er/est/one && mkdir out"));
    {
        HeldObject volume(create());
        HeldObject root(VirtVolRootGetter(volume.get(), 0));
        HeldObject tree(item("tree"));
        copy_tree(tree.get(), root.get());
    }
    // Opened anew, so the copy out reads what was stored in the container.
    HeldObject volume(open());
    HeldObject root(VirtVolRootGetter(volume.get(), 0));
    HeldObject out(item("out"));
    copy_tree(root.get(), out.get());
    // diff succeeds only without differences, and then "same" is all that is printed. Otherwise
    // its output names the differing files in the failure.
    EXPECT_EQ(run("diff -r tree out && echo same"), "same");
}

TEST_F(VirtualVolumes, ANameWithAZeroByteNamesNoItem)
{
    HeldObject volume(create());
    ASSERT_NE(volume.get(), nullptr);
    HeldObject root(VirtVolRootGetter(volume.get(), 0));
    HeldObject victim(child_named(root.get(), "victim"));
    {
        StreamObject out(FolderItemCreateTextFile(victim.get()));
        ASSERT_NE(out.object, nullptr);
        write_line(out, "keep me");
    }
    HeldObject other(child_named(root.get(), std::string("victim\0.bak", 11)));
    // The length is given because a string made from the literal alone would stop at the zero
    // byte: 6 + 1 + 4 = 11. Cut there, the name would be "victim" and would reach the existing
    // file.
    EXPECT_EQ(other.get(), nullptr);
    // No item came back that could hold the code, so the folder that was asked holds it.
    EXPECT_EQ(last_error(root.get()), 123);
    HeldObject made(child_named(root.get(), std::string("new\0.txt", 8)));
    EXPECT_EQ(made.get(), nullptr) << "nor is one created under the cut name";

    // Renaming must refuse such a name too. The checks below show that the item keeps its name and
    // its file.
    fileNameSetter(victim.get(), 0, utf8_text(std::string("b\0c", 3)).record());
    EXPECT_EQ(last_error(victim.get()), 123);
    EXPECT_EQ(name_of(victim.get()), "victim");
    EXPECT_TRUE(exists(victim.get()));
    // "keep me" has 7 bytes and its line ending 2.
    EXPECT_EQ(fileSizeGetter(victim.get(), 0), 9u);
    // Neither of the refused names left an entry behind.
    EXPECT_EQ(fileCountGetter(root.get(), 0), 1);
}

TEST_F(VirtualVolumes, AReaderNeverWritesItsLengthBackAndAWriterIsExclusive)
{
    HeldObject volume(create());
    ASSERT_NE(volume.get(), nullptr);
    HeldObject root(VirtVolRootGetter(volume.get(), 0));
    HeldObject file(child_named(root.get(), "f"));
    {
        StreamObject out(FolderItemCreateBinaryFile(file.get(), utf8_text("").record()));
        ASSERT_NE(out.object, nullptr);
        BinaryStreamWrite(out, utf8_text("hello").record());
    }
    {
        StreamObject reader(FolderItemOpenTextFile(file.get()));
        ASSERT_NE(reader.object, nullptr);
        StreamObject second(FolderItemOpenTextFile(file.get()));
        EXPECT_NE(second.object, nullptr) << "readers share the file";
        StreamObject appender(FolderItemAppendTextFile(file.get()));
        EXPECT_EQ(appender.object, nullptr) << "no writer while a reader is open";
        EXPECT_EQ(last_error(file.get()), 32);
        StreamObject binary(FolderItemOpenBinaryFile(file.get(), true));
        EXPECT_EQ(binary.object, nullptr);

        // A read-only binary stream writes nothing, so it cannot change the length.
        StreamObject readonly(FolderItemOpenBinaryFile(file.get(), false));
        ASSERT_NE(readonly.object, nullptr);
        // Eight bytes would make the five byte file longer, and the SetLength below would make it
        // shorter. The size of 5 checked after this block shows that neither took effect.
        BinaryStreamWrite(readonly, utf8_text("!!!!!!!!").record());
        EXPECT_EQ(BinaryStreamLastErrorGetter(readonly, 0), 5) << "as a file opened to read refuses it";
        BinaryStreamSetLength(readonly, 0, 2);
        BinaryStreamClose(readonly);
        TextInputStreamClose(reader);
        TextInputStreamClose(second);
    }
    EXPECT_EQ(fileSizeGetter(file.get(), 0), 5u);
    {
        StreamObject appender(FolderItemAppendTextFile(file.get()));
        ASSERT_NE(appender.object, nullptr);
        // Write adds no line ending, so 5 + 6 = 11 bytes are expected.
        TextOutputStreamWrite(appender, utf8_text(" world").record());
        StreamObject reader(FolderItemOpenTextFile(file.get()));
        EXPECT_EQ(reader.object, nullptr) << "nor a reader while a writer is open";
        // The reader after this block can open the file only because the writer is closed here.
        TextOutputStreamClose(appender);
    }
    EXPECT_EQ(fileSizeGetter(file.get(), 0), 11u);
    StreamObject reader(FolderItemOpenTextFile(file.get()));
    ASSERT_NE(reader.object, nullptr);
    EXPECT_EQ(bytes_of(TextInputStreamReadAll(reader, nullptr)), "hello world");
}

TEST_F(VirtualVolumes, DirectoryIdOfAnItemIsItsFolders)
{
    HeldObject volume(create());
    ASSERT_NE(volume.get(), nullptr);
    HeldObject root(VirtVolRootGetter(volume.get(), 0));
    HeldObject outer(child_named(root.get(), "outer"));
    FolderItemCreateAsFolder(outer.get());
    HeldObject inner(child_named(outer.get(), "inner"));
    FolderItemCreateAsFolder(inner.get());
    HeldObject deep(child_named(inner.get(), "deep.txt"));
    EXPECT_EQ(fileDirIDGetter(deep.get(), 0), 0) << "not made yet";
    // The temporary stream is released at the end of the statement, which leaves an empty file
    // that nobody holds open.
    StreamObject(FolderItemCreateTextFile(deep.get()));
    HeldObject sibling(child_named(inner.get(), "sibling.txt"));
    StreamObject(FolderItemCreateTextFile(sibling.get()));

    // Two folders deep: the id of "inner", which is neither the root's nor
    // that of "outer".
    int32_t const root_id = fileDirIDGetter(root.get(), 0);
    // An item answers with the id of the folder that holds it, so the id of "outer" is asked from
    // "inner", and the id of "inner" from "deep.txt". The root has no such folder and answers with
    // its own id, 2.
    int32_t const outer_id = fileDirIDGetter(inner.get(), 0);
    int32_t const inner_id = fileDirIDGetter(deep.get(), 0);
    EXPECT_EQ(root_id, 2);
    EXPECT_EQ(fileDirIDGetter(outer.get(), 0), root_id);
    // 1 is the bookkeeping file and 2 the root, so folders made later have higher ids.
    EXPECT_GT(outer_id, 2);
    EXPECT_GT(inner_id, 2);
    EXPECT_NE(inner_id, outer_id);
    EXPECT_EQ(fileDirIDGetter(sibling.get(), 0), inner_id) << "the same folder, the same id";
    // Whichever way the item is reached.
    HeldObject again(child_named(HeldObject(child_named(HeldObject(child_named(root.get(), "OUTER")).get(), "inner")).get(), "DEEP.TXT"));
    EXPECT_EQ(fileDirIDGetter(again.get(), 0), inner_id);
    HeldObject listed(FolderItemItem(inner.get(), 1));
    EXPECT_EQ(fileDirIDGetter(listed.get(), 0), inner_id);
    HeldObject up(folderParentGetter(deep.get(), 0));
    EXPECT_EQ(fileDirIDGetter(up.get(), 0), outer_id) << "the parent is \"inner\", held by \"outer\"";
}

} // namespace
