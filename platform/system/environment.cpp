// platform/system/environment.cpp: environment variables and debug output.
#include "platform/system/environment.h"

#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/text/nls.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string utf8_of(LPCWSTR text)
{
    std::string out;
    if (!text)
        return out;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return out;
    out.resize(size_t(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(size_t(bytes) - 1);
    return out;
}

std::u16string utf16_of(std::string const& text)
{
    std::u16string out;
    if (text.empty())
        return out;
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (units <= 0)
        return out;
    out.resize(size_t(units));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), units);
    return out;
}

template <typename Unit>
DWORD give(std::basic_string<Unit> const& value, Unit* buffer, DWORD size)
{
    if (!buffer || size <= value.size())
        return DWORD(value.size() + 1);
    std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(Unit));
    return DWORD(value.size());
}

} // namespace

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    char const* value = name ? std::getenv(name) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return give(std::string(value), buffer, size);
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    char const* value = name ? std::getenv(utf8_of(name).c_str()) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return give(utf16_of(value), buffer, size);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    if (!name || !*name || std::strchr(name, '=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int result = value ? setenv(name, value, 1) : unsetenv(name);
    if (result != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    if (!name)
        return SetEnvironmentVariableA(nullptr, nullptr);
    std::string narrow_value = utf8_of(value);
    return SetEnvironmentVariableA(utf8_of(name).c_str(), value ? narrow_value.c_str() : nullptr);
}

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size)
{
    std::string out;
    std::string_view rest(source ? source : "");
    while (!rest.empty()) {
        size_t open = rest.find('%');
        size_t close = open == std::string_view::npos ? open : rest.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(rest);
            break;
        }
        out.append(rest.substr(0, open));
        std::string name(rest.substr(open + 1, close - open - 1));
        char const* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out.append(value);
            rest.remove_prefix(close + 1);
        } else {
            // An unknown name stays; its closing % may open the next one.
            out.append(rest.substr(open, close - open));
            rest.remove_prefix(close);
        }
    }
    if (destination && size > out.size())
        std::memcpy(destination, out.c_str(), out.size() + 1);
    return DWORD(out.size() + 1);
}

void OutputDebugStringA(LPCSTR text)
{
    char const* path = std::getenv("TALVEX_DEBUG_OUTPUT");
    if (!text || !path || !*path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string line = std::string(text) + "\n";
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

PLATFORM_EXPORT("kernel32", GetEnvironmentVariableA);
PLATFORM_EXPORT("kernel32", GetEnvironmentVariableW);
PLATFORM_EXPORT("kernel32", SetEnvironmentVariableA);
PLATFORM_EXPORT("kernel32", SetEnvironmentVariableW);
PLATFORM_EXPORT("kernel32", ExpandEnvironmentStringsA);
PLATFORM_EXPORT("kernel32", OutputDebugStringA);
