// tests/files/folder_item_lookup_test.cpp: items whose names are looked up
// in a folder without an index: each call reads the folder at most once
// for a name missing under its exact spelling, and in a folder that changes
// through every read of it the calls fail with an error instead of taking
// the name for one the folder does not hold.
#include "files/streams/stream_classes.h"
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "tests/files/folder_item_support.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace {

std::string g_changing_folder;
int g_names_read = 0;

// Renames an entry now and then during each read, as a busy folder would,
// and passes over the sought name, as a read may when entries move.
FolderReadAction keep_changing(std::string_view name)
{
    if (++g_names_read % 20 == 0) {
        std::string const a = g_changing_folder + "/toggle-a", b = g_changing_folder + "/toggle-b";
        if (std::rename(a.c_str(), b.c_str()) != 0)
            std::rename(b.c_str(), a.c_str());
    }
    return name == "Alpha.txt" ? FolderReadAction::Drop : FolderReadAction::Keep;
}

class FolderItemLookup : public FolderItemFolder {
protected:
    void TearDown() override
    {
        PlatformSetFolderReadHookForTesting(nullptr, 0);
        PlatformSetFolderIndexFaultsForTesting(0, 0);
        FolderItemFolder::TearDown();
    }
};

} // namespace

TEST_F(FolderItemLookup, AFolderThatKeepsChangingFailsTheCallsInsteadOfMakingASecondFile)
{
    ASSERT_TRUE(shell("mkdir f && echo kept > f/Alpha.txt && touch f/toggle-a && for i in $(seq 100); do touch f/n$i; done"));
    HeldObject folder(item("f"));
    g_changing_folder = host("f");
    PlatformSetFolderIndexFaultsForTesting(EMFILE, 0);   // fresh reads alone
    PlatformSetFolderReadHookForTesting(keep_changing, 512);
    HeldObject other_spelling(FolderChild(folder.get(), utf8_text("ALPHA.TXT").record()));
    RuntimeObject* created = FolderItemCreateTextFile(other_spelling.get());
    EXPECT_EQ(created, nullptr);
    EXPECT_NE(last_error(other_spelling.get()), 0) << "an error, not a new file";
    FolderItemCreateAsFolder(other_spelling.get());
    EXPECT_EQ(last_error(other_spelling.get()), kFolderItemAccessDenied);
    PlatformSetFolderReadHookForTesting(nullptr, 0);
    EXPECT_EQ(run("ls f | grep -i alpha"), "Alpha.txt") << "no second file";
    EXPECT_EQ(content("f/Alpha.txt"), "kept\n");
}

TEST_F(FolderItemLookup, EachCallReadsTheFolderOfAMissingNameAtMostOnce)
{
    ASSERT_TRUE(shell("mkdir f && echo kept > f/Notes.txt && echo old > f/Old.txt && echo moved > f/a.txt"
                      " && for i in $(seq 200); do touch f/n$i; done"));
    HeldObject folder(item("f"));
    PlatformSetFolderIndexFaultsForTesting(EMFILE, ENOSPC);   // no index: every miss reads the folder
    PlatformForgetFolderIndexesForTesting();

    // Each call on the child of a name its folder holds under no spelling,
    // or under another one; `check` tells that the call did its work.
    struct Case {
        char const* name;
        std::function<void(RuntimeObject*)> call;
        std::function<bool()> check;
        char const* why;
        bool leaves_no_error = true;   // an append that creates keeps the failed open's code
    };
    Case const cases[] = {
        { "Made.txt",
          [](RuntimeObject* child) {
              RuntimeObject* stream = FolderItemCreateTextFile(child);
              TextOutputStreamWrite(stream, utf8_text("made").record());
              TextOutputStreamClose(stream);
              RuntimeUnlockObject(stream);
          },
          [this] { return content("f/Made.txt") == "made"; }, "a create" },
        { "Appended.txt",
          [](RuntimeObject* child) {
              RuntimeObject* stream = FolderItemAppendTextFile(child);
              TextOutputStreamWrite(stream, utf8_text("appended").record());
              TextOutputStreamClose(stream);
              RuntimeUnlockObject(stream);
          },
          [this] { return content("f/Appended.txt") == "appended"; }, "an append that creates", false },
        { "Missing.txt", [](RuntimeObject* child) { EXPECT_FALSE(exists(child)); },
          [this] { return run("ls f | grep -ci missing") == "0"; }, "an existence test" },
        { "OLD.TXT", [](RuntimeObject* child) { FolderItemDelete(child); },
          [this] { return run("ls f | grep -ci old") == "0"; }, "a delete under another spelling" },
        { "NOTES.TXT",
          [](RuntimeObject* child) {
              RuntimeObject* stream = FolderItemOpenTextFile(child);
              EXPECT_EQ(utf8_of(TextInputStreamReadAll(stream, nullptr)), "kept\n");
              TextInputStreamClose(stream);
              RuntimeUnlockObject(stream);
          },
          [] { return true; }, "an open for reading under another spelling" },
        { "a.txt", [](RuntimeObject* child) { fileNameSetter(child, 0, utf8_text("Renamed.txt").record()); },
          [this] { return content("f/Renamed.txt") == "moved\n"; }, "a rename to a missing name" },
    };
    for (Case const& c : cases) {
        uint64_t const before_child = PlatformFolderReadsForTesting();
        HeldObject child(FolderChild(folder.get(), utf8_text(c.name).record()));
        ASSERT_NE(child.get(), nullptr) << c.why;
        uint64_t const before_call = PlatformFolderReadsForTesting();
        EXPECT_LE(before_call - before_child, 1u) << c.why << ": Child read the folder more than once";
        c.call(child.get());
        EXPECT_LE(PlatformFolderReadsForTesting() - before_call, 1u) << c.why << " read the folder more than once";
        EXPECT_TRUE(c.check()) << c.why << " did not do its work";
        if (c.leaves_no_error) {
            EXPECT_EQ(last_error(child.get()), 0) << c.why;
        }
    }
}
