// services/sockets/bsd_socket_table.cpp
//
// PosixSocketFunctions: bound once from "wsock32.dll" and "ws2_32.dll" by
// name, then only read. A first binding that fails is final for the run;
// the libraries that did load stay loaded until WinsockUnbind.
#include "services/sockets/winsock_binding.h"

#include "platform/process/modules.h"
#include "runtime/windows_helpers.h"

#include <cstring>

namespace {

// Starts out all null, and a null entry means that the function has not been found.
// SocketFunctions hands out this same table by reference.
PosixSocketFunctions g_table {};
// Kept apart from g_bound so that a failed attempt can be told from none at all.
bool g_tried = false;
bool g_bound = false;

using GetNameInfoFunction = int(WINAPI*)(winsock::sockaddr const* address, int length, char* host,
                                         DWORD hostLength, char* service, DWORD serviceLength, int flags);
// The system's own getnameinfo, looked up by SocketGetNameInfo when it is first needed. The
// table's getNameInfo entry holds a wrapper instead.
GetNameInfoFunction g_get_name_info = nullptr;

// Tells whether the functions that sockets can't do without were found. Not in the list are
// netToHost16, netToHost32, getAddrInfo and freeAddrInfo, so a successful binding does not promise
// them and their users must test for null.
bool all_required_bound()
{
    PosixSocketFunctions const& t = g_table;
    void const* const required[] = {
        reinterpret_cast<void const*>(t.inetAddr),     reinterpret_cast<void const*>(t.getHostByName),
        reinterpret_cast<void const*>(t.socket),       reinterpret_cast<void const*>(t.connect),
        reinterpret_cast<void const*>(t.hostToNet16),        reinterpret_cast<void const*>(t.hostToNet32),
        reinterpret_cast<void const*>(t.bind),         reinterpret_cast<void const*>(t.listen),
        reinterpret_cast<void const*>(t.getPeerName),  reinterpret_cast<void const*>(t.inetNtoa),
        reinterpret_cast<void const*>(t.select),       reinterpret_cast<void const*>(t.closeSocket),
        reinterpret_cast<void const*>(t.ioctlNonBlocking), reinterpret_cast<void const*>(t.send),
        reinterpret_cast<void const*>(t.recv),         reinterpret_cast<void const*>(t.accept),
        reinterpret_cast<void const*>(t.recvFrom),     reinterpret_cast<void const*>(t.sendTo),
        reinterpret_cast<void const*>(t.getSockName),  reinterpret_cast<void const*>(t.getSockOpt),
        reinterpret_cast<void const*>(t.ioctlBytesReadable), reinterpret_cast<void const*>(t.setSockOpt),
    };
    for (void const* entry : required)
        if (!entry)
            return false;
    return true;
}

// Loads both libraries, looks the functions up and starts Winsock. On an early return the library
// handles stay in the table, which is where WinsockUnbind finds them.
bool bind_table()
{
    PosixSocketFunctions& t = g_table;
    t.wsock32 = LoadLibraryA(kWinsockLibrary);
    t.ws2_32 = LoadLibraryA(kWinsock2Library);
    if (!t.wsock32 || !t.ws2_32)
        return false;
    WinsockLookUp(t.wsaGetLastError, t.wsock32, "WSAGetLastError");
    WinsockLookUp(t.wsaStartup, t.wsock32, "WSAStartup");
    WinsockLookUp(t.wsaCleanup, t.wsock32, "WSACleanup");
    WinsockLookUp(t.fdIsSet, t.wsock32, "__WSAFDIsSet");
    // Tested before the rest because wsaStartup is called below through its pointer.
    if (!t.wsaGetLastError || !t.wsaStartup || !t.wsaCleanup || !t.fdIsSet)
        return false;
    WinsockLookUp(t.getHostByName, t.wsock32, "gethostbyname");
    WinsockLookUp(t.hostToNet16, t.wsock32, "htons");
    WinsockLookUp(t.hostToNet32, t.wsock32, "htonl");
    WinsockLookUp(t.netToHost16, t.wsock32, "ntohs");
    WinsockLookUp(t.netToHost32, t.wsock32, "ntohl");
    WinsockLookUp(t.inetNtoa, t.wsock32, "inet_ntoa");
    WinsockLookUp(t.select, t.wsock32, "select");
    WinsockLookUp(t.send, t.wsock32, "send");
    WinsockLookUp(t.bind, t.wsock32, "bind");
    WinsockLookUp(t.connect, t.wsock32, "connect");
    WinsockLookUp(t.listen, t.wsock32, "listen");
    WinsockLookUp(t.accept, t.wsock32, "accept");
    WinsockLookUp(t.recv, t.wsock32, "recv");
    WinsockLookUp(t.socket, t.wsock32, "socket");
    WinsockLookUp(t.getPeerName, t.wsock32, "getpeername");
    WinsockLookUp(t.getSockName, t.wsock32, "getsockname");
    WinsockLookUp(t.recvFrom, t.wsock32, "recvfrom");
    WinsockLookUp(t.sendTo, t.wsock32, "sendto");
    WinsockLookUp(t.inetAddr, t.wsock32, "inet_addr");
    // The library of the option calls decides how IP-level options are numbered.
    void* options = SystemIsWindowsNT() ? t.ws2_32 : t.wsock32;
    // The two Winsock generations number some options differently; IP_TTL, for example, is 7 in
    // the first and 4 in the second. Code that passes such options must choose the number by the
    // same SystemIsWindowsNT test.
    WinsockLookUp(t.getSockOpt, options, "getsockopt");
    WinsockLookUp(t.setSockOpt, options, "setsockopt");
    // Older systems do not export this pair, which is why all_required_bound does not ask for it.
    WinsockLookUp(t.getAddrInfo, t.ws2_32, "getaddrinfo");
    WinsockLookUp(t.freeAddrInfo, t.ws2_32, "freeaddrinfo");
    t.getNameInfo = SocketGetNameInfoNumeric;
    // Both entries receive the same ioctlsocket; the table has one entry for each use of it.
    WinsockLookUp(t.ioctlNonBlocking, t.wsock32, "ioctlsocket");
    WinsockLookUp(t.ioctlBytesReadable, t.wsock32, "ioctlsocket");
    WinsockLookUp(t.closeSocket, t.wsock32, "closesocket");
    // 0x0101 asks for Winsock version 1.1. The start must come before the first socket call, and
    // WinsockUnbind pairs it with wsaCleanup.
    t.wsaStartup(0x0101, &t.wsaData);   // a failure shows in the first socket call
    return all_required_bound();
}

} // namespace

PosixSocketFunctions& SocketFunctions() { return g_table; }

// Gives null when the module does not export the name.
void* WinsockProcAddress(void* module, char const* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

extern "C" {

// The first call does the binding; later calls just return its result, so callers may call this
// before each use.
bool WinsockBind()
{
    if (g_tried)
        return g_bound;
    g_tried = true;
    g_bound = bind_table();
    return g_bound;
}

void WinsockUnbind()
{
    // The cleanup has to come before the loop: its code lies in wsock32.dll, which the loop
    // releases.
    PosixSocketFunctions& t = g_table;
    if (t.wsaCleanup)
        t.wsaCleanup();
    for (void** module : { &t.wsock32, &t.ws2_32 }) {
        if (*module) {
            FreeLibrary(static_cast<HMODULE>(*module));
            *module = nullptr;
        }
    }
}

int32_t SocketErrno()
{
    // Winsock codes are the BSD numbers plus 10000, so WSAEWOULDBLOCK, 10035, becomes 35. Ask only
    // after a call has failed: with no error recorded the result is -10000, not 0. An unbound
    // table gives 0.
    return g_table.wsaGetLastError ? g_table.wsaGetLastError() - 10000 : 0;
}

// Takes a pointer to the address inside a full socket address, not to a lone address, because it
// steps back to the start of the structure. Returns -1 when the function or the address is
// missing, otherwise getnameinfo's own result, where 0 is success.
int32_t SocketGetNameInfo(int32_t family, void const* addressField, char* host, uint32_t hostLength,
                          bool nameRequired)
{
    if (!g_get_name_info && g_table.ws2_32)
        WinsockLookUp(g_get_name_info, g_table.ws2_32, "getnameinfo");
    if (!g_get_name_info || !addressField)
        return -1;
    bool const ipv4 = family == winsock::AF_INET_WS;
    // The address lies 4 bytes into an IPv4 socket address of 16 bytes, and 8 bytes into an IPv6
    // one of 28. Families other than AF_INET_WS are treated as IPv6.
    auto const* start = static_cast<char const*>(addressField) - (ipv4 ? 4 : 8);
    int const length = ipv4 ? 16 : 28;
    // With a name required, the call fails if the address has none. Otherwise the address is
    // written out as digits, without a name lookup.
    int const flags = nameRequired ? winsock::NI_NAMEREQD_WS : winsock::NI_NUMERICHOST_WS;
    return g_get_name_info(reinterpret_cast<winsock::sockaddr const*>(start), length, host, hostLength,
                           nullptr, 0, flags);
}

// Has the form of the table's getNameInfo entry, which bind_table points here.
int32_t SocketGetNameInfoNumeric(int32_t family, void const* addressField, char* host,
                                 uint32_t hostLength)
{
    return SocketGetNameInfo(family, addressField, host, hostLength, false);
}

} // extern "C"
