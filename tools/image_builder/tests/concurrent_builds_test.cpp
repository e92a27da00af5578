// tools/image_builder/tests/concurrent_builds_test.cpp
//
// Two builds into one development-mode folder, and a start of the runtime
// while a build replaces the folder: a second build waits until the first
// has finished, so the folder ends with one build's files, whole; a start
// runs one whole build or refuses the folder as incomplete, also when the
// lock file was deleted while a build held it.
#include "tools/image_builder/tests/builder_run.h"

#include "runtime/image/incomplete_build_mark.h"
#include "tools/image_builder/staged_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

using namespace imagetool;
using namespace imagetool::decode;

namespace {

namespace fs = std::filesystem;

// A pipe whose ends the parent closes when it goes.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe()
    {
        CloseReading();
        CloseWriting();
    }
    void CloseReading()
    {
        if (ends[0] >= 0)
            ::close(ends[0]);
        ends[0] = -1;
    }
    void CloseWriting()
    {
        if (ends[1] >= 0)
            ::close(ends[1]);
        ends[1] = -1;
    }
    int reading() const { return ends[0]; }
    int writing() const { return ends[1]; }
    int ends[2] { -1, -1 };
};

// Reads one byte; false at the end of the pipe.
bool read_byte(int descriptor)
{
    char byte;
    ssize_t n;
    do
        n = ::read(descriptor, &byte, 1);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

void write_byte(int descriptor) { EXPECT_EQ(::write(descriptor, "x", 1), 1); }

// What is read from `descriptor` until `text` is among it or the pipe ends.
std::string read_until(int descriptor, std::string const& text)
{
    std::string read;
    char buffer[256];
    while (read.find(text) == std::string::npos) {
        ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        read.append(buffer, size_t(n));
    }
    return read;
}

// The folder's contents after each of the two builds, and what the runtime
// prints for each.
struct TwoBuilds {
    std::map<std::string, Bytes> a, b;
    RuntimeRun ranA, ranB;
};

class ConcurrentBuilds : public BuilderOutput {
protected:
    TwoBuilds BuildBoth()
    {
        TwoBuilds builds;
        EXPECT_EQ(run(BuildB(path("d"), path("app.map"))), 0) << errors;
        builds.b = FolderContents(folder);
        builds.ranB = RunRuntimeIn(folder / "d");
        EXPECT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
        builds.a = FolderContents(folder);
        builds.ranA = RunRuntimeIn(folder / "d");
        EXPECT_NE(builds.ranA.output, builds.ranB.output) << "the two builds cannot be told apart";
        return builds;
    }
};

TEST_F(ConcurrentBuilds, ASecondBuildWaitsForTheFirstAndAStartMeanwhileIsRefused)
{
    TwoBuilds const builds = BuildBoth();
    for (size_t paused : { size_t(0), size_t(3), kRenames - 1 }) {
        SCOPED_TRACE("the first build paused before rename number " + std::to_string(paused));
        ASSERT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
        Pipe pausing, resuming, said;
        pid_t first = ForkBuild(BuildB(path("d"), path("app.map")), [&](size_t index, std::string const&) {
            if (index == paused) {
                write_byte(pausing.writing());
                read_byte(resuming.reading());
            }
            return 0;
        }, -1, -1, { said.reading(), said.writing() });
        pausing.CloseWriting();
        ASSERT_TRUE(read_byte(pausing.reading())) << "the first build ended before it paused";

        RuntimeRun const start = RunRuntimeIn(folder / "d");
        EXPECT_EQ(start.status, 1) << start.output;
        EXPECT_NE(start.output.find("is incomplete: its build was stopped"), std::string::npos) << start.output;

        pid_t second = ForkBuild(BuildA(path("d"), path("app.map")), nullptr, said.writing(), -1,
                                 { said.reading(), resuming.writing(), pausing.reading() });
        said.CloseWriting();
        std::string const waited = read_until(said.reading(), "note: waiting for ");
        EXPECT_NE(waited.find("note: waiting for " + path("d") + "/" + kBuildLockFile), std::string::npos)
            << "the second build did not wait for the first: " << waited;
        write_byte(resuming.writing());
        EXPECT_EQ(ExitCodeOf(first), 0);
        EXPECT_EQ(ExitCodeOf(second), 0);
        EXPECT_TRUE(FolderContents(folder) == builds.a) << "the second build's files, all of them";
    }
    RuntimeRun const after = RunRuntimeIn(folder / "d");
    EXPECT_EQ(after.output, builds.ranA.output);
    EXPECT_EQ(after.status, builds.ranA.status);
}

// A user deletes the lock file while a build holds it (it looks stale after
// a killed build). A second build makes a new one at once: it must still
// wait for the first, and neither it nor a start may take the first build's
// mark for stale. At each rename of the first build: the mark stays until
// the folder is whole, a start is refused, the second build waits and ends
// with its own files, whole.
TEST_F(ConcurrentBuilds, ALockFileDeletedWhileABuildHoldsItStillKeepsASecondBuildAndAStartOut)
{
    TwoBuilds const builds = BuildBoth();
    fs::path const lock = folder / "d" / kBuildLockFile;
    fs::path const mark = folder / "d" / kIncompleteBuildMark;
    for (size_t paused = 0; paused < kRenames; ++paused) {
        SCOPED_TRACE("the lock deleted while the first build paused before rename number " + std::to_string(paused));
        ASSERT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
        Pipe pausing, resuming, said;
        pid_t first = ForkBuild(BuildB(path("d"), path("app.map")), [&](size_t index, std::string const&) {
            if (index == paused) {
                write_byte(pausing.writing());
                read_byte(resuming.reading());
            }
            return 0;
        }, -1, -1, { said.reading(), said.writing() });
        pausing.CloseWriting();
        ASSERT_TRUE(read_byte(pausing.reading())) << "the first build ended before it paused";
        ASSERT_TRUE(fs::remove(lock));

        pid_t second = ForkBuild(BuildA(path("d"), path("app.map")), nullptr, said.writing(), -1,
                                 { said.reading(), resuming.writing(), pausing.reading() });
        said.CloseWriting();
        std::string const waited = read_until(said.reading(), "holds it\n");
        EXPECT_NE(waited.find("note: waiting for " + path("d") + ": another build of the folder"),
                  std::string::npos) << "the second build did not wait for the first: " << waited;
        EXPECT_TRUE(fs::exists(lock)) << "the second build made a new lock file";
        EXPECT_TRUE(fs::exists(mark)) << "the first build's mark was taken for stale";
        RuntimeRun const start = RunRuntimeIn(folder / "d");
        EXPECT_EQ(start.status, 1) << start.output;
        EXPECT_NE(start.output.find("is incomplete: its build was stopped"), std::string::npos) << start.output;

        write_byte(resuming.writing());
        EXPECT_EQ(ExitCodeOf(first), 0);
        EXPECT_EQ(ExitCodeOf(second), 0);
        EXPECT_FALSE(fs::exists(mark));
        EXPECT_TRUE(FolderContents(folder) == builds.a) << "the second build's files, all of them";
    }
    RuntimeRun const after = RunRuntimeIn(folder / "d");
    EXPECT_EQ(after.output, builds.ranA.output);
    EXPECT_EQ(after.status, builds.ranA.status);
}

// A build between taking the lock and making its mark, whose lock file was
// deleted: it holds the folder, and a start refuses the folder rather than
// read files that the build may replace while it reads them.
TEST_F(ConcurrentBuilds, AStartRefusesAFolderThatABuildHoldsWithoutItsLockFile)
{
    TwoBuilds const builds = BuildBoth();
    fs::path const d = folder / "d";
    ASSERT_TRUE(fs::remove(d / kBuildLockFile));
    int held = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    RuntimeRun const start = RunRuntimeIn(d);
    EXPECT_EQ(start.status, 1) << start.output;
    EXPECT_NE(start.output.find("is incomplete: its build was stopped"), std::string::npos) << start.output;
    ::close(held);
    RuntimeRun const after = RunRuntimeIn(d);
    EXPECT_EQ(after.output, builds.ranA.output);
    EXPECT_EQ(after.status, builds.ranA.status);
}

TEST_F(ConcurrentBuilds, BuildsStartedTogetherLeaveOneBuildsFilesWhole)
{
    TwoBuilds const builds = BuildBoth();
    StagedFilesFlushForTesting(false);
    size_t endedA = 0, endedB = 0;
    for (int pair = 0; pair < 20; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        Pipe starting;
        pid_t a = ForkBuild(BuildA(path("d"), path("app.map")), nullptr, -1, starting.reading(),
                            { starting.writing() });
        pid_t b = ForkBuild(BuildB(path("d"), path("app.map")), nullptr, -1, starting.reading(),
                            { starting.writing() });
        starting.CloseWriting();   // both start
        EXPECT_EQ(ExitCodeOf(a), 0);
        EXPECT_EQ(ExitCodeOf(b), 0);
        auto const contents = FolderContents(folder);
        endedA += contents == builds.a;
        endedB += contents == builds.b;
        ASSERT_TRUE(contents == builds.a || contents == builds.b) << "a mix of the two builds";
    }
    StagedFilesFlushForTesting(true);
    std::printf("ended with the first build's files %zu times, the second's %zu times\n", endedA, endedB);
}

TEST_F(ConcurrentBuilds, AStartWhileBuildsRunRunsOneWholeBuildOrIsRefused)
{
    TwoBuilds const builds = BuildBoth();
    StagedFilesFlushForTesting(false);
    Pipe stopping;
    pid_t builder = ::fork();
    ASSERT_GE(builder, 0);
    if (builder == 0) {
        stopping.CloseWriting();
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        pollfd stop { stopping.reading(), POLLIN, 0 };
        for (int i = 0; ::poll(&stop, 1, 0) == 0; ++i) {
            std::vector<std::string> arguments = i % 2 ? BuildA(path("d"), path("app.map"))
                                                       : BuildB(path("d"), path("app.map"));
            arguments.insert(arguments.begin(), "talvex_image_builder");
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            if (ImageBuilderMain(int(argv.size() - 1), argv.data()) != 0)
                ::_exit(1);
        }
        ::_exit(0);
    }
    stopping.CloseReading();
    size_t ranA = 0, ranB = 0, refused = 0;
    for (int start = 0; start < 15; ++start) {
        RuntimeRun const ran = RunRuntimeIn(folder / "d");
        bool const isA = ran.output == builds.ranA.output && ran.status == builds.ranA.status;
        bool const isB = ran.output == builds.ranB.output && ran.status == builds.ranB.status;
        bool const isRefused = ran.status == 1 && ran.output.find("is incomplete: its build was stopped")
                                                      != std::string::npos;
        ranA += isA;
        ranB += isB;
        refused += isRefused;
        EXPECT_TRUE(isA || isB || isRefused) << "start " << start << " ran neither build whole:\n" << ran.output;
    }
    stopping.CloseWriting();
    EXPECT_EQ(ExitCodeOf(builder), 0) << "every build of the loop finished";
    StagedFilesFlushForTesting(true);
    std::printf("ran the first build %zu times, the second %zu times, refused %zu times\n", ranA, ranB, refused);
}

} // namespace
