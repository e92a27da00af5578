// platform/network/winsock.h: the stand-in's Winsock, over the host's BSD sockets.
//
// The functions are exported from the "wsock32" and "ws2_32" pseudo-modules
// under their Winsock names (the runtime binds them by name, as it would the
// system's libraries); here they carry a Winsock prefix because the host's
// own socket functions have the plain names. A SOCKET is the host
// descriptor; errors are the Winsock codes, through the thread's last error
// (WSAGetLastError is GetLastError). At the boundary the layer translates
// what the two differ in: the error numbers, the option levels and names,
// the ioctl commands, the IPv6 family number, the Winsock fd_set (a count
// and an array of handles), the field order of hostent and addrinfo, and the
// getnameinfo flags. It also keeps three Winsock behaviours that the host
// answers otherwise:
// - a non-blocking connect that fails is reported by select in the
//   exception set only, never as writable; one that succeeds as writable;
// - a socket accepted from a non-blocking listener is non-blocking too;
// - send never raises SIGPIPE (a closed peer gives WSAECONNRESET).
// FIONREAD of a datagram socket counts the bytes of the datagram at the
// head of the queue, so a receive into a buffer of that size takes it whole
// (Winsock counts every queued byte, which is never less). An empty datagram
// at the head counts as 1: a caller that reads only on a non-zero count
// still takes it (its receive gives 0 bytes) and so reaches the datagrams
// behind it, which the host's count of 0 would hold back for good.
// select runs over poll, so a descriptor of any value can be waited for.
#pragma once

#include "platform/win_types.h"

namespace winsock {

typedef uint32_t SOCKET;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int FD_SETSIZE = 64;

enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSATYPE_NOT_FOUND = 10109,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
    WSA_NOT_ENOUGH_MEMORY = 8,
};

// Address families, socket types and the values that differ from the host.
enum : int {
    AF_UNSPEC_WS = 0,
    AF_INET_WS = 2,
    AF_INET6_WS = 23,
    SOCK_STREAM_WS = 1,
    SOCK_DGRAM_WS = 2,
    SOL_SOCKET_WS = 0xFFFF,
    IPPROTO_IP_WS = 0,
    IPPROTO_TCP_WS = 6,
    IPPROTO_UDP_WS = 17,
};

enum : int {
    SO_DEBUG_WS = 0x0001,
    SO_ACCEPTCONN_WS = 0x0002,
    SO_REUSEADDR_WS = 0x0004,
    SO_KEEPALIVE_WS = 0x0008,
    SO_DONTROUTE_WS = 0x0010,
    SO_BROADCAST_WS = 0x0020,
    SO_LINGER_WS = 0x0080,
    SO_OOBINLINE_WS = 0x0100,
    SO_SNDBUF_WS = 0x1001,
    SO_RCVBUF_WS = 0x1002,
    SO_SNDLOWAT_WS = 0x1003,
    SO_RCVLOWAT_WS = 0x1004,
    SO_SNDTIMEO_WS = 0x1005,
    SO_RCVTIMEO_WS = 0x1006,
    SO_ERROR_WS = 0x1007,
    SO_TYPE_WS = 0x1008,
    TCP_NODELAY_WS = 1,
};

// IP-level options: ws2_32 numbers them one way, wsock32 (Winsock 1.1)
// another.
enum : int {
    IP_TTL_WS2 = 4,
    IP_MULTICAST_IF_WS2 = 9,
    IP_MULTICAST_TTL_WS2 = 10,
    IP_MULTICAST_LOOP_WS2 = 11,
    IP_ADD_MEMBERSHIP_WS2 = 12,
    IP_DROP_MEMBERSHIP_WS2 = 13,
    IP_MULTICAST_IF_WS1 = 2,
    IP_MULTICAST_TTL_WS1 = 3,
    IP_MULTICAST_LOOP_WS1 = 4,
    IP_ADD_MEMBERSHIP_WS1 = 5,
    IP_DROP_MEMBERSHIP_WS1 = 6,
    IP_TTL_WS1 = 7,
};

inline constexpr uint32_t FIONBIO_WS = 0x8004667E;
inline constexpr uint32_t FIONREAD_WS = 0x4004667F;
inline constexpr uint32_t SIOCATMARK_WS = 0x40047307;

inline constexpr int MSG_OOB_WS = 1;
inline constexpr int MSG_PEEK_WS = 2;
inline constexpr int MSG_DONTROUTE_WS = 4;

inline constexpr int NI_NOFQDN_WS = 1;
inline constexpr int NI_NUMERICHOST_WS = 2;
inline constexpr int NI_NAMEREQD_WS = 4;
inline constexpr int NI_NUMERICSERV_WS = 8;
inline constexpr int NI_DGRAM_WS = 16;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    uint16_t iMaxSockets;
    uint16_t iMaxUdpDg;
    char* lpVendorInfo;
};
static_assert(sizeof(WSADATA) == 400, "Winsock 1.1 WSADATA");

struct fd_set {
    uint32_t fd_count;
    SOCKET fd_array[FD_SETSIZE];
};
static_assert(sizeof(fd_set) == 260, "a count and 64 handles");

struct timeval {
    int32_t tv_sec;
    int32_t tv_usec;
};

struct sockaddr {
    uint16_t sa_family;
    char sa_data[14];
};

struct in_addr {
    uint32_t s_addr;
};

struct sockaddr_in {
    int16_t sin_family;
    uint16_t sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16, "IPv4 socket address");

struct hostent {
    char* h_name;
    char** h_aliases;
    int16_t h_addrtype;
    int16_t h_length;
    char** h_addr_list;
};
static_assert(sizeof(hostent) == 16, "Winsock hostent: two 16-bit fields");

struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    size_t ai_addrlen;
    char* ai_canonname;
    sockaddr* ai_addr;
    addrinfo* ai_next;
};
static_assert(sizeof(addrinfo) == 32, "Winsock addrinfo");
static_assert(__builtin_offsetof(addrinfo, ai_canonname) == 20, "canonical name before the address");

// FD_SET and FD_ZERO as the Winsock headers write them.
inline void FdZero(fd_set* set) { set->fd_count = 0; }
inline void FdSet(SOCKET s, fd_set* set)
{
    for (uint32_t i = 0; i < set->fd_count; ++i)
        if (set->fd_array[i] == s)
            return;
    if (set->fd_count < FD_SETSIZE)
        set->fd_array[set->fd_count++] = s;
}

// ---- the functions, in the layer's C++ convention

int WinsockStartup(WORD version, WSADATA* data);
int WinsockCleanup();
int WinsockGetLastError();
void WinsockSetLastError(int error);

SOCKET WinsockSocket(int family, int type, int protocol);
int WinsockCloseSocket(SOCKET s);
int WinsockBind(SOCKET s, sockaddr const* address, int length);
int WinsockConnect(SOCKET s, sockaddr const* address, int length);
int WinsockListen(SOCKET s, int backlog);
SOCKET WinsockAccept(SOCKET s, sockaddr* address, int* length);
int WinsockSend(SOCKET s, char const* buffer, int length, int flags);
int WinsockRecv(SOCKET s, char* buffer, int length, int flags);
int WinsockSendTo(SOCKET s, char const* buffer, int length, int flags, sockaddr const* to, int toLength);
int WinsockRecvFrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
int WinsockShutdown(SOCKET s, int how);
int WinsockGetSockName(SOCKET s, sockaddr* address, int* length);
int WinsockGetPeerName(SOCKET s, sockaddr* address, int* length);
// The two numberings of IP-level options.
int WinsockGetSockOpt2(SOCKET s, int level, int name, char* value, int* length);
int WinsockSetSockOpt2(SOCKET s, int level, int name, char const* value, int length);
int WinsockGetSockOpt1(SOCKET s, int level, int name, char* value, int* length);
int WinsockSetSockOpt1(SOCKET s, int level, int name, char const* value, int length);
int WinsockIoctlSocket(SOCKET s, long command, uint32_t* argument);
int WinsockSelect(int ignored, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval const* timeout);
int WinsockFdIsSet(SOCKET s, fd_set* set);

uint32_t WinsockInetAddr(char const* text);
char* WinsockInetNtoa(in_addr address);
uint16_t WinsockHtons(uint16_t value);
uint32_t WinsockHtonl(uint32_t value);
uint16_t WinsockNtohs(uint16_t value);
uint32_t WinsockNtohl(uint32_t value);

// The host entry lives in a per-thread record until the thread's next call.
hostent* WinsockGetHostByName(char const* name);
int WinsockGetHostName(char* name, int length);
int WinsockGetAddrInfo(char const* node, char const* service, addrinfo const* hints, addrinfo** result);
void WinsockFreeAddrInfo(addrinfo* list);
int WinsockGetNameInfo(sockaddr const* address, int length, char* host, DWORD hostLength, char* service,
                       DWORD serviceLength, int flags);

// The Winsock code of a host errno value.
int WinsockErrorFromErrno(int error);

} // namespace winsock
