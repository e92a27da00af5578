// tests/platform/folder_index_test.cpp: the case-insensitive search of a
// folder answered from its index: what it finds, that it reads a folder
// once, and that every change to the folder since is seen, whoever made it.
#include "platform/files/folder_index.h"
#include "platform/files/paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class FolderIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tlvx-index-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        for (char const* folder : { "/one", "/two" })
            ASSERT_EQ(mkdir((m_root + folder).c_str(), 0755), 0);
        for (char const* file : { "/one/Alpha.txt", "/one/beta", "/one/BETA", "/two/alpha.TXT" })
            touch(file);
        // Folders large enough to be indexed.
        for (char const* folder : { "/one", "/two" })
            fill(folder, kFolderIndexFrom);
        if (!PlatformFolderIndexableForTesting(m_root))
            GTEST_SKIP() << "the scratch folder's file system is not indexed";
    }
    void TearDown() override
    {
        PlatformForgetFolderIndexesForTesting();
        std::system(("rm -rf " + m_root).c_str());
    }

    void touch(char const* below_root) const
    {
        close(open((m_root + below_root).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    void fill(std::string const& folder, size_t count) const
    {
        for (size_t i = 0; i < count; ++i)
            touch((folder + "/filler-" + std::to_string(i)).c_str());
    }
    std::string find(char const* folder, char const* name) const
    {
        return PlatformFindNameIgnoringCase(m_root + folder, name);
    }
    // The host path that a Windows path below the root names.
    std::string host(std::u16string const& below_root) const
    {
        std::string result;
        EXPECT_EQ(PlatformHostPathFromWindows(PlatformWindowsPathFromHost(m_root) + below_root, result), 0u);
        return result;
    }

    std::string m_root;
};

TEST_F(FolderIndexTest, FindsWhatASearchOfTheFolderFinds)
{
    struct Case { char const* folder; char const* name; char const* found; char const* why; };
    Case const cases[] = {
        { "/one", "ALPHA.TXT", "Alpha.txt", "another spelling" },
        { "/one", "Alpha.txt", "Alpha.txt", "the same spelling" },
        { "/one", "Beta", "BETA", "of two spellings, the first in byte order" },
        { "/one", "gamma", "", "a missing name" },
        { "/one", "alpha.tx", "", "a shorter name" },
        { "/two", "ALPHA.txt", "alpha.TXT", "another folder, its own names" },
        { "/two", "beta", "", "a name of the other folder" },
        { "/one", "alpha.txt", "Alpha.txt", "the first folder again" },
    };
    uint64_t reads = PlatformFolderReadsForTesting();
    for (int pass = 0; pass < 2; ++pass)
        for (Case const& c : cases) {
            SCOPED_TRACE(c.why);
            EXPECT_EQ(find(c.folder, c.name), c.found);
        }
    EXPECT_EQ(PlatformFolderReadsForTesting() - reads, 2 * 2u)
        << "each folder is read twice at its first search (its size, then its index), then never";
    EXPECT_EQ(host(u"\\ONE\\missing.txt"), m_root + "/one/missing.txt");
    EXPECT_EQ(host(u"\\ONE\\alpha.TXT"), m_root + "/one/Alpha.txt");
}

// Each change right after a search that indexed the folder: the next search
// sees it.
TEST_F(FolderIndexTest, ChangesAfterTheIndexWasMadeAreSeen)
{
    std::string const one = m_root + "/one/";
    struct Step { void (*change)(std::string const&); char const* name; char const* found; char const* why; };
    Step const steps[] = {
        { [](std::string const& f) { close(open((f + "New.dat").c_str(), O_CREAT | O_WRONLY, 0644)); }, "new.DAT",
          "New.dat", "a file created" },
        { [](std::string const& f) { std::rename((f + "New.dat").c_str(), (f + "Renamed.dat").c_str()); }, "NEW.dat",
          "", "renamed: the old name is gone" },
        { [](std::string const&) {}, "renamed.DAT", "Renamed.dat", "and the new one is there" },
        { [](std::string const& f) { std::remove((f + "Renamed.dat").c_str()); }, "renamed.dat", "", "removed" },
        { [](std::string const& f) { mkdir((f + "Sub").c_str(), 0755); }, "SUB", "Sub", "a folder made" },
        { [](std::string const& f) { rmdir((f + "Sub").c_str()); }, "sub", "", "and removed" },
        { [](std::string const& f) { std::remove((f + "BETA").c_str()); }, "beta", "beta", "one of two spellings removed" },
        { [](std::string const& f) { std::rename((f + "beta").c_str(), (f + "../two/Beta").c_str()); }, "BETA", "",
          "moved to another folder" },
        { [](std::string const& f) { std::rename((f + "../two/Beta").c_str(), (f + "Beta").c_str()); }, "beta", "Beta",
          "and back" },
        { [](std::string const& f) { symlink("nowhere", (f + "Link").c_str()); }, "LINK", "Link", "a link to nothing" },
    };
    ASSERT_EQ(find("/one", "missing"), "");
    uint64_t reads = PlatformFolderReadsForTesting();
    for (Step const& step : steps) {
        SCOPED_TRACE(step.why);
        step.change(one);
        EXPECT_EQ(find("/one", step.name), step.found);
    }
    EXPECT_EQ(PlatformFolderReadsForTesting(), reads) << "no change read the folder again";
    EXPECT_EQ(find("/two", "beta"), "") << "the move left nothing behind there";
}

// A name that another process creates is seen as soon as its call
// returned; a child after fork keeps an index of its own, and takes none of
// the parent's news of the folder.
TEST_F(FolderIndexTest, ANameAnotherProcessCreatesIsSeen)
{
    ASSERT_EQ(find("/one", "Child.txt"), "");
    std::string const path = m_root + "/one/CHILD.TXT";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
        bool found = PlatformFindNameIgnoringCase(m_root + "/one", "child.txt") == "CHILD.TXT";
        _exit(found ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(find("/one", "child.txt"), "CHILD.TXT");
}

// A folder removed and made again under the same path is another folder,
// and so is the folder a path names once a link leads elsewhere.
TEST_F(FolderIndexTest, AFolderReplacedUnderItsPathIsReadAgain)
{
    ASSERT_EQ(find("/two", "ALPHA.TXT"), "alpha.TXT");
    ASSERT_EQ(std::system(("rm -rf " + m_root + "/two && mkdir " + m_root + "/two").c_str()), 0);
    touch("/two/Other");
    EXPECT_EQ(find("/two", "alpha.txt"), "");
    EXPECT_EQ(find("/two", "other"), "Other");

    ASSERT_EQ(symlink((m_root + "/one").c_str(), (m_root + "/via").c_str()), 0);
    EXPECT_EQ(find("/via", "alpha.TXT"), "Alpha.txt");
    ASSERT_EQ(std::remove((m_root + "/via").c_str()), 0);
    ASSERT_EQ(symlink((m_root + "/two").c_str(), (m_root + "/via").c_str()), 0);
    EXPECT_EQ(find("/via", "alpha.TXT"), "");
    EXPECT_EQ(find("/via", "OTHER"), "Other");
}

// More folders than the index keeps: each still answers for itself.
TEST_F(FolderIndexTest, ManyFoldersEachAnswerForThemselves)
{
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 20; ++i) {
            std::string folder = "/f" + std::to_string(i);
            std::string name = "Name" + std::to_string(i);
            if (round == 0) {
                ASSERT_EQ(mkdir((m_root + folder).c_str(), 0755), 0);
                touch((folder + "/" + name).c_str());
                fill(folder, kFolderIndexFrom);
            }
            EXPECT_EQ(find(folder.c_str(), ("NAME" + std::to_string(i)).c_str()), name);
            EXPECT_EQ(find(folder.c_str(), ("NAME" + std::to_string(i + 1)).c_str()), "");
        }
}

// A folder of fewer names than an index is kept for is read at each search;
// one more name, and the index answers as the reads did.
TEST_F(FolderIndexTest, ASmallFolderIsReadAtEachSearch)
{
    std::string const small = m_root + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    touch("/small/Mixed.Case");
    fill("/small", kFolderIndexFrom - 2);
    for (int grown = 0; grown < 2; ++grown) {
        SCOPED_TRACE(grown ? "as many names as an index is kept for" : "one name fewer");
        uint64_t reads = PlatformFolderReadsForTesting();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(find("/small", "MIXED.case"), "Mixed.Case");
            EXPECT_EQ(find("/small", "missing"), "");
        }
        EXPECT_EQ(PlatformFolderReadsForTesting() - reads, grown ? 2u : 6u);
        touch("/small/Added");
    }
    EXPECT_EQ(find("/small", "added"), "Added");
}

}   // namespace
