// platform/files/folder_index.cpp: the case-insensitive search of a folder,
// answered from an index of its names that the host's change notification
// keeps current.
//
// Invariant: an index's names are the folder's names as they stood when the
// last event read from the notification was queued. Its watch was added
// before its names were read, so every change since is among the events
// still to read; events are applied in the order queued, so a change seen
// by the read and reported again by an event leaves the same names. A
// search reads the pending events before it finds its folder, and finds it
// by device and inode, so a folder replaced under the same path is another
// folder. What cannot be kept so (an overflowed queue, a watch that ended)
// is let go, and the next search reads the folder again.
#include "platform/files/folder_index.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Names equal ignoring ASCII case hash alike and compare equal.
struct FoldedHash {
    size_t operator()(std::string const& name) const
    {
        uint32_t h = 2166136261u;
        for (char c : name)
            h = (h ^ uint8_t(fold(c))) * 16777619u;
        return h;
    }
};
struct FoldedEqual {
    bool operator()(std::string const& a, std::string const& b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (fold(a[i]) != fold(b[i]))
                return false;
        return true;
    }
};
using Names = std::unordered_multiset<std::string, FoldedHash, FoldedEqual>;

std::atomic<uint64_t> g_folderReads { 0 };

// Of the names equal to `name` ignoring case, the first in byte order.
void take_better(std::string const& candidate, std::string const& name, std::string& best)
{
    if (FoldedEqual()(candidate, name) && (best.empty() || candidate < best))
        best = candidate;
}

// Reads an open folder's names: the answer for `name`, and every name into
// `names` unless that is nil. False (with `names` emptied) when they are
// more than `limit`.
bool read_names(DIR* dir, std::string const& name, std::string& best, Names* names, size_t limit,
                size_t* count = nullptr)
{
    g_folderReads.fetch_add(1, std::memory_order_relaxed);
    bool kept = true;
    std::string entryName;
    while (dirent* entry = readdir(dir)) {
        entryName.assign(entry->d_name);
        take_better(entryName, name, best);
        if (count && entryName != "." && entryName != "..")
            ++*count;
        if (names && kept) {
            if (names->size() >= limit) {
                names->clear();
                kept = false;
            } else {
                names->insert(entryName);
            }
        }
    }
    return kept;
}

// Reads the folder for the answer alone; how many names it has.
size_t search_folder(char const* path, std::string const& name, std::string& best)
{
    size_t count = 0;
    if (DIR* dir = opendir(path)) {
        read_names(dir, name, best, nullptr, 0, &count);
        closedir(dir);
    }
    return count;
}

std::string search_folder(char const* path, std::string const& name)
{
    std::string best;
    search_folder(path, name, best);
    return best;
}

// File systems whose notification tells of every change to a folder: those
// on the machine's own disks and memory. A network file system tells only
// of the changes made through this machine.
bool local_file_system(long type)
{
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFu) {
    case 0xEF53:        // ext2, ext3, ext4
    case 0x58465342:    // xfs
    case 0x9123683E:    // btrfs
    case 0x01021994:    // tmpfs
    case 0x858458F6:    // ramfs
    case 0x794C7630:    // overlayfs
    case 0xF2F52010:    // f2fs
    case 0x2FC12FC1:    // zfs
    case 0xCA451A4E:    // bcachefs
    case 0x3153464A:    // jfs
    case 0x52654973:    // reiserfs
        return true;
    default:
        return false;
    }
}

constexpr size_t kMaxFolders = 8;
constexpr size_t kMaxNames = 100000;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                | IN_MOVE_SELF | IN_ONLYDIR;

struct Folder {
    dev_t device;
    ino_t inode;
    int watch;
    uint64_t lastUse;
    Names names;
};

class Indexes {
public:
    static Indexes& instance();

    std::string find(std::string const& folderPath, std::string const& name)
    {
        char const* path = folderPath.empty() ? "." : folderPath.c_str();
        std::lock_guard<std::mutex> hold(m_lock);
        // The notification is opened for the first folder worth an index.
        if (m_notify >= 0)
            drain();
        struct stat info;
        if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode))
            return search_folder(path, name);
        Folder* folder = nullptr;
        for (auto const& kept : m_folders)
            if (kept->device == info.st_dev && kept->inode == info.st_ino)
                folder = kept.get();
        std::string best;
        if (!folder) {
            // A small folder costs no more to read than its index to keep,
            // and one of too many names is not kept.
            size_t count = search_folder(path, name, best);
            std::string indexed;
            if (count < kFolderIndexFrom || count >= kMaxNames || !ready()
                || build(path, info, name, indexed) != Built::Kept)
                return best;
            int watch = m_folders.back()->watch;
            drain();   // what changed while the names were read
            folder = folder_of_watch(watch);
            if (!folder)   // let go meanwhile (an overflow of the queue)
                return search_folder(path, name);
            best.clear();   // the index answers, as the folder now stands
        }
        folder->lastUse = ++m_clock;
        auto [first, last] = folder->names.equal_range(name);
        for (auto it = first; it != last; ++it)
            take_better(*it, name, best);
        return best;
    }

    bool indexable(std::string const& folder)
    {
        struct statfs info;
        std::lock_guard<std::mutex> hold(m_lock);
        return ready() && statfs(folder.empty() ? "." : folder.c_str(), &info) == 0
               && local_file_system(info.f_type);
    }

    void forget()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        while (!m_folders.empty())
            drop(m_folders.back().get(), true);
    }

    // A child after fork shares the parent's notification: reading it
    // would take the parent's events. It lets go of it and of its indexes
    // (without removing the watches, which are the parent's too).
    void prepare_fork() { m_lock.lock(); }
    void parent_after_fork() { m_lock.unlock(); }
    void child_after_fork()
    {
        if (m_notify >= 0)
            close(m_notify);
        m_notify = -1;
        m_unavailable = false;
        m_folders.clear();
        m_retired.clear();
        m_lock.unlock();
    }

private:
    bool ready()
    {
        if (m_notify >= 0)
            return true;
        if (m_unavailable)
            return false;
        static bool s_registered = false;
        if (!s_registered) {
            s_registered = true;
            pthread_atfork([] { instance().prepare_fork(); }, [] { instance().parent_after_fork(); },
                           [] { instance().child_after_fork(); });
        }
        m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Out of descriptors or memory for now: asked again at the next search.
        m_unavailable = m_notify < 0 && errno != EMFILE && errno != ENFILE && errno != ENOMEM;
        return m_notify >= 0;
    }

    // Applies every event queued so far.
    void drain()
    {
        for (;;) {
            ssize_t n = read(m_notify, m_events, sizeof m_events);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            if (n <= 0) {
                // The notification no longer answers: nothing it kept holds.
                while (!m_folders.empty())
                    drop(m_folders.back().get(), false);
                close(m_notify);
                m_notify = -1;
                m_unavailable = true;
                return;
            }
            for (size_t at = 0; at + sizeof(inotify_event) <= size_t(n);) {
                inotify_event const* event = reinterpret_cast<inotify_event const*>(m_events + at);
                apply(*event);
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    void apply(inotify_event const& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            while (!m_folders.empty())
                drop(m_folders.back().get(), true);
            return;
        }
        if (event.mask & IN_IGNORED)
            std::erase(m_retired, event.wd);
        Folder* folder = folder_of_watch(event.wd);
        if (!folder)
            return;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
            drop(folder, false);   // the host ends the watch itself
            return;
        }
        if (!event.len)
            return;
        std::string name(event.name, strnlen(event.name, event.len));
        auto [first, last] = folder->names.equal_range(name);
        auto exact = first;
        while (exact != last && *exact != name)
            ++exact;
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            if (exact != last)
                return;
            if (folder->names.size() >= kMaxNames)
                drop(folder, true);
            else
                folder->names.insert(std::move(name));
        } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) && exact != last) {
            folder->names.erase(exact);
        }
    }

    Folder* folder_of_watch(int watch)
    {
        for (auto const& folder : m_folders)
            if (folder->watch == watch)
                return folder.get();
        return nullptr;
    }

    // A watch removed here may still have events queued, until the host's
    // last one for it; its number is not taken for another folder before.
    void drop(Folder* folder, bool removeWatch)
    {
        if (removeWatch)
            remove_watch(folder->watch);
        std::erase_if(m_folders, [folder](auto const& kept) { return kept.get() == folder; });
    }

    enum class Built {
        Kept,       // the last of m_folders
        ReadOnce,   // its names were read but are too many to keep
        Not,        // not indexed, not read
    };
    // Indexes the folder that stat described.
    Built build(char const* path, struct stat const& info, std::string const& name, std::string& best)
    {
        struct statfs system;
        if (statfs(path, &system) != 0 || !local_file_system(system.f_type))
            return Built::Not;
        int watch = inotify_add_watch(m_notify, path, kWatchMask);
        if (watch < 0)
            return Built::Not;
        if (Folder* same = folder_of_watch(watch)) {
            // A folder indexed already, which the path named a moment ago
            // under another inode: replaced meanwhile.
            drop(same, true);
            return Built::Not;
        }
        bool retired = std::find(m_retired.begin(), m_retired.end(), watch) != m_retired.end();
        DIR* dir = retired ? nullptr : opendir(path);
        struct stat opened;
        if (!dir || fstat(dirfd(dir), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
            if (dir)
                closedir(dir);
            if (!retired)
                remove_watch(watch);
            return Built::Not;
        }
        auto made = std::make_unique<Folder>(Folder { info.st_dev, info.st_ino, watch, ++m_clock, {} });
        bool kept = read_names(dir, name, best, &made->names, kMaxNames);
        closedir(dir);
        if (!kept) {
            remove_watch(watch);
            return Built::ReadOnce;
        }
        if (m_folders.size() >= kMaxFolders) {
            Folder* oldest = m_folders.front().get();
            for (auto const& folder : m_folders)
                if (folder->lastUse < oldest->lastUse)
                    oldest = folder.get();
            drop(oldest, true);
        }
        m_folders.push_back(std::move(made));
        best.clear();   // the index answers, with what changed meanwhile
        return Built::Kept;
    }

    void remove_watch(int watch)
    {
        if (inotify_rm_watch(m_notify, watch) == 0)
            m_retired.push_back(watch);
    }

    std::mutex m_lock;
    int m_notify { -1 };
    bool m_unavailable { false };
    uint64_t m_clock { 0 };
    std::vector<std::unique_ptr<Folder>> m_folders;
    std::vector<int> m_retired;
    alignas(inotify_event) char m_events[sizeof(inotify_event) + NAME_MAX + 1 + 4096];
};

// Never destroyed: a search may come from a thread still running at exit.
Indexes& Indexes::instance()
{
    static Indexes* s_indexes = new Indexes;
    return *s_indexes;
}

} // namespace

std::string PlatformFindNameIgnoringCase(std::string const& folder, std::string const& name)
{
    return Indexes::instance().find(folder, name);
}

uint64_t PlatformFolderReadsForTesting()
{
    return g_folderReads.load(std::memory_order_relaxed);
}

bool PlatformFolderIndexableForTesting(std::string const& folder)
{
    return Indexes::instance().indexable(folder);
}

void PlatformForgetFolderIndexesForTesting()
{
    Indexes::instance().forget();
}
