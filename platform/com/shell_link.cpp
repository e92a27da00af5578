// platform/com/shell_link.cpp: the link object over symbolic links (see
// shell_link.h).
#include "platform/com/shell_link.h"

#include "platform/files/paths.h"
#include "platform/process/last_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// An absolute host path with "." and ".." resolved by name; ".." above the
// root stays at the root.
std::string lexically_absolute(std::string const& folder, std::string const& target)
{
    std::string const whole = !target.empty() && target[0] == '/' ? target : folder + "/" + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= whole.size()) {
        size_t cut = whole.find('/', start);
        if (cut == std::string::npos)
            cut = whole.size();
        std::string const part = whole.substr(start, cut - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = cut + 1;
    }
    std::string out;
    for (std::string const& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// One object answers both interfaces: each has its own table word, and a
// call through either finds the object from its interface.
struct ShellLink {
    IShellLinkW link;
    IPersistFile file;
    ULONG references;
    std::string target;   // host path; empty until a link is loaded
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
    std::string const folder = slash == std::string::npos ? std::string(".") : host.substr(0, slash);
    target = lexically_absolute(folder, text);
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
    return !target.empty() && stat(target.c_str(), &info) == 0 ? S_OK : E_FAIL;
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
