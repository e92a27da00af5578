// tests/files/folder_item_operations_test.cpp: the main road of file work
// through FolderItem (create, read, append, rename, copy, move, delete,
// navigate) checked against trees made and read with coreutils, and the
// error codes the failures leave.
#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "files/data_file/data_file.h"
#include "files/streams/stream_classes.h"
#include "platform/files/file_system.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "tests/files/folder_item_support.h"
#include "tests/files/stream_test_support.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

namespace {

// Drives FolderItem calls on entries of a test folder and checks each outcome from outside,
// through shell commands and the files' raw bytes. A test prepares the tree with put() or shell(),
// makes an item for a name in it, runs the call, and then compares last_error() and content(),
// whose "(none)" stands for a missing file. The code is read before the next call on the same
// item, because a later call may replace it. Calls that might hang, or that need the descriptors
// used up, run in a forked child that hands its answer back as an exit status.
class FolderItemOperations : public FolderItemFolder {
protected:
    // Counts the direct entries of a folder: ls -A includes hidden names but leaves out "." and
    // "..", and wc counts one line per name. The folder goes into the command unquoted, so it must
    // hold no spaces or shell characters. A folder that does not exist also gives 0, since wc then
    // counts empty output.
    int count_of(std::string const& folder) const
    {
        std::string out = run("ls -A " + folder + " | wc -l");
        return std::stoi(out);
    }
};

// Writes the text followed by the stream's line ending, which the tests below expect to be "\r\n".
// The named line keeps the record held until the call has returned.
void write_line(RuntimeObject* stream, std::string const& text)
{
    TALVstring line = utf8_text(text);
    TextOutputStreamWriteLine(stream, line.record());
}

TEST_F(FolderItemOperations, CreateReadAppend)
{
    // The item is made while nothing stands at its path, and the same item serves the whole test.
    // Its answers must therefore come from the disk at the time of the call: exists() is false
    // here and true after the writing.
    HeldObject file(item("in.txt"));
    ASSERT_NE(file.get(), nullptr);
    EXPECT_FALSE(exists(file.get()));
    {
        StreamObject out(FolderItemCreateTextFile(file.get()));
        ASSERT_NE(out.object, nullptr);
        write_line(out, "first");
        // The stream is closed before content() reads the file from outside, so the comparison
        // does not depend on when the stream object ends.
        TextOutputStreamClose(out);
    }
    EXPECT_EQ(content("in.txt"), "first\r\n");
    {
        // Appending starts behind the bytes already there; a stream that began at the start of the
        // file would overwrite "first".
        StreamObject out(FolderItemAppendTextFile(file.get()));
        ASSERT_NE(out.object, nullptr);
        write_line(out, "second");
        TextOutputStreamClose(out);
    }
    EXPECT_EQ(content("in.txt"), "first\r\nsecond\r\n");
    {
        StreamObject in(FolderItemOpenTextFile(file.get()));
        ASSERT_NE(in.object, nullptr);
        // The reader takes the line ending away: the file holds "first\r\n", but the text returned
        // is just "first".
        EXPECT_EQ(bytes_of(TextInputStreamReadLine(in, nullptr)), "first");
        EXPECT_EQ(bytes_of(TextInputStreamReadLine(in, nullptr)), "second");
    }
    EXPECT_TRUE(exists(file.get()));
    EXPECT_FALSE(is_folder(file.get()));
    // The size counts the line endings too: 5 + 2 for "first" and 6 + 2 for "second" make 15.
    EXPECT_EQ(fileSizeGetter(file.get(), 0), 15u);

    HeldObject fresh(item("new.txt"));
    StreamObject appended(FolderItemAppendTextFile(fresh.get()));
    ASSERT_NE(appended.object, nullptr) << "appending to a missing file creates it";
    EXPECT_EQ(content("new.txt"), "");

    HeldObject missing(item("missing.bin"));
    // The second argument asks for writing as well as reading. Even so, opening needs an existing
    // file, unlike the append above, which makes one.
    EXPECT_EQ(FolderItemOpenBinaryFile(missing.get(), true), nullptr) << "nothing is created";
    EXPECT_EQ(last_error(missing.get()), 2) << "the raw code of the failed opening";
    EXPECT_EQ(content("missing.bin"), "(none)");
}

TEST_F(FolderItemOperations, LockedFilesRefuseCreationAndWriting)
{
    put("ro.txt", "keep");
    ASSERT_TRUE(shell("chmod a-w ro.txt"));
    HeldObject file(item("ro.txt"));
    // The item reports the missing write permission as the locked state, which the creating,
    // writing and deleting calls below respect.
    EXPECT_TRUE(fileLockedGetter(file.get(), 0));
    EXPECT_EQ(FolderItemCreateTextFile(file.get()), nullptr);
    EXPECT_EQ(FolderItemAppendTextFile(file.get()), nullptr);
    EXPECT_EQ(FolderItemCreateBinaryFile(file.get(), nullptr), nullptr);
    // A caller learns of these three refusals from the null result alone, so testing last_error()
    // in its place would miss them.
    EXPECT_EQ(last_error(file.get()), 0) << "the refusal leaves no code";
    // The refusal has to come before the file is opened for creation, as that would have cut its
    // content.
    EXPECT_EQ(content("ro.txt"), "keep");
    EXPECT_EQ(FolderItemOpenBinaryFile(file.get(), true), nullptr);
    StreamObject read_only(FolderItemOpenBinaryFile(file.get(), false));
    ASSERT_NE(read_only.object, nullptr);
    TALVstring bytes = utf8_text("x");
    // A read-only stream on a locked file opens normally. The failure shows at the write, and it
    // is kept in the stream's own error rather than in the item's.
    BinaryStreamWrite(read_only, bytes.record());
    EXPECT_NE(BinaryStreamLastErrorGetter(read_only, 0), 0);
    // On Linux the permissions of the containing folder decide whether a file can be unlinked, so
    // the host alone would let this delete through. The expected refusal follows the Windows rule
    // that a read-only file cannot be deleted.
    FolderItemDelete(file.get());
    EXPECT_EQ(last_error(file.get()), kFolderItemAccessDenied);
    fileLockedSetter(file.get(), 0, false);
    EXPECT_FALSE(fileLockedGetter(file.get(), 0));
    FolderItemDelete(file.get());
    // After the unlocking the same delete succeeds, and the access-denied code of the first try is
    // gone.
    EXPECT_EQ(last_error(file.get()), 0);
    EXPECT_EQ(content("ro.txt"), "(none)");
}

TEST_F(FolderItemOperations, FoldersCountItemsAndChildren)
{
    // The folder has three direct entries: sub, a and .hidden. The file sub/x lies one level
    // deeper and must not be counted.
    ASSERT_TRUE(shell("mkdir -p tree/sub && touch tree/a tree/.hidden tree/sub/x"));
    HeldObject tree(item("tree"));
    EXPECT_TRUE(is_folder(tree.get()));
    EXPECT_EQ(fileCountGetter(tree.get(), 0), count_of("tree"));
    EXPECT_EQ(fileCountGetter(tree.get(), 0), 3);
    // Item numbers run from 1 to the count. With three entries, both 0 and 4 lie outside and give
    // null.
    EXPECT_EQ(FolderItemItem(tree.get(), 0), nullptr);
    EXPECT_EQ(FolderItemItem(tree.get(), 4), nullptr);
    std::vector<std::string> names;
    // The entries may come in any order the file system lists them, so the names are collected
    // first and compared after sorting.
    for (int i = 1; i <= 3; ++i) {
        HeldObject entry(FolderItemItem(tree.get(), i));
        ASSERT_NE(entry.get(), nullptr);
        names.push_back(name_of(entry.get()));
        HeldObject parent(folderParentGetter(entry.get(), 0));
        // A folder's absolute path ends in a backslash, while that of a file does not. The
        // expected text has to add it for folders.
        EXPECT_EQ(absolute_path(parent.get()), windows("tree") + "\\");
    }
    // Sorting goes by byte value, which puts the dot of ".hidden" before the letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { ".hidden", "a", "sub" }));

    HeldObject child(FolderChild(tree.get(), utf8_text("sub").record()));
    EXPECT_EQ(absolute_path(child.get()), windows("tree\\sub") + "\\");
    HeldObject unborn(FolderChild(tree.get(), utf8_text("later.txt").record()));
    ASSERT_NE(unborn.get(), nullptr) << "a child need not exist";
    EXPECT_FALSE(exists(unborn.get()));
    HeldObject file(item("tree\\a"));
    EXPECT_EQ(FolderChild(file.get(), utf8_text("x").record()), nullptr) << "a file has no children";

    ASSERT_TRUE(shell("mkdir empty"));
    HeldObject empty(item("empty"));
    EXPECT_EQ(fileCountGetter(empty.get(), 0), 0);
    EXPECT_EQ(FolderItemItem(empty.get(), 1), nullptr);

    HeldObject made(item("made"));
    FolderItemCreateAsFolder(made.get());
    EXPECT_EQ(last_error(made.get()), 0);
    EXPECT_TRUE(shell("test -d made"));
    FolderItemCreateAsFolder(made.get());
    EXPECT_EQ(last_error(made.get()), 183) << "ERROR_ALREADY_EXISTS is not mapped";
    // Built straight from the implementation, because making an item from a path through a missing
    // folder gives null and there would be nothing to call.
    HeldObject deep(NewFolderItemWithImp(
        FolderItemImpWin32FromPath(utf8_text(windows("no\\deeper")), false, false, nullptr)));
    FolderItemCreateAsFolder(deep.get());
    EXPECT_EQ(last_error(deep.get()), kFolderItemFileNotFound) << "only the last folder is made";

    // Drive C: stands for the host's root folder, so its item count is compared with a listing of
    // "/", and it has no parent.
    HeldObject root(folder_item("C:\\"));
    EXPECT_EQ(folderParentGetter(root.get(), 0), nullptr);
    EXPECT_EQ(fileCountGetter(root.get(), 0), std::stoi(run("ls -A / | wc -l")));
}

TEST_F(FolderItemOperations, AWalkOverItemsSeesAChangedFolderAfresh)
{
    // The old date is set last, because creating the entries updates the folder's own last-write
    // time. Starting from the year 2000 makes the later change plain even where timestamps are
    // coarse.
    ASSERT_TRUE(shell("mkdir walk && touch walk/a walk/b walk/c && touch -d 2000-01-01 walk"));
    HeldObject walk(item("walk"));
    std::vector<std::string> seen;
    for (int i = 1; i <= 3; ++i) {
        HeldObject entry(FolderItemItem(walk.get(), i));
        ASSERT_NE(entry.get(), nullptr);
        seen.push_back(name_of(entry.get()));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string> { "a", "b", "c" }));
    ASSERT_TRUE(shell("touch walk/d"));   // the folder's date changes
    // The listing used by the loop had three entries, so number 4 can be found only if the folder
    // is read again after the change.
    HeldObject fourth(FolderItemItem(walk.get(), 4));
    EXPECT_NE(fourth.get(), nullptr) << "the walk lists the changed folder afresh";
    EXPECT_EQ(FolderItemItem(walk.get(), 5), nullptr);

    HeldObject first(FolderItemItem(walk.get(), 1));
    // Removes everything but the entry just returned: grep -vx drops the line that equals its name
    // in full. One entry is left, so number 2 must now be null, although the listing before the
    // removal had it.
    ASSERT_TRUE(shell("cd walk && ls | grep -vx " + name_of(first.get()) + " | xargs rm"));
    EXPECT_EQ(FolderItemItem(walk.get(), 2), nullptr) << "the listing starts afresh";

    // Another folder swapped in at the path, with the same last-write time:
    // the walk goes on in the folder that stands there now.
    ASSERT_TRUE(shell("mkdir one other && touch one/a one/b one/c other/p other/q other/r && "
                      "touch -d 2000-01-01 one other"));
    HeldObject one(item("one"));
    // Asking for entry 1 begins the walk in the first folder, so that the swap happens in the
    // middle of it.
    HeldObject of_one(FolderItemItem(one.get(), 1));
    // RENAME_EXCHANGE swaps the two folders in one step, so at no moment is either path missing.
    ASSERT_EQ(renameat2(AT_FDCWD, host("one").c_str(), AT_FDCWD, host("other").c_str(), RENAME_EXCHANGE), 0);
    // Setting both dates again keeps the last-write time the same as before the swap. A walk that
    // compared the date alone would not notice and would go on with a, b or c.
    ASSERT_TRUE(shell("touch -d 2000-01-01 one other"));
    HeldObject next(FolderItemItem(one.get(), 2));
    ASSERT_NE(next.get(), nullptr);
    // The listing order is not fixed, so any of p, q and r is accepted; a name from the old folder
    // is not found in the string and fails.
    EXPECT_NE(std::string("pqr").find(name_of(next.get())), std::string::npos)
        << name_of(next.get()) << " is an entry of the folder that was there";
}

TEST_F(FolderItemOperations, AFolderThatCannotBeReadFailsTheItemsInItRatherThanMakeSecondFiles)
{
    ASSERT_TRUE(shell("mkdir f && echo kept > f/Alpha.txt"));
    // The folder item is made while descriptors can still be had. The child works on its own copy
    // of it after the fork.
    HeldObject folder(item("f"));
    TALVstring const other_path = path("F\\ALPHA.TXT");
    // Using up the descriptors would cripple the whole test process, so it is done in a child
    // whose limits and open files end with it.
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If a call hangs, the alarm's signal ends the child, and the WIFEXITED check in the
        // parent fails instead of the test waiting for ever.
        alarm(120);
        // No descriptor left: the folder cannot be read to find "Alpha.txt"
        // under another spelling.
        struct rlimit limit { 256, 256 };
        // Lowering the limit keeps the loop that fills the descriptor table short.
        setrlimit(RLIMIT_NOFILE, &limit);
        // Duplicates standard input until the system refuses. Descriptor 0 must be open, or the
        // loop would stop at once with descriptors still free.
        while (dup(0) >= 0) {
        }
        // Each failed check sets its own bit, so one exit status can report several: 10 would mean
        // 2 and 8, the new folder and the delete. All five together give 31, well within the 8
        // bits of an exit status.
        int failures = 0;
        // The path cannot be checked: no item for it.
        RuntimeObject* through_path = folder_item(other_path);
        if (through_path)
            failures |= 1;
        // A child keeps the spelling it was given, its long form not found
        // either; each call on it fails.
        HeldObject other_spelling(FolderChild(folder.get(), utf8_text("alpha.TXT").record()));
        // The host tells upper from lower case, so a creation that trusted the failed lookup would
        // put "alpha.TXT" beside "Alpha.txt". Failing is the right answer when the folder cannot
        // be read.
        FolderItemCreateAsFolder(other_spelling.get());
        if (last_error(other_spelling.get()) != kFolderItemAccessDenied)
            failures |= 2;
        RuntimeObject* created = FolderItemCreateBinaryFile(other_spelling.get(), nullptr);
        // File creation answers with a null stream and the code 30, not with the access-denied
        // code that the folder creation and the delete leave.
        if (created || last_error(other_spelling.get()) != 30)
            failures |= 4;
        FolderItemDelete(other_spelling.get());
        if (last_error(other_spelling.get()) != kFolderItemAccessDenied)
            failures |= 8;
        if (exists(other_spelling.get()))
            failures |= 16;
        // _exit skips exit handlers and the flushing of inherited output buffers, so the child
        // does not repeat output or cleanup that belongs to the parent.
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 an item for the path, 2 new folder, 4 new file, 8 delete, 16 exists";
    EXPECT_EQ(run("ls f"), "Alpha.txt") << "no second file";
    EXPECT_EQ(content("f/Alpha.txt"), "kept\n");
}

TEST_F(FolderItemOperations, DeleteFoldersAndTheirContents)
{
    ASSERT_TRUE(shell("mkdir -p full/inner && touch full/f full/inner/g"));
    HeldObject full(item("full"));
    // Delete takes a folder only when it is empty. DeleteContents below removes the entries at
    // every depth and then the folder itself, as the check for "full" shows.
    FolderItemDelete(full.get());
    EXPECT_EQ(last_error(full.get()), 145) << "ERROR_DIR_NOT_EMPTY stays unmapped";
    EXPECT_TRUE(AsFolderItem(full.get())->mImp->DeleteContents());
    EXPECT_FALSE(shell("test -e full"));

    HeldObject file(item("plain"));
    put("plain", "x");
    EXPECT_FALSE(AsFolderItem(file.get())->mImp->DeleteContents()) << "a file is not a folder";
    EXPECT_EQ(content("plain"), "x");

    // The folder that is the current directory goes after the current
    // directory moves up.
    ASSERT_TRUE(shell("mkdir here"));
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(host("here").c_str()), 0);
    HeldObject here(item("here"));
    FolderItemDelete(here.get());
    EXPECT_EQ(last_error(here.get()), 0);
    EXPECT_FALSE(shell("test -e here"));
    char now[PATH_MAX];
    // getcwd returns a path without symbolic links, so this comparison needs m_root to be in that
    // form as well.
    EXPECT_EQ(std::string(getcwd(now, sizeof now)), m_root);
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(FolderItemOperations, DeleteContentsRemovesALinkNotItsTarget)
{
    // The link's text is resolved from the folder the link stands in, so "../target" inside victim
    // leads to the target folder beside it.
    ASSERT_TRUE(shell("mkdir -p target victim && touch target/precious && ln -s ../target victim/link"));
    HeldObject victim(item("victim"));
    HeldObject link(RuntimeGetTrueFolderItem(path("victim\\link").record(), kPathTypeAbsolute));
    // Confirms that the entry is seen as a link, so that the deletion below really meets one.
    // Following it would take away target/precious.
    EXPECT_TRUE(fileAliasGetter(link.get(), 0));
    EXPECT_TRUE(AsFolderItem(victim.get())->mImp->DeleteContents());
    EXPECT_FALSE(shell("test -e victim"));
    EXPECT_TRUE(shell("test -f target/precious")) << "the link's target is left alone";
}

TEST_F(FolderItemOperations, CopyAndMove)
{
    put("a.txt", "alpha");
    put("b.txt", "beta");
    ASSERT_TRUE(shell("mkdir dest"));
    HeldObject a(item("a.txt"));
    HeldObject b(item("b.txt"));
    HeldObject dest(item("dest"));

    FolderItemCopyFileTo(a.get(), b.get());
    EXPECT_EQ(last_error(a.get()), 80) << "an existing target is never overwritten";
    EXPECT_EQ(content("b.txt"), "beta");
    // When the destination is a folder, the file goes into it under its own name, which gives
    // dest/a.txt. With a file as destination, as above, the copy is refused.
    FolderItemCopyFileTo(a.get(), dest.get());
    EXPECT_EQ(last_error(a.get()), 0);
    EXPECT_EQ(content("dest/a.txt"), "alpha");
    // The %Y format prints the last-write time in whole seconds, so smaller differences are not
    // seen here.
    EXPECT_EQ(run("stat -c %Y a.txt"), run("stat -c %Y dest/a.txt")) << "the copy keeps its date";

    FolderItemMoveFileTo(b.get(), dest.get());
    EXPECT_EQ(last_error(b.get()), 0);
    EXPECT_EQ(content("dest/b.txt"), "beta");
    EXPECT_EQ(content("b.txt"), "(none)");
    // A move does not update the item. Code that wants the moved file must make a new item for its
    // new place.
    EXPECT_EQ(absolute_path(b.get()), windows("b.txt")) << "the item still names the old place";

    // The two layers treat a null destination differently: the implementation's method returns
    // false and leaves a code, while the function around it raises NilObjectException.
    EXPECT_FALSE(AsFolderItem(a.get())->mImp->MoveFileTo(nullptr));
    EXPECT_EQ(last_error(a.get()), kFolderItemDestDoesNotExistError);
    RaiseRecorder raises;
    FolderItemCopyFileTo(a.get(), nullptr);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));

    ASSERT_TRUE(shell("mkdir -p moving/in && touch moving/in/z"));
    HeldObject moving(item("moving"));
    FolderItemMoveFileTo(moving.get(), dest.get());
    EXPECT_EQ(last_error(moving.get()), 0);
    EXPECT_TRUE(shell("test -f dest/moving/in/z")) << "folders move like files";
}

// A source whose name reaches out of the destination folder, as a name read
// from a volume's catalog can.
class EscapingSource final : public FolderItemImp {
public:
    explicit EscapingSource(TALVstring path) : m_path(std::move(path)) { }
    // Runs the destructor by hand and frees the memory only when the flag asks for it, so an
    // object destroyed with that flag must have come from new. The flags are a parameter, not a
    // member, and can still be read after the destructor.
    void Destroy(uint32_t flags) override
    {
        this->~EscapingSource();
        if (flags & kDestroyAndFree)
            ::operator delete(this);
    }
    // Counted from inbox\deeper, the two ".." steps lead up to the test folder itself. A copy that
    // simply joined folder and name would create escaped.txt there, which is where the test looks.
    String GetName() override { return utf8_text("..\\..\\escaped.txt"); }
    // Opens the real file for reading whatever the two arguments ask. On success the open file is
    // handed out and no pointer to it is kept; on failure it is destroyed here, and the caller
    // gets null.
    StreamMechanism* OpenDataFile(bool, bool) override
    {
        DataFile* file = NewDataFile();
        if (file->Open(m_path.record(), kDataFileReadOnly))
            return file;
        StreamMechanism::Destroy(file);
        return nullptr;
    }

private:
    TALVstring m_path;
};

TEST_F(FolderItemOperations, CopyIntoAFolderRefusesNamesThatLeaveIt)
{
    put("data.txt", "secret");
    ASSERT_TRUE(shell("mkdir -p inbox/deeper"));
    auto* source = new EscapingSource(path("data.txt"));
    HeldObject folder(item("inbox\\deeper"));
    // The source's data can be opened, so the refusal has to come from the name. It is checked by
    // its code, by the missing file outside and by the folder still being empty.
    EXPECT_FALSE(source->BaseCopyFileTo(AsFolderItem(folder.get())->mImp));
    EXPECT_EQ(source->lastError, kFolderItemInvalidName);
    EXPECT_EQ(content("escaped.txt"), "(none)");
    EXPECT_EQ(count_of("inbox/deeper"), 0);
    FolderItemImpDestroy(source);

    // Both kinds of slash are refused, as are the two dot names. "..a" is accepted, because two
    // dots at the start of a longer name do not lead upward.
    for (char const* name : { "..", ".", "a\\b", "a/b" })
        EXPECT_FALSE(FolderItemNameStaysInFolder(utf8_text(name))) << name;
    EXPECT_TRUE(FolderItemNameStaysInFolder(utf8_text("..a")));
}

TEST_F(FolderItemOperations, BaseCopyReplacesAndKeepsTheName)
{
    put("src.txt", "new content");
    ASSERT_TRUE(shell("mkdir box && echo old > box/src.txt"));
    HeldObject src(item("src.txt"));
    HeldObject box(item("box"));
    FolderItemImp* imp = AsFolderItem(src.get())->mImp;
    // A copy onto itself must stop before the target is opened for creation, which would empty the
    // source. The next copy still finding "new content" shows that it did.
    EXPECT_TRUE(imp->BaseCopyFileTo(imp)) << "onto itself: nothing is done";
    // Unlike FolderItemCopyFileTo, which answers 80 for an existing target, the base copy replaces
    // the file that stands there.
    EXPECT_TRUE(imp->BaseCopyFileTo(AsFolderItem(box.get())->mImp));
    EXPECT_EQ(content("box/src.txt"), "new content");
    put("empty.txt", "");
    HeldObject empty(item("empty.txt"));
    HeldObject copy(item("copy.txt"));
    // A source without bytes must still produce a file: content() would give "(none)" if the copy
    // had skipped the creation.
    EXPECT_TRUE(AsFolderItem(empty.get())->mImp->BaseCopyFileTo(AsFolderItem(copy.get())->mImp));
    EXPECT_EQ(content("copy.txt"), "");
}

TEST_F(FolderItemOperations, RenameKeepsTheNewPathWhenItFails)
{
    put("one.txt", "1");
    put("two.txt", "2");
    HeldObject one(item("one.txt"));
    fileNameSetter(one.get(), 0, utf8_text("uno.txt").record());
    EXPECT_EQ(last_error(one.get()), 0);
    EXPECT_EQ(content("uno.txt"), "1");
    EXPECT_EQ(name_of(one.get()), "uno.txt");
    // The file stays at uno.txt, but the item now names two.txt, which is another file. A delete
    // through this item after the failed rename would act on that one, so callers must check
    // last_error() first.
    fileNameSetter(one.get(), 0, utf8_text("two.txt").record());
    EXPECT_EQ(last_error(one.get()), 183);
    EXPECT_EQ(name_of(one.get()), "two.txt") << "the item keeps the new path";
    EXPECT_EQ(content("uno.txt"), "1");
    EXPECT_EQ(content("two.txt"), "2");
}

// A new name that differs from the old in case alone leads to the file
// itself: that is a rename to the new spelling, through the Name setter and
// through MoveFileW; a different file that answers to the new name refuses
// it with 183, whichever of the two the lookup finds.
TEST_F(FolderItemOperations, ARenameThatChangesOnlyTheCaseRenames)
{
    {
        put("readme.txt", "read me");
        HeldObject file(item("readme.txt"));
        fileNameSetter(file.get(), 0, utf8_text("README.txt").record());
        EXPECT_EQ(last_error(file.get()), 0);
        // Listing the folder shows the spelling stored on disk and also that there is one entry,
        // not an old and a new one side by side.
        EXPECT_EQ(run("ls"), "README.txt");
        EXPECT_EQ(content("README.txt"), "read me");
        EXPECT_EQ(name_of(file.get()), "README.txt");
    }
    ASSERT_TRUE(shell("rm -f * && printf notes > notes.txt"));
    EXPECT_TRUE(MoveFileW(PlatformWindowsPathFromHost(host("notes.txt")).c_str(),
                          PlatformWindowsPathFromHost(host("Notes.TXT")).c_str()));
    EXPECT_EQ(run("ls"), "Notes.TXT");
    EXPECT_EQ(content("Notes.TXT"), "notes");

    // Both names stand beside notes.txt on a host that tells the cases apart. "NOTES.TXT" matches
    // the wanted name only when case is ignored, while "Notes.TXT" matches it exactly; both must
    // block the rename.
    for (char const* other : { "NOTES.TXT", "Notes.TXT" }) {
        SCOPED_TRACE(other);
        ASSERT_TRUE(shell(std::string("rm -f * && printf notes > notes.txt && printf other > ") + other));
        // Clears the thread's last error, so that the 183 read below must come from this call.
        SetLastError(0);
        EXPECT_FALSE(MoveFileW(PlatformWindowsPathFromHost(host("notes.txt")).c_str(),
                               PlatformWindowsPathFromHost(host("Notes.TXT")).c_str()));
        EXPECT_EQ(GetLastError(), 183u);
        HeldObject file(item("notes.txt"));
        fileNameSetter(file.get(), 0, utf8_text("Notes.TXT").record());
        EXPECT_NE(last_error(file.get()), 0);
        EXPECT_EQ(content("notes.txt"), "notes");
        EXPECT_EQ(content(other), "other");
        EXPECT_EQ(run("ls | wc -l"), "2");
    }
}

TEST_F(FolderItemOperations, ANameWithAZeroByteNamesNoFile)
{
    put("victim", "keep me");
    put("secret", "private");
    put("a", "a's content");
    HeldObject folder(item());
    using Lookup = RuntimeObject* (*)(RuntimeObject*, StringRecord*);
    struct Case { Lookup lookup; std::string name; char const* why; };
    // The lengths are given because a string built from the literal alone would end at the zero
    // byte. "victim\0.bak" has 6 + 1 + 4 = 11 bytes.
    Case const cases[] = {
        { FolderChild, std::string("victim\0.bak", 11), "Child" },
        { FolderTrueChild, std::string("victim\0.bak", 11), "TrueChild" },
        { FolderChild, std::string("secret\0.txt", 11), "a name to open" },
        { FolderChild, std::string("\0", 1), "nothing but the zero" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // A host call reads a path up to the first zero byte, so a name let through here would
        // reach the existing file "victim" or "secret". The lookup must refuse it and leave the
        // code on the folder, as there is no child to carry it.
        HeldObject made(c.lookup(folder.get(), utf8_text(c.name).record()));
        EXPECT_EQ(made.get(), nullptr);
        EXPECT_EQ(last_error(folder.get()), 123);
        // Runs only if an item was made after all. It then goes on to delete and open through it,
        // so the content check below would show the effect on the file.
        if (made.get()) {
            FolderItemDelete(made.get());
            StreamObject in(FolderItemOpenTextFile(made.get()));
        }
    }
    EXPECT_EQ(content("victim"), "keep me");

    // The same name as UTF-16 text holds the zero as a unit.
    TALVstring wide;
    std::u16string units(u"victim\0.bak", 11);
    wide.SetUTF16(units.data(), uint32_t(units.size()));
    EXPECT_EQ(FolderChild(folder.get(), wide.record()), nullptr);

    HeldObject a(item("a"));
    // This rename is refused before the item takes the new path, unlike a rename that fails on the
    // disk, where the item keeps the new name.
    fileNameSetter(a.get(), 0, utf8_text(std::string("b\0c", 3)).record());
    EXPECT_EQ(last_error(a.get()), 123);
    EXPECT_EQ(name_of(a.get()), "a") << "the item keeps its path";
    EXPECT_EQ(content("a"), "a's content");
    EXPECT_EQ(content("b"), "(none)");
}

TEST_F(FolderItemOperations, OpenJPEGGivesNoPictureAndReportsAnItemWithoutImplementation)
{
    HeldObject file(item("photo.jpg"));
    ASSERT_NE(file.get(), nullptr);
    put("photo.jpg", "\xFF\xD8\xFF");
    ReportRecorder reports;
    EXPECT_EQ(FolderItemOpenJPEG(file.get()), nullptr);
    EXPECT_TRUE(reports.take().empty());
    EXPECT_EQ(FolderItemOpenJPEG(nullptr), nullptr);
    // Taking the reports empties the recorder, so this list holds just what the call with a null
    // item reported.
    auto taken = reports.take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].module, kFolderItemModule);
    EXPECT_EQ(taken[0].condition, "obj->mImp");
}

// Every call that opens an item returns at once on a FIFO that nobody has
// open: each runs in a child process with an alarm as its hang guard (a
// call that waited would end the child by the signal). Reading finds it
// empty, creating finds no reader, and a copy refuses what is no file,
// leaving nothing behind.
TEST_F(FolderItemOperations, NoCallWaitsOnAFifoWithoutAWriter)
{
    struct Case {
        char const* what;
        // Runs in the child and gets an item for the FIFO. A false result becomes exit status 1,
        // so a wrong answer can be told from a hang.
        std::function<bool(RuntimeObject* fifo)> call;   // whether the call answered as it should
    };
    Case const cases[] = {
        { "CopyFileTo",
          [this](RuntimeObject* fifo) {
              HeldObject copy(item("copy"));
              FolderItemCopyFileTo(fifo, copy.get());
              return last_error(fifo) != 0 && content("copy") == "(none)";
          } },
        { "CopyFileTo onto a FIFO",
          [this](RuntimeObject*) {
              // The folder already holds a FIFO under the source's name. The copy must fail
              // without waiting for a reader, and the FIFO must still be one afterwards.
              HeldObject plain(item("plain.txt")), folder(item("into"));
              FolderItemCopyFileTo(plain.get(), folder.get());
              return last_error(plain.get()) != 0 && shell("test -p into/plain.txt");
          } },
        { "OpenBinaryFile for reading",
          [](RuntimeObject* fifo) {
              // A plain opening for reading would wait for a writer. Here the stream opens and its
              // first read finds the end, giving 0 with EOF set.
              StreamObject in(FolderItemOpenBinaryFile(fifo, false));
              return in.object && BinaryStreamReadByte(in) == 0 && BinaryStreamEOF(in);
          } },
        { "OpenBinaryFile for reading and writing, then a read",
          [](RuntimeObject* fifo) {
              // Both a refusal and an open stream are accepted. The comma expression performs the
              // read and then yields true, so the case tests just that neither step waits.
              StreamObject both(FolderItemOpenBinaryFile(fifo, true));
              return !both.object || (BinaryStreamReadByte(both), true);
          } },
        { "OpenTextFile",
          [](RuntimeObject* fifo) {
              StreamObject in(FolderItemOpenTextFile(fifo));
              return in.object && bytes_of(TextInputStreamReadAll(in, nullptr)).empty();
          } },
        { "AppendTextFile", [](RuntimeObject* fifo) { StreamObject out(FolderItemAppendTextFile(fifo)); return true; } },
        { "CreateTextFile", [](RuntimeObject* fifo) { StreamObject out(FolderItemCreateTextFile(fifo)); return !out.object; } },
        { "IsReadable", [](RuntimeObject* fifo) { return FolderItemIsCurrentlyReadable(fifo, 0); } },
        { "IsWriteable", [](RuntimeObject* fifo) { return !FolderItemIsCurrentlyWriteable(fifo, 0); } },
        { "ModificationDate set",
          [](RuntimeObject* fifo) {
              FolderItemSetModificationSeconds(fifo, FolderItemModificationSeconds(fifo));
              return true;
          } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly built set of FIFOs and files, because an earlier call
        // may have changed or added some.
        ASSERT_TRUE(shell("rm -rf fifo copy into plain.txt && mkfifo fifo && mkdir into && mkfifo into/plain.txt"
                          " && printf plain > plain.txt"));
        HeldObject fifo(item("fifo"));
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(120);   // a hang guard only: the calls return at once
            _exit(c.call(fifo.get()) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFSIGNALED(status)) << "the call waited until signal " << WTERMSIG(status);
        // The exit status has a meaning only when the child ended by itself, so WIFEXITED is
        // tested first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the call returned a wrong answer";
    }
}

} // namespace
