// platform/com/shell_link.cpp: the link object over symbolic links (see
// shell_link.h).
#include "platform/com/shell_link.h"

#include "platform/files/paths.h"
#include "platform/process/last_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The link's text read whole, however long it is.
bool read_link(std::string const& host, std::string& target)
{
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink(host.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (size_t(length) < buffer.size()) {
            target.assign(buffer.data(), size_t(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

constexpr int kMostLinksFollowed = 40;   // the kernel's own limit before ELOOP

// The components of a link's text, in order; empty ones (doubled or
// trailing slashes) dropped.
std::vector<std::string> components_of(std::string const& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t cut = text.find('/', start);
        if (cut == std::string::npos)
            cut = text.size();
        if (cut > start)
            parts.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    return parts;
}

// The file the host opens through a link whose text is `text`, in the
// folder `folder`, as the kernel walks it: component by component from the
// folder's physical path, each link met on the way replaced by its own text
// (from the root when absolute, else from the folder it lies in), and ".."
// taken from the folder reached, not from the spelling, so that ".." after
// a link to a folder leaves the folder the link leads to. Components past
// one that does not exist are joined as they are spelt. False when more
// links are met than the kernel follows (a loop).
bool resolve_as_host(std::string const& folder, std::string const& text, std::string& target)
{
    int links = 1;   // the link whose text this is: the host follows it first
    std::string current;
    if (text.empty() || text[0] != '/') {
        char* physical = realpath(folder.c_str(), nullptr);
        if (!physical)
            return false;
        current = physical;
        free(physical);
        if (current == "/")
            current.clear();   // the root is the empty path: each component adds "/" and its name
    }
    std::vector<std::string> pending = components_of(text);
    std::reverse(pending.begin(), pending.end());   // the next component is at the back
    bool missing = false;   // a component was not found: the rest is spelt, not walked
    while (!pending.empty()) {
        std::string const part = pending.back();
        pending.pop_back();
        if (part == ".")
            continue;
        if (part == ".." && !missing) {
            size_t const slash = current.rfind('/');
            current.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        std::string const next = current + "/" + part;
        struct stat info;
        std::string inner;
        if (missing || lstat(next.c_str(), &info) != 0) {
            missing = true;
            current = next;
        } else if (S_ISLNK(info.st_mode)) {
            if (++links > kMostLinksFollowed || !read_link(next, inner))
                return false;
            if (!inner.empty() && inner[0] == '/')
                current.clear();
            std::vector<std::string> const more = components_of(inner);
            pending.insert(pending.end(), more.rbegin(), more.rend());
        } else {
            current = next;
        }
    }
    target = current.empty() ? "/" : current;
    return true;
}

// One object answers both interfaces: each has its own table word, and a
// call through either finds the object from its interface.
struct ShellLink {
    IShellLinkW link;
    IPersistFile file;
    ULONG references;
    std::string target;   // host path; empty until a link is loaded
    bool loops = false;   // more links than the host follows: it never resolves
};

ShellLink* from_link(IShellLinkW* self) { return reinterpret_cast<ShellLink*>(self); }
ShellLink* from_file(IPersistFile* self)
{
    return reinterpret_cast<ShellLink*>(reinterpret_cast<char*>(self) - offsetof(ShellLink, file));
}

HRESULT query(ShellLink* self, IID const* iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid && (IsEqualGUID(*iid, IID_IUnknown) || IsEqualGUID(*iid, IID_IShellLinkW)))
        *object = &self->link;
    else if (iid && IsEqualGUID(*iid, IID_IPersistFile))
        *object = &self->file;
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ++self->references;
    return S_OK;
}

ULONG release(ShellLink* self)
{
    ULONG const left = --self->references;
    if (left == 0)
        delete self;
    return left;
}

HRESULT WINAPI link_query(IShellLinkW* self, IID const* iid, void** object) { return query(from_link(self), iid, object); }
ULONG WINAPI link_add_ref(IShellLinkW* self) { return ++from_link(self)->references; }
ULONG WINAPI link_release(IShellLinkW* self) { return release(from_link(self)); }
HRESULT WINAPI file_query(IPersistFile* self, IID const* iid, void** object) { return query(from_file(self), iid, object); }
ULONG WINAPI file_add_ref(IPersistFile* self) { return ++from_file(self)->references; }
ULONG WINAPI file_release(IPersistFile* self) { return release(from_file(self)); }

HRESULT WINAPI link_load(IPersistFile* self, LPCOLESTR path, DWORD)
{
    std::string& target = from_file(self)->target;
    target.clear();
    from_file(self)->loops = false;
    std::string host;
    if (!path || PlatformHostPathFromWindows(path, host) != ERROR_SUCCESS)
        return STG_E_FILENOTFOUND;
    struct stat info;
    if (lstat(host.c_str(), &info) != 0)
        return STG_E_FILENOTFOUND;
    std::string text;
    if (!S_ISLNK(info.st_mode) || !read_link(host, text) || text.empty())
        return E_FAIL;
    size_t const slash = host.rfind('/');
    std::string const folder = slash == std::string::npos ? std::string(".") : host.substr(0, slash ? slash : 1);
    if (!resolve_as_host(folder, text, target)) {
        // A loop, or a chain longer than the host follows: the link's text
        // from its folder stands for the target, which never resolves (in
        // a chain it would, one link nearer its end).
        target = text[0] == '/' ? text : (folder == "/" ? "" : folder) + "/" + text;
        from_file(self)->loops = true;
    }
    return S_OK;
}

HRESULT WINAPI link_get_path(IShellLinkW* self, LPWSTR buffer, int size, WIN32_FIND_DATAW* data, DWORD)
{
    std::string const& target = from_link(self)->target;
    if (data)
        std::memset(data, 0, sizeof *data);
    if (!buffer || size <= 0)
        return E_POINTER;
    buffer[0] = 0;
    if (target.empty())
        return S_FALSE;
    std::u16string const windows = PlatformWindowsPathFromHost(target);
    size_t const units = std::min(windows.size(), size_t(size - 1));
    std::memcpy(buffer, windows.data(), units * sizeof(char16_t));
    buffer[units] = 0;
    if (data) {
        HANDLE find = FindFirstFileW(windows.c_str(), data);
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
        else
            std::memset(data, 0, sizeof *data);
    }
    return S_OK;
}

HRESULT WINAPI link_resolve(IShellLinkW* self, void*, DWORD)
{
    std::string const& target = from_link(self)->target;
    struct stat info;
    return !target.empty() && !from_link(self)->loops && stat(target.c_str(), &info) == 0 ? S_OK : E_FAIL;
}

IShellLinkWTable const g_link_table = { link_query, link_add_ref, link_release, link_get_path, {}, link_resolve,
                                        nullptr };
IPersistFileTable const g_file_table = { file_query, file_add_ref, file_release, nullptr, nullptr, link_load,
                                         nullptr, nullptr, nullptr };

} // namespace

HRESULT ShellLinkCreateInstance(IUnknown* outer, IID const* iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* link = new ShellLink { { &g_link_table }, { &g_file_table }, 1, {} };
    HRESULT const result = query(link, iid, object);
    release(link);
    return result;
}
