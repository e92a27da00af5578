// services/sockets/winsock_binding.h
//
// The two tables through which the socket layer reaches Winsock, both bound
// by name from "wsock32.dll" and "ws2_32.dll" at network start-up:
// - PosixSocketFunctions, laid out like a BSD socket interface, used by the
//   TCP and UDP cores and the name lookups; SocketErrno reads its errors as
//   the Winsock code minus 10000;
// - WinsockFunctions, the second, smaller table, whose lookups give the
//   local host's address.
// Both are written once, by the runtime's one thread, and only read after.
#pragma once

#include "platform/network/winsock.h"

#include <cstdint>

inline constexpr char kWinsockLibrary[] = "wsock32.dll";
inline constexpr char kWinsock2Library[] = "ws2_32.dll";

// One table entry looked up by name; null when the library lacks it.
void* WinsockProcAddress(void* module, char const* name);
template <typename Entry>
void WinsockLookUp(Entry& entry, void* module, char const* name)
{
    entry = reinterpret_cast<Entry>(WinsockProcAddress(module, name));
}

// Entries are Winsock functions: the Win32 calling convention.
struct PosixSocketFunctions {
    using SOCKET = winsock::SOCKET;
    using sockaddr = winsock::sockaddr;

    uint32_t(WINAPI* inetAddr)(char const* text);                               // 0
    winsock::hostent*(WINAPI* getHostByName)(char const* name);                 // 1
    SOCKET(WINAPI* socket)(int family, int type, int protocol);                 // 2
    int(WINAPI* connect)(SOCKET s, sockaddr const* address, int length);        // 3
    uint16_t(WINAPI* hostToNet16)(uint16_t value);                                    // 4
    uint32_t(WINAPI* hostToNet32)(uint32_t value);                                    // 5
    uint16_t(WINAPI* netToHost16)(uint16_t value);                                    // 6
    uint32_t(WINAPI* netToHost32)(uint32_t value);                                    // 7
    int(WINAPI* bind)(SOCKET s, sockaddr const* address, int length);           // 8
    int(WINAPI* listen)(SOCKET s, int backlog);                                 // 9
    int(WINAPI* getPeerName)(SOCKET s, sockaddr* address, int* length);         // 10
    char*(WINAPI* inetNtoa)(winsock::in_addr address);                          // 11
    int(WINAPI* select)(int n, winsock::fd_set* r, winsock::fd_set* w, winsock::fd_set* e,
                        winsock::timeval const* timeout);                       // 12
    int(WINAPI* closeSocket)(SOCKET s);                                         // 13
    int(WINAPI* ioctlNonBlocking)(SOCKET s, long command, uint32_t* argument);  // 14, FIONBIO
    int(WINAPI* send)(SOCKET s, char const* buffer, int length, int flags);     // 15
    int(WINAPI* recv)(SOCKET s, char* buffer, int length, int flags);           // 16
    SOCKET(WINAPI* accept)(SOCKET s, sockaddr* address, int* length);           // 17
    int(WINAPI* recvFrom)(SOCKET s, char* buffer, int length, int flags, sockaddr* from,
                          int* fromLength);                                     // 18
    int(WINAPI* sendTo)(SOCKET s, char const* buffer, int length, int flags, sockaddr const* to,
                        int toLength);                                          // 19
    int(WINAPI* getSockName)(SOCKET s, sockaddr* address, int* length);         // 20
    int(WINAPI* getSockOpt)(SOCKET s, int level, int name, char* value, int* length);   // 21
    int(WINAPI* getAddrInfo)(char const* node, char const* service, winsock::addrinfo const* hints,
                             winsock::addrinfo** result);                       // 22
    void(WINAPI* freeAddrInfo)(winsock::addrinfo* list);                        // 23
    int32_t (*getNameInfo)(int32_t family, void const* addressField, char* host,
                           uint32_t hostLength);                                // 24, our own
    int(WINAPI* ioctlBytesReadable)(SOCKET s, long command, uint32_t* argument);   // 25, FIONREAD
    int(WINAPI* setSockOpt)(SOCKET s, int level, int name, char const* value, int length);   // 26
    int(WINAPI* fdIsSet)(SOCKET s, winsock::fd_set* set);                       // 27
    int(WINAPI* wsaGetLastError)();                                             // 28
    int(WINAPI* wsaCleanup)();                                                  // 29
    int(WINAPI* wsaStartup)(WORD version, winsock::WSADATA* data);              // 30

    void* wsock32;
    void* ws2_32;
    winsock::WSADATA wsaData;
};
static_assert(__builtin_offsetof(PosixSocketFunctions, wsaStartup) == 30 * 4, "31 entries in order");

// The bound table; its entries are null until WinsockBind has run.
PosixSocketFunctions& SocketFunctions();

extern "C" {
// Binds the table on the first call and gives the cached result afterwards.
bool WinsockBind();
// WSACleanup, then both libraries freed.
void WinsockUnbind();
// The last Winsock error minus 10000 (10035 gives 35); 0 while unbound.
int32_t SocketErrno();
// The host name (nameRequired) or numeric text of the address whose address
// field `addressField` points at, inside an IPv4 (family 2, 16 bytes from 4
// bytes before it) or IPv6 (28 bytes from 8 bytes before it) socket
// address. 0 on success; -1 without getnameinfo.
int32_t SocketGetNameInfo(int32_t family, void const* addressField, char* host, uint32_t hostLength,
                          bool nameRequired);
int32_t SocketGetNameInfoNumeric(int32_t family, void const* addressField, char* host,
                                 uint32_t hostLength);
}

// ---- the second table

struct WinsockFunctions {
    using SOCKET = winsock::SOCKET;
    using sockaddr = winsock::sockaddr;

    int(WINAPI* wsaStartup)(WORD version, winsock::WSADATA* data);
    int(WINAPI* wsaCleanup)();
    SOCKET(WINAPI* socket)(int family, int type, int protocol);
    int(WINAPI* closeSocket)(SOCKET s);
    uint32_t(WINAPI* inetAddr)(char const* text);
    int(WINAPI* connect)(SOCKET s, sockaddr const* address, int length);
    int(WINAPI* bind)(SOCKET s, sockaddr const* address, int length);
    int(WINAPI* send)(SOCKET s, char const* buffer, int length, int flags);
    int(WINAPI* recv)(SOCKET s, char* buffer, int length, int flags);
    int(WINAPI* ioctlSocket)(SOCKET s, long command, uint32_t* argument);
    winsock::hostent*(WINAPI* getHostByName)(char const* name);
    void* wsaAsyncSelect;   // never called: sockets are polled, no window is notified
    int(WINAPI* wsaGetLastError)();
    SOCKET(WINAPI* accept)(SOCKET s, sockaddr* address, int* length);
    int(WINAPI* listen)(SOCKET s, int backlog);
    int(WINAPI* getSockName)(SOCKET s, sockaddr* address, int* length);
    int(WINAPI* getHostName)(char* name, int length);
    int(WINAPI* getPeerName)(SOCKET s, sockaddr* address, int* length);
    int(WINAPI* recvFrom)(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
    int(WINAPI* sendTo)(SOCKET s, char const* buffer, int length, int flags, sockaddr const* to,
                        int toLength);
    int(WINAPI* setSockOpt)(SOCKET s, int level, int name, char const* value, int length);

    void* wsock32;
    void* ws2_32;
};

WinsockFunctions& SecondWinsockTable();

extern "C" {
bool LoadWinsock();
void UnloadWinsock();
// The local host's IPv4 address in network byte order; 127.0.0.1 when the
// host name does not resolve or the lookups are not bound.
uint32_t LocalHostAddress();
}
