// platform/system/event_log.cpp: event sources and reports over the syslog socket.
#include "platform/system/event_log.h"

#include "platform/files/files.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/text/nls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct EventSource {
    std::string tag;
};

std::mutex g_lock;
std::set<EventSource*> g_sources;

std::string utf8_of(LPCWSTR text)
{
    std::string out;
    int bytes = text ? WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr) : 0;
    if (bytes > 1) {
        out.resize(size_t(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
        out.resize(size_t(bytes) - 1);
    }
    return out;
}

int severity_of(WORD type)
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE:
        return 3;
    case EVENTLOG_WARNING_TYPE:
        return 4;
    case EVENTLOG_INFORMATION_TYPE:
        return 6;
    default:
        return 5;
    }
}

bool socket_address(sockaddr_un& address)
{
    std::string path = PlatformSyslogSocketPath();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source)
{
    std::string tag = utf8_of(source);
    if ((server && *server) || tag.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A tag ends at the first blank, colon or bracket of syslog's own syntax.
    for (char& c : tag)
        if (c == ' ' || c == ':' || c == '[' || c == '\n' || c == '\r')
            c = '_';
    std::lock_guard guard(g_lock);
    auto* handle = new EventSource { tag.substr(0, 48) };
    g_sources.insert(handle);
    return handle;
}

BOOL ReportEventW(HANDLE source, WORD type, WORD, DWORD, void*, WORD stringCount, DWORD, LPCWSTR* strings,
                  void*)
{
    std::string tag;
    {
        std::lock_guard guard(g_lock);
        auto* handle = static_cast<EventSource*>(source);
        if (!g_sources.count(handle)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        tag = handle->tag;
    }
    std::string text;
    for (WORD i = 0; strings && i < stringCount; ++i) {
        if (i)
            text.push_back(' ');
        text += utf8_of(strings[i]);
    }
    std::string datagram = "<" + std::to_string(8 + severity_of(type)) + ">" + tag + ": " + text;
    sockaddr_un address;
    if (!socket_address(address)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(PlatformErrorFromErrno(errno));
        return FALSE;
    }
    ssize_t sent = sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
                          sizeof address);
    int error = errno;
    close(fd);
    if (sent < 0) {
        SetLastError(PlatformErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

BOOL DeregisterEventSource(HANDLE source)
{
    std::lock_guard guard(g_lock);
    auto* handle = static_cast<EventSource*>(source);
    if (!g_sources.erase(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete handle;
    return TRUE;
}

std::string PlatformSyslogSocketPath()
{
    char const* path = std::getenv("TALVEX_SYSLOG_SOCKET");
    return path && *path ? path : "/dev/log";
}

bool PlatformEventLogReachable()
{
    sockaddr_un address;
    if (!socket_address(address))
        return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return reached;
}

PLATFORM_EXPORT("advapi32", RegisterEventSourceW);
PLATFORM_EXPORT("advapi32", ReportEventW);
PLATFORM_EXPORT("advapi32", DeregisterEventSource);
