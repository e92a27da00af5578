// tests/platform/folder_index_test.cpp: the index of a folder's names that
// answers the case-insensitive lookup, and the fresh read that stands in
// where no index is to be had. Every answer is compared with a fresh read
// of the folder: with the index, with the notification's instances or
// watches used up, on a file system without notification, with no
// descriptor left, across a fork and from several threads; and the read
// itself against a folder that changes while it is read, a read error and
// a name renamed between spellings all the time.
#include "platform/files/file_system.h"
#include "platform/files/files.h"
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "tests/platform/scratch_lookup_folder.h"
#include "text/encodings/unicode_case.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Only a child that hangs gets this far, however slowly the test runs (a
// sanitized tree under the emulator on a loaded machine).
constexpr unsigned kHangGuardSeconds = 900;

// How the lookups find names: the index, or a fresh read because the
// notification is not to be had.
enum class Mode { Index, InstancesUsedUp, WatchesUsedUp };

char const* name_of(Mode mode)
{
    switch (mode) {
    case Mode::Index: return "index";
    case Mode::InstancesUsedUp: return "no notification instance left";
    case Mode::WatchesUsedUp: return "no watch left";
    }
    return "";
}

void enter(Mode mode)
{
    PlatformSetFolderIndexFaultsForTesting(mode == Mode::InstancesUsedUp ? EMFILE : 0,
                                           mode == Mode::WatchesUsedUp ? ENOSPC : 0);
}

class FolderIndex : public ScratchLookupFolder {
protected:
    void SetUp() override { make_root("/tmp/tlvx-index-XXXXXX"); }
    void TearDown() override
    {
        PlatformSetFolderReadHookForTesting(nullptr, 0);
        enter(Mode::Index);
        remove_root();
    }
};

bool exchange_entries(std::string const& a, std::string const& b)
{
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

} // namespace

TEST_F(FolderIndex, AFolderOfManyNamesIsSearchedWithoutReadingItAgain)
{
    folder("/big");
    fill("/big", 3000);
    touch("/big/Sought.txt");
    ASSERT_EQ(lookup("/big/SOUGHT.TXT"), m_root + "/big/Sought.txt");   // the index is made
    uint64_t const reads = PlatformFolderReadsForTesting();
    uint64_t const answers = PlatformFolderIndexAnswersForTesting();
    for (int i = 0; i < 100; ++i) {
        std::string const name = "/big/New-" + std::to_string(i);
        ASSERT_EQ(lookup("/big/NEW-" + std::to_string(i)), m_root + "/big/NEW-" + std::to_string(i)) << "none yet";
        touch(name);
        ASSERT_EQ(lookup("/big/new-" + std::to_string(i)), m_root + name) << "made just before";
        if (i % 2) {
            ASSERT_EQ(rename((m_root + name).c_str(), (m_root + name + ".old").c_str()), 0);
            ASSERT_EQ(lookup("/big/NEW-" + std::to_string(i)), m_root + "/big/NEW-" + std::to_string(i))
                << "renamed away just before";
        }
    }
    EXPECT_EQ(PlatformFolderReadsForTesting(), reads) << "the index answered without a read";
    EXPECT_EQ(PlatformFolderIndexAnswersForTesting(), answers + 250);
}

TEST_F(FolderIndex, EachAnswerIsWhatAFreshReadGivesWhateverAnotherProcessChanges)
{
    // Lock-step rounds: the other process makes a few changes of every kind
    // (replacing renames and exchanges among them, which the index cannot
    // tell apart and lets go at), then each name is looked up and compared
    // with a fresh read; with the index and with each way of being without.
    char const* const spellings[] = { "alpha", "Alpha", "ALPHA", "beta", "Beta", "BETA" };
    folder("/d");
    folder("/d/sub");
    fill("/d", 300);
    for (Mode mode : { Mode::Index, Mode::InstancesUsedUp, Mode::WatchesUsedUp }) {
        SCOPED_TRACE(name_of(mode));
        enter(mode);
        uint64_t const answers = PlatformFolderIndexAnswersForTesting();
        int to_child[2], to_parent[2];
        ASSERT_EQ(pipe(to_child), 0);
        ASSERT_EQ(pipe(to_parent), 0);
        constexpr int kRounds = 120;
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(kHangGuardSeconds);
            uint32_t seed = 777 + uint32_t(mode);
            auto next = [&](uint32_t bound) {
                seed = seed * 1103515245u + 12345u;
                return (seed >> 8) % bound;
            };
            std::string const d = m_root + "/d";
            char byte;
            for (int round = 0; round < kRounds; ++round) {
                int const changes = round % 3 == 0 ? 0 : 1 + int(next(4));   // some rounds change nothing
                for (int change = 0; change < changes; ++change) {
                    std::string const a = d + "/" + spellings[next(6)];
                    std::string const b = d + "/" + spellings[next(6)];
                    std::string const sub = d + "/sub/" + spellings[next(6)];
                    switch (next(8)) {
                    case 0: close(open(a.c_str(), O_CREAT | O_WRONLY, 0644)); break;
                    case 1: unlink(a.c_str()); break;
                    case 2: renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE); break;
                    case 3: rename(a.c_str(), b.c_str()); break;   // replacing
                    case 4: exchange_entries(a, b); break;
                    case 5: exchange_entries(a, sub); break;
                    case 6: close(open(sub.c_str(), O_CREAT | O_WRONLY, 0644)); break;
                    case 7:
                        std::system(("rm -rf " + d + "/sub.old && mv " + d + "/sub " + d + "/sub.old && mkdir " + d
                                     + "/sub").c_str());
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
                for (std::string const& below : { std::string("/d/") + name, std::string("/D/SUB/") + name }) {
                    ++lookups;
                    std::string const got = lookup(below);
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
        if (mode == Mode::Index) {
            EXPECT_GT(PlatformFolderIndexAnswersForTesting(), answers + uint64_t(lookups) / 4);
        } else {
            EXPECT_EQ(PlatformFolderIndexAnswersForTesting(), answers);
        }
        for (int fd : { to_child[0], to_child[1], to_parent[0], to_parent[1] })
            close(fd);
    }
}

TEST_F(FolderIndex, AFileSystemWithoutNotificationIsRead)
{
    // /proc tells of no change: its folders are read at each search.
    uint64_t const answers = PlatformFolderIndexAnswersForTesting();
    uint64_t const reads = PlatformFolderReadsForTesting();
    std::string host;
    ASSERT_EQ(PlatformHostPathFromWindows(u"C:\\proc\\SELF", host), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(host, "/proc/self");
    ASSERT_EQ(PlatformHostPathFromWindows(u"C:\\proc\\Self\\no_such_tlvx", host), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(host, "/proc/self/no_such_tlvx");
    EXPECT_EQ(PlatformFolderIndexAnswersForTesting(), answers);
    EXPECT_GE(PlatformFolderReadsForTesting(), reads + 3);
}

TEST_F(FolderIndex, WithNoDescriptorLeftAnIndexAnswersAndAFolderWithoutOneFailsTheCall)
{
    folder("/kept");
    folder("/other");
    fill("/kept", 50);
    touch("/kept/Alpha");
    touch("/other/Alpha");
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(kHangGuardSeconds);
        int failures = 0;
        if (lookup("/kept/ALPHA") != m_root + "/kept/Alpha")   // the child's own index is made
            failures |= 1;
        struct rlimit limit { 256, 256 };
        setrlimit(RLIMIT_NOFILE, &limit);
        while (dup(0) >= 0) {
        }
        // Renames need no descriptor: the index follows them.
        if (rename((m_root + "/kept/Alpha").c_str(), (m_root + "/kept/Gamma").c_str()) != 0)
            failures |= 2;
        if (lookup("/kept/GAMMA") != m_root + "/kept/Gamma" || lookup("/kept/ALPHA") != m_root + "/kept/ALPHA")
            failures |= 4;
        if (lookup("/other/ALPHA") != "error 30")
            failures |= 8;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 first lookup, 2 rename, 4 indexed lookups, 8 folder without an index";
}

TEST_F(FolderIndex, AForkedChildNeverTakesItsParentsEvents)
{
    // The child inherits the parent's notification: had it read from it,
    // the parent would miss the child's own change.
    folder("/d");
    fill("/d", 50);
    touch("/d/Alpha");
    ASSERT_EQ(lookup("/d/ALPHA"), m_root + "/d/Alpha");
    uint64_t const answers = PlatformFolderIndexAnswersForTesting();
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(kHangGuardSeconds);
        int failures = 0;
        if (lookup("/d/ALPHA") != m_root + "/d/Alpha")
            failures |= 1;
        touch("/d/Fresh");
        if (lookup("/d/FRESH") != m_root + "/d/Fresh")
            failures |= 2;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(lookup("/d/fresh"), m_root + "/d/Fresh");
    EXPECT_EQ(PlatformFolderIndexAnswersForTesting(), answers + 1) << "the parent's index answered";
}

TEST_F(FolderIndex, ThreadsLookUpWhileOthersChangeTheFolder)
{
    folder("/d");
    fill("/d", 100);
    std::string const root = m_root;
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                std::string const name = "Made-" + std::to_string(t) + "-" + std::to_string(i);
                std::string lower = name;
                for (char& c : lower)
                    c = char(tolower(uint8_t(c)));
                int const fd = open((root + "/d/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                close(fd);
                if (lookup("/d/" + lower) != root + "/d/" + name)
                    ++wrong;
                if (i % 3 == 0) {
                    unlink((root + "/d/" + name).c_str());
                    if (lookup("/d/" + lower) != root + "/d/" + lower)
                        ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(FolderIndex, EveryLetterThatFoldsFoldsAsTheLookupSays)
{
    // Over every pair of the case folding data: an ASCII letter is found
    // under its other case, any other letter only under its own spelling.
    folder("/folded");
    folder("/unfolded");
    std::set<char32_t> made_folded, made_unfolded;
    auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        return out;
    };
    for (CasePair const& pair : kCasePairs) {
        if (made_folded.insert(pair.folded).second)
            touch("/folded/n" + utf8(pair.folded));
        if (made_unfolded.insert(pair.character).second)
            touch("/unfolded/n" + utf8(pair.character));
    }
    for (Mode mode : { Mode::Index, Mode::InstancesUsedUp }) {
        SCOPED_TRACE(name_of(mode));
        enter(mode);
        int wrong = 0;
        std::string first;
        // Only A-Z and a-z fold: the name made under the asked letter, else
        // under its other ASCII case, else none (the path as written).
        auto expected = [&](std::set<char32_t> const& made, char32_t asked) {
            if (made.count(asked))
                return asked;
            if (asked < 0x80 && isalpha(int(asked))) {
                char32_t const other = char32_t(isupper(int(asked)) ? tolower(int(asked)) : toupper(int(asked)));
                if (made.count(other))
                    return other;
            }
            return asked;
        };
        for (CasePair const& pair : kCasePairs) {
            for (auto [folder_name, made, asked] :
                 { std::tuple<char const*, std::set<char32_t> const*, char32_t> { "/folded/n", &made_folded,
                                                                               pair.character },
                   std::tuple<char const*, std::set<char32_t> const*, char32_t> { "/unfolded/n", &made_unfolded,
                                                                               pair.folded } }) {
                std::string host;
                std::u16string const path = m_windows + windows(folder_name) + char16_t(asked);
                ASSERT_EQ(PlatformHostPathFromWindows(path, host), DWORD(ERROR_SUCCESS));
                std::string const want = m_root + folder_name + utf8(expected(*made, asked));
                if (host != want && wrong++ == 0)
                    first = host + " where " + want + " was due";
            }
        }
        EXPECT_EQ(wrong, 0) << first;
    }
}

// ---- the fresh read

namespace {

std::string g_hook_folder;         // the folder that the hooks below change
std::string g_dropped;             // the name the first read passes over
std::atomic<int> g_hook_calls { 0 };

// Passes over the sought name once, renaming another entry at that moment
// as another process might have.
FolderReadAction drop_once_while_changing(std::string_view name)
{
    ++g_hook_calls;
    if (g_dropped.empty() || name != g_dropped)
        return FolderReadAction::Keep;
    g_dropped.clear();
    rename((g_hook_folder + "/filler-with-a-longer-name-0").c_str(), (g_hook_folder + "/moved").c_str());
    return FolderReadAction::Drop;
}

// Fails every read at one entry, as a bad block of the folder would.
FolderReadAction fail_at_one_entry(std::string_view name)
{
    return name == "filler-with-a-longer-name-7" ? FolderReadAction::Fail : FolderReadAction::Keep;
}

// Changes the folder during every read and passes over the sought name.
FolderReadAction change_always(std::string_view name)
{
    int const n = ++g_hook_calls;
    if (n % 50 == 0) {
        std::string const from = g_hook_folder + "/toggle" + std::to_string((n / 50) % 2);
        std::string const to = g_hook_folder + "/toggle" + std::to_string((n / 50 + 1) % 2);
        rename(from.c_str(), to.c_str());
    }
    return name == "Sought" ? FolderReadAction::Drop : FolderReadAction::Keep;
}

// Renames the sought name away and back at the first name of the read,
// and passes over it, as a file system may pass over an entry renamed
// behind its reader.
FolderReadAction drop_the_renamed_name(std::string_view name)
{
    if (g_hook_calls++ == 0) {
        rename((g_hook_folder + "/Sought").c_str(), (g_hook_folder + "/Sought.away").c_str());
        rename((g_hook_folder + "/Sought.away").c_str(), (g_hook_folder + "/Sought").c_str());
    }
    return name == "Sought" ? FolderReadAction::Drop : FolderReadAction::Keep;
}

} // namespace

TEST_F(FolderIndex, AReadThatMayHaveMissedANameWhileTheFolderChangedIsMadeAgain)
{
    // Without an index the read is made again; an index being built looks
    // at each name an event touched during its read again instead.
    folder("/f");
    fill("/f", 200);
    touch("/f/Sought");
    g_hook_folder = m_root + "/f";
    enter(Mode::InstancesUsedUp);
    g_dropped = "Sought";
    PlatformSetFolderReadHookForTesting(drop_once_while_changing, 1024);   // several calls a listing
    uint64_t reads = PlatformFolderReadsForTesting();
    EXPECT_EQ(lookup("/f/SOUGHT"), m_root + "/f/Sought");
    EXPECT_GE(PlatformFolderReadsForTesting(), reads + 2);
    PlatformSetFolderReadHookForTesting(nullptr, 0);
    rename((m_root + "/f/moved").c_str(), (m_root + "/f/filler-with-a-longer-name-0").c_str());

    enter(Mode::Index);
    g_hook_calls = 0;
    PlatformSetFolderReadHookForTesting(drop_the_renamed_name, 1024);
    reads = PlatformFolderReadsForTesting();
    uint64_t const answers = PlatformFolderIndexAnswersForTesting();
    EXPECT_EQ(lookup("/f/SOUGHT"), m_root + "/f/Sought");
    PlatformSetFolderReadHookForTesting(nullptr, 0);
    EXPECT_EQ(lookup("/f/sought"), m_root + "/f/Sought");
    EXPECT_EQ(PlatformFolderReadsForTesting(), reads + 1) << "the index was kept";
    EXPECT_EQ(PlatformFolderIndexAnswersForTesting(), answers + 2);
}

TEST_F(FolderIndex, AReadErrorFailsTheCallInsteadOfEndingTheListing)
{
    folder("/f");
    fill("/f", 50);
    touch("/f/Sought");
    for (Mode mode : { Mode::InstancesUsedUp, Mode::Index }) {
        SCOPED_TRACE(name_of(mode));
        enter(mode);
        PlatformSetFolderReadHookForTesting(fail_at_one_entry, 0);
        EXPECT_EQ(lookup("/f/SOUGHT"), "error 30");
        std::u16string const created = m_windows + u"\\f\\SOUGHT";
        HANDLE const file = CreateFileW(reinterpret_cast<LPCWSTR>(created.c_str()), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, 0, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_READ_FAULT));
        PlatformSetFolderReadHookForTesting(nullptr, 0);
        struct stat info;
        EXPECT_NE(lstat((m_root + "/f/SOUGHT").c_str(), &info), 0) << "no second file";
        EXPECT_EQ(lookup("/f/SOUGHT"), m_root + "/f/Sought");
    }
}

TEST_F(FolderIndex, AFolderThatKeepsChangingThroughEveryReadFailsTheCall)
{
    folder("/f");
    fill("/f", 200);
    touch("/f/Sought");
    touch("/f/toggle0");
    g_hook_folder = m_root + "/f";
    enter(Mode::InstancesUsedUp);
    g_hook_calls = 0;
    PlatformSetFolderReadHookForTesting(change_always, 1024);
    EXPECT_EQ(lookup("/f/SOUGHT"), "error 30") << "never an answer of none";
    EXPECT_EQ(GetFileAttributesW(reinterpret_cast<LPCWSTR>((m_windows + u"\\f\\SOUGHT").c_str())),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_READ_FAULT));
    PlatformSetFolderReadHookForTesting(nullptr, 0);
}

TEST_F(FolderIndex, ANameRenamedBetweenItsSpellingsAllTheTimeIsNeverMissing)
{
    // Another process renames the sought file from one spelling to the next
    // without a pause; a lookup finds one of them or fails, with the index
    // and with fresh reads alone, but never answers that there is none.
    folder("/f");
    fill("/f", 2000);   // more than one kernel call's listing at first
    touch("/f/beta");
    std::string const f = m_root + "/f";
    for (Mode mode : { Mode::Index, Mode::InstancesUsedUp }) {
        SCOPED_TRACE(name_of(mode));
        enter(mode);
        int stop[2];
        ASSERT_EQ(pipe(stop), 0);
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(kHangGuardSeconds);
            close(stop[1]);
            fcntl(stop[0], F_SETFL, O_NONBLOCK);
            char const* const names[] = { "/beta", "/Beta", "/BETA" };
            char byte;
            for (int i = 0; read(stop[0], &byte, 1) < 0; ++i)
                rename((f + names[i % 3]).c_str(), (f + names[(i + 1) % 3]).c_str());
            _exit(0);
        }
        close(stop[0]);
        int none = 0, errors = 0;
        for (int i = 0; i < 100; ++i) {
            std::string const got = lookup("/f/bEtA");
            if (got == m_root + "/f/bEtA")
                ++none;
            else if (got.rfind("error", 0) == 0)
                ++errors;
        }
        // The child may have ended on its own guard already (a slow
        // machine): closing the pipe stops it either way.
        close(stop[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(none, 0) << errors << " errors";
        if (mode == Mode::Index) {
            EXPECT_EQ(errors, 0);
        }
        // The file is there under one spelling.
        std::string const rest = lookup("/f/bEtA");
        EXPECT_TRUE(rest == f + "/beta" || rest == f + "/Beta" || rest == f + "/BETA") << rest;
    }
}

// ---- how many folders and names are kept

TEST_F(FolderIndex, MissesOverManyFoldersAreAnsweredWithoutReadingThem)
{
    // Round robin over more folders than any fixed number: each folder is
    // read once, to make its index, and never again.
    constexpr int kFolders = 40;
    for (int f = 0; f < kFolders; ++f) {
        folder("/f" + std::to_string(f));
        fill("/f" + std::to_string(f), 30);
    }
    auto round_robin = [&](int folders) {
        int wrong = 0;
        for (int f = 0; f < folders; ++f) {
            std::string const miss = "/f" + std::to_string(f) + "/No-Such-Name";
            std::string const hit = "/f" + std::to_string(f) + "/FILLER-WITH-A-LONGER-NAME-7";
            wrong += lookup(miss) != fresh(miss);
            wrong += lookup(hit) != fresh(hit);
        }
        return wrong;
    };
    EXPECT_EQ(round_robin(kFolders), 0);
    uint64_t reads = PlatformFolderReadsForTesting();
    EXPECT_EQ(round_robin(kFolders), 0);
    EXPECT_EQ(PlatformFolderReadsForTesting(), reads) << "every folder kept its index";

    // Past a budget of watches or of names, the least recently searched
    // folder is let go: each search reads at most once.
    for (auto [names, watches] : { std::pair<size_t, size_t> { 0, 8 }, std::pair<size_t, size_t> { 300, 0 } }) {
        SCOPED_TRACE("budget of " + std::to_string(names) + " names, " + std::to_string(watches) + " watches");
        PlatformSetFolderIndexBudgetForTesting(names, 0, watches);
        EXPECT_EQ(round_robin(8), 0);
        reads = PlatformFolderReadsForTesting();
        EXPECT_EQ(round_robin(8), 0);
        EXPECT_EQ(PlatformFolderReadsForTesting(), reads) << "8 folders of 30 names are within the budget";
        reads = PlatformFolderReadsForTesting();
        EXPECT_EQ(round_robin(kFolders), 0);
        EXPECT_LE(PlatformFolderReadsForTesting(), reads + kFolders) << "one read a folder at most, for two searches";
    }
    PlatformSetFolderIndexBudgetForTesting(0, 0, 0);
}

TEST_F(FolderIndex, AFolderPastTheBudgetIsReadOnceAnOperation)
{
    // The read made to index it answers the search; a create (its test of
    // the name, the open, the name made) and a missing name's attributes
    // read the folder once each, and answer as a fresh read does.
    folder("/big");
    fill("/big", 120);
    touch("/big/Present");
    PlatformSetFolderIndexBudgetForTesting(0, 100, 0);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        uint64_t reads = PlatformFolderReadsForTesting();
        std::u16string const made = m_windows + u"\\big\\MADE-" + windows(std::to_string(i));
        HANDLE const file = CreateFileW(reinterpret_cast<LPCWSTR>(made.c_str()), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        EXPECT_EQ(PlatformFolderReadsForTesting(), reads + 1) << "a create";
        reads = PlatformFolderReadsForTesting();
        std::u16string const missing = m_windows + u"\\big\\no-such-" + windows(std::to_string(i));
        EXPECT_EQ(GetFileAttributesW(reinterpret_cast<LPCWSTR>(missing.c_str())), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(PlatformFolderReadsForTesting(), reads + 1) << "a missing name's attributes";
        EXPECT_EQ(lookup("/big/PRESENT"), m_root + "/big/Present");
        EXPECT_EQ(lookup("/big/made-" + std::to_string(i)), m_root + "/big/MADE-" + std::to_string(i));
    }
    PlatformSetFolderIndexBudgetForTesting(0, 0, 0);
}
