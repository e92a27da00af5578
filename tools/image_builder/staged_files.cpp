// tools/image_builder/staged_files.cpp
//
// Temporary files beside their targets, renamed into place together, the
// old files kept aside until the last rename, and the identity of files
// named on a command line.
#include "tools/image_builder/staged_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace imagetool {

namespace fs = std::filesystem;

namespace {

// Whether a staged file reaches the disk before it is renamed into place:
// after a crash the name then holds the old file or the whole new one.
bool g_flush = true;

StagedRenameHook g_renameHook;
StagedRenameHook g_putBackHook;
bool g_hardLinks = true;   // off: old files are copied aside, as where there are no hard links

std::string errno_text() { return std::strerror(errno); }

mode_t current_umask()
{
    mode_t mask = umask(0);   // the builder has one thread: nothing runs in between
    umask(mask);
    return mask;
}

// The mode of the file that a new one (open at `descriptor`) replaces, for
// the new one, as writing in place would leave it: the old file's owner and
// group are kept where they can be (the group when the user is in it, the
// owner only for the superuser), and a set-id bit that would otherwise
// stand for another user or group is dropped.
mode_t replaced_mode(int descriptor, struct stat const& old)
{
    mode_t mode = old.st_mode & 07777;
    struct stat made {};
    if (::fstat(descriptor, &made) != 0)
        return mode & ~mode_t(S_ISUID | S_ISGID);
    if (made.st_gid != old.st_gid && ::fchown(descriptor, uid_t(-1), old.st_gid) != 0)
        mode &= ~mode_t(S_ISGID);
    if (made.st_uid != old.st_uid && ::fchown(descriptor, old.st_uid, gid_t(-1)) != 0)
        mode &= ~mode_t(S_ISUID);
    return mode;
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

fs::path folder_of(fs::path const& path)
{
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The attributes of a file that a rename over it would fail on: immutable
// or append-only (chattr +i, +a), or the root of a mount.
struct Attributes {
    bool exists { false };
    bool folder { false };
    dev_t device { 0 };
    bool unchangeable { false };
    bool mountRoot { false };
};

Attributes attributes_of(fs::path const& path)
{
    Attributes attributes;
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &info) != 0)
        return attributes;
    attributes.exists = true;
    attributes.folder = S_ISDIR(info.stx_mode);
    attributes.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    uint64_t const unchangeable = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    attributes.unchangeable = (info.stx_attributes & info.stx_attributes_mask & unchangeable) != 0;
#ifdef STATX_ATTR_MOUNT_ROOT
    attributes.mountRoot = (info.stx_attributes & info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    return attributes;
}

// Copies the file at `from` to the new file `to` with its permissions;
// false with errno set on failure (`to` is then gone again).
bool copy_aside(fs::path const& from, fs::path const& to)
{
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat info {};
    int copy = ::fstat(source, &info) == 0
             ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777)
             : -1;
    bool copied = copy >= 0;
    Bytes buffer(1 << 16);
    while (copied) {
        ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        copied = write_all(copy, Bytes(buffer.begin(), buffer.begin() + n));
    }
    copied = copied && ::fchmod(copy, info.st_mode & 07777) == 0 && (!g_flush || ::fsync(copy) == 0);
    int const error = errno;
    if (copy >= 0)
        ::close(copy);
    ::close(source);
    if (!copied && copy >= 0)
        ::unlink(to.c_str());
    errno = error;
    return copied;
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

// Takes the exclusive flock on `descriptor`, waiting for whoever holds it;
// the first wait of a run says what it waits for (`told`). False with errno
// set when the lock cannot be taken.
bool lock_waiting(int descriptor, fs::path const& held, bool& told)
{
    int locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    if (locked == 0 || errno != EWOULDBLOCK)
        return locked == 0;
    if (!told)
        std::fprintf(stderr, "talvex_image_builder: note: waiting for %s: another build of the folder, "
                     "or a start of the runtime reading it, holds it\n", held.c_str());
    told = true;
    do
        locked = ::flock(descriptor, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

// Whether the file open at `descriptor` is still the one that `path` names
// (the link itself where it is one, when `follow` is false): a lock on a
// file deleted or replaced meanwhile keeps out nobody who opens the name.
bool still_named(int descriptor, fs::path const& path, bool follow)
{
    struct stat held {}, named {};
    return ::fstat(descriptor, &held) == 0
        && (follow ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named)) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

StagedFiles::~StagedFiles()
{
    for (Staged const& file : m_files) {
        if (!file.temporary.empty())
            ::unlink(file.temporary.c_str());
        if (!file.kept.empty())
            ::unlink(file.kept.c_str());
    }
    for (auto const& [folder, descriptor] : m_folders)
        ::close(descriptor);
    // A lock made in a folder made for this run goes with the folder, while
    // it is held: a run waiting for it then finds it gone and locks anew.
    if (!m_committed && m_lockMade && !m_madeFolders.empty())
        ::unlink(m_lockPath.c_str());
    release_lock();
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

void StagedFiles::Add(std::string const& path, Bytes const& bytes, fs::perms newPermissions)
{
    fs::path const target = resolved_target(path);
    // Found now, not by the rename: by then other files may be in place.
    std::error_code error;
    if (fs::is_directory(target, error))
        throw BuildError(path + ": is a folder, not a file that can be written");
    fs::path const folder = folder_of(target);
    // A file name has at most 255 bytes: a long one is shortened for the
    // temporary file's name.
    std::string const base = target.filename().string().substr(0, 200);
    std::string name = (folder / ("." + base + ".tmp-XXXXXX")).string();
    int descriptor = ::mkstemp(name.data());
    if (descriptor < 0)
        throw BuildError(path + ": cannot be written: a temporary file beside it cannot be made: "
                         + errno_text());
    m_files.push_back(Staged { fs::path(name), target, path, fs::path(), false });
    // The mode is set after the bytes are written, which would clear the
    // set-id bits.
    struct stat existing {};
    bool const replaces = ::stat(target.c_str(), &existing) == 0;
    bool written = write_all(descriptor, bytes);
    mode_t const mode = replaces ? replaced_mode(descriptor, existing)
                                 : mode_t(newPermissions) & 07777 & ~current_umask();
    written = written && ::fchmod(descriptor, mode) == 0 && (!g_flush || ::fsync(descriptor) == 0);
    std::string const reason = written ? "" : errno_text();
    if (::close(descriptor) != 0 && written)
        throw BuildError(path + ": cannot be written: " + errno_text());
    if (!written)
        throw BuildError(path + ": cannot be written: " + reason);
}

void StagedFiles::MarkWhileReplacing(std::string const& mark, std::string const& lock)
{
    m_mark = mark;
    m_lockPath = lock;
}

// Another run that holds the lock is waited for: a run that refused would
// fail a second `make` target that builds the same folder. A lock file that
// was removed or replaced while this run waited no longer keeps out whoever
// opens the name: the one there now is locked in its turn.
//
// The lock file alone does not keep a second run out while this one holds
// it: a user who deletes it (it looks stale after a killed build) lets the
// next run make a new one and lock that at once, and the two would replace
// the files together. So the folder that holds the lock is locked too,
// after the lock file: the folder cannot be deleted while it holds files,
// and every run and every start locks it, whatever became of the lock file.
// The lock file stays for runs and starts that know only it.
void StagedFiles::take_lock()
{
    if (m_lockPath.empty())
        return;
    bool told = false;
    fs::path const folder = folder_of(m_lockPath);
    for (;;) {
        take_lock_file(told);
        int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0 || !lock_waiting(descriptor, folder, told)) {
            std::string const reason = errno_text();
            if (descriptor >= 0)
                ::close(descriptor);
            throw BuildError(folder.string() + ": the folder cannot be locked to keep other builds out of "
                             "it: " + reason);
        }
        if (still_named(descriptor, folder, true)) {
            m_folderLock = descriptor;
            return;
        }
        // The folder was moved away and another made in its place meanwhile.
        ::close(descriptor);
        release_lock();
    }
}

void StagedFiles::take_lock_file(bool& told)
{
    for (;;) {
        int descriptor = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        bool const made = descriptor >= 0;
        if (descriptor < 0 && errno == EEXIST)
            descriptor = ::open(m_lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            throw BuildError(m_lockPath.string() + ": the lock that keeps other builds out of the folder cannot "
                             "be opened: " + errno_text());
        m_lockMade = m_lockMade || made;
        if (!lock_waiting(descriptor, m_lockPath, told)) {
            std::string const reason = errno_text();
            ::close(descriptor);
            throw BuildError(m_lockPath.string() + ": the lock that keeps other builds out of the folder cannot "
                             "be taken: " + reason);
        }
        if (still_named(descriptor, m_lockPath, false)) {
            m_lock = descriptor;
            return;
        }
        ::close(descriptor);
    }
}

// The folder goes first: a run waiting for the lock file then finds the
// folder free, unless a start holds it.
void StagedFiles::release_lock()
{
    if (m_folderLock >= 0)
        ::close(m_folderLock);
    m_folderLock = -1;
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

// Found before the first rename, so that a refusal changes nothing: what
// would make the rename fail, as far as it can be seen beforehand.
void StagedFiles::check_replaceable(Staged const& file) const
{
    fs::path const folder = folder_of(file.target);
    Attributes const target = attributes_of(file.target);
    Attributes const staged = attributes_of(file.temporary);
    Attributes const place = attributes_of(folder);
    if (target.folder)
        throw BuildError(file.given + ": is a folder, not a file that can be written");
    if (target.unchangeable)
        throw BuildError(file.given + ": cannot be replaced: it is immutable or append-only (lsattr shows it)");
    if (target.mountRoot || (target.exists && target.device != staged.device))
        throw BuildError(file.given + ": cannot be replaced: it is a mount point, on another file system "
                         "than its folder " + folder.string());
    if (place.unchangeable)
        throw BuildError(file.given + ": cannot be replaced: its folder " + folder.string()
                         + " is immutable or append-only (lsattr shows it)");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw BuildError(file.given + ": cannot be replaced: its folder " + folder.string()
                         + " cannot be written: " + errno_text());
}

// The old file gets a second name beside it, so that the rename over it
// can be undone: a hard link, which leaves the file as it is, or a copy
// where the file system has no hard links.
void StagedFiles::keep_aside(Staged& file)
{
    struct stat info {};
    if (::lstat(file.target.c_str(), &info) != 0) {
        if (errno != ENOENT)
            throw BuildError(file.given + ": cannot be replaced: " + errno_text());
        return;
    }
    file.existed = true;
    // The temporary file's unique suffix makes the second name unique too.
    std::string name = file.temporary.filename().string();
    name.replace(name.rfind(".tmp-"), 5, ".old-");
    fs::path const kept = folder_of(file.target) / name;
    bool const linked = g_hardLinks && ::link(file.target.c_str(), kept.c_str()) == 0;
    if (!linked && !copy_aside(file.target, kept))
        throw BuildError(file.given + ": cannot be replaced: the old file cannot be kept aside as "
                         + kept.string() + ": " + errno_text());
    file.kept = kept;
}

// The folders whose entries the renames change, opened before the first
// rename: flushing them afterwards cannot then fail for want of a
// descriptor.
void StagedFiles::open_folders()
{
    if (!g_flush)
        return;
    std::vector<fs::path> folders;
    for (Staged const& file : m_files)
        folders.push_back(folder_of(file.target));
    if (!m_mark.empty())
        folders.push_back(folder_of(m_mark));
    for (fs::path const& folder : folders) {
        if (m_folders.count(folder))
            continue;
        int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            throw BuildError(folder.string() + ": the folder cannot be opened to flush it to the disk: "
                             + errno_text());
        m_folders[folder] = descriptor;
    }
}

// Flushes the folders' entries (the names made, renamed or removed in
// them) to the disk; false with errno set when one could not be.
bool StagedFiles::flush_folders()
{
    bool flushed = true;
    int error = 0;
    for (auto const& [folder, descriptor] : m_folders) {
        if (::fsync(descriptor) != 0) {
            flushed = false;
            error = errno;
        }
    }
    errno = error;
    return flushed;
}

void StagedFiles::make_mark()
{
    if (m_mark.empty())
        return;
    bool const existed = ::access(m_mark.c_str(), F_OK) == 0;
    int descriptor = ::open(m_mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    static char const kText[] = "A build of this folder did not finish: its files may come from two builds."
                                " Build again.\n";
    bool made = descriptor >= 0 && (existed || write_all(descriptor, Bytes(kText, kText + sizeof kText - 1)))
             && (!g_flush || ::fsync(descriptor) == 0);
    if (descriptor >= 0 && ::close(descriptor) != 0)
        made = false;
    made = made && flush_folders();
    if (!made) {
        std::string const reason = errno_text();
        if (!existed)
            ::unlink(m_mark.c_str());
        throw BuildError(m_mark.string() + ": the mark of a build in progress cannot be made: " + reason);
    }
    m_markMade = !existed;
}

// False with errno set when the mark is there and cannot be removed: the
// runtime would then refuse a set that is whole. Its removal not reaching
// the disk is left: the mark coming back after a crash refuses a whole set,
// which a build mends, never runs a mixed one.
bool StagedFiles::remove_mark()
{
    if (m_mark.empty())
        return true;
    if (::unlink(m_mark.c_str()) != 0 && errno != ENOENT)
        return false;
    flush_folders();
    return true;
}

// Undoes the first `renamed` renames: each old file goes back under its
// name, and a file that was not there before goes again. Answers what
// could not be undone ("" when all was), and leaves the mark then.
std::string StagedFiles::put_back(size_t renamed)
{
    std::string failures;
    for (size_t i = renamed; i-- > 0;) {
        Staged& file = m_files[i];
        int const refused = g_putBackHook ? g_putBackHook(i, file.given) : 0;
        if (refused != 0)
            errno = refused;
        bool const undone = refused == 0 && (file.existed ? ::rename(file.kept.c_str(), file.target.c_str()) == 0
                                                          : ::unlink(file.target.c_str()) == 0);
        if (undone) {
            file.kept.clear();
            continue;
        }
        failures += "; " + file.given + " could not be put back (" + errno_text() + ")";
        if (file.existed)
            failures += ": the old file is " + file.kept.string();
        file.kept.clear();   // kept, not removed: it is the only old copy
    }
    if (failures.empty()) {
        flush_folders();
        if (m_markMade && !remove_mark())
            failures += "; the mark " + m_mark.string() + " could not be removed (" + errno_text() + ")";
    }
    return failures;
}

void StagedFiles::Commit()
{
    // Before the checks and the files kept aside: another run's renames
    // would make them stale.
    take_lock();
    for (Staged const& file : m_files)
        check_replaceable(file);
    open_folders();
    for (Staged& file : m_files)
        keep_aside(file);
    make_mark();
    for (size_t i = 0; i < m_files.size(); ++i) {
        Staged& file = m_files[i];
        int error = g_renameHook ? g_renameHook(i, file.given) : 0;
        if (error == 0 && ::rename(file.temporary.c_str(), file.target.c_str()) != 0)
            error = errno;
        if (error != 0)
            undo(i, file.given + ": cannot be replaced: " + std::strerror(error));
        file.temporary.clear();
    }
    // The renames reach the disk before the mark goes; when they cannot,
    // the build has not happened.
    if (!flush_folders())
        undo(m_files.size(), "the renamed files cannot be flushed to the disk: " + errno_text());
    if (!remove_mark())
        undo(m_files.size(), m_mark.string() + ": the mark of a build in progress cannot be removed: "
                                 + errno_text());
    for (Staged& file : m_files) {
        if (!file.kept.empty())
            ::unlink(file.kept.c_str());
        file.kept.clear();
    }
    m_committed = true;
    release_lock();
}

void StagedFiles::undo(size_t renamed, std::string const& failure)
{
    std::string const failures = put_back(renamed);
    if (failures.empty())
        throw BuildError(failure + "; every file is as it was");
    throw BuildError(failure + ", and the files renamed before could not all be put back" + failures
                     + (m_mark.empty() ? "" : "; " + m_mark.string() + " marks the set as incomplete"));
}

void StagedFilesRenameHookForTesting(StagedRenameHook hook) { g_renameHook = std::move(hook); }
void StagedFilesPutBackHookForTesting(StagedRenameHook hook) { g_putBackHook = std::move(hook); }
void StagedFilesHardLinksForTesting(bool use) { g_hardLinks = use; }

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
