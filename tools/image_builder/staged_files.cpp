// tools/image_builder/staged_files.cpp
//
// Temporary files beside their targets, renamed into place together, and
// the identity of files named on a command line.
#include "tools/image_builder/staged_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace imagetool {

namespace fs = std::filesystem;

namespace {

// Whether a staged file reaches the disk before it is renamed into place:
// after a crash the name then holds the old file or the whole new one.
bool g_flush = true;

std::string errno_text() { return std::strerror(errno); }

mode_t current_umask()
{
    mode_t mask = umask(0);   // the builder has one thread: nothing runs in between
    umask(mask);
    return mask;
}

// Writes all of `bytes` to `descriptor`; false with errno set on failure.
bool write_all(int descriptor, Bytes const& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The file a path leads to: an existing symbolic link is followed, so that
// the rename replaces the file and keeps the link.
fs::path resolved_target(std::string const& path)
{
    std::error_code error;
    fs::path target(path);
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        fs::path followed = fs::canonical(target, error);
        if (!error)
            return followed;
    }
    return target;
}

struct Identity {
    bool exists { false };
    dev_t device { 0 };
    ino_t inode { 0 };
    fs::path normal;
};

Identity identity_of(std::string const& path)
{
    Identity identity;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
    }
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = fs::path(path);
    fs::path canonical = fs::weakly_canonical(absolute, error);
    identity.normal = (error ? absolute : canonical).lexically_normal();
    return identity;
}

bool same_file(Identity const& a, Identity const& b)
{
    if (a.exists && b.exists)
        return a.device == b.device && a.inode == b.inode;
    return a.normal == b.normal;
}

} // namespace

StagedFiles::~StagedFiles()
{
    for (Staged const& file : m_files) {
        if (!file.temporary.empty())
            ::unlink(file.temporary.c_str());
    }
    if (m_committed)
        return;
    std::error_code ignored;
    for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it)
        fs::remove(*it, ignored);   // only when empty: nothing but our own files went in
}

void StagedFiles::MakeFolder(std::string const& folder, std::string const& what)
{
    // The folder itself is made when it is missing, its parent never: a
    // misspelt parent would otherwise become a tree of new folders.
    fs::path path(folder);
    if (!path.has_filename())
        path = path.parent_path();   // "out.dat/" names the folder out.dat
    fs::path const parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(parent, error))
        throw BuildError(what + " " + folder + ": the folder " + parent.string()
                         + " does not exist; make it first");
    if (fs::create_directory(path, error))
        m_madeFolders.push_back(path);
    else if (error)
        throw BuildError(folder + ": cannot be created: " + error.message());
    else if (!fs::is_directory(path, error))
        throw BuildError(folder + ": exists and is not a folder");
}

void StagedFiles::Add(std::string const& path, Bytes const& bytes, fs::perms permissions)
{
    fs::path const target = resolved_target(path);
    // Found now, not by the rename: by then other files may be in place.
    std::error_code error;
    if (fs::is_directory(target, error))
        throw BuildError(path + ": is a folder, not a file that can be written");
    fs::path const folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A file name has at most 255 bytes: a long one is shortened for the
    // temporary file's name.
    std::string const base = target.filename().string().substr(0, 200);
    std::string name = (folder / ("." + base + ".tmp-XXXXXX")).string();
    int descriptor = ::mkstemp(name.data());
    if (descriptor < 0)
        throw BuildError(path + ": cannot be written: a temporary file beside it cannot be made: "
                         + errno_text());
    m_files.push_back(Staged { fs::path(name), target, path });
    mode_t mode = mode_t(permissions) & 07777;
    if (permissions == kPlainFilePermissions)
        mode &= ~current_umask();
    bool written = write_all(descriptor, bytes) && ::fchmod(descriptor, mode) == 0
                && (!g_flush || ::fsync(descriptor) == 0);
    std::string const reason = written ? "" : errno_text();
    if (::close(descriptor) != 0 && written)
        throw BuildError(path + ": cannot be written: " + errno_text());
    if (!written)
        throw BuildError(path + ": cannot be written: " + reason);
}

void StagedFiles::Commit()
{
    for (Staged& file : m_files) {
        if (::rename(file.temporary.c_str(), file.target.c_str()) != 0)
            throw BuildError(file.given + ": cannot be replaced: " + errno_text());
        file.temporary.clear();
        m_committed = true;   // a folder that now holds a finished file stays
    }
    m_committed = true;
}

void CheckOutputsAreNotInputs(std::vector<NamedFile> const& inputs, std::vector<NamedFile> const& outputs)
{
    std::vector<Identity> outputIds;
    for (NamedFile const& output : outputs)
        outputIds.push_back(identity_of(output.path));
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t k = 0; k < i; ++k) {
            if (same_file(outputIds[i], outputIds[k]))
                throw BuildError(outputs[i].role + " " + outputs[i].path + " is the same file as "
                                 + outputs[k].role + " " + outputs[k].path
                                 + ": each output needs a file of its own");
        }
    }
    for (NamedFile const& input : inputs) {
        Identity const id = identity_of(input.path);
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (same_file(outputIds[i], id))
                throw BuildError(outputs[i].role + " " + outputs[i].path + " is " + input.role + " "
                                 + input.path + ": the build would overwrite its own input");
        }
    }
}

void StagedFilesFlushForTesting(bool flush) { g_flush = flush; }

void WriteFileBytes(std::string const& path, Bytes const& bytes)
{
    StagedFiles files;
    files.Add(path, bytes);
    files.Commit();
}

} // namespace imagetool
