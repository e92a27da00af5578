// platform/files/folder_reader.cpp: folder reads over the kernel's own
// listing call, so that a listing that came whole from one call (the
// folder's lock held throughout) is known as such.
//
// A search reads once; when the folder's times moved during the read and
// the listing took several calls, it reads again with signals held back
// (a pending signal may cut one call short) and a buffer that holds the
// whole listing seen, which makes the next read one call as a rule.
#include "platform/files/folder_reader.h"
#include "platform/process/last_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

std::atomic<uint64_t> g_reads { 0 };
std::atomic<FolderReadHook> g_hook { nullptr };
std::atomic<size_t> g_hook_read_bytes { 0 };

constexpr size_t kFirstBuffer = 64 * 1024;
constexpr size_t kLargestBuffer = 8 * 1024 * 1024;
constexpr size_t kKeptBuffer = 1024 * 1024;
// The largest record one name can take in a listing: a kernel call that
// left this much of its buffer unused stopped at the folder's end.
constexpr size_t kLargestRecord = 280;
constexpr int kReads = 16;

struct ListingRecord {   // the kernel's record of one entry
    uint64_t inode;
    int64_t next;
    uint16_t length;
    uint8_t type;
    char name[1];
};

// Reused by every read of the thread (a read never yields to another fiber
// of it, nor calls itself).
std::vector<char>& buffer_of_thread()
{
    thread_local std::vector<char> t_buffer;
    return t_buffer;
}

bool same_change_time(struct stat const& a, struct stat const& b)
{
    return a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

struct Best final : PlatformFolderVisitor {
    std::string const& name;
    std::string& found;
    Best(std::string const& n, std::string& f) : name(n), found(f) { }
    void operator()(std::string_view entry) override
    {
        if (PlatformHostNamesEqualIgnoringCase(entry, name) && (found.empty() || entry < std::string_view(found)))
            found.assign(entry);
    }
};

} // namespace

char PlatformFoldHostByte(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool PlatformHostNamesEqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (PlatformFoldHostByte(a[i]) != PlatformFoldHostByte(b[i]))
            return false;
    return true;
}

bool PlatformFolderIsLocal(int descriptor)
{
    struct statfs info;
    if (fstatfs(descriptor, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFu) {
    case 0xEF53:        // ext2, ext3, ext4
    case 0x58465342:    // xfs
    case 0x9123683E:    // btrfs
    case 0x01021994:    // tmpfs
    case 0x858458F6:    // ramfs
    case 0x794C7630:    // overlayfs (changes made through it)
    case 0xF2F52010:    // f2fs
    case 0x2FC12FC1:    // zfs
    case 0xCA451A4E:    // bcachefs
    case 0x3153464A:    // jfs
    case 0x52654973:    // reiserfs
        return true;
    default:            // network and user-space file systems, /proc
        return false;
    }
}

DWORD PlatformReadOpenFolder(int descriptor, PlatformFolderVisitor& visit, bool& oneRead)
{
    g_reads.fetch_add(1, std::memory_order_relaxed);
    oneRead = false;
    FolderReadHook const hook = g_hook.load(std::memory_order_acquire);
    size_t const limit = hook ? g_hook_read_bytes.load(std::memory_order_relaxed) : 0;
    std::vector<char>& buffer = buffer_of_thread();
    if (buffer.size() < kFirstBuffer)
        buffer.resize(kFirstBuffer);
    size_t const ask = limit ? std::min(limit, buffer.size()) : buffer.size();
    bool room_left = false;   // the first call stopped at the end, not for want of room
    for (int call = 0;; ++call) {
        ssize_t const got = getdents64(descriptor, buffer.data(), ask);
        if (got < 0) {
            if (errno == EINTR)
                continue;   // nothing was given: the listing goes on where it was
            return ERROR_READ_FAULT;
        }
        if (got == 0) {
            oneRead = call == 1 && room_left;
            return ERROR_SUCCESS;
        }
        if (call == 0)
            room_left = ask - size_t(got) >= kLargestRecord;
        for (size_t at = 0; at < size_t(got);) {
            auto const* record = reinterpret_cast<ListingRecord const*>(buffer.data() + at);
            size_t const length = record->length;
            if (length <= offsetof(ListingRecord, name) || at + length > size_t(got))
                return ERROR_READ_FAULT;
            at += length;
            std::string_view const name(record->name, strnlen(record->name, length - offsetof(ListingRecord, name)));
            if (name == "." || name == "..")
                continue;
            if (hook) {
                FolderReadAction const action = hook(name);
                if (action == FolderReadAction::Fail)
                    return ERROR_READ_FAULT;
                if (action == FolderReadAction::Drop)
                    continue;
            }
            visit(name);
        }
    }
}

DWORD PlatformFindNameByReading(std::string const& folder, std::string const& name, std::string& found)
{
    sigset_t all, kept;
    sigfillset(&all);
    bool held = false;
    DWORD result = ERROR_READ_FAULT;   // what the last read kept seeing: changes
    for (int attempt = 0; attempt < kReads; ++attempt) {
        found.clear();
        int const descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            // A folder that is not there (any more) holds no name; the
            // caller tells that from a folder without it.
            result = errno == ENOENT || errno == ENOTDIR ? DWORD(ERROR_PATH_NOT_FOUND)
                     : errno == EACCES || errno == EPERM ? DWORD(ERROR_ACCESS_DENIED)
                                                         : DWORD(ERROR_READ_FAULT);
            break;
        }
        struct stat before, after;
        bool const described = fstat(descriptor, &before) == 0;
        Best best(name, found);
        bool oneRead = false;
        DWORD const error = PlatformReadOpenFolder(descriptor, best, oneRead);
        bool const unchanged = described && fstat(descriptor, &after) == 0 && same_change_time(before, after);
        bool const snapshot = unchanged || (held && oneRead && PlatformFolderIsLocal(descriptor));
        close(descriptor);
        if (error != ERROR_SUCCESS) {
            result = error;
            break;
        }
        if (snapshot) {
            result = ERROR_SUCCESS;
            break;
        }
        // Read again, whole in one call if the buffer can hold it, with no
        // signal to cut the call short.
        std::vector<char>& buffer = buffer_of_thread();
        if (!oneRead && buffer.size() < kLargestBuffer)
            buffer.resize(std::min(kLargestBuffer, buffer.size() * 4));
        if (!held) {
            pthread_sigmask(SIG_BLOCK, &all, &kept);
            held = true;
        }
    }
    if (held)
        pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    std::vector<char>& buffer = buffer_of_thread();
    if (buffer.size() > kKeptBuffer)
        std::vector<char>().swap(buffer);   // a thread keeps no large buffer between searches
    if (result != ERROR_SUCCESS)
        found.clear();
    return result;
}

uint64_t PlatformFolderReadsForTesting() { return g_reads.load(std::memory_order_relaxed); }

void PlatformSetFolderReadHookForTesting(FolderReadHook hook, size_t readBytes)
{
    g_hook_read_bytes.store(readBytes, std::memory_order_relaxed);
    g_hook.store(hook, std::memory_order_release);
}
