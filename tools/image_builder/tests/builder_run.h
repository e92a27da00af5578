// tools/image_builder/tests/builder_run.h
//
// The builder run as a program in a fresh folder of its own, for the tests
// of its command line and of the files it writes, and the contents of a
// folder, by which a test tells that a run changed nothing.
#pragma once

#include "tools/image_builder/builder_command.h"
#include "tools/image_builder/tests/image_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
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

} // namespace imagetool::decode
