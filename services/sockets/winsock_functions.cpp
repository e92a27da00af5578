// services/sockets/winsock_functions.cpp
//
// WinsockFunctions, the second table bound by name at network start-up, and
// the local host's address found through it. No socket window is made:
// readiness is learnt by polling.
#include "services/sockets/winsock_binding.h"

#include "platform/process/modules.h"
#include "services/sockets/socket_core.h"

#include <cstring>

namespace {

// Binds a table of Winsock functions by name and uses it to find this machine's IPv4 address.
// LoadWinsock loads the two DLLs and fills the table, UnloadWinsock frees the DLLs, and
// LocalHostAddress calls through the entries. They all share this one zero-initialised table, so
// an entry that is still null means its lookup has not run or found nothing.
WinsockFunctions g_second {};

// On a little-endian machine this value lies in memory as 7F 00 00 01, the same layout the memcpy
// in LocalHostAddress produces.
constexpr uint32_t kLoopbackNetworkOrder = 0x0100007F;   // 127.0.0.1 as its bytes lie

} // namespace

WinsockFunctions& SecondWinsockTable() { return g_second; }

extern "C" {

bool LoadWinsock()
{
    if (NetworkIsActive())
        return true;
    WinsockFunctions& t = g_second;
    t.wsock32 = LoadLibraryA(kWinsockLibrary);
    if (!t.wsock32)
        return false;
    t.ws2_32 = LoadLibraryA(kWinsock2Library);
    if (!t.ws2_32)
        return false;
    WinsockLookUp(t.wsaStartup, t.wsock32, "WSAStartup");
    WinsockLookUp(t.wsaCleanup, t.wsock32, "WSACleanup");
    WinsockLookUp(t.socket, t.wsock32, "socket");
    WinsockLookUp(t.closeSocket, t.wsock32, "closesocket");
    WinsockLookUp(t.inetAddr, t.wsock32, "inet_addr");
    WinsockLookUp(t.connect, t.wsock32, "connect");
    WinsockLookUp(t.bind, t.wsock32, "bind");
    WinsockLookUp(t.send, t.wsock32, "send");
    WinsockLookUp(t.recv, t.wsock32, "recv");
    WinsockLookUp(t.ioctlSocket, t.wsock32, "ioctlsocket");
    WinsockLookUp(t.getHostByName, t.wsock32, "gethostbyname");
    WinsockLookUp(t.wsaAsyncSelect, t.wsock32, "WSAAsyncSelect");
    WinsockLookUp(t.wsaGetLastError, t.wsock32, "WSAGetLastError");
    WinsockLookUp(t.accept, t.wsock32, "accept");
    WinsockLookUp(t.listen, t.wsock32, "listen");
    WinsockLookUp(t.getSockName, t.wsock32, "getsockname");
    WinsockLookUp(t.getHostName, t.wsock32, "gethostname");
    WinsockLookUp(t.getPeerName, t.wsock32, "getpeername");
    WinsockLookUp(t.recvFrom, t.wsock32, "recvfrom");
    WinsockLookUp(t.sendTo, t.wsock32, "sendto");
    // The one entry taken from ws2_32. The two libraries number IP-level options differently, so
    // the library bound here decides which option numbers a caller must pass.
    WinsockLookUp(t.setSockOpt, t.ws2_32, "setsockopt");
    return true;
}

void UnloadWinsock()
{
    // Clearing each handle keeps a second call from freeing it twice, and the null test covers a
    // load that stopped after the first library.
    for (void** module : { &g_second.wsock32, &g_second.ws2_32 }) {
        if (*module) {
            FreeLibrary(static_cast<HMODULE>(*module));
            *module = nullptr;
        }
    }
}

uint32_t LocalHostAddress()
{
    WinsockFunctions const& t = g_second;
    if (!t.getHostName || !t.getHostByName)
        return kLoopbackNetworkOrder;
    char name[256] = {};
    if (t.getHostName(name, 255) != 0)
        return kLoopbackNetworkOrder;
    name[255] = 0;
    winsock::hostent* host = t.getHostByName(name);
    // Only a 4-byte address fits the result; an empty address list also gives loopback.
    if (!host || !host->h_addr_list || !host->h_addr_list[0] || host->h_length != 4)
        return kLoopbackNetworkOrder;
    uint32_t address = 0;
    std::memcpy(&address, host->h_addr_list[0], sizeof(address));
    return address;
}

} // extern "C"
