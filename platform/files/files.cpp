// platform/files/files.cpp: the handle table of the layer, and files over host
// file descriptors.
//
// Invariant: a slot is live exactly when its type is set; its generation
// changes every time it is freed, so an old handle value no longer matches.
// Handle values are ((generation << 18) | ((index + 1) << 2)): never 0, never
// INVALID_HANDLE_VALUE, multiples of 4 as Win32 handles are.
#include "platform/files/files.h"
#include "platform/files/file_in_use.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace {

// ---- the handle table

struct Slot {
    PlatformHandleType const* type = nullptr;
    void* object = nullptr;
    uint32_t generation = 0;   // 14 bits are used
};

constexpr uint32_t kMaxSlots = 0xFFFF;
constexpr uint32_t kGenerationMask = 0x3FFF;

std::mutex g_table_lock;
FileFaultHook g_fault_hook = nullptr;
FileOpenFaultHook g_open_fault_hook = nullptr;
// Never destroyed: handles still open when the process ends stay reachable
// (and usable by exit handlers) until the very end.
std::vector<Slot>& g_slots = *new std::vector<Slot>;
std::vector<uint32_t>& g_free_slots = *new std::vector<uint32_t>;

HANDLE encode(uint32_t index, uint32_t generation)
{
    return reinterpret_cast<HANDLE>(uintptr_t((generation << 18) | ((index + 1) << 2)));
}

// The live slot of a handle value; null for anything else. Needs the lock.
Slot* find_slot(HANDLE handle)
{
    uint32_t value = uint32_t(reinterpret_cast<uintptr_t>(handle));
    uint32_t number = (value >> 2) & 0xFFFF;
    if ((value & 3) || number == 0 || number > g_slots.size())
        return nullptr;
    Slot& slot = g_slots[number - 1];
    if (!slot.type || slot.generation != (value >> 18))
        return nullptr;
    return &slot;
}

HANDLE create_handle_locked(PlatformHandleType const* type, void* object)
{
    uint32_t index;
    if (!g_free_slots.empty()) {
        index = g_free_slots.back();
        g_free_slots.pop_back();
    } else if (g_slots.size() < kMaxSlots) {
        index = uint32_t(g_slots.size());
        g_slots.emplace_back();
    } else {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    g_slots[index].type = type;
    g_slots[index].object = object;
    return encode(index, g_slots[index].generation);
}

// ---- files

// What a handle may do to its file, in the bits of the share mode that allow
// the same to others.
enum : DWORD {
    kUsesRead = FILE_SHARE_READ,
    kUsesWrite = FILE_SHARE_WRITE,
    kUsesDelete = FILE_SHARE_DELETE,
};
constexpr DWORD kDeleteAccess = 0x00010000;

struct FileObject {
    int descriptor = -1;
    bool can_read = false;
    bool can_write = false;
    bool regular = false;   // reads of other files end after one transfer
    DWORD uses = 0;         // kUses* bits
    DWORD share = 0;        // FILE_SHARE_* bits
    dev_t device = 0;
    ino_t inode = 0;
    std::string delete_path;   // non-empty: delete the file with its last handle
};

BOOL close_file(void* object);

constexpr PlatformHandleType kFileType = { "file", close_file };

// Live file objects of the same file, other than `self`. Needs the lock.
template <typename Visit>
void for_each_other_handle(dev_t device, ino_t inode, FileObject const* self, Visit visit)
{
    for (Slot& slot : g_slots) {
        if (slot.type != &kFileType)
            continue;
        auto* file = static_cast<FileObject*>(slot.object);
        if (file != self && file->device == device && file->inode == inode)
            visit(*file);
    }
}

BOOL close_file(void* object)
{
    auto* file = static_cast<FileObject*>(object);
    std::string delete_path;
    {
        std::lock_guard<std::mutex> guard(g_table_lock);
        delete_path = std::move(file->delete_path);
        if (!delete_path.empty()) {
            // Another handle of the file carries the deletion to its close.
            bool handed_on = false;
            for_each_other_handle(file->device, file->inode, file, [&](FileObject& other) {
                if (handed_on)
                    return;
                if (other.delete_path.empty())
                    other.delete_path = delete_path;
                handed_on = true;
            });
            if (handed_on)
                delete_path.clear();
        }
    }
    int result = close(file->descriptor);
    if (!delete_path.empty())
        unlink(delete_path.c_str());
    delete file;
    if (result != 0 && errno != EINTR) {
        SetLastError(PlatformErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

FileObject* file_object(HANDLE handle)
{
    return static_cast<FileObject*>(PlatformHandleObject(handle, &kFileType));
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The advisory lock that carries an open's sharing to other processes: an
// open that writes or shares nothing excludes every other locking open, one
// that denies writing excludes writers; an open that lets others write takes
// none. Other processes of the runtime see the lock; in this process the
// handle table decides, so a refusal caused only by our own handles' locks
// does not count.
int advisory_lock_of(DWORD uses, DWORD share)
{
    if (!uses)
        return 0;
    if ((uses & kUsesWrite) || share == 0)
        return LOCK_EX;
    if (!(share & FILE_SHARE_WRITE))
        return LOCK_SH;
    return 0;
}

// Files still marked delete-on-close when the process ends normally go with
// it, as the system would close their handles.
void delete_marked_files_at_exit()
{
    std::lock_guard<std::mutex> guard(g_table_lock);
    for (Slot& slot : g_slots) {
        if (slot.type != &kFileType)
            continue;
        auto* file = static_cast<FileObject*>(slot.object);
        if (!file->delete_path.empty())
            unlink(file->delete_path.c_str());
    }
}

std::once_flag g_exit_cleanup_registered;

// What an open asks of the file, from its access, disposition and flags.
struct OpenRequest {
    bool wants_read = false;
    bool wants_write = false;
    bool delete_on_close = false;
    DWORD uses = 0;       // kUsesRead, kUsesWrite, kUsesDelete
    int open_flags = 0;   // for open(2), without O_CREAT
    mode_t mode = 0;      // of a file made
};

// The request of an open (of a disposition that is one); false, with
// ERROR_INVALID_PARAMETER set, for one that cuts a file it does not write.
bool request_of(DWORD access, DWORD disposition, DWORD flags, OpenRequest& request)
{
    request.wants_read = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    request.wants_write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    bool const append_only
        = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    request.delete_on_close = flags & FILE_FLAG_DELETE_ON_CLOSE;
    if (disposition == TRUNCATE_EXISTING && !request.wants_write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    request.uses = 0;
    if (request.wants_read || (access & (GENERIC_EXECUTE | FILE_EXECUTE)))
        request.uses |= kUsesRead;
    if (request.wants_write)
        request.uses |= kUsesWrite;
    if ((access & (kDeleteAccess | GENERIC_ALL)) || request.delete_on_close)
        request.uses |= kUsesDelete;
    // Every open is non-blocking, so that a FIFO without its other end (or a
    // device that waits for a line) fails or opens at once instead of
    // waiting for ever; the descriptor blocks again once open (check_opened).
    request.open_flags
        = O_CLOEXEC | O_NOCTTY | O_NONBLOCK
          | (request.wants_read && request.wants_write ? O_RDWR : request.wants_write ? O_WRONLY : O_RDONLY)
          | (append_only ? O_APPEND : 0);
    request.mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    return true;
}

// Opens the file at `host`, or makes it, as the disposition says: its
// descriptor, `existed` telling which; or -1 with the last error set, or
// with `gone` set and nothing done when the open finds gone what the
// conversion found (`found`, null for a path in host form). A spelling
// that the conversion found, or that a create found taken, is opened and
// never made.
int open_or_make(std::string const& host, OpenRequest const& request, DWORD disposition,
                 PlatformPathFound const* found, bool& existed, bool& gone)
{
    existed = false;
    PlatformPathFound known = found ? *found : PlatformPathFound::Folder;
    for (int attempt = 0;; ++attempt) {
        if (disposition == CREATE_NEW && known == PlatformPathFound::Whole) {
            SetLastError(ERROR_FILE_EXISTS);   // it was there when the path was converted
            return -1;
        }
        if (disposition != CREATE_NEW) {
            int fd = open(host.c_str(), request.open_flags);
            if (fd < 0 && errno == EWOULDBLOCK)
                fd = open(host.c_str(), request.open_flags & ~O_NONBLOCK);   // a lease being broken: a bounded wait
            if (fd < 0 && errno == EACCES && !request.wants_read && !request.wants_write)
                fd = open(host.c_str(), O_PATH | O_CLOEXEC);   // attributes only
            if (fd >= 0) {
                existed = true;
                return fd;
            }
            int const error = errno;
            if (found && PlatformFoundNameGone(host, error, known, false)) {
                gone = true;   // renamed or removed since it was found: look again
                return -1;
            }
            if (error != ENOENT || disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING
                || attempt > 8) {
                SetLastError(PlatformErrorForPath(error, host));
                return -1;
            }
        }
        int const fd = open(host.c_str(), request.open_flags | O_CREAT | O_EXCL, request.mode);
        if (fd >= 0) {
            PlatformForgetPathLookups();   // a new name in its folder
            return fd;
        }
        int const error = errno;
        if (found && PlatformFoundNameGone(host, error, known, true)) {
            gone = true;   // the folder found for it has gone: look again
            return -1;
        }
        if (error != EEXIST || disposition == CREATE_NEW) {
            SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : PlatformErrorForPath(error, host));
            return -1;
        }
        // EEXIST: someone made it in between; it is opened as an existing
        // file, and looked for again if it goes before that.
        known = PlatformPathFound::Whole;
    }
}

// Whether the open file at `fd` (described into `info`) may be taken for
// the request: ERROR_SUCCESS, or the error to refuse the open with. A
// device's or a FIFO's descriptor is made to block again.
DWORD check_opened(int fd, OpenRequest const& request, DWORD disposition, DWORD flags, bool existed,
                   struct stat& info)
{
    if (fstat(fd, &info) != 0)
        return PlatformErrorFromErrno(errno);
    if (S_ISDIR(info.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS))
        return ERROR_ACCESS_DENIED;
    // A device and a FIFO read and write as the host's own opens do, but a
    // FIFO opened both ways is its own writer: a read of it with nothing in
    // it would wait on itself, so that descriptor stays non-blocking.
    bool const own_writer = S_ISFIFO(info.st_mode) && request.wants_read && request.wants_write;
    if (!S_ISREG(info.st_mode) && !own_writer) {
        int const status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            return PlatformErrorFromErrno(errno);
    }
    bool const empties = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if ((request.wants_write || empties) && existed && !(info.st_mode & 0222))
        return ERROR_ACCESS_DENIED;   // read-only for everyone
    if ((request.wants_write || empties) && existed && S_ISREG(info.st_mode) && PlatformFileIsInUse(fd))
        return ERROR_SHARING_VIOLATION;   // a loaded library's code and data
    return ERROR_SUCCESS;
}

// Gives the open file its handle, unless its sharing conflicts with another
// open of the file, in this process (the handle table) or in another (the
// advisory lock): null then, `conflict` set. The share check, the lock and
// the new slot are one step for other opens.
HANDLE register_open(FileObject* file, struct stat const& info, bool& conflict)
{
    std::lock_guard<std::mutex> guard(g_table_lock);
    // Handles without data access neither ask for nor grant sharing.
    bool others_here = false;
    conflict = false;
    for_each_other_handle(info.st_dev, info.st_ino, nullptr, [&](FileObject const& other) {
        others_here = others_here || other.uses;
        if (file->uses && other.uses && ((file->uses & ~other.share) || (other.uses & ~file->share)))
            conflict = true;
    });
    int const lock = advisory_lock_of(file->uses, file->share);
    if (!conflict && lock && flock(file->descriptor, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK && !others_here)
        conflict = true;   // another process holds the file in a way this open may not share
    return conflict ? nullptr : create_handle_locked(&kFileType, file);
}

// Opens or makes the file at `host`. `found` tells what the conversion of
// the caller's Windows path found there (null for a path in host form);
// `gone` is set, with nothing done, when the open finds gone what the
// conversion found, so that the caller converts the path again. A name the
// conversion found is never made under that spelling: the file it named
// may stand under another spelling now, and making it would give a second.
HANDLE create_file(std::string const& host, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags, PlatformPathFound const* found, bool& gone)
{
    gone = false;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (DWORD error = g_open_fault_hook ? g_open_fault_hook(host.c_str()) : 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    OpenRequest request;
    if (!request_of(access, disposition, flags, request))
        return INVALID_HANDLE_VALUE;
    bool existed = false;
    int const fd = open_or_make(host, request, disposition, found, existed, gone);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;

    auto refuse = [&](DWORD error) {
        close(fd);
        if (!existed)
            unlink(host.c_str());
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    };
    struct stat info;
    if (DWORD const error = check_opened(fd, request, disposition, flags, existed, info))
        return refuse(error);

    auto* file = new FileObject;
    file->descriptor = fd;
    file->can_read = request.wants_read;
    file->can_write = request.wants_write;
    file->regular = S_ISREG(info.st_mode);
    file->uses = request.uses;
    file->share = share & 7;
    file->device = info.st_dev;
    file->inode = info.st_ino;
    if (request.delete_on_close) {
        file->delete_path = host;
        std::call_once(g_exit_cleanup_registered, [] { std::atexit(delete_marked_files_at_exit); });
    }
    bool conflict = false;
    HANDLE const handle = register_open(file, info, conflict);
    if (!handle) {
        delete file;
        return refuse(conflict ? ERROR_SHARING_VIOLATION : ERROR_TOO_MANY_OPEN_FILES);
    }
    bool const empties = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if (empties) {
        int result = request.wants_write ? ftruncate(fd, 0) : truncate(host.c_str(), 0);
        if (result != 0) {
            DWORD error = PlatformErrorFromErrno(errno);
            file->delete_path.clear();   // the open failed: the file stays
            CloseHandle(handle);
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    bool reports_existing = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// The transfer size of one system call: below SSIZE_MAX.
constexpr DWORD kChunk = 1u << 30;

// The attributes of what stands at `host`; `gone` is set, with nothing
// reported, when it is not there although the conversion found it.
DWORD attributes_of(std::string const& host, PlatformPathFound found, bool& gone)
{
    struct stat info;
    if (stat(host.c_str(), &info) != 0) {
        int const error = errno;
        gone = PlatformFoundNameGone(host, error, found, false);
        SetLastError(PlatformErrorForPath(error, host));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = PlatformAttributesOfMode(info.st_mode);
    size_t end = host.find_last_not_of('/');
    if (end != std::string::npos) {
        size_t start = host.rfind('/', end);
        std::string name = host.substr(start == std::string::npos ? 0 : start + 1,
                                       end - (start == std::string::npos ? 0 : start + 1) + 1);
        if (name.size() > 1 && name[0] == '.' && name != "..")
            attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    SetLastError(ERROR_SUCCESS);
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

} // namespace

// ---- the handle table

HANDLE PlatformCreateHandle(PlatformHandleType const* type, void* object)
{
    std::lock_guard<std::mutex> guard(g_table_lock);
    return create_handle_locked(type, object);
}

void* PlatformHandleObject(HANDLE handle, PlatformHandleType const* type)
{
    std::lock_guard<std::mutex> guard(g_table_lock);
    Slot* slot = find_slot(handle);
    if (!slot || slot->type != type) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return slot->object;
}

BOOL CloseHandle(HANDLE object)
{
    PlatformHandleType const* type;
    void* target;
    {
        std::lock_guard<std::mutex> guard(g_table_lock);
        Slot* slot = find_slot(object);
        if (!slot) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        type = slot->type;
        target = slot->object;
        *slot = Slot { nullptr, nullptr, (slot->generation + 1) & kGenerationMask };
        g_free_slots.push_back(uint32_t(slot - g_slots.data()));
    }
    return type->close ? type->close(target) : TRUE;
}

// ---- errors

DWORD PlatformErrorFromErrno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EFAULT: return ERROR_NOACCESS;
    case EFBIG:
    case EOVERFLOW: return ERROR_FILE_TOO_LARGE;
    case ESPIPE: return ERROR_SEEK_ON_DEVICE;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENXIO: return ERROR_PIPE_NOT_CONNECTED;   // a FIFO with no reader, a socket
    case EAGAIN: return ERROR_NO_DATA;             // nothing to read in a non-blocking FIFO
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

DWORD PlatformErrorForPath(int error, std::string const& hostPath)
{
    if (error != ENOENT)
        return PlatformErrorFromErrno(error);
    size_t end = hostPath.find_last_not_of('/');
    if (end == std::string::npos)
        return ERROR_FILE_NOT_FOUND;
    size_t slash = hostPath.rfind('/', end);
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                      : ERROR_PATH_NOT_FOUND;
}

// ---- files

namespace {

// create_file on the host form of a Windows or ANSI path, converted again
// while the open finds gone what the conversion found.
template <typename Path>
HANDLE create_file_at(Path path, DWORD access, DWORD shareMode, DWORD disposition, DWORD flagsAndAttributes)
{
    if (!path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD const error = PlatformUseHostPath(path, [&](std::string const& host, PlatformPathFound found) {
        bool gone = false;
        handle = create_file(host, access, shareMode, disposition, flagsAndAttributes, &found, gone);
        return gone;
    });
    if (error) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

} // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE)
{
    return create_file_at(path, access, shareMode, disposition, flagsAndAttributes);
}

HANDLE PlatformCreateFileAtHostPath(std::string const& host, DWORD access, DWORD shareMode, DWORD disposition,
                                    DWORD flagsAndAttributes)
{
    bool gone = false;
    return create_file(host, access, shareMode, disposition, flagsAndAttributes, nullptr, gone);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE)
{
    return create_file_at(path, access, shareMode, disposition, flagsAndAttributes);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, DWORD* read, void* overlapped)
{
    if (read)
        *read = 0;
    FileObject* file = file_object(handle);
    if (!file)
        return FALSE;
    if (overlapped || (!buffer && toRead))
        return fail(ERROR_INVALID_PARAMETER);
    if (!file->can_read)
        return fail(ERROR_ACCESS_DENIED);
    auto* bytes = static_cast<char*>(buffer);
    DWORD total = 0;
    while (total < toRead) {
        DWORD want = toRead - total < kChunk ? toRead - total : kChunk;
        ssize_t got = ::read(file->descriptor, bytes + total, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (read)
                *read = total;
            return fail(PlatformErrorFromErrno(errno));
        }
        total += DWORD(got);
        if (got == 0 || !file->regular)
            break;
    }
    if (read)
        *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, DWORD* written, void* overlapped)
{
    if (written)
        *written = 0;
    FileObject* file = file_object(handle);
    if (!file)
        return FALSE;
    if (overlapped || (!buffer && toWrite))
        return fail(ERROR_INVALID_PARAMETER);
    if (!file->can_write)
        return fail(ERROR_ACCESS_DENIED);
    auto const* bytes = static_cast<char const*>(buffer);
    DWORD total = 0;
    FileFaultAction action = g_fault_hook ? g_fault_hook(FileFaultPoint::Write, toWrite)
                                          : FileFaultAction::Proceed;
    if (action == FileFaultAction::Fail)
        return fail(ERROR_DISK_FULL);
    if (action == FileFaultAction::TearAndFail)
        toWrite /= 2;
    while (total < toWrite) {
        DWORD want = toWrite - total < kChunk ? toWrite - total : kChunk;
        ssize_t put = write(file->descriptor, bytes + total, want);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (written)
                *written = total;
            return fail(put < 0 ? PlatformErrorFromErrno(errno) : ERROR_DISK_FULL);
        }
        total += DWORD(put);
    }
    if (action == FileFaultAction::TearAndFail) {
        if (written)
            *written = total;
        return fail(ERROR_DISK_FULL);
    }
    if (written)
        *written = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method)
{
    FileObject* file = file_object(handle);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    int64_t move = distanceHigh
                       ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance))
                       : int64_t(distance);
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = lseek(file->descriptor, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat info;
        base = fstat(file->descriptor, &info) == 0 ? int64_t(info.st_size) : -1;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastError(PlatformErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target;
    if (__builtin_add_overflow(base, move, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!distanceHigh && target > int64_t(UINT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);   // the caller could not read the position
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->descriptor, off_t(target), SEEK_SET) < 0) {
        SetLastError(PlatformErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = LONG(uint32_t(uint64_t(target) >> 32));
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(target));
}

DWORD GetFileType(HANDLE handle)
{
    FileObject* file = file_object(handle);
    struct stat info;
    if (!file || fstat(file->descriptor, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    SetLastError(ERROR_SUCCESS);
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode))
        return FILE_TYPE_DISK;
    return S_ISCHR(info.st_mode) ? FILE_TYPE_CHAR : FILE_TYPE_PIPE;
}

DWORD PlatformAttributesOfMode(unsigned mode)
{
    DWORD attributes = 0;
    if (S_ISDIR(mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode))
        attributes |= FILE_ATTRIBUTE_DEVICE;   // a dangling link describes itself and is none
    if (!(mode & 0222))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh)
{
    FileObject* file = file_object(handle);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat info;
    if (fstat(file->descriptor, &info) != 0) {
        SetLastError(PlatformErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    uint64_t size = uint64_t(info.st_size);
    if (sizeHigh)
        *sizeHigh = DWORD(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(size);
}

BOOL SetEndOfFile(HANDLE handle)
{
    FileObject* file = file_object(handle);
    if (!file)
        return FALSE;
    if (!file->can_write)
        return fail(ERROR_ACCESS_DENIED);
    if (g_fault_hook && g_fault_hook(FileFaultPoint::SetEnd, 0) != FileFaultAction::Proceed)
        return fail(ERROR_DISK_FULL);
    off_t position = lseek(file->descriptor, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->descriptor, position) != 0)
        return fail(PlatformErrorFromErrno(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle)
{
    FileObject* file = file_object(handle);
    if (!file)
        return FALSE;
    if (!file->can_write)
        return fail(ERROR_ACCESS_DENIED);
    if (g_fault_hook && g_fault_hook(FileFaultPoint::Flush, 0) != FileFaultAction::Proceed)
        return fail(ERROR_DISK_FULL);
    if (fsync(file->descriptor) != 0 && errno != EINVAL && errno != EROFS)
        return fail(PlatformErrorFromErrno(errno));   // EINVAL: nothing to flush
    return TRUE;
}

namespace {

template <typename Path>
DWORD attributes_at(Path path)
{
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    DWORD const error = path ? PlatformUseHostPath(path,
                                                   [&](std::string const& host, PlatformPathFound found) {
                                                       bool gone = false;
                                                       attributes = attributes_of(host, found, gone);
                                                       return gone;
                                                   })
                             : DWORD(ERROR_PATH_NOT_FOUND);
    if (error) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributes;
}

} // namespace

DWORD GetFileAttributesW(LPCWSTR path) { return attributes_at(path); }

DWORD GetFileAttributesA(LPCSTR path) { return attributes_at(path); }

int PlatformFileDescriptor(HANDLE handle)
{
    FileObject* file = file_object(handle);
    return file ? file->descriptor : -1;
}

HANDLE PlatformHandleForDescriptor(int descriptor)
{
    struct stat info;
    int flags = fcntl(descriptor, F_GETFL);
    if (descriptor < 0 || flags < 0 || fstat(descriptor, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> guard(g_table_lock);
    for (uint32_t index = 0; index < g_slots.size(); ++index) {
        Slot& slot = g_slots[index];
        if (slot.type == &kFileType && static_cast<FileObject*>(slot.object)->descriptor == descriptor)
            return encode(index, slot.generation);
    }
    auto* file = new FileObject;
    file->descriptor = descriptor;
    int mode = flags & O_ACCMODE;
    file->can_read = mode == O_RDONLY || mode == O_RDWR;
    file->can_write = mode == O_WRONLY || mode == O_RDWR;
    file->regular = S_ISREG(info.st_mode);
    file->share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;   // opened elsewhere: no claims
    file->device = info.st_dev;
    file->inode = info.st_ino;
    HANDLE handle = create_handle_locked(&kFileType, file);
    if (!handle) {
        delete file;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

PLATFORM_EXPORT("kernel32", CreateFileW);
PLATFORM_EXPORT("kernel32", CreateFileA);
PLATFORM_EXPORT("kernel32", ReadFile);
PLATFORM_EXPORT("kernel32", WriteFile);
PLATFORM_EXPORT("kernel32", SetFilePointer);
PLATFORM_EXPORT("kernel32", GetFileSize);
PLATFORM_EXPORT("kernel32", SetEndOfFile);
PLATFORM_EXPORT("kernel32", FlushFileBuffers);
PLATFORM_EXPORT("kernel32", CloseHandle);
PLATFORM_EXPORT("kernel32", GetFileAttributesW);
PLATFORM_EXPORT("kernel32", GetFileAttributesA);

void PlatformSetFileFaultHookForTesting(FileFaultHook hook)
{
    g_fault_hook = hook;
}

void PlatformSetFileOpenFaultHookForTesting(FileOpenFaultHook hook)
{
    g_open_fault_hook = hook;
}

namespace {

// Makes a folder's entries (a file created or removed in it) durable.
BOOL flush_folder(std::string const& host)
{
    std::string::size_type slash = host.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return fail(PlatformErrorFromErrno(errno));
    if (g_fault_hook && g_fault_hook(FileFaultPoint::Flush, 0) != FileFaultAction::Proceed) {
        close(descriptor);
        return fail(ERROR_DISK_FULL);
    }
    int result = fsync(descriptor);
    int error = errno;
    close(descriptor);
    if (result != 0 && error != EINVAL)
        return fail(PlatformErrorFromErrno(error));
    return TRUE;
}

}   // namespace

BOOL PlatformFlushFolderOf(LPCWSTR path)
{
    std::string host;
    DWORD error = path ? PlatformHostPathFromWindows(path, host) : ERROR_PATH_NOT_FOUND;
    if (error)
        return fail(error);
    return flush_folder(host);
}

BOOL PlatformFlushFolderOfHostPath(std::string const& host)
{
    return flush_folder(host);
}
