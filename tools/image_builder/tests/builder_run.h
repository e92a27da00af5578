// tools/image_builder/tests/builder_run.h
//
// The builder run as a program in a fresh folder of its own, for the tests
// of its command line and of the files it writes, and the contents of a
// folder, by which a test tells that a run changed nothing. Also two builds
// of a development-mode folder, a build run in a child process, and the
// runtime started in a folder.
#pragma once

#include "tools/image_builder/builder_command.h"
#include "tools/image_builder/staged_files.h"
#include "tools/image_builder/tests/image_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace imagetool::decode {

class BuilderOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::path(::testing::TempDir())
               / ("talvex_builder_" + std::to_string(getpid()) + "_"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    int run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "talvex_image_builder");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStderr();
        int status = ImageBuilderMain(int(argv.size() - 1), argv.data());
        errors = ::testing::internal::GetCapturedStderr();
        return status;
    }

    std::string path(char const* name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    std::string errors;
};

// Every file and folder under `folder`: a file's bytes, a link's target,
// "folder" for a folder.
inline std::map<std::string, Bytes> FolderContents(std::filesystem::path const& folder)
{
    std::map<std::string, Bytes> contents;
    for (auto const& item : std::filesystem::recursive_directory_iterator(folder)) {
        std::string const path = item.path().string();
        if (item.is_symlink()) {
            std::string target = std::filesystem::read_symlink(item.path()).string();
            contents[path] = Bytes(target.begin(), target.end());
        } else if (item.is_directory()) {
            contents[path] = Bytes { 'f', 'o', 'l', 'd', 'e', 'r' };
        } else {
            contents[path] = ReadFileBytes(path);
        }
    }
    return contents;
}

// Two builds of applications that run and print differently, whose code
// and data both differ, into the folder d with a map beside it: seven
// renames, the six .dat files and then the map.
inline std::vector<std::string> BuildA(std::string const& folder, std::string const& map)
{
    return { "--dat-folder", folder, "--map", map, Fixture("fuzz/hello_world.c.o"),
             Fixture("fuzz/hello_world_regions.S.o") };
}
inline std::vector<std::string> BuildB(std::string const& folder, std::string const& map)
{
    return { "--dat-folder", folder, "--map", map, Fixture("fuzz/greeting.c.o") };
}
inline constexpr size_t kRenames = 7;

// The rename hook for one scope.
struct RenameHook {
    explicit RenameHook(StagedRenameHook hook) { StagedFilesRenameHookForTesting(std::move(hook)); }
    ~RenameHook() { StagedFilesRenameHookForTesting(nullptr); }
};

// A build run in a child process with `hook` before each rename, its
// standard error to `errors` (-1: nowhere). It starts once `start` (-1: at
// once) reads the end of its pipe; the descriptors in `closed` are the
// parent's ends of pipes, closed in the child first. Answers the child.
inline pid_t ForkBuild(std::vector<std::string> arguments, StagedRenameHook hook = nullptr, int errors = -1,
                       int start = -1, std::vector<int> const& closed = {})
{
    pid_t child = ::fork();
    if (child != 0)
        return child;
    for (int descriptor : closed)
        ::close(descriptor);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(errors >= 0 ? errors : null, 2);
    char byte;
    while (start >= 0 && ::read(start, &byte, 1) > 0) {
    }
    StagedFilesRenameHookForTesting(std::move(hook));
    arguments.insert(arguments.begin(), "talvex_image_builder");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::_exit(ImageBuilderMain(int(argv.size() - 1), argv.data()));
}

// The exit code of a child, -1 when it did not exit.
inline int ExitCodeOf(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ShellQuoted(std::filesystem::path const& path) { return "'" + path.string() + "'"; }

// The runtime started in `folder`: its standard output and error, and its
// exit status.
struct RuntimeRun {
    std::string output;
    int status { -1 };
};
inline RuntimeRun RunRuntimeIn(std::filesystem::path const& folder)
{
    std::string emulator = TALVEX_TEST_EMULATOR;
    std::string command = "cd " + ShellQuoted(folder) + " && " + (emulator.empty() ? "" : ShellQuoted(emulator) + " ")
                        + ShellQuoted(TALVEX_RUNTIME) + " 2>&1 </dev/null";
    RuntimeRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace imagetool::decode
