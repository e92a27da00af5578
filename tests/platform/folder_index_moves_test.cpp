// tests/platform/folder_index_moves_test.cpp: the folder index while the
// folder changes: a folder another process keeps changing keeps its index,
// a name moved out to a folder the index does not watch ends its doubt
// without a read, and a rename or an exchange seen half (the rest of its
// events still to come) is never answered "none". Every answer is compared
// with a fresh read of the folder.
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "platform/files/paths.h"
#include "tests/platform/scratch_lookup_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

// Named, so that the helpers differ from other test files' in one compiled unit.
namespace folder_index_moves {

// A hang guard for the other processes, never reached by one that works,
// however slowly the lookups beside it run (a sanitized tree under the
// emulator on a loaded machine takes minutes where a native one takes
// seconds).
constexpr unsigned kChildSeconds = 900;

class FolderIndexMoves : public ScratchLookupFolder {
protected:
    void SetUp() override
    {
        make_root("/tmp/tlvx-moves-XXXXXX");
        PlatformForgetFolderIndexesForTesting();
    }
    void TearDown() override
    {
        PlatformHoldFolderIndexEventsForTesting(nullptr);
        PlatformForgetFolderIndexesForTesting();
        remove_root();
    }
};

bool exchange(std::string const& a, std::string const& b)
{
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Another process that runs `step` until the parent stops it or it has made
// its own number of steps; the steps made so far are counted in memory the
// two share.
class Changer {
public:
    template <typename Step>
    Changer(Step step, int most_steps)
    {
        m_steps = static_cast<std::atomic<int>*>(
            mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (m_steps) std::atomic<int>(0);
        if (pipe(m_stop) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            alarm(kChildSeconds);
            close(m_stop[1]);
            fcntl(m_stop[0], F_SETFL, O_NONBLOCK);
            char byte;
            for (int i = 0; i < most_steps && read(m_stop[0], &byte, 1) < 0; ++i) {
                step(i);
                m_steps->store(i + 1);
            }
            _exit(0);
        }
        close(m_stop[0]);
    }
    bool started() const { return m_child > 0; }
    int steps() const { return m_steps->load(); }
    // Stops the other process; true when it ended well.
    bool stop()
    {
        close(m_stop[1]);
        int status = 0;
        bool const ended = m_child > 0 && waitpid(m_child, &status, 0) == m_child && WIFEXITED(status)
                           && WEXITSTATUS(status) == 0;
        munmap(m_steps, sizeof(std::atomic<int>));
        return ended;
    }

private:
    std::atomic<int>* m_steps = nullptr;
    int m_stop[2] = { -1, -1 };
    pid_t m_child = -1;
};

// Holds the index's events back from the first one of `t_mask` and
// `t_name`, once.
uint32_t t_mask = 0;
std::string t_name;
bool t_held = false;
bool hold_once(uint32_t mask, std::string_view name)
{
    if (t_held || !(mask & t_mask) || name != t_name)
        return false;
    t_held = true;
    return true;
}
void hold_from(uint32_t mask, std::string const& name)
{
    t_mask = mask;
    t_name = name;
    t_held = false;
    PlatformHoldFolderIndexEventsForTesting(hold_once);
}

TEST_F(FolderIndexMoves, AFolderAnotherProcessKeepsChangingKeepsItsIndex)
{
    // Beside 40,000 names, another process makes or removes one file every
    // 2 ms, from before the index is made (its read sees the folder change)
    // until the lookups are over; the names looked up are ones it never
    // touches, so a fresh read made before gives each one's answer.
    folder("/busy");
    fill("/busy", 40000);
    touch("/busy/Kept-Name");
    std::string const busy = m_root + "/busy";
    std::vector<std::string> asked, want;
    for (int i = 0; i < 20; ++i) {
        asked.push_back("/busy/FILLER-WITH-A-LONGER-NAME-" + std::to_string(i * 1999));
        asked.push_back("/busy/no-such-name-" + std::to_string(i));
    }
    asked.push_back("/busy/kept-name");
    for (std::string const& name : asked)
        want.push_back(fresh(name));
    Changer writer(
        [&](int step) {
            std::string const name = busy + "/Busy-" + std::to_string(step % 7);
            if (step % 2 == 0)
                close(open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            else
                unlink(name.c_str());
            struct timespec pause { 0, 2000000 };
            nanosleep(&pause, nullptr);
        },
        100000);
    ASSERT_TRUE(writer.started());
    while (writer.steps() == 0) {
        sched_yield();   // the index is made while the folder changes
    }
    uint64_t const reads = PlatformFolderReadsForTesting();
    uint64_t const answers = PlatformFolderIndexAnswersForTesting();
    int lookups = 0, differences = 0;
    std::string first;
    int const writer_started = writer.steps();
    // 200 lookups, and as many more as it takes for the writer to make
    // 40 changes meanwhile.
    while (lookups < 200 || writer.steps() < writer_started + 40) {
        size_t const k = size_t(lookups++) % asked.size();
        std::string const got = lookup(asked[k]);
        if (got != want[k] && differences++ == 0)
            first = asked[k] + ": " + got + " where a fresh read gives " + want[k];
        if (lookups > 1000000)
            break;
    }
    EXPECT_TRUE(writer.stop());
    EXPECT_EQ(differences, 0) << "of " << lookups << "; the first: " << first;
    EXPECT_LE(PlatformFolderReadsForTesting(), reads + 2) << "the index was made once and kept";
    EXPECT_GE(PlatformFolderIndexAnswersForTesting(), answers + uint64_t(lookups) - 2);
}

TEST_F(FolderIndexMoves, ANameMovedToAFolderNotWatchedEndsItsDoubtWithoutARead)
{
    folder("/a");
    folder("/elsewhere");   // never looked up in: not watched
    fill("/a", 200);
    touch("/a/Mover");
    ASSERT_EQ(lookup("/a/MOVER"), m_root + "/a/Mover");
    ASSERT_EQ(rename((m_root + "/a/Mover").c_str(), (m_root + "/elsewhere/Mover").c_str()), 0);
    uint64_t const reads = PlatformFolderReadsForTesting();
    for (int i = 0; i < 20; ++i) {
        for (std::string const& name :
             { std::string("/a/mover"), "/a/NO-SUCH-" + std::to_string(i), std::string("/a/FILLER-WITH-A-LONGER-NAME-3") })
            EXPECT_EQ(lookup(name), fresh(name));
    }
    EXPECT_EQ(PlatformFolderReadsForTesting(), reads) << "the index answered every miss";
}

TEST_F(FolderIndexMoves, ARenameSeenHalfIsNeverAnsweredNone)
{
    // The index reads the move out of a rename whose move in is not queued
    // yet (as between the kernel's two events of one rename): the name is
    // under neither spelling, and the index must not answer that neither
    // is there. Within one folder, across two, and an exchange, whose
    // second pair of events comes later still.
    folder("/x");
    folder("/y");
    folder("/z");   // never looked up in: not watched
    touch("/z/Other");
    fill("/x", 50);
    fill("/y", 50);
    touch("/x/beta");
    touch("/x/gamma");
    touch("/x/delta");
    ASSERT_EQ(lookup("/x/BETA"), m_root + "/x/beta");
    ASSERT_EQ(lookup("/y/BETA"), m_root + "/y/BETA");
    struct Case {
        char const* what;
        uint32_t held_mask;
        char const* held_name;
        std::string from, to;
        bool exchanged;
        std::vector<std::string> asked;
    };
    Case const cases[] = {
        { "a new spelling", IN_MOVED_TO, "Beta", "/x/beta", "/x/Beta", false, { "/x/BETA", "/x/beta" } },
        { "an exchange", IN_MOVED_FROM, "gamma", "/x/Beta", "/x/gamma", true, { "/x/BETA", "/x/GAMMA" } },
        { "to another folder", IN_MOVED_TO, "Delta", "/x/delta", "/y/Delta", false, { "/x/DELTA", "/y/DELTA" } },
        { "back again", IN_MOVED_TO, "delta", "/y/Delta", "/x/delta", false, { "/y/DELTA", "/x/DELTA" } },
        // Nothing held: the folder's events (a move in onto delta, then
        // delta moved out, its move in never read) are those of a replacing
        // move in and a move out to the folder not watched.
        { "an exchange with a folder not watched", 0, "", "/z/Other", "/x/delta", true, { "/x/DELTA", "/x/other" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        hold_from(c.held_mask, c.held_name);
        if (c.exchanged) {
            ASSERT_TRUE(exchange(m_root + c.from, m_root + c.to));
        } else {
            ASSERT_EQ(rename((m_root + c.from).c_str(), (m_root + c.to).c_str()), 0);
        }
        uint64_t const reads = PlatformFolderReadsForTesting();
        for (std::string const& name : c.asked)
            EXPECT_EQ(lookup(name), fresh(name)) << name;
        EXPECT_EQ(PlatformFolderReadsForTesting(), reads) << "settled without reading the folder";
        PlatformHoldFolderIndexEventsForTesting(nullptr);
        for (std::string const& name : c.asked)
            EXPECT_EQ(lookup(name), fresh(name)) << name << ", later";
    }
}

// The seam of the read that makes the index: at its first name, renames
// t_first to t_second (its events read as the read ends), then t_second to
// t_third with its events held back, as when that rename comes after the
// read's events were taken and before the index stats the names they
// touched.
std::string t_first, t_second, t_third;
bool t_renamed = false;
FolderReadAction rename_twice(std::string_view)
{
    if (!t_renamed) {
        t_renamed = true;
        EXPECT_EQ(rename(t_first.c_str(), t_second.c_str()), 0);
        hold_from(IN_MOVED_FROM, t_second.substr(t_second.rfind('/') + 1));
        EXPECT_EQ(rename(t_second.c_str(), t_third.c_str()), 0);
    }
    return FolderReadAction::Keep;
}

TEST_F(FolderIndexMoves, ANameStatedGoneIsLookedAtAgainUnderTheLock)
{
    // A stat of a name touched while the index was read, or of a name in
    // doubt, finds it gone when another rename gave it a new spelling after
    // the events the index has read: the search answers only once that
    // rename's events are in, never "none" for the name under its new
    // spelling.
    folder("/x");
    folder("/y");
    fill("/x", 50);
    fill("/y", 50);
    touch("/x/beta");
    touch("/y/gamma");
    touch("/x/delta");
    t_first = m_root + "/x/beta";
    t_second = m_root + "/x/Beta";
    t_third = m_root + "/x/BETA";
    PlatformSetFolderReadHookForTesting(rename_twice, 0);
    EXPECT_EQ(lookup("/x/bEtA"), m_root + "/x/BETA") << "while the index is made";
    PlatformSetFolderReadHookForTesting(nullptr, 0);
    EXPECT_TRUE(t_renamed);
    PlatformHoldFolderIndexEventsForTesting(nullptr);
    EXPECT_EQ(lookup("/x/bEtA"), fresh("/x/bEtA"));

    // In doubt: the exchange of y/gamma with x/delta, its second half held
    // back, leaves y's gamma in doubt (x's delta was replaced); y's new
    // gamma is then renamed Gamma, its events held back as well. A stat of
    // y's gamma before the exchange's second half is in finds it gone, and
    // would part the exchange: x's delta, which the second half's move in
    // onto gamma puts in doubt, would be taken for gone.
    ASSERT_EQ(lookup("/y/GAMMA"), m_root + "/y/gamma");
    hold_from(IN_MOVED_FROM, "delta");
    ASSERT_TRUE(exchange(m_root + "/y/gamma", m_root + "/x/delta"));
    ASSERT_EQ(rename((m_root + "/y/gamma").c_str(), (m_root + "/y/Gamma").c_str()), 0);
    EXPECT_EQ(lookup("/x/DELTA"), m_root + "/x/delta");
    EXPECT_EQ(lookup("/y/gAmMa"), m_root + "/y/Gamma") << "a name in doubt";
    PlatformHoldFolderIndexEventsForTesting(nullptr);
    for (char const* name : { "/x/DELTA", "/y/gAmMa" })
        EXPECT_EQ(lookup(name), fresh(name)) << name << ", later";
}

TEST_F(FolderIndexMoves, ExchangesBesideIdleWatchersAreNeverAnsweredNone)
{
    // Other programs' watches of the folder (up to 500) widen the moment
    // between an exchange's two pairs of events; another process exchanges
    // two names without pause, and each lookup must find both, as a fresh
    // read always does.
    folder("/x");
    fill("/x", 100);
    touch("/x/beta");
    touch("/x/gamma");
    std::string const x = m_root + "/x";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    pid_t const watchers = fork();
    ASSERT_GE(watchers, 0);
    if (watchers == 0) {
        alarm(kChildSeconds);
        close(ready[0]);
        close(release[1]);
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Half the user's instances at most, the rest left to other programs.
        int most = 500;
        if (FILE* limit_file = fopen("/proc/sys/fs/inotify/max_user_instances", "re")) {
            int instances = 0;
            if (fscanf(limit_file, "%d", &instances) == 1)
                most = std::min(most, instances / 2);
            fclose(limit_file);
        }
        int opened = 0;
        for (; opened < most; ++opened) {
            int const watcher = inotify_init1(IN_CLOEXEC);
            if (watcher < 0 || inotify_add_watch(watcher, x.c_str(), IN_ALL_EVENTS) < 0)
                break;   // the user's instances or descriptors used up: as many as there are
        }
        (void)!write(ready[1], &opened, sizeof opened);
        char byte;
        (void)!read(release[0], &byte, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    int opened = 0;
    ASSERT_EQ(read(ready[0], &opened, sizeof opened), ssize_t(sizeof opened));
    RecordProperty("idle_watchers", opened);
    std::string const want_beta = fresh("/x/BETA"), want_gamma = fresh("/x/GAMMA");
    ASSERT_EQ(want_beta, x + "/beta");
    Changer exchanger([&](int) { exchange(x + "/beta", x + "/gamma"); }, 2000000);
    ASSERT_TRUE(exchanger.started());
    int wrong = 0, lookups = 0;
    std::string first;
    while (lookups < 3000 || exchanger.steps() < 1000) {
        bool const beta = lookups++ % 2 == 0;
        std::string const got = lookup(beta ? "/x/BETA" : "/x/GAMMA");
        if (got != (beta ? want_beta : want_gamma) && wrong++ == 0)
            first = got;
        if (lookups > 1000000)
            break;
    }
    EXPECT_TRUE(exchanger.stop());
    close(release[1]);
    int status = 0;
    waitpid(watchers, &status, 0);
    close(ready[0]);
    EXPECT_EQ(wrong, 0) << "of " << lookups << " lookups beside " << opened << " idle watchers; the first: " << first;
}

} // namespace folder_index_moves
