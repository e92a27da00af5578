// tests/platform/temp_files_test.cpp
#include "platform/files/temp_files.h"

#include "platform/files/paths.h"
#include "platform/process/last_error.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Tests the temporary folder's path and temporary file names inside a fresh scratch directory. The
// fixture points TMPDIR there before each test, then puts the variable back and deletes the tree,
// so what the platform calls create can be inspected on the host. private_folder spells the
// per-user folder expected below it; the tests change that folder's mode or replace it with a
// link, then ask again to see whether it is still accepted.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place.
        char pattern[] = "/tmp/tlvx-temp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        char const* old = std::getenv("TMPDIR");
        // Kept apart from the value so that TearDown can tell a variable that was unset from one
        // that was set but empty.
        m_had = old != nullptr;
        m_old = old ? old : "";
        setenv("TMPDIR", m_root.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_had)
            setenv("TMPDIR", m_old.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::system(("rm -rf " + m_root).c_str());
    }
    std::string private_folder() const { return m_root + "/talvex-" + std::to_string(getuid()); }

    std::string m_root, m_old;
    bool m_had = false;
};

bool exists(std::string const& host)
{
    struct stat info;
    return stat(host.c_str(), &info) == 0;
}

} // namespace

TEST_F(TempFolderTest, ThePathIsAPrivateFolderWithATrailingBackslash)
{
    char16_t small[4] = {};
    std::u16string expected = PlatformWindowsPathFromHost(private_folder()) + u'\\';
    // The terminator is counted only when the buffer is too small: a path of 30 characters would
    // give 31 here and 30 from the call with enough room.
    EXPECT_EQ(GetTempPathW(4, small), expected.size() + 1) << "too small: the size needed";
    char16_t buffer[MAX_PATH] = {};
    ASSERT_EQ(GetTempPathW(MAX_PATH, buffer), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    struct stat info;
    // lstat looks at the entry itself, so a link would not pass with the mode of the folder it
    // leads to.
    ASSERT_EQ(lstat(private_folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    char ansi[MAX_PATH] = {};
    EXPECT_EQ(GetTempPathA(MAX_PATH, ansi), expected.size());

    // A folder of that name that others may enter, or a link, is refused.
    ASSERT_EQ(chmod(private_folder().c_str(), 0755), 0);
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_EQ(rmdir(private_folder().c_str()), 0);
    // The link leads to a folder that exists, so the refusal has to come from looking at the link
    // itself.
    ASSERT_EQ(symlink("/tmp", private_folder().c_str()), 0);
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 0u);
}

TEST_F(TempFolderTest, TemporaryFileNames)
{
    std::u16string folder = PlatformWindowsPathFromHost(m_root);
    char16_t name[MAX_PATH] = {};
    UINT number = GetTempFileNameW(folder.c_str(), u"tltx", 0, name);
    ASSERT_NE(number, 0u);
    std::string host;
    ASSERT_EQ(PlatformHostPathFromWindows(name, host), ERROR_SUCCESS);
    EXPECT_TRUE(exists(host)) << "made empty, exclusively";
    std::string file = host.substr(host.rfind('/') + 1);
    EXPECT_EQ(file.substr(0, 3), "tlt") << "three characters of the prefix";
    // Three prefix letters, four hexadecimal digits and .tmp make 3 + 4 + 4 = 11 characters; the
    // number 0x1234 would give tlt1234.tmp.
    EXPECT_EQ(file.size(), 11u);
    EXPECT_EQ(file.substr(7), ".tmp");
    EXPECT_EQ(std::stoul(file.substr(3, 4), nullptr, 16), number);

    // The first file still exists, so its number is taken and cannot be handed out again.
    UINT again = GetTempFileNameW(folder.c_str(), u"tlt", 0, name);
    EXPECT_NE(again, number) << "a fresh name each time";

    EXPECT_EQ(GetTempFileNameW(folder.c_str(), u"abc", 0x12345, name), 0x2345u) << "the low 16 bits";
    EXPECT_EQ(std::u16string(name), folder + u"\\abc2345.tmp");
    EXPECT_FALSE(exists(m_root + "/abc2345.tmp")) << "a given number creates nothing";

    std::u16string missing = folder + u"\\missing";
    EXPECT_EQ(GetTempFileNameW(missing.c_str(), u"tlt", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST_F(TempFolderTest, APrivateFolderIsOnlyTheOwners)
{
    char16_t buffer[MAX_PATH] = {};
    // This first call creates the folder, which the chmod calls below need to find.
    ASSERT_NE(GetTempPathW(MAX_PATH, buffer), 0u);
    // Each refused mode adds a single bit to 0700, such as 0710 with 010 or 0702 with 002, so a
    // check that overlooked one of these bits would show up under its own trace.
    struct Case { mode_t mode; bool refused; char const* why; };
    Case const cases[] = {
        { 0700, false, "the owner's alone" },
        { 0710, true, "only a group bit" },
        { 0701, true, "only an other bit" },
        { 0740, true, "group may read" },
        { 0702, true, "others may write" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(chmod(private_folder().c_str(), c.mode), 0);
        EXPECT_EQ(GetTempPathW(MAX_PATH, buffer) == 0, c.refused);
        EXPECT_EQ(PlatformPrivateTempFolder().empty(), c.refused);
    }
    chmod(private_folder().c_str(), 0700);
}

TEST_F(TempFolderTest, ANameTooLongCreatesNothing)
{
    std::u16string const base = PlatformWindowsPathFromHost(m_root);
    // The padding brings the folder's Windows path to 251 characters whatever the root's length:
    // base, one separator and 250 - base letters. Another separator and an 11-character file name
    // make 263, more than MAX_PATH's 260, while the folder itself still fits.
    std::string const deep = m_root + "/" + std::string(250 - base.size(), 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    std::u16string const folder = PlatformWindowsPathFromHost(deep);
    char16_t name[MAX_PATH] = {};
    char ansi[MAX_PATH] = {};
    // Narrows each UTF-16 unit to one char, which is right only because the path is ASCII.
    std::string const ansi_folder(folder.begin(), folder.end());
    EXPECT_EQ(GetTempFileNameW(folder.c_str(), u"tlt", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(GetTempFileNameA(ansi_folder.c_str(), "tlt", 0, ansi), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // ls -A lists hidden entries too but leaves out . and .., so empty output means an empty
    // folder.
    EXPECT_EQ(std::system(("test -z \"$(ls -A " + deep + ")\"").c_str()), 0) << "no file was made";
}
