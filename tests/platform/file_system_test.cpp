// tests/platform/file_system_test.cpp: listings and lookups, links as
// reparse points, the refusals of delete, remove and move, copies and long
// names of the platform layer, against trees made with coreutils.
#include "platform/files/file_system.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "platform/system/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

// Gives each test a new folder under /tmp. Trees are built and checked with shell(), which runs
// host commands there, so the layer under test does not vouch for itself; path() turns a name in
// that folder into the Windows form the calls take, and list() collects names through the find
// calls.
class FileSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tlvx-fs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    // Write permission is given back first, because rm cannot empty a folder that lacks it.
    void TearDown() override { std::system(("chmod -R u+w " + m_root + " && rm -rf " + m_root).c_str()); }
    std::u16string path(std::string const& name) const { return PlatformWindowsPathFromHost(m_root + "/" + name); }
    // The command runs inside the test folder, so names in it are relative. The result is false
    // when the cd or the command fails.
    bool shell(std::string const& command) const { return std::system(("cd " + m_root + " && " + command).c_str()) == 0; }
    std::set<std::u16string> list(std::string const& pattern) const
    {
        // A set, so that tests do not depend on the order in which entries are found.
        std::set<std::u16string> names;
        WIN32_FIND_DATAW data;
        // Each byte of the pattern is widened to one UTF-16 unit, which is right for ASCII
        // patterns only.
        std::u16string const wildcards = PlatformWindowsPathFromHost(m_root) + u"\\"
                                         + std::u16string(pattern.begin(), pattern.end());
        HANDLE find = FindFirstFileW(wildcards.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do
            names.insert(data.cFileName);
        while (FindNextFileW(find, &data));
        // FindNextFileW also returns false on a real failure; this error tells the normal end
        // apart. It has to be read before FindClose, which may change it.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        FindClose(find);
        return names;
    }
    std::string m_root;
};

TEST_F(FileSystem, PatternsAndLookups)
{
    ASSERT_TRUE(shell("touch a.txt B.TXT c.doc && mkdir sub"));
    // "*.*" also matches names without a dot, such as sub, and lists the two dot entries.
    EXPECT_EQ(list("*.*"), (std::set<std::u16string> { u".", u"..", u"a.txt", u"B.TXT", u"c.doc", u"sub" }));
    EXPECT_EQ(list("*.txt"), (std::set<std::u16string> { u"a.txt", u"B.TXT" }));
    EXPECT_EQ(list("?.doc"), (std::set<std::u16string> { u"c.doc" }));
    EXPECT_EQ(list("A.TXT"), (std::set<std::u16string> { u"a.txt" })) << "a lookup spells the name as it is";
    WIN32_FIND_DATAW data;
    // A missing name in a folder that exists is ERROR_FILE_NOT_FOUND; when the folder itself is
    // missing, as in gone/x below, it is ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(FindFirstFileW(path("none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW(path("gone/x").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // Without a wildcard the folder's own entry is found, not what it contains.
    HANDLE sub = FindFirstFileW(path("sub").c_str(), &data);
    ASSERT_NE(sub, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    FindClose(sub);
}

TEST_F(FileSystem, LinksAreReparsePointsRemovedThemselves)
{
    ASSERT_TRUE(shell("mkdir target && touch target/keep && ln -s target link && ln -s target/keep filelink"));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path("link").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    // Both bits must be set, since the link points at a folder; the mask leaves other attributes
    // out of the comparison.
    EXPECT_EQ(data.dwFileAttributes & (DWORD(FILE_ATTRIBUTE_DIRECTORY) | FILE_ATTRIBUTE_REPARSE_POINT),
              DWORD(FILE_ATTRIBUTE_DIRECTORY) | FILE_ATTRIBUTE_REPARSE_POINT);
    // A link to a folder is removed as a folder and a link to a file as a file. Neither call may
    // touch the target.
    EXPECT_TRUE(RemoveDirectoryW(path("link").c_str()));
    EXPECT_TRUE(DeleteFileW(path("filelink").c_str()));
    // test -e follows links, but both targets still exist at this point, so a link left behind
    // would be noticed.
    EXPECT_TRUE(shell("test -f target/keep && ! test -e link && ! test -e filelink"));
}

TEST_F(FileSystem, Refusals)
{
    ASSERT_TRUE(shell("mkdir -p full/x && touch ro f && chmod a-w ro"));
    // The host asks for write permission on the folder, not on the file, to remove a name. The
    // refusal of a read-only file therefore has to come from the layer.
    EXPECT_FALSE(DeleteFileW(path("ro").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(path("full").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(RemoveDirectoryW(path("full").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(RemoveDirectoryW(path("f").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
    // A host rename would replace the target; MoveFileW has to refuse and leave both files.
    EXPECT_FALSE(MoveFileW(path("f").c_str(), path("ro").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(path("full").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(path("no/deeper").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // Nothing named copy exists, so the refusal is about the source being a folder and not about
    // the TRUE that forbids replacing.
    EXPECT_FALSE(CopyFileW(path("full").c_str(), path("copy").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FileSystem, CopiesKeepBytesDateAndReadOnly)
{
    // The half second in the date shows whether the copy keeps fractions, not just whole seconds.
    ASSERT_TRUE(shell("printf 'some bytes' > src && touch -d '2010-10-10 10:10:10.5' src && chmod a-w src"));
    ASSERT_TRUE(CopyFileW(path("src").c_str(), path("dst").c_str(), TRUE));
    EXPECT_TRUE(shell("cmp src dst && test \"$(stat -c %y src)\" = \"$(stat -c %y dst)\" && "
                      "test \"$(stat -c %A dst)\" = -r--r--r--"));
    // TRUE forbids replacing, and dst exists from the first copy. The code is ERROR_FILE_EXISTS
    // here, where a refused move gives ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CopyFileW(path("src").c_str(), path("dst").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
}

TEST_F(FileSystem, LongNamesAndTimes)
{
    ASSERT_TRUE(shell("mkdir Mixed && touch Mixed/File.TXT"));
    char16_t buffer[1024];
    DWORD length = GetLongPathNameW(path("mixed/file.txt").c_str(), buffer, 1024);
    ASSERT_GT(length, 0u);
    // On success the length leaves out the terminating zero. With a buffer too small, as below,
    // the result is the size needed with the zero, hence length + 1.
    EXPECT_EQ(std::u16string(buffer, length), path("Mixed/File.TXT"));
    EXPECT_EQ(GetLongPathNameW(path("mixed/none.txt").c_str(), buffer, 1024), 0u);
    EXPECT_EQ(GetLongPathNameW(path("mixed/file.txt").c_str(), buffer, 4), length + 1) << "the size it needs";
    EXPECT_EQ(GetLongPathNameW(u"C:", buffer, 1024), 2u) << "a drive-relative path keeps its spelling";

    HANDLE file = CreateFileW(path("Mixed/File.TXT").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The nanoseconds are a multiple of 100, the unit of a FILETIME, so the time survives the
    // round trip exactly and both halves can be compared for equality.
    FILETIME when = PlatformFileTimeFromHost(1286705410, 123456700);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &when));
    FILETIME read {};
    EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, &read));
    CloseHandle(file);
    EXPECT_EQ(read.dwLowDateTime, when.dwLowDateTime);
    EXPECT_EQ(read.dwHighDateTime, when.dwHighDateTime);
    // The first ten characters are the whole seconds, which checks the stored time from the host's
    // side.
    EXPECT_TRUE(shell("test \"$(stat -c %Y.%y Mixed/File.TXT | cut -c1-10)\" = 1286705410"));
}

TEST_F(FileSystem, ShellDeleteWithoutUndoRemovesTrees)
{
    ASSERT_TRUE(shell("mkdir -p keep tree/sub && touch keep/k tree/sub/f && ln -s ../keep tree/link"));
    // pFrom is a list of zero-terminated names closed by an empty one. The zeros are pushed into
    // the string because a single terminator would not end the list.
    std::u16string names = path("tree");
    names.push_back(u'\0');
    names.push_back(u'\0');
    SHFILEOPSTRUCTW operation {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = names.c_str();
    // FOF_ALLOWUNDO is left out, which asks for an outright delete.
    operation.fFlags = FOF_NOCONFIRMATION;
    EXPECT_EQ(SHFileOperationW(&operation), 0);
    EXPECT_TRUE(shell("! test -e tree && test -f keep/k")) << "links inside are removed, not followed";
    EXPECT_NE(SHFileOperationW(&operation), 0) << "nothing left to delete";
}

} // namespace
