// platform/system/shell.cpp: special folders from the user-dirs file and the
// environment, and the recycle bin over the user's trash folder.
#include "platform/system/shell.h"

#include "platform/files/file_system.h"
#include "platform/files/files.h"
#include "platform/files/host_names.h"
#include "platform/files/paths.h"
#include "platform/files/percent_decoding.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/text/nls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// An unset variable and an empty one both come back as "", so callers need only one empty() test
// before they take their fallback.
std::string environment(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

std::string home() { return environment("HOME"); }

std::string config_home()
{
    // A relative value counts as unset, here and in the other XDG lookups: it would name a
    // different folder whenever the current folder changed.
    std::string value = environment("XDG_CONFIG_HOME");
    return !value.empty() && value[0] == '/' ? value : home() + "/.config";
}

std::string trash_folder()
{
    std::string data = environment("XDG_DATA_HOME");
    return (!data.empty() && data[0] == '/' ? data : home() + "/.local/share") + "/Trash";
}

// The folder that the user-dirs file names for `key`, else $HOME/fallback.
std::string user_dir(char const* key, char const* fallback)
{
    // The file is read again on each call. The first line for the key that yields an absolute path
    // wins; a line that yields anything else is passed over.
    std::ifstream in(config_home() + "/user-dirs.dirs");
    std::string line;
    // With the "=" in the prefix and the match tied to the line's start, neither a longer key nor
    // a commented-out line is taken for this one.
    std::string const prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        // With HOME=/home/u, the value "$HOME/Music" first loses its quotes, then the five
        // characters of $HOME are replaced, giving /home/u/Music. The quotes must go first, since
        // both later tests look at the start of the value.
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
            value = home() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return home() + "/" + fallback;
}

std::string folder_for(int32_t csidl)
{
    switch (csidl) {
    case CSIDL_DESKTOPDIRECTORY: return user_dir("XDG_DESKTOP_DIR", "Desktop");
    case CSIDL_PERSONAL: return user_dir("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_MYMUSIC: return user_dir("XDG_MUSIC_DIR", "Music");
    case CSIDL_MYPICTURES: return user_dir("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_TEMPLATES: return user_dir("XDG_TEMPLATES_DIR", "Templates");
    case CSIDL_APPDATA: return config_home();
    case CSIDL_INTERNET_CACHE: {
        std::string value = environment("XDG_CACHE_HOME");
        return !value.empty() && value[0] == '/' ? value : home() + "/.cache";
    }
    // Empty means "no such folder"; SHGetFolderPathW turns it into E_FAIL.
    default: return "";
    }
}

bool is_folder(std::string const& host)
{
    struct stat info;
    return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Percent-encodes a path for the Path key: "/" and unreserved bytes stay.
std::string encode_path(std::string const& path)
{
    static char const kHex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: isalnum is undefined for negative values, and c >> 4 has to stay
    // within 0 to 15 to index kHex. A space becomes %20, and a two-byte UTF-8 letter C3 A9 becomes
    // %C3%A9.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Makes a folder with the folders above it that are missing, each private
// to the user (0700, as the user's data folders are made); false with
// errno set when one cannot be made or a file stands in the way.
bool make_folder_with_parents(std::string const& folder)
{
    // The first pass tries the folder itself, and on ENOENT the parents are made by recursion; the
    // second pass then tries once more. For /a/b/c with only /a present, the first mkdir fails,
    // the recursive call makes /a/b, and the second mkdir makes /a/b/c.
    for (int pass = 0; pass < 2; ++pass) {
        if (mkdir(folder.c_str(), 0700) == 0)
            return true;
        if (errno == EEXIST) {
            if (is_folder(folder))
                return true;
            // Set explicitly because callers read errno, and the stat inside is_folder may have
            // changed it.
            errno = ENOTDIR;
            return false;
        }
        // A slash at position 0 means the parent is the root, which cannot be created, so the
        // recursion ends there.
        size_t const slash = folder.rfind('/');
        if (errno != ENOENT || pass > 0 || slash == std::string::npos || slash == 0)
            return false;
        if (!make_folder_with_parents(folder.substr(0, slash)))
            return false;
    }
    return false;
}

bool make_folders(std::string const& trash)
{
    // Both calls share the parent trash folder: the first makes it if needed, the second finds it
    // there. If the first fails, the second is not tried and errno still describes the failure.
    return make_folder_with_parents(trash + "/files") && make_folder_with_parents(trash + "/info");
}

// The longest name of an entry in the trash: its info file's name adds
// ".trashinfo" and must still fit the host's 255 bytes.
constexpr size_t kLongestTrashedName = 255 - (sizeof ".trashinfo" - 1);

// `name` cut to at most `room` bytes when it is longer: its start cut at a
// character's boundary, a short extension kept, so that the entry keeps its
// type. The info file keeps the whole name.
std::string fitting(std::string const& name, size_t room)
{
    if (name.size() <= room)
        return name;
    // A dot at position 0 marks a hidden file, not an extension. The limit of 16 bytes, dot
    // included, keeps a long tail after some dot from using up the room.
    size_t const dot = name.rfind('.');
    std::string const extension
        = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : std::string();
    // Cannot wrap below zero for the callers here: the room is at least 240 (245 less the longest
    // suffix, ".9999") and the extension at most 16. A 300-byte name ending in ".txt" with room
    // 245 keeps 241 bytes plus the extension.
    size_t keep = room - extension.size();
    // name[keep] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut
    // would split a character, so it moves back to that character's lead byte.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;   // not inside a UTF-8 sequence
    return name.substr(0, keep) + extension;
}

std::string base_name(std::string const& host)
{
    // A path ending in "/" would give an empty name, which is why SHFileOperationW strips trailing
    // slashes beforehand.
    size_t slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Moves one host path into the trash; 0 or the Win32 error.
DWORD trash_item(std::string const& host)
{
    struct stat info;
    // lstat looks at the link itself, so a link whose target is gone can still be moved to the
    // trash.
    if (lstat(host.c_str(), &info) != 0)
        return PlatformErrorForPath(errno, host);
    std::string const trash = trash_folder();
    if (!make_folders(trash))
        return PlatformErrorFromErrno(errno);
    std::string const name = base_name(host);
    char when[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    for (int number = 1; number < 10000; ++number) {
        // The suffix is taken off the room before the name is cut, so the candidate stays within
        // 245 bytes for every number. The tries run NAME, NAME.2, up to NAME.9999, and then the
        // call gives up with ERROR_FILE_EXISTS.
        std::string const suffix = number == 1 ? std::string() : "." + std::to_string(number);
        std::string const candidate = fitting(name, kLongestTrashedName - suffix.size()) + suffix;
        std::string info_path = trash + "/info/" + candidate + ".trashinfo";
        // Creating the info file with O_EXCL claims the name: of two processes trashing the same
        // name, just one succeeds and the other gets EEXIST and moves on to the next number.
        int fd = open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return PlatformErrorFromErrno(errno);
        }
        std::string target = trash + "/files/" + candidate;
        struct stat existing;
        // rename would silently replace a file already at the target, so a taken name is skipped.
        // The info file just created is removed again, or it would describe the wrong item.
        if (lstat(target.c_str(), &existing) == 0) {   // a file without its info
            close(fd);
            unlink(info_path.c_str());
            continue;
        }
        // The info is written before the rename, so that an item arriving in files/ already has
        // its original path on record. The path holds the full name even when the candidate was
        // cut.
        std::string body = "[Trash Info]\nPath=" + encode_path(host) + "\nDeletionDate=" + when + "\n";
        bool written = write(fd, body.data(), body.size()) == ssize_t(body.size());
        close(fd);
        if (!written || rename(host.c_str(), target.c_str()) != 0) {
            // rename cannot cross file systems. Such an item is not copied instead; the caller
            // gets this error.
            DWORD error = errno == EXDEV ? DWORD(ERROR_NOT_SAME_DEVICE) : PlatformErrorFromErrno(errno);
            unlink(info_path.c_str());
            return error;
        }
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_EXISTS;
}

// Deletes a file, a link or a folder with its contents (links inside are
// removed, never followed).
DWORD delete_tree(std::string const& host)
{
    struct stat info;
    if (lstat(host.c_str(), &info) != 0)
        return PlatformErrorForPath(errno, host);
    if (S_ISDIR(info.st_mode)) {
        DIR* folder = opendir(host.c_str());
        if (!folder)
            return PlatformErrorFromErrno(errno);
        DWORD error = ERROR_SUCCESS;
        while (dirent* entry = readdir(folder)) {
            // The name is copied because the next readdir on this stream may overwrite the entry.
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // The first failure stops the walk, and whatever was deleted before it stays deleted.
            // Each level of nesting holds one open directory stream during the recursion.
            if ((error = delete_tree(host + "/" + name)) != ERROR_SUCCESS)
                break;
        }
        closedir(folder);
        // rmdir takes only an empty folder, so it must follow the loop. If readdir stopped early,
        // the entries left over make rmdir fail and the error is reported here.
        if (error == ERROR_SUCCESS && rmdir(host.c_str()) != 0)
            error = PlatformErrorFromErrno(errno);
        return error;
    }
    return unlink(host.c_str()) == 0 ? DWORD(ERROR_SUCCESS) : PlatformErrorFromErrno(errno);
}

uint64_t size_of_tree(std::string const& host)
{
    struct stat info;
    // A link counts with its own size, not its target's. Items that cannot be examined and folders
    // that cannot be opened count as 0, and a folder's own entry adds nothing to the total.
    if (lstat(host.c_str(), &info) != 0)
        return 0;
    if (!S_ISDIR(info.st_mode))
        return uint64_t(info.st_size);
    uint64_t total = 0;
    if (DIR* folder = opendir(host.c_str())) {
        while (dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                total += size_of_tree(host + "/" + name);
        }
        closedir(folder);
    }
    return total;
}

} // namespace

HRESULT SHGetFolderPathW(void*, int32_t csidl, HANDLE, DWORD, LPWSTR path)
{
    std::string host = folder_for(csidl);
    if (host.empty() || !is_folder(host) || !path)
        return E_FAIL;
    std::u16string windows = PlatformWindowsPathFromHost(host);
    // The buffer's 260 units include the closing zero, so the longest path that fits has 259. The
    // copy below takes size + 1 units to carry that zero along.
    if (windows.size() >= 260)
        return E_FAIL;
    std::memcpy(path, windows.c_str(), (windows.size() + 1) * sizeof(char16_t));
    return S_OK;
}

int32_t SHFileOperationW(SHFILEOPSTRUCTW* operation)
{
    if (!operation || !operation->pFrom)
        return ERROR_INVALID_PARAMETER;
    if (operation->wFunc != FO_DELETE)
        return ERROR_NOT_SUPPORTED;
    // Each step skips one name and its zero; an empty name ends the list. For "A", 0, "B", 0, 0
    // the loop sees A, then B, then stops. A list without the second zero would be read past its
    // end.
    for (LPCWSTR name = operation->pFrom; *name; name += std::char_traits<char16_t>::length(name) + 1) {
        std::string host;
        DWORD error = PlatformHostPathFromWindows(name, host);
        if (error == ERROR_SUCCESS) {
            // With a trailing slash base_name would return nothing, and lstat would follow a link
            // to a folder instead of seeing the link. The size test leaves the root "/" as it is.
            while (host.size() > 1 && host.back() == '/')
                host.pop_back();
            error = (operation->fFlags & FOF_ALLOWUNDO) ? trash_item(host) : delete_tree(host);
        }
        // Items handled before the failure stay moved or deleted; the names after it are not
        // tried.
        if (error != ERROR_SUCCESS)
            return int32_t(error);
    }
    return 0;
}

std::vector<PlatformRecycledItem> PlatformRecycleBinItems()
{
    std::vector<PlatformRecycledItem> items;
    std::string const trash = trash_folder();
    // A trash that was never created simply has no items.
    DIR* folder = opendir((trash + "/files").c_str());
    if (!folder)
        return items;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The name in the trash stands in when there is no info file or no Path line in it. A Path
        // of /home/u/a%20b.txt gives "a b.txt", even if the trashed file is called "a b.txt.2".
        std::string original = name;
        std::ifstream info(trash + "/info/" + name + ".trashinfo");
        std::string line;
        while (std::getline(info, line))
            if (line.rfind("Path=", 0) == 0)
                original = base_name(PercentDecodeBytes(line.substr(5)));
        items.push_back({ PlatformWindowsNameFromHost(original), trash + "/files/" + name });
    }
    closedir(folder);
    return items;
}

HRESULT SHQueryRecycleBinW(LPCWSTR, SHQUERYRBINFO* info)
{
    // The size must match exactly, as the fields below are written at the offsets of this packed
    // layout.
    if (!info || info->cbSize != sizeof(SHQUERYRBINFO))
        return E_FAIL;
    int64_t count = 0;
    uint64_t size = 0;
    // The total is found by walking every item's tree on each call, so its cost grows with the
    // contents of the trash. An empty trash gives two zeros and S_OK.
    for (PlatformRecycledItem const& item : PlatformRecycleBinItems()) {
        ++count;
        size += size_of_tree(item.hostPath);
    }
    info->i64NumItems = count;
    info->i64Size = int64_t(size);
    return S_OK;
}

PLATFORM_EXPORT("shell32", SHGetFolderPathW);
PLATFORM_EXPORT("shell32", SHFileOperationW);
PLATFORM_EXPORT("shell32", SHQueryRecycleBinW);
