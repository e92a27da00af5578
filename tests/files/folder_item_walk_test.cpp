// tests/files/folder_item_walk_test.cpp: a walk over Item(1)..Item(n) that
// goes on with one listing answers at every step what a fresh read of the
// folder answers at that moment, while another process changes the folder
// between two steps (and puts its last-write time back, as a coarse clock
// would leave it), in a forked child, with two walks interleaved and with
// two threads walking at once; and a forward walk lists the folder once
// whatever its dates, unless a change could go unseen in its times.
#include "files/folder_item/folder_item.h"
#include "platform/files/file_system.h"
#include "platform/files/paths.h"
#include "tests/files/folder_item_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

class FolderItemWalk : public FolderItemFolder {
protected:
    // The i-th entry (from 1) of a fresh read of the folder that the Windows
    // path of `name` leads to now, "" past the end.
    std::string plain(std::string const& name, int32_t index) const
    {
        std::string folder;
        std::u16string const windows = PlatformWindowsPathFromHost(host(name));
        if (PlatformHostPathFromWindows(windows, folder) != 0)
            return "";
        DIR* stream = opendir(folder.c_str());
        std::string found;
        for (int32_t seen = 0; stream && found.empty();) {
            dirent* entry = readdir(stream);
            if (!entry)
                break;
            std::string const entry_name = entry->d_name;
            if (entry_name != "." && entry_name != ".." && ++seen == index)
                found = entry_name;
        }
        if (stream)
            closedir(stream);
        return found;
    }
    std::string walked(RuntimeObject* folder, int32_t index) const
    {
        HeldObject entry(FolderItemItem(folder, index));
        return entry.get() ? name_of(entry.get()) : "";
    }
    // Steps of the walk from `first` to its end, each against the fresh
    // read; the count of steps that differed.
    int differences(RuntimeObject* folder, std::string const& name, int32_t first) const
    {
        int differ = 0;
        for (int32_t i = first; i < first + 1000; ++i) {
            std::string const got = walked(folder, i), want = plain(name, i);
            if (got != want) {
                ADD_FAILURE() << "item " << i << ": \"" << got << "\" where a fresh read gives \"" << want << "\"";
                ++differ;
            }
            if (want.empty())
                break;
        }
        return differ;
    }
    // Runs `change` in a child process and waits for it.
    static void in_child(std::function<void()> const& change)
    {
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            change();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    void exchange(std::string const& a, std::string const& b) const
    {
        in_child([&] { _exit(renameat2(AT_FDCWD, host(a).c_str(), AT_FDCWD, host(b).c_str(), RENAME_EXCHANGE)); });
    }
};

// Each change is made by another process after the walk has gone on from
// its second item, then the folders' last-write times are put back to what
// they were, so that only the identity, the change time or the racy rule
// can tell the change. The walk's folder is spelt "W" while the host has
// "w", so that a folder spelt "W" can take its place.
TEST_F(FolderItemWalk, AChangeBetweenTwoItemsIsWhatTheNextItemsShow)
{
    struct Case {
        char const* what;
        std::function<void(std::string const& first)> change;   // `first`: the name of Item(1)
    };
    Case const cases[] = {
        { "nothing", [](std::string const&) { } },
        { "a rename", [this](std::string const&) { shell("mv w/a w/z"); } },
        { "a delete of an item walked", [this](std::string const& first) { shell("rm w/" + first); } },
        { "a create", [this](std::string const&) { shell("touch w/n"); } },
        { "an item moved out and another in",
          [this](std::string const& first) { shell("mv w/" + first + " o/ && mv o/p w/"); } },
        { "the folder exchanged with another", [this](std::string const&) { exchange("w", "o"); } },
        { "the folder moved away and another spelling made",
          [this](std::string const&) { shell("mv w w.old && mkdir W && touch W/x"); } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(shell("rm -rf w w.old W o && mkdir w o && touch w/a w/b w/c w/d w/e w/f o/p o/q o/r && "
                          "touch -d 2000-01-01 w o"));
        HeldObject folder(item("W"));
        std::string const first = walked(folder.get(), 1);
        EXPECT_EQ(first, plain("W", 1));
        EXPECT_EQ(walked(folder.get(), 2), plain("W", 2));
        c.change(first);
        ASSERT_TRUE(shell("touch -c -d 2000-01-01 w W o"));
        EXPECT_EQ(differences(folder.get(), "W", 3), 0);
    }
}

// A change stamped with the very time the walk recorded, as a coarse clock
// stamps a change within the same tick: a folder written a moment before
// its listing opened is listed afresh, because no later stamp can be
// trusted to differ.
TEST_F(FolderItemWalk, AChangeWithinTheTickOfTheRecordedTimeIsSeen)
{
    ASSERT_TRUE(shell("mkdir r && touch r/a r/b r/c r/d r/e"));
    struct stat before;
    ASSERT_EQ(stat(host("r").c_str(), &before), 0);
    HeldObject folder(item("r"));
    EXPECT_EQ(walked(folder.get(), 1), plain("r", 1));
    EXPECT_EQ(walked(folder.get(), 2), plain("r", 2));
    ASSERT_TRUE(shell("touch r/n r/m"));
    struct timespec const times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
    ASSERT_EQ(utimensat(AT_FDCWD, host("r").c_str(), times, 0), 0);
    EXPECT_EQ(differences(folder.get(), "r", 3), 0);
}

// A forked child shares its parent's open listing and the position in it:
// a child that went on reading it would move the parent's walk to the end.
// Long names make the listing larger than one read of the stream.
TEST_F(FolderItemWalk, AForkedChildAndItsParentEachWalkAsAFreshReadDoes)
{
    ASSERT_TRUE(shell("mkdir big && cd big && for i in $(seq 1 300); do touch $i$(printf '%0150d' 0); done && "
                      "touch -d 2000-01-01 ."));
    HeldObject folder(item("big"));
    EXPECT_EQ(walked(folder.get(), 1), plain("big", 1));
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(differences(folder.get(), "big", 2) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's walk differed";
    EXPECT_EQ(differences(folder.get(), "big", 2), 0);
}

TEST_F(FolderItemWalk, TwoWalksInterleavedEachAnswerAsAFreshRead)
{
    ASSERT_TRUE(shell("mkdir p q && touch p/a p/b p/c q/w q/x q/y q/z && touch -d 2000-01-01 p q"));
    HeldObject p(item("p")), q(item("q")), p_again(item("p"));
    for (int32_t i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(walked(p.get(), i), plain("p", i));
        EXPECT_EQ(walked(q.get(), i), plain("q", i));
        EXPECT_EQ(walked(p_again.get(), 4 - i), plain("p", 4 - i)) << "the same folder walked backwards";
        if (i == 2) {
            ASSERT_TRUE(shell("rm q/z p/a && touch -d 2000-01-01 p q"));
        }
    }
}

// The clocks the walk's rule reads, fixed for one test and put back after.
class FixedListingClocks {
public:
    FixedListingClocks(struct timespec wall, struct timespec steady) { set(wall, steady); }
    ~FixedListingClocks() { PlatformSetListingClocksForTesting(nullptr, nullptr); }
    void set(struct timespec wall, struct timespec steady) { PlatformSetListingClocksForTesting(&wall, &steady); }
};

struct timespec later_by(struct timespec t, long long nanoseconds)
{
    long long const total = (long long)t.tv_sec * 1000000000LL + t.tv_nsec + nanoseconds;
    return { time_t(total / 1000000000LL), long(total % 1000000000LL) };
}

// The clocks are placed against the folder's change time `c`, which every
// change sets from the clock (the last-write time may hold any date); the
// walk lists the folder once where no change could carry a time already
// read, and afresh for each item where one could; a listing that the
// clocks moving on leave in doubt is opened again once, under the new
// clocks. Every step answers as a fresh read.
TEST_F(FolderItemWalk, AForwardWalkListsTheFolderOnceUnlessAChangeCouldGoUnseen)
{
    long long const ms = 1000000LL, hour = 3600000LL * ms;
    struct Case {
        char const* what;
        char const* dated;             // the folder's last-write time, as touch -d takes it
        long long wall, steady;        // the clocks at the listing, from `c` and from 0
        long long wall_then, steady_then;   // the clocks from the third step on
        uint32_t listings;   // 9: each of the 8 steps and the one past the end
    };
    static constexpr Case cases[] = {
        { "dated in the past", "2000-01-01", 1000 * ms, 0, 1001 * ms, ms, 1 },
        { "dated in the future (an unpacked archive)", "2100-01-01", 1000 * ms, 0, 1001 * ms, ms, 1 },
        { "changed after the clock's time (a clock stepped back)", "2100-01-01", -hour, 0, -hour + ms, ms, 1 },
        { "written within the tick before the listing", "2000-01-01", 50 * ms, 0, 51 * ms, ms, 9 },
        { "written just past the tick", "2000-01-01", 150 * ms, 0, 151 * ms, ms, 1 },
        { "ahead of the clock at first, passed by it later", "2000-01-01", -1000 * ms, 0, 1000 * ms, 2000 * ms, 2 },
        { "the wall clock stepped back during the walk", "2000-01-01", hour, 0, hour / 2, ms, 2 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(shell(std::string("rm -rf d && mkdir d && touch d/a d/b d/c d/d d/e d/f d/g d/h && touch -d ")
                          + c.dated + " d"));
        struct stat folder_state;
        ASSERT_EQ(stat(host("d").c_str(), &folder_state), 0);
        struct timespec const changed = folder_state.st_ctim, zero {};
        FixedListingClocks clocks(later_by(changed, c.wall), later_by(zero, c.steady));
        HeldObject folder(item("d"));
        uint32_t const listed_before = PlatformListingsOpenedForTesting();
        EXPECT_EQ(walked(folder.get(), 1), plain("d", 1));
        EXPECT_EQ(walked(folder.get(), 2), plain("d", 2));
        clocks.set(later_by(changed, c.wall_then), later_by(zero, c.steady_then));
        EXPECT_EQ(differences(folder.get(), "d", 3), 0);
        uint32_t const listings = PlatformListingsOpenedForTesting() - listed_before;
        EXPECT_EQ(listings, c.listings);
    }
}

// Two system threads walk two folders at once, one step each in turn (the
// runtime's objects are not shared between threads that run together):
// each walk answers as a fresh read and lists its folder once, as a walk
// alone does, so neither thread goes on with the other's listing nor ends it.
TEST_F(FolderItemWalk, TwoSystemThreadsWalkingAtOnceEachAnswerAsAFreshRead)
{
    ASSERT_TRUE(shell("mkdir s t && for i in $(seq 1 40); do touch s/s$i t/t$i; done && touch -d 2000-01-01 s t"));
    struct stat folder_state;
    ASSERT_EQ(stat(host("t").c_str(), &folder_state), 0);
    struct timespec const zero {};
    FixedListingClocks clocks(later_by(folder_state.st_ctim, 1000000000LL), zero);
    HeldObject s(item("s")), t(item("t"));
    std::mutex lock;
    std::condition_variable turn_changed;
    int turn = 0;   // the thread whose step comes next
    int differ[2] = { 0, 0 };
    uint32_t const listed_before = PlatformListingsOpenedForTesting();
    auto walk = [&](int me, RuntimeObject* folder, std::string const& name) {
        for (int32_t i = 1; i <= 41; ++i) {
            std::unique_lock<std::mutex> held(lock);
            turn_changed.wait(held, [&] { return turn == me; });
            if (walked(folder, i) != plain(name, i))
                ++differ[me];
            turn = 1 - me;
            turn_changed.notify_all();
        }
    };
    std::thread first(walk, 0, s.get(), "s"), second(walk, 1, t.get(), "t");
    first.join();
    second.join();
    EXPECT_EQ(differ[0], 0);
    EXPECT_EQ(differ[1], 0);
    EXPECT_EQ(PlatformListingsOpenedForTesting() - listed_before, 2u) << "each thread's walk listed its folder once";
}

} // namespace
