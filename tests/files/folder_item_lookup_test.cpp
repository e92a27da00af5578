// tests/files/folder_item_lookup_test.cpp: items whose names are looked up
// in a folder that changes through every read of it: the calls fail with
// an error instead of taking the name for one the folder does not hold.
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "tests/files/folder_item_support.h"

#include <cerrno>
#include <cstdio>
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
