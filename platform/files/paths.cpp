// platform/files/paths.cpp: Windows paths to host paths and back, with the
// case-insensitive lookup that Windows names need on a case-sensitive host.
//
// The lookup keeps nothing between calls: a component missing under its
// exact spelling is looked for in a fresh read of its folder, so that each
// answer is what the folder holds at that moment, whatever other processes
// or threads change, and no lock is held that a fork could leave taken.
#include "platform/files/paths.h"
#include "platform/files/host_names.h"
#include "platform/process/last_error.h"
#include "platform/text/nls.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace {

std::atomic<uint32_t> g_conversions { 0 };

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

bool same_change_time(struct stat const& a, struct stat const& b)
{
    return a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads the folder ("" for the current directory) for the name that equals
// `name` ignoring ASCII case, the first in byte order when several do;
// `found` stays empty when none does, or when the folder is not there (any
// more) or is no folder. A folder that is there but cannot be opened or read
// to its end is an error: an answer from part of it could name a second
// file beside one it did not see.
//
// A listing is no snapshot: an entry renamed while it is read may be passed
// over (some file systems move a renamed entry behind the reader), although
// the name was there throughout, as when two names are exchanged. So a read
// during which the folder changed is made again, a few times at most.
DWORD find_ignoring_case(std::string const& folder, std::string const& name, std::string& found)
{
    constexpr int kReads = 16;
    for (int attempt = 0;; ++attempt) {
        found.clear();
        DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
        if (!dir) {
            if (errno == ENOENT || errno == ENOTDIR)
                return ERROR_SUCCESS;
            return errno == EACCES || errno == EPERM ? DWORD(ERROR_ACCESS_DENIED) : DWORD(ERROR_READ_FAULT);
        }
        struct stat before, after;
        bool const described = fstat(dirfd(dir), &before) == 0;
        int error = 0;
        for (;;) {
            errno = 0;
            dirent const* entry = readdir(dir);
            if (!entry) {
                error = errno;
                break;
            }
            std::string_view const entryName(entry->d_name);
            if (equal_ignoring_case(entryName, name) && (found.empty() || entryName < found))
                found.assign(entryName);
        }
        bool const changed = !described || fstat(dirfd(dir), &after) != 0 || !same_change_time(before, after);
        closedir(dir);
        if (error != 0) {
            found.clear();
            return ERROR_READ_FAULT;
        }
        if (!changed || attempt + 1 == kReads)
            return ERROR_SUCCESS;
    }
}

bool is_separator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool is_letter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

bool starts_with(std::u16string_view path, std::u16string_view prefix)
{
    if (path.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (is_separator(prefix[i]) ? !is_separator(path[i]) : path[i] != prefix[i])
            return false;
    return true;
}


// Where a parsed path starts from.
enum class Anchor { Root, CurrentDirectory };

// Splits a Windows path into its anchor and its lexically resolved
// components; ERROR_SUCCESS or why the path has no host form.
DWORD parse(std::u16string_view path, Anchor& anchor, std::vector<std::u16string_view>& parts,
            bool& trailing_separator)
{
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    for (char16_t unit : path)
        if (unit == 0)
            return ERROR_INVALID_NAME;
    if (starts_with(path, u"\\\\?\\UNC\\"))
        return ERROR_BAD_NETPATH;
    if (starts_with(path, u"\\\\?\\"))
        path.remove_prefix(4);
    else if (starts_with(path, u"\\\\.\\"))
        return ERROR_PATH_NOT_FOUND;   // devices have no host form
    else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]))
        return ERROR_BAD_NETPATH;

    anchor = Anchor::CurrentDirectory;
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == u':') {
        if (path[0] != u'C' && path[0] != u'c')
            return ERROR_PATH_NOT_FOUND;
        path.remove_prefix(2);
    }
    if (!path.empty() && is_separator(path[0]))
        anchor = Anchor::Root;
    trailing_separator = !path.empty() && is_separator(path.back());

    parts.clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        std::u16string_view part = path.substr(start, end - start);
        if (part.empty() || part == u".") {
            // nothing: repeated separators and "." name the same folder
        } else if (part == u"..") {
            if (!parts.empty() && parts.back() != u"..")
                parts.pop_back();
            else if (anchor == Anchor::CurrentDirectory)
                parts.push_back(part);   // above the current directory
            // above the root stays at the root
        } else {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

} // namespace

uint32_t PlatformHostPathConversionsForTesting()
{
    return g_conversions.load(std::memory_order_relaxed);
}

DWORD PlatformHostPathFromWindows(std::u16string_view path, std::string& host)
{
    g_conversions.fetch_add(1, std::memory_order_relaxed);
    Anchor anchor;
    std::vector<std::u16string_view> parts;
    bool trailing_separator = false;
    if (DWORD error = parse(path, anchor, parts, trailing_separator))
        return error;

    std::string result = anchor == Anchor::Root ? "/" : "";
    bool resolving = true;   // until a component exists under no spelling
    std::string name, found;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!PlatformHostNameFromWindows(parts[i], name))
            return ERROR_INVALID_NAME;
        if (resolving && name != "..") {
            struct stat info;
            std::string exact = result + name;
            if (lstat(exact.c_str(), &info) != 0) {
                if (errno == ENOENT) {
                    if (DWORD error = find_ignoring_case(result, name, found))
                        return error;
                } else {
                    found.clear();
                }
                if (found.empty())
                    resolving = false;
                else
                    name = found;
            }
        }
        result += name;
        if (i + 1 < parts.size())
            result += '/';
    }
    if (result.empty())
        result.assign(1, '.');
    else if (trailing_separator && result.back() != '/')
        result += '/';
    host = std::move(result);
    return ERROR_SUCCESS;
}

DWORD PlatformHostPathFromAnsi(std::string_view path, std::string& host)
{
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    std::u16string wide(path.size(), u'\0');   // code page 1252 is one unit per byte
    int n = MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), wide.data(),
                                int(wide.size()));
    if (n <= 0)
        return ERROR_INVALID_NAME;
    wide.resize(size_t(n));
    return PlatformHostPathFromWindows(wide, host);
}

std::u16string PlatformWindowsPathFromHost(std::string_view host)
{
    std::u16string windows;
    windows.reserve(host.size() + 2);
    if (!host.empty() && host[0] == '/')
        windows = u"C:";
    for (size_t start = 0; start <= host.size();) {
        size_t end = host.find('/', start);
        if (end == std::string_view::npos)
            end = host.size();
        windows += PlatformWindowsNameFromHost(host.substr(start, end - start));
        if (end < host.size() && (windows.empty() || windows.back() != u'\\'))   // "//" is one separator
            windows += u'\\';
        start = end + 1;
    }
    return windows;
}
