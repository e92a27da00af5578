// platform/files/folder_index.cpp: indexes of folders' names, kept exact by
// inotify (see folder_index.h).
//
// Invariant: a kept index's names, together with its names in doubt, are
// its folder's names as they stood when the last event read from the queue
// was queued; a name in doubt may or may not be there, and is stat'ed
// before a search of the folder answers. Events are applied in the order
// queued, and each event gives its name a state of its own whatever state
// it found (a create or a move in: there; a removal or a move out: gone),
// so an index whose names were taken a little after the events that
// follow comes out exact once those events are applied. Two events say
// less than that, and leave a name in doubt instead: a move out whose move
// in is not read yet (the rename may be giving the name another spelling
// in this folder, or be one half of an exchange), and a move in that lands
// on a name that was there, which a replacing rename and the first half of
// an exchange both give (the name moved out is then gone, or back under
// the second half). A rename holds its folders' locks until it has queued
// every event of it, and no other event of those folders comes between
// its events: a folder's later event, or a lock of the folder taken after
// the move out was read, proves the rename over, and a move out whose move
// in has not come by then went to a folder that is not watched: its name is
// then in doubt (gone, unless the rename exchanged it with an entry of that
// folder, which gives this folder the same events).
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "platform/process/last_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

std::atomic<uint64_t> g_answers { 0 };
std::atomic<int> g_init_error { 0 };
std::atomic<int> g_watch_error { 0 };
std::atomic<FolderEventHold> g_hold { nullptr };

constexpr size_t kNamesBudget = 800000;         // of all folders together
constexpr size_t kFolderNamesBudget = 400000;   // of one folder
constexpr size_t kWatchShare = 8;               // an eighth of the user's watches at most
constexpr size_t kFewestWatches = 64;
constexpr size_t kMostNamesInDoubt = 256;       // more: the index is let go
constexpr uint32_t kSearchesBeforeRetry = 32;   // of a folder whose index was not kept
constexpr size_t kMostRefused = 4096;           // folders remembered as such
constexpr int kLockRounds = 3;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

// ---- a folder's names

// The names of one folder, each once: their bytes one after the other
// (a length byte, then the name), and an open-addressed table of where
// each starts, by the hash of its folded form, so that every spelling of a
// name is found from one probe sequence.
//
// Invariant: m_count live slots, m_used live and removed ones, at most 7
// in 10 of the table; m_dead bytes of removed names in m_bytes.
class NameTable {
public:
    size_t size() const { return m_count; }

    bool contains(std::string_view name) const
    {
        if (m_slots.empty())
            return false;
        uint32_t const hash = hash_of(name);
        for (size_t i = hash & mask();; i = (i + 1) & mask()) {
            Slot const& slot = m_slots[i];
            if (slot.at == kEmpty)
                return false;
            if (slot.at != kRemoved && slot.hash == hash && name_at(slot.at) == name)
                return true;
        }
    }

    // False when there already, or too long to keep (no host name is).
    bool insert(std::string_view name)
    {
        if (name.size() > 255)
            return false;
        if ((m_used + 1) * 10 > m_slots.size() * 7)
            rebuild(std::max<size_t>(16, (m_count + 1) * 2));
        uint32_t const hash = hash_of(name);
        size_t free_slot = SIZE_MAX;
        size_t i = hash & mask();
        for (;; i = (i + 1) & mask()) {
            Slot const& slot = m_slots[i];
            if (slot.at == kEmpty)
                break;
            if (slot.at == kRemoved) {
                if (free_slot == SIZE_MAX)
                    free_slot = i;
            } else if (slot.hash == hash && name_at(slot.at) == name) {
                return false;
            }
        }
        if (free_slot == SIZE_MAX) {
            free_slot = i;
            ++m_used;
        }
        m_slots[free_slot] = { hash, uint32_t(m_bytes.size()) + kFirstName };
        m_bytes += char(uint8_t(name.size()));
        m_bytes.append(name);
        ++m_count;
        return true;
    }

    bool erase(std::string_view name)
    {
        if (m_slots.empty())
            return false;
        uint32_t const hash = hash_of(name);
        for (size_t i = hash & mask();; i = (i + 1) & mask()) {
            Slot& slot = m_slots[i];
            if (slot.at == kEmpty)
                return false;
            if (slot.at != kRemoved && slot.hash == hash && name_at(slot.at) == name) {
                slot.at = kRemoved;
                --m_count;
                m_dead += 1 + name.size();
                if (m_dead > 4096 && m_dead * 2 > m_bytes.size())
                    rebuild(std::max<size_t>(16, m_count * 2));
                return true;
            }
        }
    }

    // The first in byte order of the names equal to `name` ignoring case;
    // empty when there is none.
    std::string_view best(std::string_view name) const
    {
        std::string_view found;
        if (m_slots.empty())
            return found;
        uint32_t const hash = hash_of(name);
        for (size_t i = hash & mask();; i = (i + 1) & mask()) {
            Slot const& slot = m_slots[i];
            if (slot.at == kEmpty)
                return found;
            if (slot.at == kRemoved || slot.hash != hash)
                continue;
            std::string_view const kept = name_at(slot.at);
            if (PlatformHostNamesEqualIgnoringCase(kept, name) && (found.empty() || kept < found))
                found = kept;
        }
    }

    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        std::string().swap(m_bytes);
        m_count = m_used = m_dead = 0;
    }

private:
    struct Slot {
        uint32_t hash;
        uint32_t at;   // kEmpty, kRemoved, or where the name's length byte is, plus kFirstName
    };
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kRemoved = 1;
    static constexpr uint32_t kFirstName = 2;

    static uint32_t hash_of(std::string_view name)
    {
        uint32_t h = 2166136261u;
        for (char c : name)
            h = (h ^ uint8_t(PlatformFoldHostByte(c))) * 16777619u;
        return h;
    }
    size_t mask() const { return m_slots.size() - 1; }
    std::string_view name_at(uint32_t at) const
    {
        size_t const start = at - kFirstName;
        return std::string_view(m_bytes).substr(start + 1, uint8_t(m_bytes[start]));
    }

    // A table of at least `slots` slots (a power of two) holding the live
    // names alone, their bytes packed again.
    void rebuild(size_t slots)
    {
        size_t size = 16;
        while (size < slots)
            size *= 2;
        std::vector<Slot> old_slots(size, Slot { 0, kEmpty });
        old_slots.swap(m_slots);
        std::string old_bytes;
        old_bytes.swap(m_bytes);
        m_bytes.reserve(old_bytes.size() - m_dead);
        m_used = m_count;
        m_dead = 0;
        for (Slot const& slot : old_slots) {
            if (slot.at < kFirstName)
                continue;
            size_t const start = slot.at - kFirstName;
            size_t i = slot.hash & mask();
            while (m_slots[i].at != kEmpty)
                i = (i + 1) & mask();
            m_slots[i] = { slot.hash, uint32_t(m_bytes.size()) + kFirstName };
            m_bytes.append(old_bytes, start, 1 + uint8_t(old_bytes[start]));
        }
    }

    std::vector<Slot> m_slots;
    std::string m_bytes;
    size_t m_count = 0;
    size_t m_used = 0;
    size_t m_dead = 0;
};

// ---- folders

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
struct IdentityHash {
    size_t operator()(Identity const& identity) const
    {
        uint64_t h = uint64_t(identity.inode) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(identity.device) + uint64_t(identity.birth_seconds) * 31 + identity.birth_nanoseconds;
        return size_t(h ^ (h >> 32));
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
    NameTable names;                         // the names known to be there
    std::unordered_set<std::string> doubt;   // names that may or may not be there
    // While its names are read: the names an event touched meanwhile, each
    // stat'ed once the read is over.
    bool building = false;
    std::unordered_set<std::string> touched;
    // A move out of this folder whose move in is not read yet.
    bool moving_out = false;
    uint32_t move_cookie = 0;
    std::string moved_name;
    uint64_t move_round = 0;   // the lock round when it was read
};
using FolderList = std::list<Folder>;   // the most recently searched first

// Gathers a read's names into the index, up to a number, and the read's
// names that equal the sought one ignoring case.
struct BuildCollector final : PlatformFolderVisitor {
    NameTable& names;
    size_t const most;
    std::string const& sought;
    std::vector<std::string> candidates;
    bool too_many = false;
    BuildCollector(NameTable& n, size_t m, std::string const& s) : names(n), most(m), sought(s) { }
    void operator()(std::string_view name) override
    {
        if (PlatformHostNamesEqualIgnoringCase(name, sought))
            candidates.emplace_back(name);
        if (too_many)
            return;
        if (names.size() >= most) {
            too_many = true;
            names.clear();
        } else {
            names.insert(name);
        }
    }
};

// How many watches of the user's the indexes may take.
size_t watch_budget_of_host()
{
    size_t limit = 8192;
    if (FILE* file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
        unsigned long value = 0;
        if (std::fscanf(file, "%lu", &value) == 1 && value > 0)
            limit = value;
        std::fclose(file);
    }
    return std::max(kFewestWatches, limit / kWatchShare);
}

class Indexes {
public:
    // `parent`: the instance a forked child found, which it keeps (reachable,
    // never touched) since it cannot know whether another thread was in it.
    Indexes(pid_t owner, Indexes* parent) : m_owner(owner), m_parent(parent) { }

    pid_t owner() const { return m_owner; }

    FolderIndexAnswer find(std::string const& folder_path, std::string const& name, std::string& found)
    {
        char const* path = folder_path.empty() ? "." : folder_path.c_str();
        std::lock_guard<std::mutex> hold(m_lock);
        // The folder the path names now, before the queue is read: any
        // change that made it so has its event queued already.
        Identity identity;
        if (!identity_of(AT_FDCWD, path, 0, identity) || !ready() || !drain())
            return FolderIndexAnswer::NotIndexed;
        if (auto refused = m_refused.find(identity); refused != m_refused.end()) {
            if (--refused->second > 0)
                return FolderIndexAnswer::NotIndexed;
            m_refused.erase(refused);
        }
        auto kept = m_by_identity.find(identity);
        if (kept == m_by_identity.end())
            return build(path, identity, name, found);
        m_folders.splice(m_folders.begin(), m_folders, kept->second);
        Folder* index = &*kept->second;
        if (index->doubt.size() > kMostNamesInDoubt) {
            // More names to stat than a read is worth: made again.
            drop(*index, true, false);
            return build(path, identity, name, found);
        }
        if ((index->moving_out || !index->doubt.empty()) && !(index = settle(path, identity)))
            return FolderIndexAnswer::NotIndexed;
        found.assign(index->names.best(name));
        g_answers.fetch_add(1, std::memory_order_relaxed);
        return FolderIndexAnswer::Indexed;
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
        m_refused.clear();
        m_held.clear();
        m_holding = false;
        m_release_held = false;
        m_unavailable = false;
        m_watch_budget = 0;
    }

    void set_budget(size_t names, size_t folder_names, size_t watches)
    {
        forget();
        std::lock_guard<std::mutex> hold(m_lock);
        m_names_budget = names ? names : kNamesBudget;
        m_folder_names_budget = folder_names ? folder_names : kFolderNamesBudget;
        m_watch_budget_set = watches;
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
        if (m_notify >= 0) {
            if (!m_watch_budget)
                m_watch_budget = m_watch_budget_set ? m_watch_budget_set : watch_budget_of_host();
            return true;
        }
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
        FolderEventHold const hold = g_hold.load(std::memory_order_acquire);
        if (m_release_held || (!hold && !m_held.empty())) {
            m_release_held = false;
            m_holding = false;
            std::vector<char> held;
            held.swap(m_held);
            for (size_t at = 0; at < held.size();) {
                auto const* event = reinterpret_cast<inotify_event const*>(held.data() + at);
                apply(*event);
                at += sizeof(inotify_event) + event->len;
            }
        }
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
                size_t const size = sizeof(inotify_event) + event->len;
                if (hold && (m_holding || hold(event->mask, std::string_view(event->name, strnlen(event->name, event->len))))) {
                    m_holding = true;
                    m_held.insert(m_held.end(), m_events + at, m_events + at + size);
                } else {
                    apply(*event);
                }
                at += size;
            }
        }
    }

    void apply(inotify_event const& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            drop_all();
            return;
        }
        if (event.mask & IN_IGNORED)
            m_retired.erase(event.wd);
        auto watched = m_by_watch.find(event.wd);
        if (watched == m_by_watch.end())
            return;
        Folder& folder = *watched->second;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
            drop(folder, !(event.mask & IN_IGNORED), false);
            return;
        }
        if (event.mask & IN_MOVE_SELF) {
            // Its names stay what they were; only a folder being read is
            // let go, whose watch might have been set on another folder
            // that left the path.
            if (folder.building)
                drop(folder, true, true);
            return;
        }
        if (!event.len) {
            // The folder's own permissions changed: a read might now be
            // refused, which the index must not answer for.
            if (event.mask & IN_ATTRIB)
                drop(folder, true, true);
            return;
        }
        if (event.mask & IN_ATTRIB)
            return;   // an entry's attributes: its name stays
        std::string name(event.name, strnlen(event.name, event.len));
        // Any other event of this folder proves its last rename over.
        if (folder.moving_out && !((event.mask & IN_MOVED_TO) && event.cookie == folder.move_cookie))
            move_in_elsewhere(folder);
        if (event.mask & IN_MOVED_TO) {
            // Landed on a name that may have been there: a replacing rename
            // (the name moved out is gone) or an exchange's first half (it
            // comes back with the second).
            bool const onto = folder.building || folder.names.contains(name) || folder.doubt.count(name);
            int source_watch = -1;
            std::string moved;
            if (auto from = m_moving_out.find(event.cookie); from != m_moving_out.end()) {
                Folder& source = *from->second;
                source_watch = source.watch;
                moved = std::move(source.moved_name);
                end_move_out(source);
            }
            there(folder, std::move(name));   // may let the folder go
            if (onto && source_watch >= 0)
                if (auto source = m_by_watch.find(source_watch); source != m_by_watch.end())
                    in_doubt(*source->second, std::move(moved));
        } else if (event.mask & IN_CREATE) {
            there(folder, std::move(name));
        } else if (event.mask & IN_DELETE) {
            gone(folder, name);
        } else if (event.mask & IN_MOVED_FROM) {
            gone(folder, name);
            folder.moving_out = true;
            folder.move_cookie = event.cookie;
            folder.moved_name = std::move(name);
            folder.move_round = m_round;
            m_moving_out[event.cookie] = &folder;
        }
    }

    void there(Folder& folder, std::string&& name)
    {
        if (folder.building) {
            folder.touched.insert(std::move(name));
            return;
        }
        folder.doubt.erase(name);
        if (folder.names.insert(name)) {
            ++m_names;
            if (folder.names.size() > m_folder_names_budget)
                drop(folder, true, true);
        }
    }

    void gone(Folder& folder, std::string const& name)
    {
        if (folder.building) {
            folder.touched.insert(name);
            return;
        }
        folder.doubt.erase(name);
        if (folder.names.erase(name))
            --m_names;
    }

    void in_doubt(Folder& folder, std::string&& name)
    {
        if (folder.building) {
            folder.touched.insert(std::move(name));
            return;
        }
        if (folder.names.erase(name))
            --m_names;
        folder.doubt.insert(std::move(name));
    }

    // The folder's last rename is over and its move in went to a folder
    // that is not watched: the name moved out is gone, unless the rename
    // was an exchange with that folder, whose other half brought another
    // entry under the name (this folder's events of a replacing move in
    // from it and a move out to it are the same); it is stat'ed.
    void move_in_elsewhere(Folder& folder)
    {
        std::string moved = std::move(folder.moved_name);
        end_move_out(folder);
        in_doubt(folder, std::move(moved));
    }

    // The folder's last move out went to a folder not watched, or its move
    // in was read: either way the name moved out is settled.
    void end_move_out(Folder& folder)
    {
        if (!folder.moving_out)
            return;
        m_moving_out.erase(folder.move_cookie);
        folder.moving_out = false;
        folder.moved_name.clear();
    }

    // Takes the folder's lock (every call that reads a folder takes it):
    // a rename of that folder whose first event was read before has then
    // queued all of its events.
    void take_lock(int descriptor)
    {
        alignas(8) char listing[1024];
        (void)!getdents64(descriptor, listing, sizeof listing);
        ++m_round;
        m_release_held = true;
    }

    // Settles what the events of the searched folder leave in doubt: its
    // lock is taken until its last move out is over, and its names in
    // doubt are stat'ed. The folder's index, or null when it cannot be
    // settled (the caller reads the folder).
    Folder* settle(char const* path, Identity const& identity)
    {
        int const descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return nullptr;
        Identity opened;
        Folder* folder = nullptr;
        if (identity_of(descriptor, "", AT_EMPTY_PATH, opened) && opened == identity)
            folder = settle_open(descriptor, identity);
        close(descriptor);
        return folder;
    }

    // The same on the folder open at `descriptor`, whose identity is
    // `identity`. Each round takes the lock first, so that a rename under
    // way has queued all of its events before a name is stat'ed (a stat
    // that ended a name's doubt between an exchange's two halves would
    // part them: the second half's move in would no longer land on it).
    // And a stat tells of its own moment, not of the last event read: a
    // name stat'ed missing may have been renamed to another spelling since.
    // So the stats are followed by the lock again and a read of the queue,
    // after which the index holds as of that read's last event, unless the
    // read left new doubt, which the next round settles.
    Folder* settle_open(int descriptor, Identity const& identity)
    {
        Folder* folder = kept(identity);
        for (int round = 0; folder && (folder->moving_out || !folder->doubt.empty()); ++round) {
            if (round == kLockRounds)
                return nullptr;
            take_lock(descriptor);
            uint64_t const locked = m_round;
            if (!drain() || !(folder = kept(identity)))
                return nullptr;
            if (folder->moving_out && folder->move_round < locked)
                move_in_elsewhere(*folder);
            if (!folder->doubt.empty()) {
                if (!stat_names_in_doubt(descriptor, *folder))
                    return nullptr;
                take_lock(descriptor);
                if (!drain())
                    return nullptr;
                folder = kept(identity);
            }
        }
        return folder;
    }

    bool stat_names_in_doubt(int descriptor, Folder& folder)
    {
        while (!folder.doubt.empty()) {
            auto first = folder.doubt.begin();
            struct stat info;
            if (fstatat(descriptor, first->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (folder.names.insert(*first))
                    ++m_names;
            } else if (errno != ENOENT) {
                return false;
            }
            folder.doubt.erase(first);
        }
        return true;
    }

    Folder* kept(Identity const& identity)
    {
        auto it = m_by_identity.find(identity);
        return it == m_by_identity.end() ? nullptr : &*it->second;
    }

    // A watch removed here may still have events queued, up to the host's
    // last one for it (IN_IGNORED); its number is not taken for another
    // folder before.
    void retire(int watch)
    {
        inotify_rm_watch(m_notify, watch);
        m_retired.insert(watch);
    }

    // Lets the folder's index go; `refuse`: it is not built again before a
    // number of searches of it.
    void drop(Folder& folder, bool remove_watch, bool refuse)
    {
        end_move_out(folder);
        if (remove_watch)
            retire(folder.watch);
        if (refuse)
            refuse_folder(folder.identity);
        if (!folder.building) {
            m_by_identity.erase(folder.identity);
            m_names -= folder.names.size();
        }
        if (&folder == m_building)
            m_building = nullptr;
        auto watched = m_by_watch.find(folder.watch);
        FolderList::iterator const at = watched->second;
        m_by_watch.erase(watched);
        m_folders.erase(at);
    }

    void drop_all()
    {
        while (!m_folders.empty())
            drop(m_folders.back(), true, false);
    }

    void refuse_folder(Identity const& identity)
    {
        if (m_refused.size() >= kMostRefused)
            m_refused.clear();
        m_refused[identity] = kSearchesBeforeRetry;
    }

    // Indexes the folder at `path`, whose identity was just taken, and
    // answers the search from the read: from the index when it is kept,
    // from the read alone when the folder has more names than the budget.
    FolderIndexAnswer build(char const* path, Identity const& identity, std::string const& name, std::string& found)
    {
        int const descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return FolderIndexAnswer::NotIndexed;   // no descriptor left, or gone meanwhile
        FolderIndexAnswer const answer = build_open(descriptor, path, identity, name, found);
        close(descriptor);
        return answer;
    }

    FolderIndexAnswer build_open(int descriptor, char const* path, Identity const& identity, std::string const& name,
                                 std::string& found)
    {
        Identity opened;
        if (!identity_of(descriptor, "", AT_EMPTY_PATH, opened) || !(opened == identity))
            return FolderIndexAnswer::NotIndexed;
        if (!PlatformFolderIsLocal(descriptor)) {
            refuse_folder(identity);
            return FolderIndexAnswer::NotIndexed;
        }
        while (!m_folders.empty() && m_by_watch.size() >= m_watch_budget)
            drop(m_folders.back(), true, false);
        // The watch is set on the opened folder itself, through its
        // descriptor's link; where /proc is not to be had, by path, and the
        // path must name the opened folder after it too: had it named
        // another folder when the watch was set, that one moved away since,
        // which its watch tells before the read is over.
        int watch = -1;
        bool by_path = false;
        if (int const simulated = g_watch_error.load(std::memory_order_relaxed)) {
            errno = simulated;
        } else {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
            watch = inotify_add_watch(m_notify, link, kWatchMask);
            if (watch < 0 && errno != ENOSPC && errno != ENOMEM) {
                watch = inotify_add_watch(m_notify, path, kWatchMask);
                by_path = true;
            }
        }
        if (watch < 0) {
            refuse_folder(identity);   // no watch left: not asked for at every search
            return FolderIndexAnswer::NotIndexed;
        }
        if (m_by_watch.count(watch) || m_retired.count(watch))
            return FolderIndexAnswer::NotIndexed;   // a folder indexed already came to the path
        Folder& made = m_folders.emplace_front();
        made.identity = identity;
        made.watch = watch;
        made.building = true;
        m_by_watch[watch] = m_folders.begin();
        m_building = &made;
        size_t const most = std::min(m_folder_names_budget, m_names_budget);
        BuildCollector collect(made.names, most, name);
        bool one_read = false;
        Identity named;
        bool const at_path = !by_path || (identity_of(AT_FDCWD, path, 0, named) && named == identity);
        DWORD const read = at_path ? PlatformReadOpenFolder(descriptor, collect, one_read) : ERROR_READ_FAULT;
        // What changed while the names were read, and what is still
        // changing: each rename out of the folder seen ended under its
        // lock, each name touched stat'ed.
        bool settled = drain() && m_building && read == ERROR_SUCCESS;
        for (int round = 0; settled && m_building->moving_out; ++round) {
            if (round == kLockRounds) {
                settled = false;
                break;
            }
            take_lock(descriptor);
            uint64_t const locked = m_round;
            settled = drain() && m_building;
            if (settled && m_building->moving_out && m_building->move_round < locked)
                move_in_elsewhere(*m_building);
        }
        if (!settled) {
            if (m_building)
                drop(*m_building, true, true);
            else
                refuse_folder(identity);
            return FolderIndexAnswer::NotIndexed;
        }
        Folder& index = *m_building;
        // Each name equal to the sought one, whether it is there: what
        // answers a folder past the budget.
        std::unordered_map<std::string, bool> sought;
        for (std::string const& candidate : collect.candidates)
            sought.emplace(candidate, true);
        for (std::string const& touched : index.touched) {
            struct stat info;
            bool const is_there = fstatat(descriptor, touched.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (!is_there && errno != ENOENT) {
                drop(index, true, true);
                return FolderIndexAnswer::NotIndexed;
            }
            if (PlatformHostNamesEqualIgnoringCase(touched, name))
                sought[touched] = is_there;
            if (!collect.too_many && (is_there ? index.names.insert(touched) : index.names.erase(touched))
                && is_there && index.names.size() > most)
                collect.too_many = true;
        }
        if (collect.too_many)
            return answer_past_budget(descriptor, identity, name, sought, found);
        index.touched.clear();
        index.building = false;
        m_building = nullptr;
        m_by_identity[identity] = m_folders.begin();
        m_names += index.names.size();
        while (m_names > m_names_budget && &m_folders.back() != &index)
            drop(m_folders.back(), true, false);
        // The stats hold at their own moments: the lock and a read of the
        // queue bring the index to the moment of the read's last event (see
        // settle_open).
        take_lock(descriptor);
        if (!drain())
            return FolderIndexAnswer::NotIndexed;
        Folder* current = kept(identity);
        if (current && (current->moving_out || !current->doubt.empty()))
            current = settle_open(descriptor, identity);
        if (!current)
            return FolderIndexAnswer::NotIndexed;
        found.assign(current->names.best(name));
        g_answers.fetch_add(1, std::memory_order_relaxed);
        return FolderIndexAnswer::Indexed;
    }

    // Answers a search of a folder with more names than the budget from its
    // read and the stats of the names its read's time touched (`sought`:
    // each name equal to the sought one, whether it is there), then lets
    // the folder's index go. A stat holds at its own moment, so each round
    // takes the folder's lock, reads the queue and stats again the names
    // equal to the sought one that an event touched since, until a round
    // brings none; a folder that keeps changing them is left to the
    // caller's read.
    FolderIndexAnswer answer_past_budget(int descriptor, Identity const& identity, std::string const& name,
                                         std::unordered_map<std::string, bool>& sought, std::string& found)
    {
        for (int round = 0;; ++round) {
            m_building->touched.clear();
            take_lock(descriptor);
            if (!drain() || !m_building) {
                if (m_building)
                    drop(*m_building, true, true);
                else
                    refuse_folder(identity);
                return FolderIndexAnswer::NotIndexed;
            }
            bool changed = false;
            for (std::string const& touched : m_building->touched) {
                if (!PlatformHostNamesEqualIgnoringCase(touched, name))
                    continue;
                struct stat info;
                bool const is_there = fstatat(descriptor, touched.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
                if (!is_there && errno != ENOENT) {
                    drop(*m_building, true, true);
                    return FolderIndexAnswer::NotIndexed;
                }
                sought[touched] = is_there;
                changed = true;
            }
            if (!changed)
                break;
            if (round + 1 == kLockRounds) {
                drop(*m_building, true, true);
                return FolderIndexAnswer::NotIndexed;
            }
        }
        found.clear();
        for (auto const& [candidate, is_there] : sought)
            if (is_there && (found.empty() || candidate < found))
                found = candidate;
        drop(*m_building, true, true);
        return FolderIndexAnswer::Read;
    }

    pid_t const m_owner;
    Indexes* const m_parent;
    std::mutex m_lock;
    int m_notify { -1 };
    bool m_unavailable { false };
    size_t m_names { 0 };   // of the kept indexes
    size_t m_names_budget { kNamesBudget };
    size_t m_folder_names_budget { kFolderNamesBudget };
    size_t m_watch_budget { 0 };       // read from the host with the first instance
    size_t m_watch_budget_set { 0 };   // set by a test
    uint64_t m_round { 0 };            // how many times a folder's lock was taken
    Folder* m_building { nullptr };
    FolderList m_folders;
    std::unordered_map<Identity, FolderList::iterator, IdentityHash> m_by_identity;   // kept indexes
    std::unordered_map<int, FolderList::iterator> m_by_watch;                          // and the one being built
    std::unordered_map<uint32_t, Folder*> m_moving_out;   // by the cookie of a move out not yet settled
    std::unordered_set<int> m_retired;
    std::unordered_map<Identity, uint32_t, IdentityHash> m_refused;   // searches left before a folder is tried again
    std::vector<char> m_held;   // events a test holds back
    bool m_holding { false };
    bool m_release_held { false };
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
        auto* fresh = new Indexes(self, current);
        if (g_indexes.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) {
            if (current)
                current->abandon_in_child();
            return *fresh;
        }
        delete fresh;   // another thread of this process made one first
    }
}

} // namespace

FolderIndexAnswer PlatformFindNameInIndex(std::string const& folder, std::string const& name, std::string& found)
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

void PlatformSetFolderIndexBudgetForTesting(size_t names, size_t folderNames, size_t watches)
{
    indexes().set_budget(names, folderNames, watches);
}

void PlatformHoldFolderIndexEventsForTesting(FolderEventHold hold) { g_hold.store(hold, std::memory_order_release); }
