// tools/image_builder/staged_files.h
//
// The files that one run of a builder writes, all or none. Each file is
// first written whole to a temporary file beside it (so that the rename
// stays within one file system) and flushed to the disk; only when every
// one of them was written are they renamed into place, one after another.
// Before the first rename every destination is checked (not a folder, not a
// mount point, not immutable, in a folder that may be written) and every
// old file is kept aside under a second name; a rename that fails all the
// same puts every old file back. So a run that fails changes no file it was
// given: a failure removes the temporary files, the files kept aside and a
// folder that the run made for its files.
//
// A run that is killed between two renames leaves each file old or new,
// but the set may be a mix. A mark (MarkWhileReplacing) says so to whoever
// reads the set: it is made and flushed before the first rename and
// removed, once the renames are on the disk, after the last. A lock file
// beside it, held exclusively from before the mark is made to after it is
// removed, keeps a second run out of the set meanwhile: it waits, and
// never finds a mark of a run still going. The folder that holds the lock
// file is locked with it, so that a lock file deleted meanwhile lets no
// second run in.
//
// Also the identity of files, by which a run refuses an output that would
// overwrite one of its inputs or another of its outputs.
#pragma once

#include "tools/image_builder/build_error.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace imagetool {

// The permissions of a new file before the umask: rw-rw-rw- for a file that
// a program creates, rwxrwxrwx for an executable, as a linker makes it.
inline constexpr std::filesystem::perms kPlainFilePermissions = std::filesystem::perms(0666);
inline constexpr std::filesystem::perms kExecutableFilePermissions = std::filesystem::perms(0777);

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

    // Writes `bytes` to a temporary file beside `path`, with the mode that
    // writing the file in place gives: the replaced file's (its set-id bits
    // too, where its owner and group can be kept), else `newPermissions`
    // less the umask. A `path` that is a symbolic link is replaced at the
    // file it leads to.
    void Add(std::string const& path, Bytes const& bytes,
             std::filesystem::perms newPermissions = kPlainFilePermissions);

    // Names the file that marks the set as incomplete while Commit renames
    // (one that is already there, left by a killed run, stays until a run
    // finishes), and the lock file that Commit holds from before it makes
    // the mark until it has removed it (made when missing, never removed),
    // together with the folder that holds it. A Commit that finds either
    // held says so on standard error and waits for it.
    void MarkWhileReplacing(std::string const& mark, std::string const& lock);

    // Renames every temporary file into place, in the order they were
    // added; on failure every file is as it was before the call.
    void Commit();

private:
    struct Staged {
        std::filesystem::path temporary;
        std::filesystem::path target;
        std::string given;            // the path as the caller named it, for messages
        std::filesystem::path kept;   // the old file's second name while Commit runs
        bool existed { false };       // the target was there before Commit
    };
    void check_replaceable(Staged const& file) const;
    void keep_aside(Staged& file);
    void open_folders();
    bool flush_folders();
    void take_lock();
    void take_lock_file(bool& told);
    void release_lock();
    void make_mark();
    bool remove_mark();
    std::string put_back(size_t renamed);
    [[noreturn]] void undo(size_t renamed, std::string const& failure);

    std::vector<Staged> m_files;
    std::vector<std::filesystem::path> m_madeFolders;
    std::map<std::filesystem::path, int> m_folders;   // descriptors, for flushing
    std::filesystem::path m_mark;
    bool m_markMade { false };   // by this run, not left by an earlier one
    std::filesystem::path m_lockPath;
    int m_lock { -1 };           // the lock file, held while Commit runs
    int m_folderLock { -1 };     // its folder, held likewise after the lock file
    bool m_lockMade { false };   // by this run
    bool m_committed { false };
};

// Called before each rename of a Commit with its number (from 0) and the
// path as the caller named it. An answer other than 0 is taken as the errno
// of a rename that failed; a test may also stop the process there.
using StagedRenameHook = std::function<int(size_t index, std::string const& path)>;
void StagedFilesRenameHookForTesting(StagedRenameHook hook);
// Called likewise before each rename that puts an old file back (or each
// removal of a file that was not there) when a Commit is undone.
void StagedFilesPutBackHookForTesting(StagedRenameHook hook);
// Off: old files are kept aside as copies, as on a file system without
// hard links.
void StagedFilesHardLinksForTesting(bool use);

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
