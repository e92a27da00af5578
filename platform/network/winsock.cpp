// platform/network/winsock.cpp: the stand-in's Winsock over the host's sockets, and
// its exports from the "wsock32" and "ws2_32" pseudo-modules.
//
// The layer remembers, per descriptor, a non-blocking connect still in
// progress: select reports such a socket writable once the connection
// stands and in the exception set once it failed (the failure then stays
// readable through SO_ERROR), where the host would report both as writable.
#include "platform/network/winsock.h"

#include "platform/process/last_error.h"
#include "platform/process/modules.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <algorithm>
#include <vector>

namespace winsock {

namespace {

// An entry is made when connect answers EINPROGRESS. WinsockSelect turns it to not connecting,
// with the errno found, once the outcome is known. It is dropped at close, at a connect that
// succeeds at once, and when socket or accept returns the same number. A descriptor with no entry
// is treated as an ordinary socket.
struct DescriptorState {
    bool connecting = false;
    // Zero while the connect is pending and after it succeeded.
    int failure = 0;   // errno of a failed connect, kept for SO_ERROR
};

// Guards both g_states and g_datagrams. It is held only for short lookups and updates, never
// across the poll in WinsockSelect, so a waiting select does not stop other threads from opening
// or closing sockets.
std::mutex g_state_lock;
std::unordered_map<int, DescriptorState> g_states;
// The datagram sockets made here: only their readable count looks past the
// host's answer, so a stream socket's costs no further call.
std::unordered_set<int> g_datagrams;

// The kernel hands out descriptor numbers again, so what is remembered for an old socket must not
// carry over to a new one. A number with no entry is no error.
void forget(int fd)
{
    std::lock_guard<std::mutex> guard(g_state_lock);
    g_states.erase(fd);
}

// Passing false also clears a mark left by an earlier socket that had the same number.
void note_datagram(int fd, bool datagram)
{
    std::lock_guard<std::mutex> guard(g_state_lock);
    if (datagram)
        g_datagrams.insert(fd);
    else
        g_datagrams.erase(fd);
}

bool is_datagram(int fd)
{
    std::lock_guard<std::mutex> guard(g_state_lock);
    return g_datagrams.count(fd) != 0;
}

// Functions that return a SOCKET or a pointer call this only to set the last error, and then
// return their own failure value.
int fail(int error)
{
    SetLastError(DWORD(error));
    return SOCKET_ERROR;
}

// Must run before anything else that may change errno.
int fail_errno() { return fail(WinsockErrorFromErrno(errno)); }

// Handles beyond the int range, INVALID_SOCKET among them, become -1. The host call then fails
// with EBADF, which is reported as WSAENOTSOCK.
int fd_of(SOCKET s) { return s > 0x7FFFFFFF ? -1 : int(s); }

// Gives -1 for a family it does not know. AF_UNSPEC passes, so a caller that needs a concrete
// family has to refuse it itself, as WinsockSocket does.
int host_family(int family)
{
    switch (family) {
    case AF_UNSPEC_WS: return AF_UNSPEC;
    case AF_INET_WS: return AF_INET;
    case AF_INET6_WS: return AF_INET6;
    default: return -1;
    }
}

int winsock_family(int family)
{
    switch (family) {
    case AF_UNSPEC: return AF_UNSPEC_WS;
    case AF_INET: return AF_INET_WS;
    case AF_INET6: return AF_INET6_WS;
    default: return family;
    }
}

// A Winsock socket address in the host's form: the same bytes with the
// family renumbered. False for a length that cannot hold its family.
bool to_host_address(sockaddr const* address, int length, sockaddr_storage& host, socklen_t& hostLength)
{
    // The lower bound makes the family field readable, and the upper one keeps the copy inside the
    // host structure.
    if (!address || length < int(sizeof(uint16_t)) || length > int(sizeof(host)))
        return false;
    std::memcpy(&host, address, size_t(length));
    int family = host_family(address->sa_family);
    // An unknown family goes through with its number unchanged, which leaves the refusal to the
    // host call.
    if (family < 0)
        family = address->sa_family;
    host.ss_family = sa_family_t(family);
    hostLength = socklen_t(length);
    return true;
}

// Copies a host address out in the Winsock form, cut to the caller's room;
// the length tells the full size, as Winsock does.
int from_host_address(sockaddr_storage const& host, socklen_t hostLength, sockaddr* address, int* length)
{
    // A missing pointer means the caller did not ask for the address, which counts as success.
    // Functions where the address is the whole result check for null before they come here.
    if (!address || !length)
        return 0;
    // Room for a sockaddr_in is enough to go on even when the address is longer. With 16 bytes of
    // room and a 28-byte IPv6 address, 16 bytes are copied and the length reports 28; with 8 bytes
    // of room the call fails.
    if (*length < int(hostLength) && *length < int(sizeof(sockaddr_in)))
        return fail(WSAEFAULT);
    sockaddr_storage copy = host;
    copy.ss_family = sa_family_t(winsock_family(host.ss_family));
    std::memcpy(address, &copy, size_t(std::min<int>(*length, int(hostLength))));
    *length = int(hostLength);
    return 0;
}

// Whether a datagram socket holds an empty datagram at the head of its
// queue. The host counts only the head datagram's bytes, so an empty one
// reads as 0, as if nothing waited; poll still sees it, and nothing is
// taken from the queue to find out (a pending error stays pending too).
bool empty_datagram_waits(int fd)
{
    // The remembered mark is tested first, so other sockets never pay for the poll.
    if (!is_datagram(fd))
        return false;
    pollfd p { fd, POLLIN, 0 };
    int ready;
    do
        ready = ::poll(&p, 1, 0);
    while (ready < 0 && errno == EINTR);
    // Only POLLIN counts: a socket that has nothing but an error pending is not taken for one with
    // a datagram.
    return ready > 0 && (p.revents & POLLIN);
}

// A failing fcntl reads as blocking. WinsockAccept, the caller, then gets the real error from
// accept4.
bool is_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

// Option level and name in the host's numbering; false for an option the
// host does not have. `ipNumbering` is 2 for ws2_32, 1 for wsock32.
bool host_option(int level, int name, int ipNumbering, int& hostLevel, int& hostName)
{
    // Both outputs may already be written when the result is false, so callers must use them only
    // after true.
    if (level == SOL_SOCKET_WS) {
        hostLevel = SOL_SOCKET;
        switch (name) {
        case SO_DEBUG_WS: hostName = SO_DEBUG; return true;
        case SO_ACCEPTCONN_WS: hostName = SO_ACCEPTCONN; return true;
        case SO_REUSEADDR_WS: hostName = SO_REUSEADDR; return true;
        case SO_KEEPALIVE_WS: hostName = SO_KEEPALIVE; return true;
        case SO_DONTROUTE_WS: hostName = SO_DONTROUTE; return true;
        case SO_BROADCAST_WS: hostName = SO_BROADCAST; return true;
        case SO_LINGER_WS: hostName = SO_LINGER; return true;
        case SO_OOBINLINE_WS: hostName = SO_OOBINLINE; return true;
        case SO_SNDBUF_WS: hostName = SO_SNDBUF; return true;
        case SO_RCVBUF_WS: hostName = SO_RCVBUF; return true;
        case SO_SNDLOWAT_WS: hostName = SO_SNDLOWAT; return true;
        case SO_RCVLOWAT_WS: hostName = SO_RCVLOWAT; return true;
        case SO_ERROR_WS: hostName = SO_ERROR; return true;
        case SO_TYPE_WS: hostName = SO_TYPE; return true;
        default: return false;
        }
    }
    // TCP_NODELAY is the one option known at this level; the return value tells whether the name
    // was that one.
    if (level == IPPROTO_TCP_WS) {
        hostLevel = IPPROTO_TCP;
        hostName = TCP_NODELAY;
        return name == TCP_NODELAY_WS;
    }
    if (level == IPPROTO_IP_WS) {
        hostLevel = IPPROTO_IP;
        // One option in the numbering of each module, then the host's.
        struct Pair { int ws2, ws1, host; };
        static constexpr Pair pairs[] = {
            { IP_TTL_WS2, IP_TTL_WS1, IP_TTL },
            { IP_MULTICAST_IF_WS2, IP_MULTICAST_IF_WS1, IP_MULTICAST_IF },
            { IP_MULTICAST_TTL_WS2, IP_MULTICAST_TTL_WS1, IP_MULTICAST_TTL },
            { IP_MULTICAST_LOOP_WS2, IP_MULTICAST_LOOP_WS1, IP_MULTICAST_LOOP },
            { IP_ADD_MEMBERSHIP_WS2, IP_ADD_MEMBERSHIP_WS1, IP_ADD_MEMBERSHIP },
            { IP_DROP_MEMBERSHIP_WS2, IP_DROP_MEMBERSHIP_WS1, IP_DROP_MEMBERSHIP },
        };
        for (Pair const& pair : pairs) {
            // Only the column of the calling module is compared, because the same number can mean
            // different options in the two numberings.
            if ((ipNumbering == 2 ? pair.ws2 : pair.ws1) == name) {
                hostName = pair.host;
                return true;
            }
        }
    }
    return false;
}

// Shared by both modules' getsockopt; ipNumbering matters only for IP-level names. SO_ERROR and
// SO_TYPE need their values translated, and the other options are returned as the host wrote them.
int get_option(SOCKET s, int level, int name, char* value, int* length, int ipNumbering)
{
    int fd = fd_of(s);
    if (!value || !length || *length < 1)
        return fail(WSAEFAULT);
    int hostLevel = 0, hostName = 0;
    if (!host_option(level, name, ipNumbering, hostLevel, hostName))
        return fail(WSAENOPROTOOPT);
    // Reading SO_ERROR clears it in the host, and WinsockSelect has already read it for a finished
    // connect. The remembered failure therefore stands in when the host reports nothing.
    if (hostLevel == SOL_SOCKET && hostName == SO_ERROR) {
        int error = 0;
        socklen_t size = sizeof(error);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return fail_errno();
        std::lock_guard<std::mutex> guard(g_state_lock);
        auto found = g_states.find(fd);
        // A fresh host error wins over the remembered one. The remembered failure is not cleared
        // by reading, so repeated queries give the same answer until the entry is replaced or
        // dropped.
        if (!error && found != g_states.end())
            error = found->second.failure;
        // The remembered value is an errno, like the host's, so both go through the same
        // translation.
        int code = error ? WinsockErrorFromErrno(error) : 0;
        if (*length < int(sizeof(code)))
            return fail(WSAEFAULT);
        std::memcpy(value, &code, sizeof(code));
        *length = sizeof(code);
        return 0;
    }
    socklen_t size = socklen_t(*length);
    if (getsockopt(fd, hostLevel, hostName, value, &size) != 0)
        return fail_errno();
    // The type comes back in the host's numbering. The size test keeps a shorter answer from being
    // read as a full int.
    if (hostLevel == SOL_SOCKET && hostName == SO_TYPE && size >= sizeof(int)) {
        int type = 0;
        std::memcpy(&type, value, sizeof(type));
        type = type == SOCK_STREAM ? SOCK_STREAM_WS : type == SOCK_DGRAM ? SOCK_DGRAM_WS : type;
        std::memcpy(value, &type, sizeof(type));
    }
    *length = int(size);
    return 0;
}

int set_option(SOCKET s, int level, int name, char const* value, int length, int ipNumbering)
{
    int hostLevel = 0, hostName = 0;
    // A length of zero is let through and left to the host to judge.
    if (!value || length < 0)
        return fail(WSAEFAULT);
    if (!host_option(level, name, ipNumbering, hostLevel, hostName))
        return fail(WSAENOPROTOOPT);
    // Winsock takes a one-byte value for the multicast loop and TTL too.
    int widened = 0;
    if (hostLevel == IPPROTO_IP && length == 1) {
        // Read as unsigned, so a TTL byte of 0xFF becomes 255 and not -1.
        widened = static_cast<unsigned char>(value[0]);
        // From here value points at the local int, which therefore has to stay alive until
        // setsockopt has run.
        value = reinterpret_cast<char const*>(&widened);
        length = sizeof(widened);
    }
    if (setsockopt(fd_of(s), hostLevel, hostName, value, socklen_t(length)) != 0)
        return fail_errno();
    return 0;
}

// MSG_NOSIGNAL is added to every send: without it, writing to a stream whose peer is gone would
// raise SIGPIPE and by default end the process. With it the send fails with EPIPE, reported as
// WSAECONNRESET. Flags other than the two tested are dropped.
int host_send_flags(int flags)
{
    int host = MSG_NOSIGNAL;
    if (flags & MSG_OOB_WS)
        host |= MSG_OOB;
    if (flags & MSG_DONTROUTE_WS)
        host |= MSG_DONTROUTE;
    return host;
}

// Only the out-of-band and peek flags are carried over; other bits are dropped without an error.
int host_recv_flags(int flags)
{
    int host = 0;
    if (flags & MSG_OOB_WS)
        host |= MSG_OOB;
    if (flags & MSG_PEEK_WS)
        host |= MSG_PEEK;
    return host;
}

// Turns the results of getaddrinfo and getnameinfo into Winsock codes. These are a separate number
// range from errno, so WinsockErrorFromErrno cannot take them directly.
int addrinfo_error(int error)
{
    switch (error) {
    case 0: return 0;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return WSA_NOT_ENOUGH_MEMORY;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    // The actual cause is in errno here, so this function has to be called straight after the
    // lookup.
    case EAI_SYSTEM: return WinsockErrorFromErrno(errno);
    // Takes in EAI_NONAME as well as codes not listed above, so no failure turns into zero.
    default: return WSAHOST_NOT_FOUND;
    }
}

// The per-thread host entry that WinsockGetHostByName hands out.
struct HostEntry {
    // Its pointers lead into the other members, so a result stays usable only until the next
    // successful lookup on the same thread rewrites them.
    hostent entry {};
    std::string name;
    // IPv4 words in network order. addressList points into this storage, so it must not grow once
    // those pointers are taken.
    std::vector<uint32_t> addresses;
    std::vector<char*> addressList;
    // A lone null is an empty alias list.
    char* aliases[1] { nullptr };
};

thread_local HostEntry t_host;
thread_local char t_ntoa[16];

} // namespace

// Unlisted values become WSAEINVAL, so only errno 0 translates to "no error".
int WinsockErrorFromErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    // A closed or invalid descriptor is, to a Winsock caller, a handle that is not a socket.
    case EBADF: return WSAENOTSOCK;
    case EPERM:
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // On Linux EWOULDBLOCK is the same number, so this covers both names.
    case EAGAIN: return WSAEWOULDBLOCK;
    // WinsockConnect does not get here with this value: it answers a pending connect with
    // WSAEWOULDBLOCK itself.
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // A send after the connection is gone reads the same as a reset.
    case EPIPE:
    case ECONNRESET: return WSAECONNRESET;
    case ENOMEM:
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

// The error is the return value and the last error is left alone. Whatever version is asked for is
// echoed as accepted, and no count of startups is kept.
int WinsockStartup(WORD version, WSADATA* data)
{
    if (!data)
        return WSAEFAULT;
    std::memset(data, 0, sizeof(*data));
    data->wVersion = version;
    data->wHighVersion = 0x0202;
    std::strcpy(data->szDescription, "Winsock over host sockets");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0xFFFF;
    data->iMaxUdpDg = 65467;
    return 0;
}

// There is no startup state to undo, and sockets still open stay open.
int WinsockCleanup() { return 0; }
// Reads the same last-error value that fail writes, so a caller should fetch it before another
// call replaces it.
int WinsockGetLastError() { return int(GetLastError()); }
void WinsockSetLastError(int error) { SetLastError(DWORD(error)); }

SOCKET WinsockSocket(int family, int type, int protocol)
{
    int hostFamily = host_family(family);
    // Only stream and datagram sockets are offered; other types, raw ones included, end in
    // WSAESOCKTNOSUPPORT.
    int hostType = type == SOCK_STREAM_WS ? SOCK_STREAM : type == SOCK_DGRAM_WS ? SOCK_DGRAM : -1;
    // AF_UNSPEC is a valid translation for address lookups, but a socket needs a definite family.
    if (hostFamily < 0 || hostFamily == AF_UNSPEC) {
        fail(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (hostType < 0) {
        fail(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    // SOCK_CLOEXEC keeps the descriptor from passing to a program started through exec.
    int fd = ::socket(hostFamily, hostType | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        fail_errno();
        return INVALID_SOCKET;
    }
    // The number may have belonged to a socket closed without WinsockCloseSocket, so its leftovers
    // are cleared before the handle is given out.
    forget(fd);
    note_datagram(fd, hostType == SOCK_DGRAM);
    return SOCKET(fd);
}

int WinsockCloseSocket(SOCKET s)
{
    int fd = fd_of(s);
    // Both records go before the close. Once the number is free, another thread may receive it for
    // a new socket, and clearing afterwards would erase that socket's state.
    forget(fd);
    note_datagram(fd, false);
    if (fd < 0 || ::close(fd) != 0)
        return fail(WSAENOTSOCK);
    return 0;
}

int WinsockBind(SOCKET s, sockaddr const* address, int length)
{
    sockaddr_storage host;
    socklen_t hostLength = 0;
    // A null address or an impossible length is answered here, before the host is asked.
    if (!to_host_address(address, length, host, hostLength))
        return fail(WSAEFAULT);
    if (::bind(fd_of(s), reinterpret_cast<::sockaddr*>(&host), hostLength) != 0)
        return fail_errno();
    return 0;
}

int WinsockConnect(SOCKET s, sockaddr const* address, int length)
{
    sockaddr_storage host;
    socklen_t hostLength = 0;
    if (!to_host_address(address, length, host, hostLength))
        return fail(WSAEFAULT);
    int fd = fd_of(s);
    if (::connect(fd, reinterpret_cast<::sockaddr*>(&host), hostLength) == 0) {
        // Clears the failure an earlier attempt on this socket may have left, which SO_ERROR would
        // otherwise still report.
        forget(fd);
        return 0;
    }
    // Saved at once, since the work that follows may change errno.
    int error = errno;
    if (error == EINPROGRESS) {
        std::lock_guard<std::mutex> guard(g_state_lock);
        // Replaces an older entry, so the failure of a previous attempt is gone as well.
        g_states[fd] = DescriptorState { true, 0 };
        // A non-blocking connect that has not finished is WSAEWOULDBLOCK.
        return fail(WSAEWOULDBLOCK);
    }
    // The remembered state is left as it was. A second call during a pending connect gets
    // EALREADY, and select still watches for the first call's outcome.
    return fail(WinsockErrorFromErrno(error));
}

int WinsockListen(SOCKET s, int backlog)
{
    if (::listen(fd_of(s), backlog) != 0)
        return fail_errno();
    return 0;
}

SOCKET WinsockAccept(SOCKET s, sockaddr* address, int* length)
{
    int fd = fd_of(s);
    sockaddr_storage host {};
    socklen_t hostLength = sizeof(host);
    // Linux does not pass the listener's non-blocking mode to an accepted socket, whereas Winsock
    // does, so it is carried over by hand.
    int flags = SOCK_CLOEXEC | (is_nonblocking(fd) ? SOCK_NONBLOCK : 0);
    int accepted = ::accept4(fd, reinterpret_cast<::sockaddr*>(&host), &hostLength, flags);
    if (accepted < 0) {
        fail_errno();
        return INVALID_SOCKET;
    }
    forget(accepted);
    note_datagram(accepted, false);
    // When the peer's address does not fit, the caller never learns the new handle. It is closed
    // here, as nobody else could do it.
    if (address && length && from_host_address(host, hostLength, address, length) != 0) {
        ::close(accepted);
        return INVALID_SOCKET;
    }
    return SOCKET(accepted);
}

int WinsockSend(SOCKET s, char const* buffer, int length, int flags)
{
    // A null buffer is allowed only together with a zero length.
    if (length < 0 || (!buffer && length))
        return fail(WSAEFAULT);
    ssize_t n = ::send(fd_of(s), buffer, size_t(length), host_send_flags(flags));
    // The count can be smaller than the length asked for, for example on a non-blocking stream;
    // the caller sends the rest.
    return n < 0 ? fail_errno() : int(n);
}

int WinsockRecv(SOCKET s, char* buffer, int length, int flags)
{
    if (length < 0 || (!buffer && length))
        return fail(WSAEFAULT);
    ssize_t n = ::recv(fd_of(s), buffer, size_t(length), host_recv_flags(flags));
    // Zero is a valid result: the peer's orderly close on a stream, or an empty datagram.
    return n < 0 ? fail_errno() : int(n);
}

int WinsockSendTo(SOCKET s, char const* buffer, int length, int flags, sockaddr const* to, int toLength)
{
    if (length < 0 || (!buffer && length))
        return fail(WSAEFAULT);
    sockaddr_storage host;
    socklen_t hostLength = 0;
    ::sockaddr* target = nullptr;
    // Without a destination the host gets a null address of length 0, which suits a connected
    // socket.
    if (to) {
        if (!to_host_address(to, toLength, host, hostLength))
            return fail(WSAEFAULT);
        target = reinterpret_cast<::sockaddr*>(&host);
    }
    ssize_t n = ::sendto(fd_of(s), buffer, size_t(length), host_send_flags(flags), target, hostLength);
    return n < 0 ? fail_errno() : int(n);
}

int WinsockRecvFrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength)
{
    if (length < 0 || (!buffer && length))
        return fail(WSAEFAULT);
    sockaddr_storage host {};
    socklen_t hostLength = sizeof(host);
    ssize_t n = ::recvfrom(fd_of(s), buffer, size_t(length), host_recv_flags(flags),
                           reinterpret_cast<::sockaddr*>(&host), &hostLength);
    if (n < 0)
        return fail_errno();
    // The receive itself has already happened, so unless the caller was peeking, the data is no
    // longer queued when this fails.
    if (from && fromLength && from_host_address(host, hostLength, from, fromLength) != 0)
        return SOCKET_ERROR;
    return int(n);
}

int WinsockShutdown(SOCKET s, int how)
{
    // The range is checked because the value goes to the host untranslated.
    if (how < 0 || how > 2)
        return fail(WSAEINVAL);
    // SD_RECEIVE 0, SD_SEND 1, SD_BOTH 2 match SHUT_RD, SHUT_WR, SHUT_RDWR.
    if (::shutdown(fd_of(s), how) != 0)
        return fail_errno();
    return 0;
}

int WinsockGetSockName(SOCKET s, sockaddr* address, int* length)
{
    // Needed here because from_host_address takes a missing pointer for success.
    if (!address || !length)
        return fail(WSAEFAULT);
    sockaddr_storage host {};
    socklen_t hostLength = sizeof(host);
    if (::getsockname(fd_of(s), reinterpret_cast<::sockaddr*>(&host), &hostLength) != 0)
        return fail_errno();
    return from_host_address(host, hostLength, address, length);
}

int WinsockGetPeerName(SOCKET s, sockaddr* address, int* length)
{
    if (!address || !length)
        return fail(WSAEFAULT);
    sockaddr_storage host {};
    socklen_t hostLength = sizeof(host);
    if (::getpeername(fd_of(s), reinterpret_cast<::sockaddr*>(&host), &hostLength) != 0)
        return fail_errno();
    return from_host_address(host, hostLength, address, length);
}

// The numbered pairs exist because the two modules number IP options differently: 2 serves ws2_32
// and 1 serves wsock32.
int WinsockGetSockOpt2(SOCKET s, int level, int name, char* value, int* length)
{
    return get_option(s, level, name, value, length, 2);
}

int WinsockSetSockOpt2(SOCKET s, int level, int name, char const* value, int length)
{
    return set_option(s, level, name, value, length, 2);
}

int WinsockGetSockOpt1(SOCKET s, int level, int name, char* value, int* length)
{
    return get_option(s, level, name, value, length, 1);
}

int WinsockSetSockOpt1(SOCKET s, int level, int name, char const* value, int length)
{
    return set_option(s, level, name, value, length, 1);
}

int WinsockIoctlSocket(SOCKET s, long command, uint32_t* argument)
{
    int fd = fd_of(s);
    if (!argument)
        return fail(WSAEFAULT);
    // Cutting to 32 bits lets a code with its top bit set match its label even if it arrives
    // sign-extended in a 64-bit long.
    switch (uint32_t(command)) {
    case FIONBIO_WS: {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0)
            return fail_errno();
        // Starts from the current flags, so the other status flags of the descriptor are kept.
        flags = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (fcntl(fd, F_SETFL, flags) != 0)
            return fail_errno();
        return 0;
    }
    case FIONREAD_WS: {
        int count = 0;
        if (::ioctl(fd, FIONREAD, &count) != 0)
            return fail_errno();
        // Reports 1 for an empty datagram, so a caller that reads only when the count is not zero
        // still takes it from the queue. The receive then returns 0.
        if (count == 0 && empty_datagram_waits(fd))
            count = 1;
        *argument = uint32_t(count);
        return 0;
    }
    case SIOCATMARK_WS: {
        int mark = sockatmark(fd);
        if (mark < 0)
            return fail_errno();
        // Winsock answers true when no urgent data waits.
        *argument = mark ? 0 : 1;
        return 0;
    }
    default:
        return fail(WSAEINVAL);
    }
}

// Works in five steps: gather the distinct handles, mark those still connecting, poll, sort the
// answers into three ready flags, then shrink the caller's sets. The sets are changed only in the
// last step, so a failing call leaves them as they were. The first argument is ignored.
int WinsockSelect(int, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval const* timeout)
{
    // At most 64 handles a set: the distinct handles fit in a fixed
    // per-thread scratch (select calls nothing that could enter it again).
    constexpr int kMostHandles = 3 * FD_SETSIZE;
    // Parallel arrays: one index stands for the same handle in all four.
    struct Scratch {
        pollfd polls[kMostHandles];
        SOCKET handles[kMostHandles];
        bool connecting[kMostHandles];
        uint8_t ready[kMostHandles][3];
    };
    thread_local Scratch t_scratch;
    pollfd* const polls = t_scratch.polls;
    SOCKET* const handles = t_scratch.handles;
    bool* const connecting = t_scratch.connecting;
    auto& ready = t_scratch.ready;
    // This order gives k its meaning below and fixes the second index of ready: 0 read, 1 write, 2
    // exception.
    fd_set* const sets[3] = { readSet, writeSet, exceptSet };
    int count = 0;
    // Finds a handle's slot or appends a new one. During the last step every handle already has
    // its slot, so it only looks up and count no longer changes.
    auto index_of = [&](SOCKET s) {
        for (int i = 0; i < count; ++i)
            if (handles[i] == s)
                return i;
        handles[count] = s;
        polls[count] = pollfd { fd_of(s), 0, 0 };
        return count++;
    };
    for (int k = 0; k < 3; ++k) {
        fd_set* set = sets[k];
        if (!set)
            continue;
        // Checked before any handle of the set is read. With three sets each held to this limit,
        // the scratch arrays cannot overflow.
        if (set->fd_count > FD_SETSIZE)
            return fail(WSAEINVAL);
        for (uint32_t i = 0; i < set->fd_count; ++i) {
            int at = index_of(set->fd_array[i]);
            // A handle present in several sets shares one slot and collects their events: in the
            // read and write sets it polls for POLLIN and POLLOUT together.
            polls[at].events |= short(k == 0 ? POLLIN : k == 1 ? POLLOUT : POLLPRI);
        }
    }
    // Null or empty sets are an error, as in Winsock, so select cannot be used as a plain sleep.
    if (!count)
        return fail(WSAEINVAL);
    // Without a timeout, poll waits with no limit.
    int waitMs = -1;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0)
            return fail(WSAEINVAL);
        // Microseconds are rounded up so that a short wait does not become a mere check: 1
        // microsecond gives 1 ms, and 2 s with 500 microseconds gives 2001 ms. A zero timeout
        // stays 0. The 64-bit sum keeps large second counts from overflowing.
        int64_t ms = int64_t(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
        waitMs = ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
    }
    // A connecting socket is watched for its outcome whatever the sets ask.
    {
        std::lock_guard<std::mutex> guard(g_state_lock);
        for (int i = 0; i < count; ++i) {
            // Skips the lookups altogether while no connect is remembered.
            auto found = g_states.empty() ? g_states.end() : g_states.find(polls[i].fd);
            connecting[i] = found != g_states.end() && found->second.connecting;
            if (connecting[i])
                polls[i].events |= POLLOUT;
        }
    }
    int n;
    do
        n = ::poll(polls, nfds_t(count), waitMs);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail_errno();
    for (int i = 0; i < count; ++i) {
        pollfd const& p = polls[i];
        ready[i][0] = ready[i][1] = ready[i][2] = 0;
        // One handle that is not open fails the whole call.
        if (p.revents & POLLNVAL)
            return fail(WSAENOTSOCK);
        if (connecting[i]) {
            // No outcome yet: the socket is ready in none of the sets, even if another handle woke
            // the poll.
            if (!(p.revents & (POLLOUT | POLLERR | POLLHUP)))
                continue;
            int error = 0;
            socklen_t size = sizeof(error);
            if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
            // A hang-up or error flag without an error code must not pass for a connection, so it
            // is recorded as refused.
            if (!error && (p.revents & (POLLERR | POLLHUP)))
                error = ECONNREFUSED;
            {
                std::lock_guard<std::mutex> guard(g_state_lock);
                // The query above used up the host's error, so it is kept here for get_option.
                // With connecting now false, the next select treats the socket like any other.
                g_states[p.fd] = DescriptorState { false, error };
            }
            // The failure shows in the exception set only.
            ready[i][error ? 2 : 1] = 1;
            // Data that came in with the connection is left for the next call to report.
            continue;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            ready[i][0] = 1;   // data, the peer's close or a reset: recv tells which
        // An error also counts as writable, so a caller waiting to send wakes up and learns of it
        // from the send.
        if (p.revents & (POLLOUT | POLLERR))
            ready[i][1] = 1;
        if (p.revents & POLLPRI)
            ready[i][2] = 1;
    }
    int total = 0;
    for (int k = 0; k < 3; ++k) {
        fd_set* set = sets[k];
        if (!set)
            continue;
        // Ready handles move to the front in their old order: 5, 7, 9 with 5 and 9 ready becomes
        // 5, 9 with a count of 2. The write position never passes the read position, so this works
        // in place.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < set->fd_count; ++i) {
            if (ready[index_of(set->fd_array[i])][k])
                set->fd_array[kept++] = set->fd_array[i];
        }
        set->fd_count = kept;
        // A handle counts once for every set it stays in, so one that is both readable and
        // writable adds 2. After a timeout all sets are empty and the total is 0.
        total += int(kept);
    }
    return total;
}

int WinsockFdIsSet(SOCKET s, fd_set* set)
{
    if (!set)
        return 0;
    // The second bound keeps the scan inside the array if the count is larger than it should be.
    for (uint32_t i = 0; i < set->fd_count && i < FD_SETSIZE; ++i)
        if (set->fd_array[i] == s)
            return 1;
    return 0;
}

uint32_t WinsockInetAddr(char const* text)
{
    if (!text)
        return INADDR_NONE;
    ::in_addr address {};
    if (!inet_aton(text, &address))
        return INADDR_NONE;
    return address.s_addr;
}

// The text lies in the thread's own buffer and is overwritten by the next call on that thread.
char* WinsockInetNtoa(in_addr address)
{
    ::in_addr host {};
    host.s_addr = address.s_addr;
    inet_ntop(AF_INET, &host, t_ntoa, sizeof(t_ntoa));
    return t_ntoa;
}

uint16_t WinsockHtons(uint16_t value) { return htons(value); }
uint32_t WinsockHtonl(uint32_t value) { return htonl(value); }
uint16_t WinsockNtohs(uint16_t value) { return ntohs(value); }
uint32_t WinsockNtohl(uint32_t value) { return ntohl(value); }

hostent* WinsockGetHostByName(char const* name)
{
    if (!name) {
        fail(WSAEFAULT);
        return nullptr;
    }
    ::addrinfo hints {};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ::addrinfo* list = nullptr;
    int error = ::getaddrinfo(name, nullptr, &hints, &list);
    if (error) {
        fail(error == EAI_AGAIN ? WSATRY_AGAIN : error == EAI_FAIL ? WSANO_RECOVERY : WSAHOST_NOT_FOUND);
        return nullptr;
    }
    HostEntry& host = t_host;
    // The canonical name, if there is one, is on the first entry; otherwise the name asked for is
    // used.
    host.name = list->ai_canonname ? list->ai_canonname : name;
    host.addresses.clear();
    for (::addrinfo* item = list; item; item = item->ai_next) {
        if (item->ai_family != AF_INET)
            continue;
        uint32_t address = reinterpret_cast<::sockaddr_in*>(item->ai_addr)->sin_addr.s_addr;
        // Repeated addresses are left out while the resolver's order is kept.
        bool seen = false;
        for (uint32_t known : host.addresses)
            seen = seen || known == address;
        if (!seen)
            host.addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    if (host.addresses.empty()) {
        fail(WSANO_DATA);
        return nullptr;
    }
    host.addressList.clear();
    // Pointers are taken only now that the address list is complete, because growing it could move
    // its storage and leave them dangling.
    for (uint32_t& address : host.addresses)
        host.addressList.push_back(reinterpret_cast<char*>(&address));
    host.addressList.push_back(nullptr);
    host.entry.h_name = host.name.data();
    host.entry.h_aliases = host.aliases;
    host.entry.h_addrtype = AF_INET_WS;
    host.entry.h_length = 4;
    host.entry.h_addr_list = host.addressList.data();
    return &host.entry;
}

int WinsockGetHostName(char* name, int length)
{
    // Zeroed, and gethostname is told one byte less, so the text is terminated even if the name
    // was cut.
    char buffer[256] = {};
    if (!name || length <= 0)
        return fail(WSAEFAULT);
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0)
        return fail_errno();
    size_t size = std::strlen(buffer);
    // The terminator needs room too: a name of 4 characters takes 5 bytes. A name that does not
    // fit fails and is not cut.
    if (size + 1 > size_t(length))
        return fail(WSAEFAULT);
    std::memcpy(name, buffer, size + 1);
    return 0;
}

int WinsockGetAddrInfo(char const* node, char const* service, addrinfo const* hints, addrinfo** result)
{
    if (!result)
        return WSAEINVAL;
    *result = nullptr;
    ::addrinfo hostHints {};
    if (hints) {
        // Only these three flags reach the host, with their numbers unchanged; others are dropped.
        hostHints.ai_flags = hints->ai_flags & (AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST);
        int family = host_family(hints->ai_family);
        if (family < 0) {
            SetLastError(WSAEAFNOSUPPORT);
            return WSAEAFNOSUPPORT;
        }
        hostHints.ai_family = family;
        // Types other than stream and datagram become 0, which asks for any type.
        hostHints.ai_socktype = hints->ai_socktype == SOCK_STREAM_WS  ? SOCK_STREAM
                                : hints->ai_socktype == SOCK_DGRAM_WS ? SOCK_DGRAM
                                                                      : 0;
        hostHints.ai_protocol = hints->ai_protocol;
    }
    ::addrinfo* list = nullptr;
    int error = addrinfo_error(::getaddrinfo(node, service, hints ? &hostHints : nullptr, &list));
    if (error) {
        SetLastError(DWORD(error));
        return error;
    }
    // Points at the link to fill next, first the caller's result and then each node's ai_next, so
    // the copy keeps the resolver's order.
    addrinfo** tail = result;
    for (::addrinfo* item = list; item; item = item->ai_next) {
        // Each node is copied into memory of this layer, so the host's list can be released here
        // and the result goes to WinsockFreeAddrInfo. The node comes from new, its name and
        // address from the C allocator.
        auto* copy = new addrinfo {};
        copy->ai_flags = item->ai_flags;
        copy->ai_family = winsock_family(item->ai_family);
        copy->ai_socktype = item->ai_socktype == SOCK_STREAM  ? SOCK_STREAM_WS
                            : item->ai_socktype == SOCK_DGRAM ? SOCK_DGRAM_WS
                                                              : item->ai_socktype;
        copy->ai_protocol = item->ai_protocol;
        if (item->ai_canonname)
            copy->ai_canonname = strdup(item->ai_canonname);
        // An entry whose address is missing or too long is still listed, with a null address and
        // length 0.
        if (item->ai_addr && item->ai_addrlen <= sizeof(sockaddr_storage)) {
            // The full storage size is allocated and zeroed, so the bytes after a shorter address
            // are defined.
            auto* address = static_cast<sockaddr_storage*>(calloc(1, sizeof(sockaddr_storage)));
            std::memcpy(address, item->ai_addr, item->ai_addrlen);
            address->ss_family = sa_family_t(winsock_family(item->ai_family));
            copy->ai_addr = reinterpret_cast<sockaddr*>(address);
            copy->ai_addrlen = item->ai_addrlen;
        }
        *tail = copy;
        tail = &copy->ai_next;
    }
    ::freeaddrinfo(list);
    return 0;
}

// Takes only lists built by WinsockGetAddrInfo, as each part must be released the way it was
// allocated. Null is an empty list.
void WinsockFreeAddrInfo(addrinfo* list)
{
    while (list) {
        // Read before the node is deleted.
        addrinfo* next = list->ai_next;
        free(list->ai_canonname);
        free(list->ai_addr);
        delete list;
        list = next;
    }
}

// Like WinsockGetAddrInfo, returns the error code itself and not SOCKET_ERROR, and also stores it
// as the last error.
int WinsockGetNameInfo(sockaddr const* address, int length, char* host, DWORD hostLength, char* service,
                       DWORD serviceLength, int flags)
{
    sockaddr_storage hostAddress;
    socklen_t hostAddressLength = 0;
    if (!to_host_address(address, length, hostAddress, hostAddressLength)) {
        SetLastError(WSAEFAULT);
        return WSAEFAULT;
    }
    // The flags are renumbered one at a time; bits not tested here are dropped.
    int hostFlags = 0;
    if (flags & NI_NOFQDN_WS)
        hostFlags |= NI_NOFQDN;
    if (flags & NI_NUMERICHOST_WS)
        hostFlags |= NI_NUMERICHOST;
    if (flags & NI_NAMEREQD_WS)
        hostFlags |= NI_NAMEREQD;
    if (flags & NI_NUMERICSERV_WS)
        hostFlags |= NI_NUMERICSERV;
    if (flags & NI_DGRAM_WS)
        hostFlags |= NI_DGRAM;
    int error = addrinfo_error(::getnameinfo(reinterpret_cast<::sockaddr*>(&hostAddress), hostAddressLength,
                                             host, hostLength, service, serviceLength, hostFlags));
    if (error)
        SetLastError(DWORD(error));
    return error;
}

} // namespace winsock

// ---- the exports

namespace {

using namespace winsock;

// Registers one function under both modules, so it fits only functions whose arguments mean the
// same in each. The last line has no semicolon because the place of use supplies it.
#define WINSOCK_EXPORT_BOTH(name, function)                                                  \
    PLATFORM_EXPORT_ADDRESS("wsock32", name, &PlatformStdcallThunk<&function>::call);     \
    PLATFORM_EXPORT_ADDRESS("ws2_32", name, &PlatformStdcallThunk<&function>::call)

WINSOCK_EXPORT_BOTH("WSAStartup", WinsockStartup);
WINSOCK_EXPORT_BOTH("WSACleanup", WinsockCleanup);
WINSOCK_EXPORT_BOTH("WSAGetLastError", WinsockGetLastError);
WINSOCK_EXPORT_BOTH("WSASetLastError", WinsockSetLastError);
WINSOCK_EXPORT_BOTH("socket", WinsockSocket);
WINSOCK_EXPORT_BOTH("closesocket", WinsockCloseSocket);
WINSOCK_EXPORT_BOTH("bind", WinsockBind);
WINSOCK_EXPORT_BOTH("connect", WinsockConnect);
WINSOCK_EXPORT_BOTH("listen", WinsockListen);
WINSOCK_EXPORT_BOTH("accept", WinsockAccept);
WINSOCK_EXPORT_BOTH("send", WinsockSend);
WINSOCK_EXPORT_BOTH("recv", WinsockRecv);
WINSOCK_EXPORT_BOTH("sendto", WinsockSendTo);
WINSOCK_EXPORT_BOTH("recvfrom", WinsockRecvFrom);
WINSOCK_EXPORT_BOTH("shutdown", WinsockShutdown);
WINSOCK_EXPORT_BOTH("getsockname", WinsockGetSockName);
WINSOCK_EXPORT_BOTH("getpeername", WinsockGetPeerName);
WINSOCK_EXPORT_BOTH("ioctlsocket", WinsockIoctlSocket);
WINSOCK_EXPORT_BOTH("select", WinsockSelect);
// The function that the FD_ISSET macro of the Winsock headers calls.
WINSOCK_EXPORT_BOTH("__WSAFDIsSet", WinsockFdIsSet);
WINSOCK_EXPORT_BOTH("inet_addr", WinsockInetAddr);
WINSOCK_EXPORT_BOTH("inet_ntoa", WinsockInetNtoa);
WINSOCK_EXPORT_BOTH("htons", WinsockHtons);
WINSOCK_EXPORT_BOTH("htonl", WinsockHtonl);
WINSOCK_EXPORT_BOTH("ntohs", WinsockNtohs);
WINSOCK_EXPORT_BOTH("ntohl", WinsockNtohl);
WINSOCK_EXPORT_BOTH("gethostbyname", WinsockGetHostByName);
WINSOCK_EXPORT_BOTH("gethostname", WinsockGetHostName);
// Registered one by one, since each module needs the variant with its own IP option numbering.
PLATFORM_EXPORT_ADDRESS("wsock32", "getsockopt", &PlatformStdcallThunk<&WinsockGetSockOpt1>::call);
PLATFORM_EXPORT_ADDRESS("wsock32", "setsockopt", &PlatformStdcallThunk<&WinsockSetSockOpt1>::call);
PLATFORM_EXPORT_ADDRESS("ws2_32", "getsockopt", &PlatformStdcallThunk<&WinsockGetSockOpt2>::call);
PLATFORM_EXPORT_ADDRESS("ws2_32", "setsockopt", &PlatformStdcallThunk<&WinsockSetSockOpt2>::call);
// The address lookup functions are offered by ws2_32 alone.
PLATFORM_EXPORT_ADDRESS("ws2_32", "getaddrinfo", &PlatformStdcallThunk<&WinsockGetAddrInfo>::call);
PLATFORM_EXPORT_ADDRESS("ws2_32", "freeaddrinfo", &PlatformStdcallThunk<&WinsockFreeAddrInfo>::call);
PLATFORM_EXPORT_ADDRESS("ws2_32", "getnameinfo", &PlatformStdcallThunk<&WinsockGetNameInfo>::call);

} // namespace
