// tests/platform/folder_lookup_test.cpp: the case-insensitive lookup of
// Windows paths against folders that another process changes (names
// swapped, folders renamed and replaced at their paths), a folder that
// cannot be read, lookups across a fork while another thread looks up, and
// what one operation's scope of lookups keeps of a search and lets go.
#include "platform/files/file_system.h"
#include "platform/files/files.h"
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "tests/platform/scratch_lookup_folder.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A hang guard only: a child stops when the test tells it or when the test
// is gone, however slowly the lookups beside it run (a sanitized tree under
// the emulator on a loaded machine takes minutes where a native one takes
// seconds).
constexpr unsigned kChildSeconds = 900;

class FolderLookup : public ScratchLookupFolder {
protected:
    void SetUp() override { make_root("/tmp/tlvx-lookup-XXXXXX"); }
    void TearDown() override { remove_root(); }
};

// Runs `changes` in a child process until the parent has made `lookups`
// lookups through `look` (or the child's own bound is reached), and gives
// how many of the parent's answers were wrong.
template <typename Changes, typename Look>
int race(Changes changes, Look look, int lookups)
{
    int stop[2];
    if (pipe(stop) != 0)
        return -1;
    pid_t const child = fork();
    if (child == 0) {
        alarm(kChildSeconds);
        close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        char byte;   // the pipe reads a byte when told to stop, its end when the test is gone
        for (int round = 0; round < 2000000 && read(stop[0], &byte, 1) < 0; ++round)
            changes(round);
        _exit(0);
    }
    close(stop[0]);
    int wrong = 0;
    for (int i = 0; i < lookups; ++i)
        wrong += look(i) ? 0 : 1;
    // The child may have ended at its own bound already: no SIGPIPE then.
    void (*const before)(int) = signal(SIGPIPE, SIG_IGN);
    (void)!write(stop[1], "x", 1);
    signal(SIGPIPE, before);
    close(stop[1]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return wrong;
}

bool exchange(std::string const& a, std::string const& b)
{
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

} // namespace

TEST_F(FolderLookup, SwappedNamesAndFoldersNeverHideANameThatIsThere)
{
    // Exchanges keep every folder's names: whatever the other process has
    // swapped, each lookup must answer as the names stand.
    for (char const* name : { "/one", "/two", "/sw1", "/sw2" })
        folder(name);
    for (char const* name : { "/one/Beta", "/one/beta", "/one/Epsilon", "/one/Gamma", "/two/delta", "/two/DATA",
                              "/sw1/Omega", "/sw2/OMEGA" })
        touch(name);
    folder("/one/data");
    for (char const* name : { "/one", "/two" })   // folders of more than a few names
        for (int i = 0; i < 40; ++i)
            touch(name + ("/filler-" + std::to_string(i)));
    std::string const r = m_root;
    auto changes = [&](int round) {
        switch (round % 4) {
        case 0: exchange(r + "/one/Beta", r + "/one/Epsilon"); break;     // within a folder
        case 1: exchange(r + "/one/Gamma", r + "/two/delta"); break;      // across two folders
        case 2: exchange(r + "/one/data", r + "/two/DATA"); break;        // two spellings of a name
        case 3: exchange(r + "/sw1", r + "/sw2"); break;                  // two folders at their paths
        }
    };
    struct Expected { std::u16string windows; std::string host, other; };
    Expected const expected[] = {
        { u"\\one\\BETA", r + "/one/Beta", "" },
        { u"\\ONE\\epsilon", r + "/one/Epsilon", "" },
        { u"\\ONE\\gamma", r + "/one/Gamma", "" },
        { u"\\TWO\\Delta", r + "/two/delta", "" },
        { u"\\one\\DATA", r + "/one/data", "" },
        { u"\\Two\\data", r + "/two/DATA", "" },
        { u"\\sw1\\omega", r + "/sw1/OMEGA", r + "/sw1/Omega" },   // either folder may stand there
    };
    std::vector<std::string> wrong;
    auto look = [&](int i) {
        Expected const& e = expected[size_t(i) % std::size(expected)];
        std::string const host = lookup(e.windows);
        bool const right = host == e.host || (!e.other.empty() && host == e.other);
        if (!right && wrong.size() < 5)
            wrong.push_back(host);
        return right;
    };
    EXPECT_EQ(race(changes, look, 3000), 0) << (wrong.empty() ? "" : wrong.front());
}

TEST_F(FolderLookup, EachAnswerIsWhatAFreshReadGivesAfterAnotherProcessChangedTheFolders)
{
    // Lock-step rounds: the other process makes a few changes of every kind,
    // then every name is looked up and compared with a fresh read.
    char const* const spellings[] = { "alpha", "Alpha", "ALPHA", "beta", "Beta" };
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    folder("/d");
    folder("/d/sub");
    for (int i = 0; i < 40; ++i)
        touch("/d/filler-" + std::to_string(i));
    constexpr int kRounds = 150;
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(kChildSeconds);
        uint32_t seed = 12345;
        auto next = [&](uint32_t bound) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % bound;
        };
        std::string const d = m_root + "/d";
        char byte;
        for (int round = 0; round < kRounds; ++round) {
            for (int change = 0; change < 1 + int(next(6)); ++change) {
                std::string const a = d + "/" + spellings[next(5)];
                std::string const b = d + "/" + spellings[next(5)];
                std::string const sub = d + "/sub/" + spellings[next(5)];
                switch (next(7)) {
                case 0: close(open(a.c_str(), O_CREAT | O_WRONLY, 0644)); break;
                case 1: unlink(a.c_str()); break;
                case 2: rename(a.c_str(), b.c_str()); break;
                case 3: exchange(a, b); break;
                case 4: exchange(a, sub); break;
                case 5: close(open(sub.c_str(), O_CREAT | O_WRONLY, 0644)); break;
                case 6:
                    // The folder replaced at its path, or renamed in turn
                    // with its parent.
                    if (next(2)) {
                        std::system(("rm -rf " + d + "/sub.old && mv " + d + "/sub " + d + "/sub.old && mkdir " + d
                                     + "/sub").c_str());
                    } else {
                        rename(d.c_str(), (m_root + "/D").c_str());
                        rename((m_root + "/D").c_str(), d.c_str());
                        exchange(d + "/sub", d + "/sub.old");
                    }
                    break;
                }
            }
            if (write(to_parent[1], "c", 1) != 1 || read(to_child[0], &byte, 1) != 1)
                _exit(2);
        }
        _exit(0);
    }
    int differences = 0, lookups = 0;
    std::string first;
    char byte;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
        for (char const* name : spellings) {
            for (std::string const& below : { std::string("/d/") + name, std::string("/D/SUB/") + name,
                                             std::string("/D/") + name + "/x" }) {
                ++lookups;
                std::string const got = lookup(windows(below));
                std::string const want = fresh(below);
                if (got != want && differences++ == 0)
                    first = below + ": " + got + " where a fresh read gives " + want;
            }
        }
        ASSERT_EQ(write(to_child[1], "p", 1), 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(differences, 0) << "of " << lookups << " lookups; the first: " << first;
}

TEST_F(FolderLookup, AFolderThatCannotBeReadFailsTheCallRatherThanMakeASecondFile)
{
    folder("/f");
    touch("/f/Alpha.txt");
    touch("/f/Beta.txt");
    std::u16string const alpha = m_windows + u"\\f\\ALPHA.TXT";
    std::u16string const beta = m_windows + u"\\f\\Beta.txt";
    std::u16string const folder_alpha = m_windows + u"\\F\\alpha.txt";
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(kChildSeconds);
        // No descriptor left: the folder cannot be opened, while what needs
        // none (a rename, a new folder, attributes) still could be done.
        struct rlimit limit { 256, 256 };
        setrlimit(RLIMIT_NOFILE, &limit);
        while (dup(0) >= 0) {
        }
        int failures = 0;
        std::string host;
        if (PlatformHostPathFromWindows(alpha, host) != ERROR_READ_FAULT)
            failures |= 1;
        if (GetFileAttributesW(reinterpret_cast<LPCWSTR>(folder_alpha.c_str())) != INVALID_FILE_ATTRIBUTES
            || GetLastError() != ERROR_READ_FAULT)
            failures |= 2;
        if (MoveFileW(reinterpret_cast<LPCWSTR>(beta.c_str()), reinterpret_cast<LPCWSTR>(alpha.c_str())))
            failures |= 4;
        if (CreateDirectoryW(reinterpret_cast<LPCWSTR>(alpha.c_str()), nullptr) || GetLastError() != ERROR_READ_FAULT)
            failures |= 8;
        if (DeleteFileW(reinterpret_cast<LPCWSTR>(alpha.c_str())) || GetLastError() != ERROR_READ_FAULT)
            failures |= 16;
        WCHAR buffer[1024];
        if (GetLongPathNameW(reinterpret_cast<LPCWSTR>(alpha.c_str()), buffer, 1024) != 0
            || GetLastError() != ERROR_READ_FAULT)
            failures |= 32;
        if (GetShortPathNameW(reinterpret_cast<LPCWSTR>(alpha.c_str()), buffer, 1024) != 0
            || GetLastError() != ERROR_READ_FAULT)
            failures |= 64;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 lookup, 2 attributes, 4 rename, 8 new folder, 16 delete, 32 long name, 64 short name";
    DIR* dir = opendir((m_root + "/f").c_str());
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha.txt", "Beta.txt" })) << "no second file";
}

TEST_F(FolderLookup, AChildForkedWhileAThreadLooksUpLooksUpAtOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own allocator is not safe across a fork from a
    // process with another thread: the child can wait for ever on the
    // allocator's lock in any malloc, whatever the lookup does.
    GTEST_SKIP() << "the sanitizer's allocator takes a lock the fork may leave held";
#endif
    // Nor is the emulator's fork of a threaded program: the child can stop
    // in the emulator's own locks before it runs a line of ours.
    if (std::getenv("TALVEX_UNDER_EMULATOR"))
        GTEST_SKIP() << "the emulator's fork from a threaded program can hang in the emulator itself";
    folder("/small");
    touch("/small/Alpha");
    std::u16string const path = m_windows + u"\\small\\ALPHA";
    std::string const want = m_root + "/small/Alpha";
    std::atomic<bool> done { false };
    std::atomic<int> thread_wrong { 0 };
    std::thread looker([&] {
        for (int i = 0; i < 20000 && !done; ++i) {
            std::string host;
            if (PlatformHostPathFromWindows(path, host) != ERROR_SUCCESS || host != want)
                ++thread_wrong;
        }
    });
    int hung = 0, wrong = 0;
    for (int i = 0; i < 30; ++i) {
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(kChildSeconds);
            std::string host;
            _exit(PlatformHostPathFromWindows(path, host) == ERROR_SUCCESS && host == want ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            ++hung;
            break;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++wrong;
    }
    done = true;
    looker.join();
    EXPECT_EQ(hung, 0) << "a child waited on a lock its parent's thread held";
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(thread_wrong.load(), 0);
}

// A forked child makes indexes of its own and leaves its parent's as the
// fork found them: neither is lost to the leak checker when the child ends
// as programs end (where leaks are looked for, a lost one fails the child).
TEST_F(FolderLookup, AForkedChildLosesNoIndex)
{
    folder("/small");
    touch("/small/Alpha");
    std::string const want = m_root + "/small/Alpha";
    ASSERT_EQ(lookup(u"\\small\\ALPHA"), want);   // the parent's index
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(kChildSeconds);
        int failures = lookup(u"\\small\\ALPHA") == want && lookup(u"\\small\\alpha") == want ? 0 : 1;
#if defined(__SANITIZE_ADDRESS__)
        failures |= __lsan_do_recoverable_leak_check() ? 2 : 0;
#endif
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 a wrong answer, 2 a leak";
}

TEST_F(FolderLookup, AScopeSearchesOnceAndLetsGoOfWhatAChangeEnds)
{
    struct WithoutIndex {   // every miss reads the folder, until the test ends
        WithoutIndex()
        {
            PlatformSetFolderIndexFaultsForTesting(EMFILE, ENOSPC);
            PlatformForgetFolderIndexesForTesting();
        }
        ~WithoutIndex() { PlatformSetFolderIndexFaultsForTesting(0, 0); }
    } without_index;
    folder("/f");
    touch("/f/Bar");
    {
        PlatformPathLookupScope lookups;
        uint64_t const reads = PlatformFolderReadsForTesting();
        EXPECT_EQ(lookup(u"\\f\\foo"), m_root + "/f/foo");
        EXPECT_EQ(lookup(u"\\f\\foo"), m_root + "/f/foo");
        EXPECT_EQ(lookup(u"\\f\\bar"), m_root + "/f/Bar");
        EXPECT_EQ(lookup(u"\\f\\bar"), m_root + "/f/Bar");
        EXPECT_EQ(PlatformFolderReadsForTesting(), reads + 2) << "one read for each name";

        // A name this layer makes ends what the scope learnt of its folder.
        HANDLE const made = CreateFileW((m_windows + u"\\f\\FOO").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(made, INVALID_HANDLE_VALUE);
        CloseHandle(made);
        EXPECT_EQ(lookup(u"\\f\\foo"), m_root + "/f/FOO");   // learnt again
        // A name found that is gone (another process renamed it) is looked for again.
        ASSERT_EQ(rename((m_root + "/f/FOO").c_str(), (m_root + "/f/fOO").c_str()), 0);
        EXPECT_EQ(lookup(u"\\f\\foo"), m_root + "/f/fOO");
        ASSERT_EQ(rename((m_root + "/f/Bar").c_str(), (m_root + "/f/BAR").c_str()), 0);
        EXPECT_EQ(lookup(u"\\f\\bar"), fresh("/f/bar"));
    }
    uint64_t const reads = PlatformFolderReadsForTesting();
    EXPECT_EQ(lookup(u"\\f\\baz"), m_root + "/f/baz");
    EXPECT_EQ(lookup(u"\\f\\baz"), m_root + "/f/baz");
    EXPECT_EQ(PlatformFolderReadsForTesting(), reads + 2) << "outside a scope each conversion reads afresh";
}
