// tools/image_builder/staged_files.h
//
// The files that one run of a builder writes, all or none. Each file is
// first written whole to a temporary file beside it (so that the rename
// stays within one file system) and flushed to the disk; only when every
// one of them was written are they renamed into place, one after another.
// Until then no file that the run was given changes: a failure removes the
// temporary files, and a folder that the run made for its files.
//
// Also the identity of files, by which a run refuses an output that would
// overwrite one of its inputs or another of its outputs.
#pragma once

#include "tools/image_builder/build_error.h"

#include <filesystem>
#include <string>
#include <vector>

namespace imagetool {

// rw-r--r-- before the umask, as a new file that a program creates.
inline constexpr std::filesystem::perms kPlainFilePermissions = std::filesystem::perms(0666);

class StagedFiles {
public:
    StagedFiles() = default;
    StagedFiles(StagedFiles const&) = delete;
    StagedFiles& operator=(StagedFiles const&) = delete;
    // Removes every temporary file not yet renamed and, when nothing was
    // renamed, the folders made by MakeFolder.
    ~StagedFiles();

    // Makes `folder` when it is missing; its parent must exist.
    void MakeFolder(std::string const& folder, std::string const& what);

    // Writes `bytes` to a temporary file beside `path`, with `permissions`
    // (less the umask for kPlainFilePermissions). A `path` that is a
    // symbolic link is replaced at the file it leads to.
    void Add(std::string const& path, Bytes const& bytes,
             std::filesystem::perms permissions = kPlainFilePermissions);

    // Renames every temporary file into place, in the order they were added.
    void Commit();

private:
    struct Staged {
        std::filesystem::path temporary;
        std::filesystem::path target;
        std::string given;   // the path as the caller named it, for messages
    };
    std::vector<Staged> m_files;
    std::vector<std::filesystem::path> m_madeFolders;
    bool m_committed { false };
};

// Tests that write thousands of files in a folder they remove again turn
// the flush to the disk off (it costs most of their time); on by default.
void StagedFilesFlushForTesting(bool flush);

// One file named on a command line, and what it is there ("--map", "the
// runtime", "an object"), for the message that refuses a clash.
struct NamedFile {
    std::string path;
    std::string role;
};

// A BuildError when an output is the same file as an input or as another
// output: the same device and inode where the file exists, else the same
// path once made absolute, its folders' links resolved and "." and ".."
// taken out.
void CheckOutputsAreNotInputs(std::vector<NamedFile> const& inputs, std::vector<NamedFile> const& outputs);

} // namespace imagetool
