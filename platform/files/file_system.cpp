// platform/files/file_system.cpp: entry lookup, listings, attributes, times,
// folders, deleting, moving and copying over the host's calls.
//
// A find handle owns its open folder stream (or, for a lookup of one name,
// nothing) and the pattern it matches; entries are described with lstat, so
// that a link shows as a reparse point, and with stat for what it leads to.
#include "platform/files/file_system.h"
#include "platform/files/file_in_use.h"

#include "platform/files/files.h"
#include "platform/files/host_names.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/text/nls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long long kSecondsFrom1601To1970 = 11644473600LL;

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

bool host_of(LPCWSTR path, std::string& host)
{
    DWORD error = path ? PlatformHostPathFromWindows(path, host) : ERROR_PATH_NOT_FOUND;
    if (error) {
        SetLastError(error);
        return false;
    }
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    return true;
}

// Runs `use(host, found)` on the host form of `path` (without trailing
// separators), converted again while the use answers that it found gone
// what the conversion found (platform/files/paths.h); false, with the last
// error set, when the path has no host form or kept going.
template <typename Use>
bool with_host(LPCWSTR path, Use use)
{
    DWORD const error = path ? PlatformUseHostPath(path,
                                                   [&](std::string& host, PlatformPathFound found) {
                                                       while (host.size() > 1 && host.back() == '/')
                                                           host.pop_back();
                                                       return use(host, found);
                                                   })
                             : DWORD(ERROR_PATH_NOT_FOUND);
    if (error) {
        SetLastError(error);
        return false;
    }
    return true;
}

// Whether the host's answer just given (errno) finds gone what the
// conversion found; read before any other call can change errno.
bool found_gone(std::string const& host, PlatformPathFound found, bool makesLast = false)
{
    int const error = errno;
    bool const gone = PlatformFoundNameGone(host, error, found, makesLast);
    errno = error;   // for the failure that the caller reports when nothing has gone
    return gone;
}

// A use's failure (platform/files/paths.h): nothing was found gone, and the
// call fails with `error`.
bool fails_with(DWORD error)
{
    SetLastError(error);
    return false;
}

// What a copy or a move found gone of what the conversions of its two paths
// found: its source, or the target or the folder that is to hold it.
struct TwoPathsGone {
    bool source = false;
    bool target = false;
};

char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// "*" and "?" over the Windows form of a name, ignoring ASCII case; "?"
// takes one unit.
bool matches(std::u16string_view pattern, std::u16string_view name)
{
    if (pattern == u"*.*")
        return true;
    size_t p = 0, n = 0;
    size_t star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

FILETIME time_of(struct timespec const& t) { return PlatformFileTimeFromHost(t.tv_sec, t.tv_nsec); }

// Fills the record for the entry at `host` named `name` (`wide` in its
// Windows form); false when it has gone (errno that of the look) or its
// name does not fit.
bool describe(std::string const& host, std::string const& name, std::u16string const& wide,
              WIN32_FIND_DATAW* data)
{
    struct stat link_info;
    if (lstat(host.c_str(), &link_info) != 0)
        return false;
    struct stat info = link_info;
    bool is_link = S_ISLNK(link_info.st_mode);
    if (is_link && stat(host.c_str(), &info) != 0)
        info = link_info;   // a dangling link describes itself
    if (wide.size() >= std::size(data->cFileName))
        return false;
    std::memset(data, 0, sizeof *data);
    DWORD attributes = 0;
    attributes |= PlatformAttributesOfMode(info.st_mode);
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (is_link)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    data->dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    struct statx birth;
    if (statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &birth) == 0 && (birth.stx_mask & STATX_BTIME))
        data->ftCreationTime = PlatformFileTimeFromHost(birth.stx_btime.tv_sec, birth.stx_btime.tv_nsec);
    else
        data->ftCreationTime = time_of(info.st_ctim);
    data->ftLastAccessTime = time_of(info.st_atim);
    data->ftLastWriteTime = time_of(info.st_mtim);
    uint64_t size = S_ISDIR(info.st_mode) ? 0 : uint64_t(info.st_size);
    data->nFileSizeHigh = DWORD(size >> 32);
    data->nFileSizeLow = DWORD(size);
    std::memcpy(data->cFileName, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return true;
}

// The clocks the rule below reads: the wall clock, which stamps changes, and
// the monotonic one, against which a step of the wall clock shows.
struct ListingClocks {
    struct timespec wall;
    struct timespec steady;
};

ListingClocks const* g_fixed_clocks = nullptr;   // tests set them to place the clock near a stamp
std::atomic<uint32_t> g_listings_opened { 0 };

ListingClocks read_clocks()
{
    if (g_fixed_clocks)
        return *g_fixed_clocks;
    ListingClocks clocks {};
    clock_gettime(CLOCK_REALTIME, &clocks.wall);
    clock_gettime(CLOCK_MONOTONIC, &clocks.steady);
    return clocks;
}

long long nanoseconds_between(struct timespec const& from, struct timespec const& to)
{
    return (long long)(to.tv_sec - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
}

// Whether no change of the folder made after `before` (when its state was
// read) and seen by a stat ending at `now` can carry `stamp`, its change
// time as that state held it. The kernel stamps each change of a folder's
// entries with its coarse clock, at most one scheduler tick (10 ms at the
// slowest rate) behind the wall clock, cut down to the file system's
// granularity: at most 10 ms where stamps keep a fraction of a second, up
// to 2 s (FAT) where they keep none. So a change at T is stamped within
// [T - tick - granularity, T], never later than T. A stamp older than
// `before` by more than that (with a wide margin: 100 ms, or 3 s for
// stamps of whole seconds) cannot come back; a stamp ahead of `now` (a
// clock stepped back since the folder changed) cannot be reached by a
// change made before `now`. In between, a change may be stamped with the
// very time already read and not show. The change time is the witness, not
// the last-write time: every change sets it from the clock, while the
// last-write time may be set to anything (an unpacked archive, a touch).
// A wall clock stepped by more than the margin between the two reads makes
// both bounds void.
bool change_would_show(struct timespec const& stamp, ListingClocks const& before, ListingClocks const& now)
{
    long long const margin = 50000000LL;
    long long const wall = nanoseconds_between(before.wall, now.wall);
    long long const steady = nanoseconds_between(before.steady, now.steady);
    if (wall - steady > margin || steady - wall > margin)
        return false;
    long long const window = stamp.tv_nsec ? 100000000LL : 3000000000LL;
    return nanoseconds_between(stamp, before.wall) >= window || nanoseconds_between(now.wall, stamp) > 0;
}

bool same_time(struct timespec const& a, struct timespec const& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A folder as one stat saw it: which folder, and when its entries and its
// inode last changed (the change time also moves when the last-write time is
// set back by hand).
bool same_folder_state(struct stat const& a, struct stat const& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && same_time(a.st_mtim, b.st_mtim)
           && same_time(a.st_ctim, b.st_ctim);
}

struct FindObject {
    DIR* folder = nullptr;
    std::string folderPath;
    std::u16string pattern;         // Windows form
    std::u16string windowsFolder;   // the folder as the pattern named it
    struct stat opened {};          // the folder just before the stream opened
    ListingClocks before {};        // the clocks just before `opened` was read
    bool reads_opened = false;      // the stream reads the folder `opened` describes
    pid_t owner = 0;                // a forked child shares the stream's position
};

BOOL close_find(void* object)
{
    auto* find = static_cast<FindObject*>(object);
    if (find->folder)
        closedir(find->folder);
    delete find;
    return TRUE;
}

PlatformHandleType const kFindType = { "find", close_find };

// The next matching entry of the listing; false at its end.
bool next_entry(FindObject* find, WIN32_FIND_DATAW* data)
{
    while (dirent* entry = readdir(find->folder)) {
        std::u16string const wide = PlatformWindowsNameFromHost(entry->d_name);
        if (!matches(find->pattern, wide))
            continue;
        std::string path = find->folderPath == "/" ? "/" + std::string(entry->d_name)
                                                   : find->folderPath + "/" + entry->d_name;
        if (describe(path, entry->d_name, wide, data))
            return true;
    }
    return false;
}

std::string base_name(std::string const& host)
{
    size_t slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

bool is_current_directory(std::string const& host)
{
    struct stat a, b;
    return stat(".", &a) == 0 && lstat(host.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool copy_bytes(int from, int to)
{
    for (;;) {
        ssize_t sent = sendfile(to, from, nullptr, 1 << 30);
        if (sent == 0)
            return true;
        if (sent > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        std::vector<char> storage(1 << 16);   // a source that sendfile cannot read
        char* buffer = storage.data();
        for (;;) {
            ssize_t got = read(from, buffer, storage.size());
            if (got == 0)
                return true;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            for (ssize_t done = 0; done < got;) {
                ssize_t put = write(to, buffer + done, size_t(got - done));
                if (put < 0 && errno != EINTR)
                    return false;
                if (put > 0)
                    done += put;
            }
        }
    }
}

// Copies `from` to `to`. `from_found` and `to_found` tell what the
// conversions of their Windows paths found (null for paths in host form);
// `gone` tells, with nothing done, what the copy found gone of it. A target
// the conversion found is opened, never made under that spelling.
BOOL copy_file(std::string const& from, std::string const& to, bool failIfExists,
               PlatformPathFound const* from_found, PlatformPathFound const* to_found, TwoPathsGone& gone)
{
    gone = {};
    struct stat info;
    bool const target_known = to_found && *to_found == PlatformPathFound::Whole
                              && !(lstat(to.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    if (stat(from.c_str(), &info) != 0) {
        gone.source = from_found && found_gone(from, *from_found);
        return fail(PlatformErrorForPath(errno, from));
    }
    // Only a regular file is copied, and only onto one: a FIFO, a socket or
    // a device has no end to copy to, nor a place to copy into. The opens
    // are non-blocking so that one swapped in meanwhile is refused at once.
    if (!S_ISREG(info.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) {
        gone.source = from_found && found_gone(from, *from_found);
        return fail(PlatformErrorFromErrno(errno));
    }
    struct stat opened;
    if (fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(in);
        return fail(ERROR_ACCESS_DENIED);
    }
    struct stat target {};
    if ((target_known && failIfExists) || stat(to.c_str(), &target) == 0) {
        if (failIfExists || !S_ISREG(target.st_mode) || !(target.st_mode & 0222)) {
            close(in);
            return fail(failIfExists ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        }
    }
    int out = open(to.c_str(),
                   O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK
                       | (target_known ? 0 : O_CREAT | (failIfExists ? O_EXCL : 0)), 0666);
    if (out < 0) {
        gone.target = to_found && found_gone(to, *to_found, true);
        DWORD error = PlatformErrorForPath(errno, to);
        close(in);
        return fail(error);
    }
    struct stat written;
    if (fstat(out, &written) != 0 || !S_ISREG(written.st_mode) || ftruncate(out, 0) != 0) {
        close(in);
        close(out);
        return fail(ERROR_ACCESS_DENIED);   // not a regular file: nothing of it is touched
    }
    bool copied = copy_bytes(in, out);
    DWORD error = copied ? ERROR_SUCCESS : PlatformErrorFromErrno(errno);
    struct timespec times[2] = { info.st_atim, info.st_mtim };
    if (copied)
        futimens(out, times);
    if (copied && !(info.st_mode & 0222))
        fchmod(out, info.st_mode & 0555);
    close(in);
    if (close(out) != 0 && copied) {
        copied = false;
        error = PlatformErrorFromErrno(errno);
    }
    if (!copied) {
        unlink(to.c_str());
        return fail(error);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL change_directory(std::string const& host)
{
    if (chdir(host.c_str()) != 0)
        return fail(PlatformErrorForPath(errno, host));
    return TRUE;
}

} // namespace

FILETIME PlatformFileTimeFromHost(long long seconds, long nanoseconds)
{
    uint64_t ticks = uint64_t(seconds + kSecondsFrom1601To1970) * 10000000u + uint64_t(nanoseconds / 100);
    return { DWORD(ticks), DWORD(ticks >> 32) };
}

void PlatformHostTimeFromFileTime(FILETIME time, long long& seconds, long& nanoseconds)
{
    uint64_t ticks = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    seconds = (long long)(ticks / 10000000u) - kSecondsFrom1601To1970;
    nanoseconds = long(ticks % 10000000u) * 100;
}

DWORD PlatformCopyOut(std::u16string const& text, LPWSTR buffer, DWORD size)
{
    if (!buffer || size <= text.size())
        return DWORD(text.size() + 1);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return DWORD(text.size());
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    std::string host;
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string text(pattern);
    size_t cut = text.find_last_of(u"\\/");
    std::u16string last = cut == std::u16string::npos ? text : text.substr(cut + 1);
    bool wild = last.find_first_of(u"*?") != std::u16string::npos;
    if (!wild) {
        bool described = false;
        if (!with_host(pattern, [&](std::string const& host, PlatformPathFound found) {
                // One look describes the entry: a second one could find the
                // name there again after another process renamed it away
                // and back, and take the first look's miss for no entry.
                std::string const name = base_name(host);
                std::u16string const wide = PlatformWindowsNameFromHost(name);
                if (host != "/" && wide.size() < std::size(data->cFileName)) {
                    described = describe(host, name, wide, data);
                    if (described)
                        return false;
                } else if (struct stat info; lstat(host.c_str(), &info) == 0) {
                    SetLastError(ERROR_FILE_NOT_FOUND);   // a root has no entry of its own
                    return false;
                }
                if (found_gone(host, found))   // the look's errno
                    return true;
                SetLastError(PlatformErrorForPath(errno, host));
                return false;
            })
            || !described)
            return INVALID_HANDLE_VALUE;
        auto* find = new FindObject;
        HANDLE handle = PlatformCreateHandle(&kFindType, find);
        if (!handle) {
            delete find;
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    std::u16string folder = cut == std::u16string::npos ? u"." : text.substr(0, cut + 1);
    std::string unused;
    if (!PlatformHostNameFromWindows(last, unused)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // The folder's state is read before the stream opens, so that a change
    // made while the stream reads moves it away from what is kept here.
    ListingClocks before {};
    struct stat opened {};
    bool stamped = false;
    DIR* stream = nullptr;
    if (!with_host(folder.c_str(), [&](std::string const& found_host, PlatformPathFound found) {
            host = found_host;
            before = read_clocks();
            stamped = stat(host.c_str(), &opened) == 0;
            stream = opendir(host.c_str());
            if (!stream) {
                if (found_gone(host, found))
                    return true;
                SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : PlatformErrorForPath(errno, host));
            }
            return false;
        })
        || !stream)
        return INVALID_HANDLE_VALUE;
    g_listings_opened.fetch_add(1, std::memory_order_relaxed);
    auto* find = new FindObject { stream, host, last, folder, opened, before, false, getpid() };
    struct stat reading;
    find->reads_opened = stamped && fstat(dirfd(stream), &reading) == 0 && reading.st_dev == opened.st_dev
                         && reading.st_ino == opened.st_ino;
    if (!next_entry(find, data)) {
        close_find(find);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = PlatformCreateHandle(&kFindType, find);
    if (!handle) {
        close_find(find);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data)
{
    auto* find = static_cast<FindObject*>(PlatformHandleObject(handle, &kFindType));
    if (!find)
        return FALSE;
    if (!data)
        return fail(ERROR_INVALID_PARAMETER);
    if (!find->folder || !next_entry(find, data))
        return fail(ERROR_NO_MORE_FILES);
    return TRUE;
}

bool PlatformFindStillCurrent(HANDLE handle)
{
    auto* find = static_cast<FindObject*>(PlatformHandleObject(handle, &kFindType));
    if (!find || !find->folder || !find->reads_opened || find->owner != getpid())
        return false;
    std::string host;   // the path is resolved afresh: another spelling may match now
    struct stat named;
    if (!host_of(find->windowsFolder.c_str(), host) || stat(host.c_str(), &named) != 0
        || !same_folder_state(named, find->opened))
        return false;
    return change_would_show(find->opened.st_ctim, find->before, read_clocks());   // the clocks after the stat
}

void PlatformSetListingClocksForTesting(struct timespec const* wall, struct timespec const* steady)
{
    static ListingClocks s_fixed;
    if (!wall || !steady) {
        g_fixed_clocks = nullptr;
        return;
    }
    s_fixed = { *wall, *steady };
    g_fixed_clocks = &s_fixed;
}

uint32_t PlatformListingsOpenedForTesting() { return g_listings_opened.load(std::memory_order_relaxed); }

BOOL FindClose(HANDLE handle)
{
    if (!PlatformHandleObject(handle, &kFindType))
        return FALSE;
    return CloseHandle(handle);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    BOOL done = FALSE;
    return with_host(path, [&](std::string const& host, PlatformPathFound found) {
        struct stat info;
        if (stat(host.c_str(), &info) != 0)
            return found_gone(host, found) || fails_with(PlatformErrorForPath(errno, host));
        mode_t mode = info.st_mode & 07777;
        if (attributes & FILE_ATTRIBUTE_READONLY)
            mode &= ~mode_t(0222);
        else if (!(mode & 0222))
            mode |= 0200;
        if (mode != (info.st_mode & 07777) && chmod(host.c_str(), mode) != 0)
            return found_gone(host, found) || fails_with(PlatformErrorFromErrno(errno));
        SetLastError(ERROR_SUCCESS);
        done = TRUE;
        return false;
    }) && done;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    int fd = PlatformFileDescriptor(file);
    if (fd < 0)
        return fail(ERROR_INVALID_HANDLE);
    struct stat info;
    if (fstat(fd, &info) != 0)
        return fail(PlatformErrorFromErrno(errno));
    if (creation) {
        struct statx birth;
        if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &birth) == 0 && (birth.stx_mask & STATX_BTIME))
            *creation = PlatformFileTimeFromHost(birth.stx_btime.tv_sec, birth.stx_btime.tv_nsec);
        else
            *creation = time_of(info.st_ctim);
    }
    if (lastAccess)
        *lastAccess = time_of(info.st_atim);
    if (lastWrite)
        *lastWrite = time_of(info.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, FILETIME const*, FILETIME const* lastAccess, FILETIME const* lastWrite)
{
    int fd = PlatformFileDescriptor(file);
    if (fd < 0)
        return fail(ERROR_INVALID_HANDLE);
    struct timespec times[2] = { { 0, UTIME_OMIT }, { 0, UTIME_OMIT } };
    FILETIME const* given[2] = { lastAccess, lastWrite };
    for (int i = 0; i < 2; ++i) {
        if (!given[i])
            continue;
        long long seconds;
        long nanoseconds;
        PlatformHostTimeFromFileTime(*given[i], seconds, nanoseconds);
        times[i].tv_sec = time_t(seconds);
        times[i].tv_nsec = nanoseconds;
    }
    if (futimens(fd, times) != 0)
        return fail(PlatformErrorFromErrno(errno));
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, void*)
{
    BOOL made = FALSE;
    return with_host(path, [&](std::string const& host, PlatformPathFound found) {
        // A name the conversion found is not made again under that
        // spelling: the folder it named may stand under another one now.
        if (found == PlatformPathFound::Whole)
            return fails_with(ERROR_ALREADY_EXISTS);
        if (mkdir(host.c_str(), 0777) != 0)
            return found_gone(host, found, true)
                   || fails_with(errno == EEXIST ? ERROR_ALREADY_EXISTS
                            : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                              : PlatformErrorFromErrno(errno));
        PlatformForgetPathLookups();
        SetLastError(ERROR_SUCCESS);
        made = TRUE;
        return false;
    }) && made;
}

BOOL RemoveDirectoryW(LPCWSTR path)
{
    BOOL removed = FALSE;
    return with_host(path, [&](std::string const& host, PlatformPathFound found) {
        struct stat info;
        if (lstat(host.c_str(), &info) != 0)
            return found_gone(host, found) || fails_with(PlatformErrorForPath(errno, host));
        if (S_ISLNK(info.st_mode)) {
            if (unlink(host.c_str()) != 0)
                return found_gone(host, found) || fails_with(PlatformErrorFromErrno(errno));
            removed = TRUE;
            return false;
        }
        if (!S_ISDIR(info.st_mode))
            return fails_with(ERROR_DIRECTORY);
        if (is_current_directory(host))
            return fails_with(ERROR_SHARING_VIOLATION);
        if (rmdir(host.c_str()) != 0)
            return found_gone(host, found)
                   || fails_with(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : PlatformErrorFromErrno(errno));
        removed = TRUE;
        return false;
    }) && removed;
}

namespace {

// Deletes the file or link at `host`; `gone` is set, with nothing done,
// when it is not there although the conversion found it (`found`; null
// for a path in host form).
BOOL delete_file(std::string host, PlatformPathFound const* found, bool& gone)
{
    gone = false;
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    struct stat info;
    if (lstat(host.c_str(), &info) != 0) {
        gone = found && found_gone(host, *found);
        return fail(PlatformErrorForPath(errno, host));
    }
    if (S_ISDIR(info.st_mode) || (!S_ISLNK(info.st_mode) && !(info.st_mode & 0222)))
        return fail(ERROR_ACCESS_DENIED);
    if (S_ISREG(info.st_mode)) {
        // The file of a library that a process has loaded is in use.
        if (DWORD error = PlatformUnlinkUnlessInUse(host)) {
            gone = found && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                   && PlatformFoundNameGone(host, ENOENT, *found, false);
            return fail(error);
        }
        return TRUE;
    }
    if (unlink(host.c_str()) != 0) {
        gone = found && found_gone(host, *found);
        return fail(PlatformErrorFromErrno(errno));
    }
    return TRUE;
}

} // namespace

BOOL DeleteFileW(LPCWSTR path)
{
    BOOL deleted = FALSE;
    return with_host(path, [&](std::string const& host, PlatformPathFound found) {
        bool gone = false;
        deleted = delete_file(host, &found, gone);
        return gone;
    }) && deleted;
}

BOOL PlatformDeleteFileAtHostPath(std::string const& host)
{
    bool gone = false;
    return delete_file(host, nullptr, gone);
}

bool PlatformSomethingAtHostPath(std::string const& host)
{
    struct stat info;
    return lstat(host.c_str(), &info) == 0;
}

BOOL DeleteFileA(LPCSTR path)
{
    std::string host;
    if (DWORD error = path ? PlatformHostPathFromAnsi(path, host) : ERROR_PATH_NOT_FOUND)
        return fail(error);
    std::u16string const wide = PlatformWindowsPathFromHost(host);
    return DeleteFileW(wide.c_str());
}

namespace {

// The target of a rename whose new name led to the source itself (its
// spelling differs in case only, so the lookup found the source): the
// source's folder with the new name as it is spelt. ERROR_ALREADY_EXISTS
// when the name is the source's own, or when another entry of the folder
// also answers to it.
DWORD respelt_target(LPCWSTR to, std::string const& source, std::string& target)
{
    std::u16string const text(to);
    size_t const cut = text.find_last_of(u"\\/");
    std::u16string const last = cut == std::u16string::npos ? text : text.substr(cut + 1);
    std::string name;
    if (last.empty() || !PlatformHostNameFromWindows(last, name))
        return ERROR_ALREADY_EXISTS;
    size_t const slash = source.rfind('/');
    std::string const folder = slash == std::string::npos ? "." : slash == 0 ? "/" : source.substr(0, slash);
    std::string const own = slash == std::string::npos ? source : source.substr(slash + 1);
    if (name == own)
        return ERROR_ALREADY_EXISTS;
    DIR* stream = opendir(folder.c_str());
    if (!stream)
        return PlatformErrorFromErrno(errno);
    bool another = false;
    while (dirent* entry = readdir(stream)) {
        if (own != entry->d_name && matches(last, PlatformWindowsNameFromHost(entry->d_name)))
            another = true;
    }
    closedir(stream);
    if (another)
        return ERROR_ALREADY_EXISTS;
    target = (folder == "/" ? "" : folder) + "/" + name;
    return ERROR_SUCCESS;
}

// Moves `source` to `target`, the host forms of `from` and `to`, which
// their conversions found as `source_found` and `target_found` say; `gone`
// tells, with nothing done, what the move found gone of that.
BOOL move_file(LPCWSTR to, std::string const& source, PlatformPathFound source_found, std::string target,
               PlatformPathFound target_found, TwoPathsGone& gone)
{
    gone = {};
    struct stat info;
    if (lstat(source.c_str(), &info) != 0) {
        gone.source = found_gone(source, source_found);
        return fail(PlatformErrorForPath(errno, source));
    }
    if (target == source) {
        // A change of case only: made under the new spelling, as a rename.
        if (DWORD const error = respelt_target(to, source, target))
            return fail(error);
    } else if (target_found == PlatformPathFound::Whole) {
        // The target was there: it is not made again under the spelling
        // found, since it may stand under another one now.
        return fail(ERROR_ALREADY_EXISTS);
    }
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {   // a file system without the flag
        struct stat existing;
        if (lstat(target.c_str(), &existing) == 0)
            return fail(ERROR_ALREADY_EXISTS);
        if (rename(source.c_str(), target.c_str()) == 0)
            return TRUE;
        error = errno;
    }
    if (error == EEXIST)
        return fail(ERROR_ALREADY_EXISTS);
    if (error == ENOENT) {
        // Either the source went, or the folder that is to hold the target.
        if (lstat(source.c_str(), &info) != 0)
            gone.source = PlatformFoundNameGone(source, ENOENT, source_found, false);
        else
            gone.target = PlatformFoundNameGone(target, ENOENT, target_found, true);
        if (gone.source || gone.target)
            return FALSE;
    }
    if (error == EXDEV) {
        if (S_ISDIR(info.st_mode))
            return fail(ERROR_NOT_SAME_DEVICE);
        if (!copy_file(source, target, true, &source_found, &target_found, gone))
            return FALSE;
        if (unlink(source.c_str()) != 0) {
            DWORD failure = PlatformErrorFromErrno(errno);
            unlink(target.c_str());
            return fail(failure);
        }
        return TRUE;
    }
    return fail(error == ENOENT ? PlatformErrorForPath(error, target) : PlatformErrorFromErrno(error));
}

// A copy or a move between two Windows paths, each converted again while
// the call finds gone what its conversion found.
template <typename Call>
BOOL with_two_hosts(LPCWSTR from, LPCWSTR to, Call call)
{
    BOOL result = FALSE;
    bool const converted = with_host(from, [&](std::string const& source, PlatformPathFound source_found) {
        bool source_gone = false;
        bool const both = with_host(to, [&](std::string const& target, PlatformPathFound target_found) {
            TwoPathsGone gone;
            result = call(source, source_found, target, target_found, gone);
            source_gone = gone.source;
            return gone.target && !gone.source;
        });
        if (!both)
            result = FALSE;   // the target's path has no host form, or kept going
        return both && source_gone;
    });
    return converted && result;
}

} // namespace

BOOL MoveFileW(LPCWSTR from, LPCWSTR to)
{
    BOOL const moved = with_two_hosts(from, to,
                                      [&](std::string const& source, PlatformPathFound source_found,
                                          std::string const& target, PlatformPathFound target_found,
                                          TwoPathsGone& gone) {
                                          return move_file(to, source, source_found, target, target_found, gone);
                                      });
    PlatformForgetPathLookups();   // the target's name is new in its folder
    return moved;
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    BOOL const copied = with_two_hosts(from, to,
                                       [&](std::string const& source, PlatformPathFound source_found,
                                           std::string const& target, PlatformPathFound target_found,
                                           TwoPathsGone& gone) {
                                           return copy_file(source, target, failIfExists, &source_found,
                                                            &target_found, gone);
                                       });
    PlatformForgetPathLookups();
    return copied;
}

namespace {

// The host path of an existing entry (a link counts as itself); false with
// the last error set when there is none.
bool existing_entry(LPCWSTR path, std::string& host)
{
    bool there = false;
    DWORD const error = path ? PlatformUseHostPath(path,
                                                   [&](std::string& found_host, PlatformPathFound found) {
                                                       struct stat info;
                                                       if (lstat(found_host.c_str(), &info) != 0) {
                                                           if (found_gone(found_host, found))
                                                               return true;
                                                           SetLastError(PlatformErrorForPath(errno, found_host));
                                                           return false;
                                                       }
                                                       host.swap(found_host);
                                                       there = true;
                                                       return false;
                                                   })
                             : DWORD(ERROR_FILE_NOT_FOUND);
    if (error != ERROR_SUCCESS) {
        SetLastError(error == ERROR_READ_FAULT || error == ERROR_ACCESS_DENIED ? error : DWORD(ERROR_FILE_NOT_FOUND));
        return false;
    }
    return there;
}

} // namespace

DWORD GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size)
{
    std::string host;
    if (!existing_entry(path, host))
        return 0;
    std::u16string text(path);
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    // "C:" and "C:name" are relative to the current folder of the drive.
    bool relative = !(text.size() >= 3 && text[1] == u':' && separator(text[2]))
                    && !(!text.empty() && separator(text[0]));
    if (relative)
        return PlatformCopyOut(text, buffer, size);   // spelt as given, relative to the current folder
    return PlatformCopyOut(PlatformWindowsPathFromHost(host), buffer, size);
}

// The host keeps no short (8.3) names: an existing item's short form is the
// path as given.
DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size)
{
    std::string host;
    if (!existing_entry(path, host))
        return 0;
    return PlatformCopyOut(std::u16string(path), buffer, size);
}

DWORD GetLogicalDrives() { return 1u << 2; }

DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer)
{
    static char const kDrives[] = "C:\\\0";   // with the final zero: two zero bytes
    if (!buffer || size < sizeof kDrives)
        return sizeof kDrives;
    std::memcpy(buffer, kDrives, sizeof kDrives);
    return sizeof kDrives - 1;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    char* path = getcwd(nullptr, 0);
    if (!path) {
        SetLastError(PlatformErrorFromErrno(errno));
        return 0;
    }
    std::u16string windows = PlatformWindowsPathFromHost(path);
    free(path);
    return PlatformCopyOut(windows, buffer, size);
}

BOOL SetCurrentDirectoryW(LPCWSTR path)
{
    BOOL changed = FALSE;
    return with_host(path, [&](std::string const& host, PlatformPathFound found) {
        changed = chdir(host.c_str()) == 0;
        return !changed && (found_gone(host, found) || fails_with(PlatformErrorForPath(errno, host)));
    }) && changed;
}

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    std::string host;
    DWORD error = path ? PlatformHostPathFromAnsi(path, host) : ERROR_PATH_NOT_FOUND;
    return error ? fail(error) : change_directory(host);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return PlatformCopyOut(u"C:\\usr\\lib", buffer, size); }
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return PlatformCopyOut(u"C:\\usr", buffer, size); }

PLATFORM_EXPORT("kernel32", FindFirstFileW);
PLATFORM_EXPORT("kernel32", FindNextFileW);
PLATFORM_EXPORT("kernel32", FindClose);
PLATFORM_EXPORT("kernel32", SetFileAttributesW);
PLATFORM_EXPORT("kernel32", GetFileTime);
PLATFORM_EXPORT("kernel32", SetFileTime);
PLATFORM_EXPORT("kernel32", CreateDirectoryW);
PLATFORM_EXPORT("kernel32", RemoveDirectoryW);
PLATFORM_EXPORT("kernel32", DeleteFileW);
PLATFORM_EXPORT("kernel32", DeleteFileA);
PLATFORM_EXPORT("kernel32", MoveFileW);
PLATFORM_EXPORT("kernel32", CopyFileW);
PLATFORM_EXPORT("kernel32", GetLongPathNameW);
PLATFORM_EXPORT("kernel32", GetShortPathNameW);
PLATFORM_EXPORT("kernel32", GetLogicalDrives);
PLATFORM_EXPORT("kernel32", GetLogicalDriveStringsA);
PLATFORM_EXPORT("kernel32", GetCurrentDirectoryW);
PLATFORM_EXPORT("kernel32", SetCurrentDirectoryW);
PLATFORM_EXPORT("kernel32", SetCurrentDirectoryA);
PLATFORM_EXPORT("kernel32", GetSystemDirectoryW);
PLATFORM_EXPORT("kernel32", GetWindowsDirectoryW);
