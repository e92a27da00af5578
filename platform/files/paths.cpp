// platform/files/paths.cpp: Windows paths to host paths and back, with the
// case-insensitive lookup that Windows names need on a case-sensitive host.
//
// A component missing under its exact spelling is looked for in its
// folder's index (platform/files/folder_index.h), which the kernel's change
// notification keeps exact, or, where no index is to be had, in a fresh
// read of the folder (platform/files/folder_reader.h): either way each
// answer is what the folder holds at that moment, whatever other processes
// or threads change. Within one operation's scope a search's answer is
// kept for the conversions of the same path that follow (the operation's
// existence test, shortcut test and open), so that the folder is read once
// an operation where no index is to be had.
#include "platform/files/paths.h"
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "platform/files/host_names.h"
#include "platform/process/last_error.h"
#include "platform/text/nls.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace {

std::atomic<uint32_t> g_conversions { 0 };

// What the open scope of a thread learnt: the answer of each search of a
// folder ("" when none matched), by folder and name.
struct Learnt {
    std::string folder;
    std::string name;
    std::string found;
};
struct LookupScope {
    int depth = 0;
    std::vector<Learnt> learnt;
};

LookupScope& lookup_scope()
{
    thread_local LookupScope t_scope;
    return t_scope;
}

// The scope's answer for the name in the folder, when it has one that still
// holds: a name found must still be there, else the folder is read again.
bool learnt_answer(LookupScope& scope, std::string const& folder, std::string const& name, std::string& found)
{
    for (auto it = scope.learnt.begin(); it != scope.learnt.end(); ++it) {
        if (it->folder != folder || it->name != name)
            continue;
        struct stat info;
        if (!it->found.empty() && lstat((folder + it->found).c_str(), &info) != 0) {
            scope.learnt.erase(it);
            return false;
        }
        found = it->found;
        return true;
    }
    return false;
}

// Keeps a search's answer while a scope is open, in place of any earlier
// one for the same name.
void learn(LookupScope& scope, std::string const& folder, std::string const& name, std::string const& found)
{
    if (scope.depth == 0)
        return;
    std::erase_if(scope.learnt, [&](Learnt const& l) { return l.folder == folder && l.name == name; });
    scope.learnt.push_back({ folder, name, found });
}

// The name in the folder ("" for the current directory, else ending in
// "/") that equals `name` ignoring ASCII case, the first in byte order when
// several do; `found` stays empty when none does, or when the folder is not
// there (any more), which answers ERROR_PATH_NOT_FOUND (an index answers
// only for the folder its path leads to at that moment).
DWORD find_ignoring_case(std::string const& folder, std::string const& name, std::string& found)
{
    LookupScope& scope = lookup_scope();
    switch (PlatformFindNameInIndex(folder, name, found)) {
    case FolderIndexAnswer::Indexed:
        return ERROR_SUCCESS;
    case FolderIndexAnswer::Read:   // a read of this search: kept as the scope keeps its own
        learn(scope, folder, name, found);
        return ERROR_SUCCESS;
    case FolderIndexAnswer::NotIndexed:
        break;
    }
    if (scope.depth > 0 && learnt_answer(scope, folder, name, found))
        return ERROR_SUCCESS;
    DWORD const error = PlatformFindNameByReading(folder, name, found);
    if (error == ERROR_SUCCESS)
        learn(scope, folder, name, found);
    return error;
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

PlatformPathLookupScope::PlatformPathLookupScope() { ++lookup_scope().depth; }

PlatformPathLookupScope::~PlatformPathLookupScope()
{
    LookupScope& scope = lookup_scope();
    if (--scope.depth == 0)
        scope.learnt.clear();
}

void PlatformForgetPathLookups() { lookup_scope().learnt.clear(); }

uint32_t PlatformHostPathConversionsForTesting()
{
    return g_conversions.load(std::memory_order_relaxed);
}

namespace {

// One pass of the conversion over parsed components. `restart` is set, with
// nothing converted, when a folder the pass had found was not there when it
// was searched for the next name: a rename took it away meanwhile, and the
// name may stand in it under its new spelling.
DWORD convert(Anchor anchor, std::vector<std::u16string_view> const& parts, bool trailing_separator,
              std::string& host, PlatformPathFound& how_much, bool& restart)
{
    restart = false;
    std::string result = anchor == Anchor::Root ? "/" : "";
    size_t missing = parts.size();   // the first component found under no spelling
    std::string name, found;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!PlatformHostNameFromWindows(parts[i], name))
            return ERROR_INVALID_NAME;
        if (missing == parts.size() && name != "..") {
            struct stat info;
            std::string exact = result + name;
            if (lstat(exact.c_str(), &info) != 0) {
                if (errno == ENOENT) {
                    DWORD const error = find_ignoring_case(result, name, found);
                    if (error == ERROR_PATH_NOT_FOUND && i > 0) {
                        // The folder found on the way has gone: renamed,
                        // it may hold the name under its new spelling.
                        restart = true;
                        return ERROR_SUCCESS;
                    }
                    if (error != ERROR_SUCCESS && error != ERROR_PATH_NOT_FOUND)
                        return error;   // (the current directory gone: nothing is below it)
                } else {
                    found.clear();
                }
                if (found.empty())
                    missing = i;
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
    how_much = missing == parts.size()       ? PlatformPathFound::Whole
               : missing + 1 == parts.size() ? PlatformPathFound::Folder
                                             : PlatformPathFound::Less;
    return ERROR_SUCCESS;
}

} // namespace

DWORD PlatformHostPathFromWindows(std::u16string_view path, std::string& host, PlatformPathFound& found)
{
    g_conversions.fetch_add(1, std::memory_order_relaxed);
    Anchor anchor;
    std::vector<std::u16string_view> parts;
    bool trailing_separator = false;
    if (DWORD error = parse(path, anchor, parts, trailing_separator))
        return error;
    for (int attempt = 0; attempt < kPlatformPathAttempts; ++attempt) {
        bool restart = false;
        DWORD const error = convert(anchor, parts, trailing_separator, host, found, restart);
        if (!restart)
            return error;
        PlatformForgetPathLookups();
    }
    return ERROR_READ_FAULT;   // its folders kept going away under it
}

DWORD PlatformHostPathFromWindows(std::u16string_view path, std::string& host)
{
    PlatformPathFound found;
    return PlatformHostPathFromWindows(path, host, found);
}

bool PlatformFoundNameGone(std::string const& host, int error, PlatformPathFound found, bool makesLast)
{
    if (error != ENOENT)
        return false;
    if (found == PlatformPathFound::Whole) {
        struct stat info;
        return !(lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode));   // a link: its target is missing
    }
    return makesLast && found == PlatformPathFound::Folder;
}

DWORD PlatformHostPathFromAnsi(std::string_view path, std::string& host)
{
    PlatformPathFound found;
    return PlatformHostPathFromAnsi(path, host, found);
}

DWORD PlatformHostPathFromAnsi(std::string_view path, std::string& host, PlatformPathFound& found)
{
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    std::u16string wide(path.size(), u'\0');   // code page 1252 is one unit per byte
    int n = MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), wide.data(),
                                int(wide.size()));
    if (n <= 0)
        return ERROR_INVALID_NAME;
    wide.resize(size_t(n));
    return PlatformHostPathFromWindows(wide, host, found);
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
