// platform/system/registry.cpp: the registry's hives, their files and the Reg calls.
#include "platform/system/registry.h"

#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/text/nls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// ---- the tree

struct Value {
    std::string name;
    DWORD type { REG_NONE };
    std::vector<uint8_t> data;
};

struct Key {
    std::string name;
    std::vector<Value> values;                  // creation order
    std::vector<std::unique_ptr<Key>> subkeys;  // name order, case folded
};

std::string folded(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

bool same_name(std::string_view a, std::string_view b) { return a.size() == b.size() && folded(a) == folded(b); }

Key* find_subkey(Key& key, std::string_view name)
{
    for (auto& sub : key.subkeys)
        if (same_name(sub->name, name))
            return sub.get();
    return nullptr;
}

Value* find_value(Key& key, std::string_view name)
{
    for (auto& value : key.values)
        if (same_name(value.name, name))
            return &value;
    return nullptr;
}

Key* add_subkey(Key& key, std::string_view name)
{
    auto sub = std::make_unique<Key>();
    sub->name = std::string(name);
    std::string order = folded(name);
    auto at = std::find_if(key.subkeys.begin(), key.subkeys.end(),
                           [&](auto const& other) { return folded(other->name) > order; });
    return key.subkeys.insert(at, std::move(sub))->get();
}

// ---- the roots

struct Root {
    uint32_t handle;
    char const* file;
    bool machine;
};
constexpr Root kRoots[] = {
    { 0x80000000u, "HKEY_CLASSES_ROOT", true },
    { 0x80000001u, "HKEY_CURRENT_USER", false },
    { 0x80000002u, "HKEY_LOCAL_MACHINE", true },
    { 0x80000003u, "HKEY_USERS", false },
    { 0x80000005u, "HKEY_CURRENT_CONFIG", true },
};

Root const* root_of(HKEY key)
{
    for (Root const& root : kRoots)
        if (reinterpret_cast<uintptr_t>(key) == root.handle)
            return &root;
    return nullptr;
}

// ---- open keys

struct KeyHandle {
    Root const* root;
    std::vector<std::string> path;
    REGSAM access;
};

std::mutex g_lock;
std::set<KeyHandle*> g_handles;
int g_machine_writable_override = -1;
RegistrySaveFailure g_fail_next_save = RegistrySaveFailure::None;

// The open key a handle names: a root (full access, empty path) or one of ours.
bool resolve_handle(HKEY key, KeyHandle& out)
{
    if (Root const* root = root_of(key)) {
        out = { root, {}, KEY_ALL_ACCESS };
        return true;
    }
    auto* handle = reinterpret_cast<KeyHandle*>(key);
    if (!g_handles.count(handle))
        return false;
    out = *handle;
    return true;
}

// Splits a subkey path at backslashes; empty components are skipped.
LONG split_path(LPCSTR text, std::vector<std::string>& path)
{
    if (!text)
        return ERROR_SUCCESS;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find('\\');
        std::string_view part = rest.substr(0, end);
        if (part.size() > kRegistryMaxKeyName)
            return ERROR_INVALID_PARAMETER;
        if (!part.empty())
            path.emplace_back(part);
        if (path.size() > kRegistryMaxDepth)
            return ERROR_INVALID_PARAMETER;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return ERROR_SUCCESS;
}

bool wants_write(REGSAM access) { return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x10000 | 0x40000)) != 0; }

// ---- folders and rights

std::string env_or_empty(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

bool make_folders(std::string const& folder, mode_t mode)
{
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find('/', at + 1);
        partial = folder.substr(0, at);
        if (partial.empty())
            continue;
        if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool machine_writable()
{
    if (g_machine_writable_override >= 0)
        return g_machine_writable_override == 1;
    if (geteuid() == 0)
        return true;
    std::string folder = PlatformRegistryMachineFolder();
    while (!folder.empty()) {
        if (access(folder.c_str(), F_OK) == 0)
            return access(folder.c_str(), W_OK) == 0;
        size_t slash = folder.rfind('/');
        folder = slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
        if (folder == "/")
            return access("/", W_OK) == 0;
    }
    return false;
}

std::string folder_of(Root const& root)
{
    return root.machine ? PlatformRegistryMachineFolder() : PlatformRegistryUserFolder();
}

// ---- the hive file
//
// "TVREG\0\1\0", then the root key: a key is its name, its values (each a
// name, a type and its data) and its subkeys; every length and count is a
// little-endian u32 and is checked against what is left of the file, and
// the names against what the calls can make (see read_key).

constexpr char kMagic[8] = { 'T', 'V', 'R', 'E', 'G', 0, 1, 0 };

void put_u32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

void put_bytes(std::string& out, void const* bytes, size_t count)
{
    put_u32(out, uint32_t(count));
    out.append(static_cast<char const*>(bytes), count);
}

void write_key(std::string& out, Key const& key)
{
    put_bytes(out, key.name.data(), key.name.size());
    put_u32(out, uint32_t(key.values.size()));
    for (Value const& value : key.values) {
        put_bytes(out, value.name.data(), value.name.size());
        put_u32(out, value.type);
        put_bytes(out, value.data.data(), value.data.size());
    }
    put_u32(out, uint32_t(key.subkeys.size()));
    for (auto const& sub : key.subkeys)
        write_key(out, *sub);
}

struct Reader {
    std::string_view bytes;
    bool ok { true };

    uint32_t u32()
    {
        if (bytes.size() < 4) {
            ok = false;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(uint8_t(bytes[i])) << (8 * i);
        bytes.remove_prefix(4);
        return value;
    }
    std::string_view take(size_t limit)
    {
        uint32_t count = u32();
        if (!ok || count > limit || count > bytes.size()) {
            ok = false;
            return {};
        }
        std::string_view out = bytes.substr(0, count);
        bytes.remove_prefix(count);
        return out;
    }
};

// A key name as a path can name it: one to 255 bytes, neither a backslash
// (which separates path components) nor a zero byte.
bool is_key_name(std::string_view name)
{
    return !name.empty() && name.size() <= kRegistryMaxKeyName && name.find('\\') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}

// Reads one key and everything below it. Besides the lengths and counts,
// the names must be what the calls could have made: the root unnamed,
// every other key named as a path component, no zero byte in a value
// name, no two values of one key under one name, and subkeys in strictly
// rising name order (so no two of one name either). A store that breaks
// any of this was not written here whole and is not read at all.
bool read_key(Reader& in, Key& key, size_t depth)
{
    if (depth > kRegistryMaxDepth)
        return false;
    key.name = std::string(in.take(kRegistryMaxKeyName));
    if (!in.ok || (depth == 0 ? !key.name.empty() : !is_key_name(key.name)))
        return false;
    uint32_t values = in.u32();
    // Each value takes at least 12 bytes, each subkey 12: a count the file
    // cannot hold is refused before anything is allocated for it.
    if (!in.ok || values > in.bytes.size() / 12)
        return false;
    std::vector<std::string> value_names;
    value_names.reserve(values);
    for (uint32_t i = 0; i < values && in.ok; ++i) {
        Value value;
        value.name = std::string(in.take(kRegistryMaxValueName));
        value.type = in.u32();
        std::string_view data = in.take(kRegistryMaxValueData);
        if (value.name.find('\0') != std::string::npos)
            return false;
        value.data.assign(data.begin(), data.end());
        value_names.push_back(folded(value.name));
        key.values.push_back(std::move(value));
    }
    if (!in.ok)
        return false;
    std::sort(value_names.begin(), value_names.end());
    if (std::adjacent_find(value_names.begin(), value_names.end()) != value_names.end())
        return false;
    uint32_t subkeys = in.u32();
    if (!in.ok || subkeys > in.bytes.size() / 12)
        return false;
    std::string previous;
    for (uint32_t i = 0; i < subkeys && in.ok; ++i) {
        auto sub = std::make_unique<Key>();
        if (!read_key(in, *sub, depth + 1))
            return false;
        std::string order = folded(sub->name);
        if (i > 0 && !(previous < order))
            return false;
        previous = std::move(order);
        key.subkeys.push_back(std::move(sub));
    }
    return in.ok;
}

void seed_machine(Key& root)
{
    Key* key = &root;
    for (char const* name : { "SYSTEM", "CurrentControlSet", "Services", "Eventlog", "Application", "Userenv" })
        key = add_subkey(*key, name);
    std::u16string file = u"%SystemRoot%\\System32\\userenv.dll";
    Value message { "EventMessageFile", REG_EXPAND_SZ, {} };
    auto const* units = reinterpret_cast<uint8_t const*>(file.c_str());
    message.data.assign(units, units + (file.size() + 1) * 2);
    key->values.push_back(std::move(message));
    Value types { "TypesSupported", REG_DWORD, { 7, 0, 0, 0 } };
    key->values.push_back(std::move(types));
}

std::string hive_path(Root const& root) { return folder_of(root) + "/" + root.file + ".store"; }

// What loading found: no file yet, a hive, or a file that could not be
// read as one (which reads as empty and is never replaced unkept).
enum class HiveFile { Missing, Loaded, Unreadable };

HiveFile load_hive(Root const& root, Key& hive)
{
    hive = Key {};
    int fd = open(hive_path(root).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return HiveFile::Unreadable;
        if (root.handle == 0x80000002u)
            seed_machine(hive);
        return HiveFile::Missing;
    }
    std::string bytes;
    std::vector<char> buffer(65536);
    ssize_t got;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0 && bytes.size() < (256u << 20))
        bytes.append(buffer.data(), size_t(got));
    close(fd);
    if (got != 0 || bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return HiveFile::Unreadable;
    Reader in { std::string_view(bytes).substr(sizeof kMagic) };
    Key loaded;
    if (!read_key(in, loaded, 0) || !in.bytes.empty())
        return HiveFile::Unreadable;
    hive = std::move(loaded);
    return HiveFile::Loaded;
}

// Before a hive that could not be read is replaced, the file is kept under
// a name of its own beside it ("<root>.store.damaged", then ".damaged.2"
// and so on; an earlier copy is never overwritten), and the keeping is
// reported on standard error. A hard link keeps it: the new hive's rename
// then replaces only the name. False when it cannot be kept: the write is
// refused rather than lose the file.
bool keep_unreadable_hive(Root const& root)
{
    constexpr int kMostCopies = 1000;
    std::string const path = hive_path(root);
    for (int copy = 1; copy <= kMostCopies; ++copy) {
        std::string aside = path + ".damaged" + (copy == 1 ? std::string() : "." + std::to_string(copy));
        if (link(path.c_str(), aside.c_str()) == 0) {
            std::string report = "The registry store \"" + path + "\" could not be read; it is kept as \"" + aside
                                 + "\" and a new store replaces it.\n";
            fputs(report.c_str(), stderr);
            fflush(stderr);
            return true;
        }
        if (errno == ENOENT)
            return true;   // gone meanwhile: nothing is left to keep
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool write_all(int fd, std::string const& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += size_t(wrote);
    }
    return true;
}

LONG save_hive(Root const& root, Key const& hive)
{
    std::string bytes(kMagic, sizeof kMagic);
    write_key(bytes, hive);
    std::string path = hive_path(root);
    std::string temporary = path + ".new" + std::to_string(getpid());
    RegistrySaveFailure failure = std::exchange(g_fail_next_save, RegistrySaveFailure::None);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return ERROR_WRITE_FAULT;
    if (failure == RegistrySaveFailure::Write)
        bytes.resize(bytes.size() / 2);
    bool written = write_all(fd, bytes) && fsync(fd) == 0;
    close(fd);
    if (!written || failure == RegistrySaveFailure::Write || failure == RegistrySaveFailure::Rename
        || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return ERROR_WRITE_FAULT;
    }
    int folder = open(folder_of(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return ERROR_SUCCESS;
}

// One transaction: the hive loaded under its lock, `work` run on it, and the
// hive saved when `work` succeeded and reports a change.
template <typename Work>
LONG with_hive(Root const& root, bool write, Work work)
{
    std::string folder = folder_of(root);
    int lock = -1;
    if (write) {
        if (!make_folders(folder, root.machine ? 0755 : 0700))
            return ERROR_ACCESS_DENIED;
        lock = open((folder + "/" + root.file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0)
            return ERROR_ACCESS_DENIED;
    } else {
        lock = open((folder + "/" + root.file + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (lock >= 0)
        while (flock(lock, write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) { }
    Key hive;
    HiveFile const found = load_hive(root, hive);
    bool changed = false;
    LONG result = work(hive, changed);
    if (result == ERROR_SUCCESS && changed)
        result = found == HiveFile::Unreadable && !keep_unreadable_hive(root) ? LONG(ERROR_WRITE_FAULT)
                                                                               : save_hive(root, hive);
    if (lock >= 0)
        close(lock);
    return result;
}

Key* walk(Key& hive, std::vector<std::string> const& path)
{
    Key* key = &hive;
    for (auto const& part : path)
        if (!(key = find_subkey(*key, part)))
            return nullptr;
    return key;
}

HKEY new_handle(Root const* root, std::vector<std::string> path, REGSAM access)
{
    auto* handle = new KeyHandle { root, std::move(path), access };
    g_handles.insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

LONG open_or_create(HKEY key, LPCSTR subKey, REGSAM access, bool create, HKEY* result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard guard(g_lock);
    KeyHandle base;
    if (!resolve_handle(key, base))
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> path = base.path;
    if (LONG error = split_path(subKey, path))
        return error;
    if (path.size() > kRegistryMaxDepth)
        return ERROR_INVALID_PARAMETER;
    bool may_write = !base.root->machine || machine_writable();
    if (wants_write(access) && !may_write)
        return ERROR_ACCESS_DENIED;
    bool created = false;
    LONG error = with_hive(*base.root, create, [&](Key& hive, bool& changed) -> LONG {
        if (!walk(hive, base.path))
            return ERROR_KEY_DELETED;
        Key* at = &hive;
        for (auto const& part : path) {
            Key* next = find_subkey(*at, part);
            if (!next) {
                if (!create)
                    return ERROR_FILE_NOT_FOUND;
                if (!may_write || !(base.access & KEY_CREATE_SUB_KEY))
                    return ERROR_ACCESS_DENIED;
                next = add_subkey(*at, part);
                created = changed = true;
            }
            at = next;
        }
        return ERROR_SUCCESS;
    });
    if (error)
        return error;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new_handle(base.root, std::move(path), access);
    return ERROR_SUCCESS;
}

// Runs `work` on the key a handle names, failing as Windows does for a bad
// handle, a refused right or a key deleted meanwhile.
template <typename Work>
LONG with_key(HKEY key, REGSAM needed, bool write, Work work)
{
    std::lock_guard guard(g_lock);
    KeyHandle handle;
    if (!resolve_handle(key, handle))
        return ERROR_INVALID_HANDLE;
    if ((handle.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    if (write && handle.root->machine && !machine_writable())
        return ERROR_ACCESS_DENIED;
    return with_hive(*handle.root, write, [&](Key& hive, bool& changed) -> LONG {
        Key* at = walk(hive, handle.path);
        return at ? work(*at, changed) : LONG(ERROR_KEY_DELETED);
    });
}

LONG delete_key(HKEY key, LPCSTR subKey, bool recursive)
{
    std::vector<std::string> rest;
    if (LONG error = split_path(subKey, rest))
        return error;
    if (rest.empty())
        return ERROR_INVALID_PARAMETER;
    std::string last = rest.back();
    rest.pop_back();
    return with_key(key, 0, true, [&](Key& at, bool& changed) -> LONG {
        Key* parent = &at;
        for (auto const& part : rest)
            if (!(parent = find_subkey(*parent, part)))
                return ERROR_FILE_NOT_FOUND;
        auto it = std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                               [&](auto const& sub) { return same_name(sub->name, last); });
        if (it == parent->subkeys.end())
            return ERROR_FILE_NOT_FOUND;
        if (!recursive && !(*it)->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// ANSI bytes (as RegSetValueExA takes them) to the stored UTF-16 bytes.
std::vector<uint8_t> ansi_to_stored(BYTE const* data, DWORD size)
{
    std::vector<uint8_t> out;
    if (!size)
        return out;
    int units = MultiByteToWideChar(0, 0, reinterpret_cast<LPCSTR>(data), int(size), nullptr, 0);
    std::u16string wide(size_t(std::max(units, 0)), u'\0');
    if (units > 0)
        MultiByteToWideChar(0, 0, reinterpret_cast<LPCSTR>(data), int(size), wide.data(), units);
    auto const* bytes = reinterpret_cast<uint8_t const*>(wide.data());
    out.assign(bytes, bytes + wide.size() * 2);
    return out;
}

// Stored UTF-16 bytes to the ANSI bytes RegQueryValueExA gives.
std::string stored_to_ansi(std::vector<uint8_t> const& data)
{
    std::u16string wide(data.size() / 2, u'\0');
    std::memcpy(wide.data(), data.data(), wide.size() * 2);
    if (wide.empty())
        return {};
    int bytes = WideCharToMultiByte(0, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(std::max(bytes, 0)), '\0');
    if (bytes > 0)
        WideCharToMultiByte(0, 0, wide.data(), int(wide.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string wide_name(LPCWSTR name)
{
    if (!name || !*name)
        return {};
    int bytes = WideCharToMultiByte(0, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(std::max(bytes, 1)), '\0');
    if (bytes > 0)
        WideCharToMultiByte(0, 0, name, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Copies `bytes` out by the query contract.
LONG give_data(std::string_view bytes, DWORD type, DWORD* typeOut, BYTE* data, DWORD* size)
{
    if (typeOut)
        *typeOut = type;
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD room = *size;
    *size = DWORD(bytes.size());
    if (!data)
        return ERROR_SUCCESS;
    if (room < bytes.size())
        return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LONG query_value(HKEY key, std::string const& name, bool ansi, DWORD* type, BYTE* data, DWORD* size)
{
    return with_key(key, KEY_QUERY_VALUE, false, [&](Key& at, bool&) -> LONG {
        Value* value = find_value(at, name);
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        if (ansi && is_string_type(value->type))
            return give_data(stored_to_ansi(value->data), value->type, type, data, size);
        std::string_view raw(reinterpret_cast<char const*>(value->data.data()), value->data.size());
        return give_data(raw, value->type, type, data, size);
    });
}

LONG set_value(HKEY key, std::string const& name, DWORD type, std::vector<uint8_t> bytes)
{
    if (name.size() > kRegistryMaxValueName)
        return ERROR_INVALID_PARAMETER;
    if (bytes.size() > kRegistryMaxValueData)
        return ERROR_NOT_ENOUGH_MEMORY;
    return with_key(key, KEY_SET_VALUE, true, [&](Key& at, bool& changed) -> LONG {
        if (Value* value = find_value(at, name)) {
            value->type = type;
            value->data = std::move(bytes);
        } else {
            at.values.push_back(Value { name, type, std::move(bytes) });
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG give_name(std::string const& name, LPSTR buffer, DWORD* length)
{
    if (!buffer || !length)
        return ERROR_INVALID_PARAMETER;
    if (*length <= name.size())
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *length = DWORD(name.size());
    return ERROR_SUCCESS;
}

} // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void*, HKEY* result,
                     DWORD* disposition)
{
    return open_or_create(key, subKey, access, true, result, disposition);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, HKEY* result)
{
    return open_or_create(key, subKey, access, false, result, nullptr);
}

LONG RegCloseKey(HKEY key)
{
    if (root_of(key))
        return ERROR_SUCCESS;
    std::lock_guard guard(g_lock);
    auto* handle = reinterpret_cast<KeyHandle*>(key);
    if (!g_handles.erase(handle))
        return ERROR_INVALID_HANDLE;
    delete handle;
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return delete_key(key, subKey, false); }
LONG SHDeleteKeyA(HKEY key, LPCSTR subKey) { return delete_key(key, subKey, true); }

LONG RegDeleteValueA(HKEY key, LPCSTR name)
{
    std::string wanted = name ? name : "";
    return with_key(key, KEY_SET_VALUE, true, [&](Key& at, bool& changed) -> LONG {
        auto it = std::find_if(at.values.begin(), at.values.end(),
                               [&](Value const& value) { return same_name(value.name, wanted); });
        if (it == at.values.end())
            return ERROR_FILE_NOT_FOUND;
        at.values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, DWORD* classLength, DWORD*, DWORD* subKeys,
                      DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength, DWORD* securityDescriptor, void* lastWriteTime)
{
    return with_key(key, KEY_QUERY_VALUE, false, [&](Key& at, bool&) -> LONG {
        if (keyClass && classLength && *classLength)
            keyClass[0] = 0;
        if (classLength)
            *classLength = 0;
        if (maxClassLength)
            *maxClassLength = 0;
        if (securityDescriptor)
            *securityDescriptor = 0;
        if (lastWriteTime)
            std::memset(lastWriteTime, 0, 8);
        DWORD longest_key = 0, longest_name = 0, longest_data = 0;
        for (auto const& sub : at.subkeys)
            longest_key = std::max(longest_key, DWORD(sub->name.size()));
        for (auto const& value : at.values) {
            longest_name = std::max(longest_name, DWORD(value.name.size()));
            longest_data = std::max(longest_data, DWORD(value.data.size()));
        }
        if (subKeys)
            *subKeys = DWORD(at.subkeys.size());
        if (maxSubKeyLength)
            *maxSubKeyLength = longest_key;
        if (values)
            *values = DWORD(at.values.size());
        if (maxValueNameLength)
            *maxValueNameLength = longest_name;
        if (maxValueLength)
            *maxValueLength = longest_data;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD*, LPSTR keyClass,
                   DWORD* classLength, void* lastWriteTime)
{
    return with_key(key, KEY_ENUMERATE_SUB_KEYS, false, [&](Key& at, bool&) -> LONG {
        if (index >= at.subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        if (keyClass && classLength && *classLength)
            keyClass[0] = 0;
        if (classLength)
            *classLength = 0;
        if (lastWriteTime)
            std::memset(lastWriteTime, 0, 8);
        return give_name(at.subkeys[index]->name, name, nameLength);
    });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                   DWORD* dataLength)
{
    return with_key(key, KEY_QUERY_VALUE, false, [&](Key& at, bool&) -> LONG {
        if (index >= at.values.size())
            return ERROR_NO_MORE_ITEMS;
        Value const& value = at.values[index];
        if (LONG error = give_name(value.name, name, nameLength))
            return error;
        if (is_string_type(value.type))
            return give_data(stored_to_ansi(value.data), value.type, type, data, dataLength);
        std::string_view raw(reinterpret_cast<char const*>(value.data.data()), value.data.size());
        return give_data(raw, value.type, type, data, dataLength);
    });
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    return query_value(key, name ? name : "", true, type, data, size);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    return query_value(key, wide_name(name), false, type, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, BYTE const* data, DWORD size)
{
    if (size && !data)
        return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> bytes = is_string_type(type) ? ansi_to_stored(data, size)
                                                      : std::vector<uint8_t>(data, data + size);
    return set_value(key, name ? name : "", type, std::move(bytes));
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, BYTE const* data, DWORD size)
{
    if (size && !data)
        return ERROR_INVALID_PARAMETER;
    return set_value(key, wide_name(name), type, std::vector<uint8_t>(data, data + size));
}

std::string PlatformRegistryUserFolder()
{
    std::string folder = env_or_empty("TALVEX_REGISTRY");
    if (!folder.empty())
        return folder;
    std::string config = env_or_empty("XDG_CONFIG_HOME");
    if (config.empty())
        config = env_or_empty("HOME") + "/.config";
    return config + "/talvex/registry";
}

std::string PlatformRegistryMachineFolder()
{
    std::string folder = env_or_empty("TALVEX_REGISTRY_MACHINE");
    if (!folder.empty())
        return folder;
    folder = env_or_empty("TALVEX_REGISTRY");
    return folder.empty() ? std::string("/var/lib/talvex/registry") : folder + "/machine";
}

void PlatformRegistrySetMachineWritableForTesting(int writable)
{
    std::lock_guard guard(g_lock);
    g_machine_writable_override = writable;
}

void PlatformRegistryFailNextSaveForTesting(RegistrySaveFailure failure)
{
    std::lock_guard guard(g_lock);
    g_fail_next_save = failure;
}

PLATFORM_EXPORT("advapi32", RegCreateKeyExA);
PLATFORM_EXPORT("advapi32", RegOpenKeyExA);
PLATFORM_EXPORT("advapi32", RegCloseKey);
PLATFORM_EXPORT("advapi32", RegDeleteKeyA);
PLATFORM_EXPORT("advapi32", RegDeleteValueA);
PLATFORM_EXPORT("advapi32", RegQueryInfoKeyA);
PLATFORM_EXPORT("advapi32", RegEnumKeyExA);
PLATFORM_EXPORT("advapi32", RegEnumValueA);
PLATFORM_EXPORT("advapi32", RegQueryValueExA);
PLATFORM_EXPORT("advapi32", RegQueryValueExW);
PLATFORM_EXPORT("advapi32", RegSetValueExA);
PLATFORM_EXPORT("advapi32", RegSetValueExW);
PLATFORM_EXPORT("shlwapi", SHDeleteKeyA);
