// platform/files/folder_index.cpp: indexes of folders' names, kept exact by
// inotify (see folder_index.h).
//
// Invariant: an index's names are its folder's names as they stood when
// the last event read from the queue was queued. Its watch was added before
// its names were read, and an index whose watch gave any event before the
// read was over is never kept: the read then saw a folder that no change
// touched while it ran (a change takes the folder's lock and queues its
// event before it lets go of it, and a read that saw the change came
// after). Events are applied in the order queued; each must find the names
// as it expects them (a name created or moved in is absent, one removed or
// moved out present), or the index is let go. A name moved onto one that was
// there stays, and is marked: a replacing rename leaves it there, but the
// first half of an exchange gives the same event, and its second half moves
// the name out while it is still there; a marked name moved out lets the
// index go. What cannot be kept so (an overflowed queue, a watch that ended)
// is let go too, and the next search reads the folder again.
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "platform/process/last_error.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Names equal ignoring ASCII case hash alike and compare equal.
struct FoldedHash {
    size_t operator()(std::string const& name) const
    {
        uint32_t h = 2166136261u;
        for (char c : name)
            h = (h ^ uint8_t(PlatformFoldHostByte(c))) * 16777619u;
        return h;
    }
};
struct FoldedEqual {
    bool operator()(std::string const& a, std::string const& b) const
    {
        return PlatformHostNamesEqualIgnoringCase(a, b);
    }
};
using Names = std::unordered_multiset<std::string, FoldedHash, FoldedEqual>;

std::atomic<uint64_t> g_answers { 0 };
std::atomic<int> g_init_error { 0 };
std::atomic<int> g_watch_error { 0 };

constexpr size_t kMaxFolders = 16;
constexpr size_t kMaxFolderNames = 200000;
constexpr size_t kMaxNames = 400000;   // of all folders together
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

// Which folder a path names: its device and inode, and its birth time where
// the file system keeps one (an inode number used again is another folder).
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool born = false;
    int64_t birth_seconds = 0;
    uint32_t birth_nanoseconds = 0;

    bool operator==(Identity const& o) const
    {
        return device == o.device && inode == o.inode && born == o.born && birth_seconds == o.birth_seconds
               && birth_nanoseconds == o.birth_nanoseconds;
    }
};

bool identity_of(int at, char const* path, int flags, Identity& identity)
{
    struct statx info;
    if (statx(at, path, flags | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0
        || !(info.stx_mask & STATX_TYPE) || !S_ISDIR(info.stx_mode))
        return false;
    identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity.inode = ino_t(info.stx_ino);
    identity.born = info.stx_mask & STATX_BTIME;
    identity.birth_seconds = identity.born ? info.stx_btime.tv_sec : 0;
    identity.birth_nanoseconds = identity.born ? info.stx_btime.tv_nsec : 0;
    return true;
}

struct Folder {
    Identity identity;
    int watch = -1;
    uint64_t last_use = 0;
    Names names;
    std::unordered_set<std::string> moved_onto;   // names a move landed on while they were there
    uint32_t moved_out_cookie = 0;   // the last event was a move out: its other half may be in flight
};

struct NameCollector final : PlatformFolderVisitor {
    Names& names;
    bool too_many = false;
    explicit NameCollector(Names& n) : names(n) { }
    void operator()(std::string_view name) override
    {
        if (names.size() >= kMaxFolderNames)
            too_many = true;
        else
            names.emplace(name);
    }
};

class Indexes {
public:
    explicit Indexes(pid_t owner) : m_owner(owner) { }

    pid_t owner() const { return m_owner; }

    bool find(std::string const& folder_path, std::string const& name, std::string& found)
    {
        char const* path = folder_path.empty() ? "." : folder_path.c_str();
        std::lock_guard<std::mutex> hold(m_lock);
        // The folder the path names now, before the queue is read: any
        // change that made it so has its event queued already.
        Identity identity;
        if (!identity_of(AT_FDCWD, path, 0, identity) || !ready() || !drain())
            return false;
        Folder* index = nullptr;
        for (auto const& kept : m_folders)
            if (kept->identity == identity)
                index = kept.get();
        if (!index && !(index = build(path, identity)))
            return false;
        index->last_use = ++m_clock;
        found.clear();
        auto [first, last] = index->names.equal_range(name);
        for (auto it = first; it != last; ++it)
            if (found.empty() || *it < found)
                found = *it;
        // Between a rename's two events the name is under neither spelling:
        // a miss then is not proven, and the folder is read instead.
        if (found.empty() && index->moved_out_cookie)
            return false;
        g_answers.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // Lets go of every index and of the notification, which the next
    // search opens again.
    void forget()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        drop_all();
        if (m_notify >= 0)
            close(m_notify);
        m_notify = -1;
        m_retired.clear();
        m_unavailable = false;
    }

    // In a forked child, the parent's instance is left as the fork found
    // it (another thread may have held its lock or been changing its
    // names); only the child's copy of its descriptor is closed, which
    // takes nothing from the parent, whose events the child must never read.
    void abandon_in_child()
    {
        if (m_notify >= 0)
            close(m_notify);
    }

private:
    bool ready()
    {
        if (m_notify >= 0)
            return true;
        if (m_unavailable)
            return false;
        int const simulated = g_init_error.load(std::memory_order_relaxed);
        m_notify = simulated ? -1 : inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_notify >= 0)
            return true;
        int const error = simulated ? simulated : errno;
        // Out of instances, descriptors or memory for now: asked again at
        // the next search. Any other failure: the host has no notification.
        m_unavailable = error != EMFILE && error != ENFILE && error != ENOMEM;
        return false;
    }

    // Applies every event queued so far; false when the queue cannot be
    // read (every index let go).
    bool drain()
    {
        for (;;) {
            ssize_t const n = read(m_notify, m_events, sizeof m_events);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            if (n <= 0) {
                drop_all();
                close(m_notify);
                m_notify = -1;
                return false;
            }
            for (size_t at = 0; at + sizeof(inotify_event) <= size_t(n);) {
                auto const* event = reinterpret_cast<inotify_event const*>(m_events + at);
                apply(*event);
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    void apply(inotify_event const& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            drop_all();
            m_building_touched = true;
            return;
        }
        if (event.mask & IN_IGNORED)
            std::erase(m_retired, event.wd);
        if ((event.mask & IN_ATTRIB) && event.len)
            return;   // an entry's attributes: its name stays
        if (event.wd == m_building_watch) {
            m_building_touched = true;
            return;
        }
        // A rename queues its move out and its move in one after the other
        // while it holds both folders, so no other event of either folder
        // comes between them: a folder whose last event is a move out may
        // still get the other half, the name's new spelling, from a rename
        // that has not yet queued it (see find).
        if (event.mask & IN_MOVED_TO)
            for (auto const& kept : m_folders)
                if (kept->moved_out_cookie == event.cookie)
                    kept->moved_out_cookie = 0;
        Folder* folder = folder_of_watch(event.wd);
        if (!folder)
            return;
        folder->moved_out_cookie = (event.mask & IN_MOVED_FROM) ? event.cookie : 0;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
            drop(folder, !(event.mask & IN_IGNORED));
            return;
        }
        if (!event.len) {
            // The folder's own permissions changed: a read might now be
            // refused, which the index must not answer for.
            if (event.mask & IN_ATTRIB)
                drop(folder, true);
            return;
        }
        std::string name(event.name, strnlen(event.name, event.len));
        auto [first, last] = folder->names.equal_range(name);
        auto exact = std::find(first, last, name);
        bool const there = exact != last;
        if (event.mask & IN_MOVED_TO) {
            if (there)
                folder->moved_onto.insert(std::move(name));
            else
                insert(folder, std::move(name));
        } else if (event.mask & IN_CREATE) {
            if (there)
                drop(folder, true);   // a name made where one was: the names are wrong
            else
                insert(folder, std::move(name));
        } else if (event.mask & IN_MOVED_FROM) {
            if (!there || folder->moved_onto.count(name))
                drop(folder, true);   // an exchange's second half, or names that are wrong
            else
                erase(folder, exact);
        } else if (event.mask & IN_DELETE) {
            if (!there) {
                drop(folder, true);
            } else {
                folder->moved_onto.erase(name);
                erase(folder, exact);
            }
        }
    }

    void insert(Folder* folder, std::string&& name)
    {
        if (folder->names.size() >= kMaxFolderNames || m_names >= kMaxNames) {
            drop(folder, true);
            return;
        }
        folder->names.insert(std::move(name));
        ++m_names;
    }

    void erase(Folder* folder, Names::iterator at)
    {
        folder->names.erase(at);
        --m_names;
    }

    Folder* folder_of_watch(int watch)
    {
        for (auto const& folder : m_folders)
            if (folder->watch == watch)
                return folder.get();
        return nullptr;
    }

    // A watch removed here may still have events queued, up to the host's
    // last one for it (IN_IGNORED); its number is not taken for another
    // folder before.
    void retire(int watch)
    {
        inotify_rm_watch(m_notify, watch);
        m_retired.push_back(watch);
    }

    void drop(Folder* folder, bool remove_watch)
    {
        if (remove_watch)
            retire(folder->watch);
        m_names -= folder->names.size();
        std::erase_if(m_folders, [folder](auto const& kept) { return kept.get() == folder; });
    }

    void drop_all()
    {
        while (!m_folders.empty())
            drop(m_folders.back().get(), true);
    }

    // Indexes the folder at `path`, whose identity was just taken; null
    // when it cannot be (the caller reads the folder instead). The watch is
    // added by path after the folder is opened, and the path must name the
    // opened folder after it too: had the path named another folder when
    // the watch was added, that one was moved or removed since, which its
    // watch tells before the read is over.
    Folder* build(char const* path, Identity const& identity)
    {
        int const descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return nullptr;   // no descriptor left, or gone meanwhile
        Identity opened;
        if (!identity_of(descriptor, "", AT_EMPTY_PATH, opened) || !(opened == identity)
            || !PlatformFolderIsLocal(descriptor)) {
            close(descriptor);
            return nullptr;
        }
        int const simulated = g_watch_error.load(std::memory_order_relaxed);
        int const watch = simulated ? -1 : inotify_add_watch(m_notify, path, kWatchMask);
        if (watch < 0 || folder_of_watch(watch)
            || std::find(m_retired.begin(), m_retired.end(), watch) != m_retired.end()) {
            // No watch left; or a folder indexed already that came to this
            // path meanwhile, whose watch is its own.
            close(descriptor);
            return nullptr;
        }
        m_building_watch = watch;
        m_building_touched = false;
        auto made = std::make_unique<Folder>();
        made->identity = identity;
        made->watch = watch;
        Identity named;
        NameCollector collect(made->names);
        bool one_read = false;
        bool const complete = identity_of(AT_FDCWD, path, 0, named) && named == identity
                              && PlatformReadOpenFolder(descriptor, collect, one_read) == ERROR_SUCCESS
                              && !collect.too_many;
        close(descriptor);
        // What changed while the names were read: any event of the new
        // watch means the read may have seen the folder half changed.
        bool const drained = drain();
        m_building_watch = -1;
        if (!drained)
            return nullptr;
        if (!complete || m_building_touched) {
            retire(watch);
            return nullptr;
        }
        size_t const count = made->names.size();
        while (!m_folders.empty() && (m_folders.size() >= kMaxFolders || m_names + count > kMaxNames)) {
            Folder* oldest = m_folders.front().get();
            for (auto const& folder : m_folders)
                if (folder->last_use < oldest->last_use)
                    oldest = folder.get();
            drop(oldest, true);
        }
        if (m_names + count > kMaxNames) {
            retire(watch);
            return nullptr;
        }
        m_names += count;
        m_folders.push_back(std::move(made));
        return m_folders.back().get();
    }

    pid_t const m_owner;
    std::mutex m_lock;
    int m_notify { -1 };
    bool m_unavailable { false };
    uint64_t m_clock { 0 };
    size_t m_names { 0 };
    int m_building_watch { -1 };
    bool m_building_touched { false };
    std::vector<std::unique_ptr<Folder>> m_folders;
    std::vector<int> m_retired;
    alignas(inotify_event) char m_events[16384];
};

// The indexes of this process. A forked child finds its parent's here and
// makes its own; the parent's are never destroyed (a search may come from a
// thread still running at exit, and a child cannot know their state).
std::atomic<Indexes*> g_indexes { nullptr };

Indexes& indexes()
{
    pid_t const self = getpid();
    for (;;) {
        Indexes* current = g_indexes.load(std::memory_order_acquire);
        if (current && current->owner() == self)
            return *current;
        auto* fresh = new Indexes(self);
        if (g_indexes.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) {
            if (current)
                current->abandon_in_child();
            return *fresh;
        }
        delete fresh;   // another thread of this process made one first
    }
}

} // namespace

bool PlatformFindNameInIndex(std::string const& folder, std::string const& name, std::string& found)
{
    return indexes().find(folder, name, found);
}

uint64_t PlatformFolderIndexAnswersForTesting() { return g_answers.load(std::memory_order_relaxed); }

void PlatformForgetFolderIndexesForTesting() { indexes().forget(); }

void PlatformSetFolderIndexFaultsForTesting(int initError, int watchError)
{
    g_init_error.store(initError, std::memory_order_relaxed);
    g_watch_error.store(watchError, std::memory_order_relaxed);
    indexes().forget();
}
