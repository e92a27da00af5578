// tools/image_builder/tests/staged_files_test.cpp
//
// The outputs of a build take effect together or not at all: a rename
// refused at any point puts every old file back, a destination that cannot
// be replaced is refused before the first rename, and a build killed
// between two renames leaves a development-mode folder that the runtime
// refuses until the next build. Also the identity of a bind-mounted output
// and the permissions that staged files get.
#include "tools/image_builder/tests/builder_run.h"

#include "runtime/image/incomplete_build_mark.h"
#include "tools/image_builder/staged_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace imagetool;
using namespace imagetool::decode;

namespace {

namespace fs = std::filesystem;

// A shell command for a setup that needs it (mount, chattr): false when it
// cannot be done here, and the case is skipped.
bool shell(std::string const& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// Each file's permissions, beside its bytes.
std::map<std::string, fs::perms> folder_permissions(fs::path const& folder)
{
    std::map<std::string, fs::perms> permissions;
    // symlink_status describes a link itself and not its target. With the paths as keys, comparing
    // two of these maps also shows files that were added or have vanished.
    for (auto const& item : fs::recursive_directory_iterator(folder))
        permissions[item.path().string()] = fs::symlink_status(item.path()).permissions();
    return permissions;
}

TEST_F(BuilderOutput, ARenameRefusedAtAnyPointPutsEveryOldFileBack)
{
    ASSERT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
    // Modes that differ from the usual defaults, so that a file put back with fresh permissions
    // would be noticed.
    fs::permissions(path("d/code.dat"), fs::perms(0600));
    fs::permissions(path("app.map"), fs::perms(0640));
    // An old file can be kept aside in two ways, and each has to survive a failure at every
    // position in the sequence of renames.
    for (bool hardLinks : { true, false }) {
        StagedFilesHardLinksForTesting(hardLinks);
        for (size_t refused = 0; refused < kRenames; ++refused) {
            SCOPED_TRACE(std::string(hardLinks ? "kept aside by a hard link" : "kept aside as a copy")
                         + ", the rename refused is number " + std::to_string(refused));
            auto const before = FolderContents(folder);
            auto const permissions = folder_permissions(folder);
            // The hook is asked before a rename. A number other than 0 makes that rename fail with
            // this error, and 0 lets it go ahead.
            RenameHook hook([&](size_t index, std::string const&) { return index == refused ? EBUSY : 0; });
            EXPECT_EQ(run(BuildB(path("d"), path("app.map"))), 1);
            EXPECT_NE(errors.find(": cannot be replaced: " + std::string(std::strerror(EBUSY))
                                  + "; every file is as it was"), std::string::npos) << errors;
            EXPECT_EQ(FolderContents(folder), before) << "every file as it was, and no other";
            EXPECT_EQ(folder_permissions(folder), permissions);
        }
    }
    // The switch outlives this loop, so it is set back before the next build.
    StagedFilesHardLinksForTesting(true);
    {
        SCOPED_TRACE("a folder that the build made goes again");
        auto const before = FolderContents(folder);
        RenameHook hook([](size_t index, std::string const&) { return index == 3 ? EIO : 0; });
        EXPECT_EQ(run(BuildB(path("new"), path("new.map"))), 1);
        EXPECT_EQ(FolderContents(folder), before);
    }
}

// The mark that cannot be removed after the last rename (a folder of the
// same name, which unlink refuses) would leave a whole set the runtime
// refuses under a build that said it succeeded: the build is refused and
// every old file goes back.
TEST_F(BuilderOutput, AMarkThatCannotBeRemovedRefusesTheBuildAndPutsTheOldFilesBack)
{
    ASSERT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
    auto const before = FolderContents(folder);
    fs::path const mark = path("d") + "/build.incomplete";
    // The hook acts at the last rename, the latest moment before the mark is to be removed. The
    // file inside the folder keeps it from being removed as an empty folder too.
    RenameHook hook([&](size_t index, std::string const&) {
        if (index + 1 == kRenames) {
            fs::remove(mark);
            fs::create_directory(mark);
            std::ofstream(mark / "keep") << "x";
        }
        return 0;
    });
    EXPECT_EQ(run(BuildB(path("d"), path("app.map"))), 1);
    EXPECT_NE(errors.find("the mark of a build in progress cannot be removed"), std::string::npos) << errors;
    auto after = FolderContents(folder);
    // Takes the two entries that the hook made itself, the folder and the file in it, out of the
    // comparison. The sum also confirms that both were there.
    EXPECT_EQ(after.erase(mark.string()) + after.erase((mark / "keep").string()), 2u);
    EXPECT_EQ(after, before) << "every old file back";
}

// A rename refused, and then the first file's old copy that cannot be put
// back: the folder holds files of two builds, and the mark must say so.
TEST_F(BuilderOutput, AFileThatCannotBePutBackLeavesTheMark)
{
    fs::path const mark = folder / "d" / kIncompleteBuildMark;
    // Starts at 1, because a refusal of the first rename leaves no replaced file that would have
    // to be put back.
    for (size_t refused = 1; refused < kRenames; ++refused) {
        SCOPED_TRACE("the rename refused is number " + std::to_string(refused));
        // A build that finishes clears the mark and restores the files of build A, so each round
        // starts from the same state.
        ASSERT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
        {
            RenameHook hook([&](size_t index, std::string const&) { return index == refused ? EBUSY : 0; });
            // A second hook answers for putting files back. Failing index 0 hits the file that was
            // renamed first, d/code.dat, as the message checked below shows.
            StagedFilesPutBackHookForTesting([](size_t index, std::string const&) { return index == 0 ? EIO : 0; });
            EXPECT_EQ(run(BuildB(path("d"), path("app.map"))), 1);
            // The hook has to be gone before the next round, which begins with a build that must
            // succeed.
            StagedFilesPutBackHookForTesting(nullptr);
        }
        EXPECT_NE(errors.find(path("d/code.dat") + " could not be put back (" + std::strerror(EIO)
                              + "): the old file is "), std::string::npos) << errors;
        EXPECT_NE(errors.find(mark.string() + " marks the set as incomplete"), std::string::npos) << errors;
        EXPECT_TRUE(fs::exists(mark)) << "files of two builds without the mark";
        // One round is enough for running the runtime; the other rounds check the mark on disk.
        if (refused == 3) {
            RuntimeRun const runtime = RunRuntimeIn(folder / "d");
            EXPECT_EQ(runtime.status, 1) << runtime.output;
            EXPECT_NE(runtime.output.find("is incomplete: its build was stopped"), std::string::npos)
                << runtime.output;
        }
    }
}

TEST_F(BuilderOutput, RefusesADestinationThatCannotBeReplacedBeforeTheFirstRename)
{
    ASSERT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
    WriteFileBytes(path("other"), { 'o', 't', 'h', 'e', 'r' });
    struct Case {
        std::string setup, undo;
        std::string message;
        char const* why;
    };
    // The rows stop at different outputs, up to the last one renamed. A check made just before
    // each rename would let earlier files be replaced, and the count of renames would show it.
    Case const cases[] = {
        { "mount --bind " + ShellQuoted(path("other")) + " " + ShellQuoted(path("d/data.dat")),
          "umount " + ShellQuoted(path("d/data.dat")), path("d/data.dat") + ": cannot be replaced: it is a mount point",
          "a file mounted over a destination" },
        { "chattr +i " + ShellQuoted(path("d/rsrc.dat")), "chattr -i " + ShellQuoted(path("d/rsrc.dat")),
          path("d/rsrc.dat") + ": cannot be replaced: it is immutable", "an immutable destination" },
        { "chattr +a " + ShellQuoted(path("app.map")), "chattr -a " + ShellQuoted(path("app.map")),
          path("app.map") + ": cannot be replaced: it is immutable or append-only",
          "an append-only map, the last rename" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // Mounting and setting file attributes need privileges and a file system that supports
        // them. A row that cannot be set up is passed over, while the other rows still run.
        if (!shell(c.setup)) {
            std::printf("skipped (cannot be set up here): %s\n", c.why);
            continue;
        }
        auto const before = FolderContents(folder);
        size_t renames = 0;
        {
            // The hook refuses nothing and counts the renames that are reached.
            RenameHook hook([&](size_t, std::string const&) {
                ++renames;
                return 0;
            });
            EXPECT_EQ(run(BuildB(path("d"), path("app.map"))), 1);
        }
        // Both snapshots are taken while the mount or the attribute is in place, so they can be
        // compared. The undo follows before the checks, whatever their result.
        auto const after = FolderContents(folder);
        shell(c.undo);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(renames, 0u) << "refused before the first rename";
        EXPECT_EQ(after, before);
    }
}

TEST_F(BuilderOutput, AKilledBuildLeavesAFolderTheRuntimeRefusesUntilTheNextBuild)
{
    ASSERT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
    fs::path const mark = folder / "d" / kIncompleteBuildMark;
    // No finished build comes between the rounds, so from the second one on the build starts in a
    // folder that already carries a mark and perhaps files of both builds.
    for (size_t killed = 0; killed < kRenames; ++killed) {
        SCOPED_TRACE("killed before rename number " + std::to_string(killed));
        // SIGKILL cannot be caught and would end the test program, so the build to be stopped runs
        // in a child process.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            StagedFilesRenameHookForTesting([&](size_t index, std::string const&) {
                if (index == killed)
                    ::raise(SIGKILL);
                return 0;
            });
            // The strings are complete before their addresses are taken, because a later insertion
            // could move them. The list ends with a null pointer, as a main function expects, and
            // the count passed on leaves it out.
            std::vector<std::string> arguments = BuildB(path("d"), path("app.map"));
            arguments.insert(arguments.begin(), "talvex_image_builder");
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ImageBuilderMain(int(argv.size() - 1), argv.data());
            ::_exit(0);   // not reached: the hook stops the build
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Makes sure that the child died from the signal. A build that ended by itself would have
        // proved nothing about an interrupted one.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the build was not stopped";
        // This holds for round 0 too, so the mark has to be in place before the first rename.
        EXPECT_TRUE(fs::exists(mark));
        RuntimeRun runtime = RunRuntimeIn(folder / "d");
        EXPECT_EQ(runtime.status, 1) << runtime.output;
        EXPECT_NE(runtime.output.find("The application image in " + fs::canonical(folder / "d").string()
                                      + " is incomplete: its build was stopped"), std::string::npos)
            << runtime.output;
        EXPECT_NE(runtime.output.find("Build it again."), std::string::npos) << runtime.output;
    }
    {
        SCOPED_TRACE("a refused build keeps the mark of the killed one");
        // The mark must outlive a refused build: putting files back restores the mixed set that
        // the killed build left, not a whole one.
        RenameHook hook([](size_t index, std::string const&) { return index == 2 ? EIO : 0; });
        EXPECT_EQ(run(BuildA(path("d"), path("app.map"))), 1);
        EXPECT_TRUE(fs::exists(mark));
    }
    ASSERT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
    EXPECT_FALSE(fs::exists(mark)) << "the next build that finishes clears the mark";
}

TEST_F(BuilderOutput, FinishesAndClearsItsMarkWhenDescriptorsRunOutBetweenRenames)
{
    // Everything that the renames need open is opened before the first:
    // running out of descriptors after it neither fails the build half-way
    // nor leaves the mark.
    ASSERT_EQ(run(BuildA(path("d"), path("app.map"))), 0) << errors;
    // A lambda called on the spot lets the old limit be read into a constant, which is needed for
    // restoring it later.
    rlimit const saved = [] { rlimit limit {}; ::getrlimit(RLIMIT_NOFILE, &limit); return limit; }();
    std::vector<int> taken;
    int status = 0;
    {
        RenameHook hook([&](size_t index, std::string const&) {
            // Index 1 is the first moment after a rename has happened. The limit is lowered first,
            // so that a few hundred copies of descriptor 0 are enough to use up all that are left.
            if (index == 1) {
                rlimit low = saved;
                low.rlim_cur = 256;
                ::setrlimit(RLIMIT_NOFILE, &low);
                for (int descriptor; (descriptor = ::dup(0)) >= 0;)
                    taken.push_back(descriptor);
            }
            return 0;
        });
        status = run(BuildB(path("d"), path("app.map")));
    }
    // Descriptors and limit are given back before the checks, since those open files themselves.
    for (int descriptor : taken)
        ::close(descriptor);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // If no descriptor could be taken, the shortage did not come about and the rest would prove
    // nothing.
    EXPECT_FALSE(taken.empty());
    EXPECT_EQ(status, 0) << errors;
    EXPECT_FALSE(fs::exists(folder / "d" / kIncompleteBuildMark));
    // The expected bytes come from a build in memory with the same inputs; the two paths given
    // there merely complete the arguments.
    EXPECT_EQ(ReadFileBytes(path("d/code.dat")),
              PartBytes(BuildImageParts(ParseBuilderArguments(BuildB(path("unused"), path("x")))), PartName::Code));
}

TEST_F(BuilderOutput, RefusesAnOutputBindMountedOverAnInput)
{
    // One file by device and inode, under two paths that no link joins.
    fs::copy_file(Fixture("round_trip_helper.c.o"), path("helper.o"));
    WriteFileBytes(path("bound.map"), { 'o', 'l', 'd' });
    // While mounted, bound.map shows the bytes of helper.o under its own path, so writing the map
    // there would overwrite an input of the same build.
    if (!shell("mount --bind " + ShellQuoted(path("helper.o")) + " " + ShellQuoted(path("bound.map"))))
        GTEST_SKIP() << "a bind mount cannot be made here";
    auto const before = FolderContents(folder);
    int status = run({ "--dat-folder", path("d"), "--map", path("bound.map"), Fixture("round_trip_entry.S.o"),
                       path("helper.o") });
    // The snapshot is taken before the unmount, like the one before the build. Unmounting first
    // would bring the old bytes of bound.map back and make the two differ.
    auto const after = FolderContents(folder);
    shell("umount " + ShellQuoted(path("bound.map")));
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find("--map " + path("bound.map") + " is the object " + path("helper.o")), std::string::npos)
        << errors;
    EXPECT_EQ(after, before);
}

TEST_F(BuilderOutput, StagedFilesGetTheModesThatAFileWrittenInPlaceGets)
{
    // The last mask takes the write permission from the owner too: 0666 less 0227 is 0440, so the
    // files must get their content although their final mode forbids writing.
    for (mode_t mask : { mode_t(022), mode_t(077), mode_t(0), mode_t(0227) }) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        // Old outputs would pass on their own permissions, and O_EXCL refuses a file that exists,
        // so all of them are removed first.
        fs::remove_all(path("d"));
        fs::remove(path("app.map"));
        fs::remove(path("in_place"));
        mode_t const saved = ::umask(mask);
        // This file is the yardstick: the system itself applies the umask to 0666, and the outputs
        // are compared with the result.
        int in_place = ::open(path("in_place").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        int status = run(BuildA(path("d"), path("app.map")));
        ::umask(saved);
        ASSERT_GE(in_place, 0);
        ::close(in_place);
        ASSERT_EQ(status, 0) << errors;
        auto const wanted = fs::status(path("in_place")).permissions();
        for (char const* name : { "d/code.dat", "d/data.dat", "d/import.dat", "d/symbols.dat", "d/rsrc.dat",
                                  "d/options.dat", "app.map" }) {
            SCOPED_TRACE(name);
            EXPECT_EQ(fs::status(path(name)).permissions(), wanted);
        }
    }
    {
        SCOPED_TRACE("a file written in place over another keeps the other's permissions");
        // The modes differ from one another and from what the last umask gives, so a mode taken
        // from the wrong file or made afresh would show. 02640 includes the set-group-id bit.
        fs::permissions(path("d/code.dat"), fs::perms(02640));
        fs::permissions(path("d/data.dat"), fs::perms(0600));
        fs::permissions(path("app.map"), fs::perms(0604));
        ASSERT_EQ(run(BuildB(path("d"), path("app.map"))), 0) << errors;
        EXPECT_EQ(fs::status(path("d/data.dat")).permissions(), fs::perms(0600));
        EXPECT_EQ(fs::status(path("app.map")).permissions(), fs::perms(0604));
        EXPECT_EQ(fs::status(path("d/code.dat")).permissions(), fs::perms(02640));
    }
}

// The application gets the mode a linker gives its output: rwxrwxrwx less
// the umask for a new one, the old one's for a rebuilt one, its set-id bits
// and group too. Not the runtime's.
TEST_F(BuilderOutput, TheApplicationGetsTheModeOfALinkersOutput)
{
    auto build = [&] {
        return run({ "--output", path("app"), "--runtime", TALVEX_LOCATOR_PROBE, "--no-symbols",
                     Fixture("round_trip_entry.S.o"), Fixture("round_trip_helper.c.o") });
    };
    auto mode_of = [](std::string const& file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        // The mask 07777 keeps the set-id and sticky bits beside the nine permission bits and
        // drops the file type.
        return info.st_mode & 07777;
    };
    for (mode_t mask : { mode_t(022), mode_t(077), mode_t(0), mode_t(0227) }) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        // An application left from the last round would pass on its mode, so it has to go before
        // the umask can show. With 022 the new file gets 0755, with 0227 it gets 0550.
        fs::remove(path("app"));
        mode_t const saved = ::umask(mask);
        int status = build();
        ::umask(saved);
        ASSERT_EQ(status, 0) << errors;
        EXPECT_EQ(mode_of(path("app")), 0777 & ~mask);
    }
    // Two of these modes carry set-id bits and one, 0511, forbids writing even to the owner, yet
    // the rebuild has to replace the file and keep the mode.
    for (mode_t old : { mode_t(0700), mode_t(04750), mode_t(0511), mode_t(06755) }) {
        SCOPED_TRACE("an old application of mode " + std::to_string(old));
        ASSERT_EQ(::chmod(path("app").c_str(), old), 0);
        ASSERT_EQ(build(), 0) << errors;
        EXPECT_EQ(mode_of(path("app")), old);
    }
    {
        SCOPED_TRACE("the old application's group, with its set-group-id bit");
        struct stat info {};
        ASSERT_EQ(::stat(path("app").c_str(), &info), 0);
        gid_t const other = info.st_gid + 1;
        // The owner argument -1 leaves the owner as it is. Giving a file to a foreign group
        // usually needs privileges; this is the last block, so skipping here loses no other check.
        if (::chown(path("app").c_str(), uid_t(-1), other) != 0)
            GTEST_SKIP() << "the file's group cannot be changed here";
        // The mode is set after the group because changing a file's group can clear its set-id
        // bits.
        ASSERT_EQ(::chmod(path("app").c_str(), 02750), 0);
        ASSERT_EQ(build(), 0) << errors;
        ASSERT_EQ(::stat(path("app").c_str(), &info), 0);
        EXPECT_EQ(info.st_gid, other);
        EXPECT_EQ(info.st_mode & 07777, 02750u);
    }
}

} // namespace
