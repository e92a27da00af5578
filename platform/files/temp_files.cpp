// platform/files/temp_files.cpp: the private temporary folder and GetTempFileName
// (see temp_files.h).
#include "platform/files/temp_files.h"

#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/text/nls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies text and terminator when it fits; the Win32 answer either way.
template <typename Unit>
DWORD deliver(std::basic_string<Unit> const& text, DWORD size, Unit* buffer)
{
    // With 10 units of text, a size of 10 returns 11 and writes nothing; a size of 11 takes the
    // text and its terminator and returns 10. A result below `size` therefore means success.
    if (!buffer || size <= text.size())
        return DWORD(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return DWORD(text.size());
}

std::string to_ansi(std::u16string const& text)
{
    // A count of 0 is an error to WideCharToMultiByte, so empty text is answered here. The length
    // is passed explicitly, so the size that comes back holds no terminator.
    if (text.empty())
        return {};
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::u16string from_ansi(char const* text)
{
    // With length -1 the terminator is counted too: "abc" gives 4 units, trimmed to 3 below. A
    // count of 1 is empty text and 0 a failed conversion; both give an empty string.
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 1)
        return {};
    std::u16string out(size_t(units), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), units);
    out.resize(size_t(units - 1));
    return out;
}

std::u16string hex4(uint32_t value)
{
    static char16_t const digits[] = u"0123456789ABCDEF";
    std::u16string out(4, u'0');
    // Fills from the last digit back, four bits a turn: 0x1A2F yields F, 2, A, then 1. Bits above
    // the low 16 are dropped.
    for (int i = 3; i >= 0; --i, value >>= 4)
        out[size_t(i)] = digits[value & 0xF];
    return out;
}

constexpr size_t kNumberAndExtension = 8;   // four hex digits and ".tmp"

// Does the work of both GetTempFileName forms in UTF-16. `name` is left untouched when an error is
// set.
UINT temp_file_name(std::u16string folder, std::u16string const& prefix, UINT unique, std::u16string& name)
{
    std::string host_folder;
    DWORD error = PlatformHostPathFromWindows(folder, host_folder);
    struct stat info;
    // stat follows links, so a link to a folder is accepted; a plain file gives ERROR_DIRECTORY.
    if (error == ERROR_SUCCESS && (stat(host_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        error = ERROR_DIRECTORY;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
        folder += u'\\';
    std::u16string start = folder + prefix.substr(0, 3);
    // The name must fit the caller's MAX_PATH buffer: a name that cannot be
    // handed back is refused before any file is made, so that a failed call
    // leaves nothing behind.
    if (start.size() + kNumberAndExtension >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    // No file is made or looked for here, so the name may already be in use.
    if (unique != 0) {
        name = start + hex4(unique & 0xFFFF) + u".tmp";
        SetLastError(ERROR_SUCCESS);
        return unique & 0xFFFF;
    }
    std::random_device seed;
    uint32_t number = seed() & 0xFFFF;
    // Walks the 16-bit numbers once from the random start, wrapping from FFFF to 0, so 65535 names
    // are tried before ERROR_FILE_EXISTS.
    for (uint32_t tried = 0; tried < 0x10000; ++tried, number = (number + 1) & 0xFFFF) {
        if (number == 0)
            continue;   // 0 would read as failure
        std::u16string candidate = start + hex4(number) + u".tmp";
        std::string host;
        if ((error = PlatformHostPathFromWindows(candidate, host)) != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        // O_EXCL makes the test and the creation one step: two processes after the same number
        // cannot both get it, and a link of that name is not followed.
        int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            name = candidate;
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        // A taken name moves on to the next number. Other failures, such as a folder that cannot
        // be written, end the search at once.
        if (errno != EEXIST) {
            SetLastError(PlatformErrorForPath(errno, host));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

} // namespace

std::string PlatformPrivateTempFolder()
{
    char const* base = std::getenv("TMPDIR");
    std::string folder = base && *base ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += "/talvex-" + std::to_string(getuid());
    // EEXIST is no failure, as the folder stays from earlier runs; it must pass the same checks as
    // a new one.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(PlatformErrorForPath(errno, folder));
        return {};
    }
    struct stat info;
    // lstat, since stat would follow a link and report on the folder behind it.
    if (lstat(folder.c_str(), &info) != 0) {
        SetLastError(PlatformErrorFromErrno(errno));
        return {};
    }
    // 077 covers the group and other bits: mode 0700 passes, 0750 leaves 050 and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077)) {
        SetLastError(ERROR_ACCESS_DENIED);   // not ours alone: never used
        return {};
    }
    return folder;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    std::string folder = PlatformPrivateTempFolder();
    if (folder.empty())
        return 0;
    std::u16string path = PlatformWindowsPathFromHost(folder) + u'\\';
    return deliver(path, size, buffer);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    std::string folder = PlatformPrivateTempFolder();
    if (folder.empty())
        return 0;
    return deliver(to_ansi(PlatformWindowsPathFromHost(folder) + u'\\'), size, buffer);
}

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer)
{
    if (!folder || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name;
    UINT result = temp_file_name(folder, prefix ? std::u16string(prefix) : std::u16string(), unique, name);
    // The one extra unit is the terminator. temp_file_name keeps the name to at most 259 units, so
    // this fits MAX_PATH.
    if (result)
        std::copy(name.c_str(), name.c_str() + name.size() + 1, buffer);
    return result;
}

UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR buffer)
{
    if (!folder || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name;
    UINT result = temp_file_name(from_ansi(folder), prefix ? from_ansi(prefix) : std::u16string(), unique, name);
    std::string ansi = to_ansi(name);
    if (result && ansi.size() >= MAX_PATH) {
        // Longer in the ANSI form than in units: the file made is removed.
        std::string host;
        // Only a `unique` of 0 made a file; with another number a file of that name is not this
        // call's and must stay.
        if (unique == 0 && PlatformHostPathFromWindows(name, host) == ERROR_SUCCESS)
            unlink(host.c_str());
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (result)
        std::copy(ansi.c_str(), ansi.c_str() + ansi.size() + 1, buffer);
    return result;
}

PLATFORM_EXPORT("kernel32", GetTempPathW);
PLATFORM_EXPORT("kernel32", GetTempPathA);
PLATFORM_EXPORT("kernel32", GetTempFileNameW);
PLATFORM_EXPORT("kernel32", GetTempFileNameA);
