// tests/platform/winsock_test.cpp: the Winsock stand-in, on loopback only.
#include "platform/network/winsock.h"

#include "platform/process/modules.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Inside the namespace its types hide the host ones of the same names.
namespace winsock {

namespace {

// A Winsock IPv4 address of 127.0.0.1 at a port (host order).
winsock::sockaddr_in loopback(uint16_t port)
{
    // Zero the whole structure first, so the bytes that no assignment below touches are defined
    // when the address is passed on.
    winsock::sockaddr_in address {};
    address.sin_family = AF_INET_WS;
    // The port is stored in network order. Port 0 is a valid argument: a bind to it lets the
    // system choose, and local_port then tells which port it chose.
    address.sin_port = WinsockHtons(port);
    address.sin_addr.s_addr = WinsockInetAddr("127.0.0.1");
    return address;
}

// The socket calls take the generic address type. The result points at the caller's structure and
// owns nothing, so that structure must outlive the call that uses it.
winsock::sockaddr const* as_address(winsock::sockaddr_in const& address)
{
    return reinterpret_cast<winsock::sockaddr const*>(&address);
}

// Gives the port of a bound socket in host order, ready to pass to loopback(). It uses EXPECT
// because a gtest ASSERT cannot stand in a function that returns a value; after a failed call the
// zeroed structure would yield port 0.
uint16_t local_port(SOCKET s)
{
    winsock::sockaddr_in address {};
    // The length goes in as the room available and comes back as the size written, so it must be
    // set before the call.
    int length = sizeof(address);
    EXPECT_EQ(WinsockGetSockName(s, reinterpret_cast<winsock::sockaddr*>(&address), &length), 0);
    return WinsockNtohs(address.sin_port);
}

// A listening Winsock socket on 127.0.0.1 at a port the system chose.
SOCKET listener(bool nonBlocking)
{
    SOCKET s = WinsockSocket(AF_INET_WS, SOCK_STREAM_WS, 0);
    winsock::sockaddr_in address = loopback(0);
    EXPECT_EQ(WinsockBind(s, as_address(address), sizeof(address)), 0);
    EXPECT_EQ(WinsockListen(s, 4), 0);
    // The mode is set in both cases, 1 for non-blocking and 0 for blocking, so a caller gets the
    // mode it asked for without relying on the default.
    uint32_t on = nonBlocking ? 1 : 0;
    EXPECT_EQ(WinsockIoctlSocket(s, long(FIONBIO_WS), &on), 0);
    return s;
}

// A port on which nothing listens, held for the object's life: bound but
// never listening, it refuses connections, and no other socket of the
// machine (another test run's) can take it meanwhile.
class RefusingPort {
public:
    // The bind must come before the port is read, since port 0 is replaced by a real number during
    // the bind. No listen follows, and that is what makes a connect to this port fail.
    RefusingPort() : m_socket(WinsockSocket(AF_INET_WS, SOCK_STREAM_WS, 0))
    {
        winsock::sockaddr_in address = loopback(0);
        EXPECT_EQ(WinsockBind(m_socket, as_address(address), sizeof(address)), 0);
        m_port = local_port(m_socket);
    }
    ~RefusingPort() { WinsockCloseSocket(m_socket); }
    // The object owns its socket. A copy would close the same descriptor a second time and give up
    // the port while the other object still relies on it.
    RefusingPort(RefusingPort const&) = delete;
    RefusingPort& operator=(RefusingPort const&) = delete;
    uint16_t port() const { return m_port; }

private:
    SOCKET m_socket;
    uint16_t m_port = 0;
};

// Select until `s` is ready, within a hang guard of two minutes; the three
// sets hold just `s` where asked.
int wait_for(SOCKET s, bool read, bool write, fd_set& r, fd_set& w, fd_set& e, int32_t ms = 120000)
{
    // Select overwrites the sets with its answer, so they are rebuilt on each call and callers can
    // reuse the same three variables for several waits.
    FdZero(&r);
    FdZero(&w);
    FdZero(&e);
    if (read)
        FdSet(s, &r);
    if (write)
        FdSet(s, &w);
    // The socket is in the exception set whatever was asked, so a connect that fails ends the wait
    // instead of running into the timeout.
    FdSet(s, &e);
    // Milliseconds are split into seconds and microseconds: 1500 becomes 1 s and 500000 us. With 0
    // the call looks once and does not wait.
    timeval timeout { ms / 1000, (ms % 1000) * 1000 };
    // Winsock ignores the first argument, which on the host would be the highest descriptor plus
    // one.
    return WinsockSelect(0, &r, &w, &e, &timeout);
}

} // namespace

// Checks the translation table pair by pair. EPIPE and ECONNRESET share 10054, so a caller sees
// one code for a lost connection whichever error the host reports; the test on sending to a closed
// peer relies on that.
TEST(Winsock, MapsHostErrorsToWinsockCodes)
{
    struct Case { int error; int code; };
    static constexpr Case cases[] = {
        { EAGAIN, 10035 },       { EINPROGRESS, 10036 },  { EALREADY, 10037 },
        { ENOTSOCK, 10038 },     { EADDRINUSE, 10048 },   { EADDRNOTAVAIL, 10049 },
        { ENETUNREACH, 10051 },  { ECONNABORTED, 10053 }, { ECONNRESET, 10054 },
        { EPIPE, 10054 },        { ENOBUFS, 10055 },      { ENOTCONN, 10057 },
        { ETIMEDOUT, 10060 },    { ECONNREFUSED, 10061 }, { EACCES, 10013 },
        { EHOSTUNREACH, 10065 }, { EINVAL, 10022 },       { EMFILE, 10024 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(strerror(c.error));
        EXPECT_EQ(WinsockErrorFromErrno(c.error), c.code);
    }
}

TEST(Winsock, ExportsItsFunctionsFromBothLibraries)
{
    // The shared names must resolve in both libraries. The module is asserted before use, because
    // looking up names in a null module would say nothing about the exports.
    for (char const* library : { "wsock32.dll", "ws2_32.dll" }) {
        HMODULE module = LoadLibraryA(library);
        ASSERT_NE(module, nullptr);
        for (char const* name : { "WSAStartup", "WSACleanup", "WSAGetLastError", "__WSAFDIsSet", "socket",
                                  "connect", "select", "ioctlsocket", "setsockopt", "getsockopt", "send",
                                  "recv", "inet_addr", "inet_ntoa", "gethostbyname", "gethostname" })
            EXPECT_NE(GetProcAddress(module, name), nullptr) << library << " " << name;
        FreeLibrary(module);
    }
    HMODULE ws2 = LoadLibraryA("ws2_32.dll");
    // The address-info functions are looked up in ws2_32.dll alone; the loop above does not ask
    // wsock32.dll for them.
    for (char const* name : { "getaddrinfo", "freeaddrinfo", "getnameinfo" })
        EXPECT_NE(GetProcAddress(ws2, name), nullptr) << name;
    FreeLibrary(ws2);
}

// A refusal must reach a select loop through the exception set and SO_ERROR. On the host a failed
// connect also makes the descriptor writable, which a Winsock program would take for success, so
// the test asks for all three sets and checks that two stay empty.
TEST(Winsock, RefusedNonBlockingConnectShowsInTheExceptionSetOnly)
{
    RefusingPort const refusing;
    uint16_t const port = refusing.port();
    SOCKET s = WinsockSocket(AF_INET_WS, SOCK_STREAM_WS, 0);
    uint32_t on = 1;
    ASSERT_EQ(WinsockIoctlSocket(s, long(FIONBIO_WS), &on), 0);
    winsock::sockaddr_in target = loopback(port);
    int const result = WinsockConnect(s, as_address(target), sizeof(target));
    // A loopback refusal can arrive during the connect call or after it. This branch covers the
    // pending case, where the outcome has to be waited for.
    if (result != 0 && WinsockGetLastError() == WSAEWOULDBLOCK) {
        fd_set r, w, e;
        ASSERT_EQ(wait_for(s, true, true, r, w, e), 1);
        EXPECT_EQ(WinsockFdIsSet(s, &w), 0) << "a failed connect is never writable";
        EXPECT_EQ(WinsockFdIsSet(s, &r), 0);
        EXPECT_EQ(WinsockFdIsSet(s, &e), 1);
        int error = 0;
        int length = sizeof(error);
        // The pending error is read from the socket and must come back as a Winsock code, not as
        // the host's errno value.
        ASSERT_EQ(WinsockGetSockOpt2(s, SOL_SOCKET_WS, SO_ERROR_WS, reinterpret_cast<char*>(&error), &length), 0);
        EXPECT_EQ(error, WSAECONNREFUSED);
    } else {
        // The connect was refused at once, so the code is in the last error and there is nothing
        // to select on.
        EXPECT_EQ(WinsockGetLastError(), WSAECONNREFUSED);
    }
    WinsockCloseSocket(s);
}

// Walks a connection from connect to close with both ends non-blocking, waiting with select before
// each step that depends on the other end.
TEST(Winsock, ConnectAcceptAndTheAcceptedSocketInheritsNonBlockingMode)
{
    SOCKET server = listener(true);
    uint16_t const port = local_port(server);
    SOCKET client = WinsockSocket(AF_INET_WS, SOCK_STREAM_WS, 0);
    uint32_t on = 1;
    WinsockIoctlSocket(client, long(FIONBIO_WS), &on);
    winsock::sockaddr_in target = loopback(port);
    // A connect on loopback may succeed immediately; the error is checked just when it did not,
    // and "would block" is the sole one accepted.
    if (WinsockConnect(client, as_address(target), sizeof(target)) != 0) {
        ASSERT_EQ(WinsockGetLastError(), WSAEWOULDBLOCK);
    }
    fd_set r, w, e;
    // For a pending connect, writable means the connection is established.
    ASSERT_EQ(wait_for(client, false, true, r, w, e), 1);
    EXPECT_EQ(WinsockFdIsSet(client, &w), 1);

    // The listener turns readable once a connection is queued, so the non-blocking accept below
    // has something to take.
    ASSERT_EQ(wait_for(server, true, false, r, w, e), 1);
    winsock::sockaddr_in peer {};
    int length = sizeof(peer);
    SOCKET accepted = WinsockAccept(server, reinterpret_cast<winsock::sockaddr*>(&peer), &length);
    ASSERT_NE(accepted, INVALID_SOCKET);
    // An IPv4 address takes 16 bytes: family 2, port 2, address 4 and padding 8.
    EXPECT_EQ(length, 16);
    EXPECT_EQ(peer.sin_family, AF_INET_WS);
    // The host's own flag is read through the same descriptor. Linux does not pass O_NONBLOCK on
    // to accepted sockets, while Winsock gives them the listener's mode, so the accept has to
    // carry it over.
    EXPECT_TRUE(fcntl(int(accepted), F_GETFL) & O_NONBLOCK);
    char byte;
    // Nothing has been sent yet, so this must fail at once; a socket left in blocking mode would
    // hang here.
    EXPECT_EQ(WinsockRecv(accepted, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WinsockGetLastError(), WSAEWOULDBLOCK);

    ASSERT_EQ(WinsockSend(client, "hello", 5, 0), 5);
    // Wait for delivery before counting, since the send returning does not mean the bytes have
    // reached the other end.
    ASSERT_EQ(wait_for(accepted, true, false, r, w, e), 1);
    uint32_t readable = 0;
    ASSERT_EQ(WinsockIoctlSocket(accepted, long(FIONREAD_WS), &readable), 0);
    EXPECT_EQ(readable, 5u);
    // Eight zeroed bytes with five received leave a terminator, which the string comparison needs.
    char text[8] = {};
    EXPECT_EQ(WinsockRecv(accepted, text, sizeof(text), 0), 5);
    EXPECT_STREQ(text, "hello");
    for (SOCKET s : { client, accepted, server })
        WinsockCloseSocket(s);
}

TEST(Winsock, SendToAClosedPeerFailsWithoutASignal)
{
    SOCKET server = listener(false);
    SOCKET client = WinsockSocket(AF_INET_WS, SOCK_STREAM_WS, 0);
    winsock::sockaddr_in target = loopback(local_port(server));
    // A blocking connect can finish before the accept below, because the system completes it into
    // the listener's queue.
    ASSERT_EQ(WinsockConnect(client, as_address(target), sizeof(target)), 0);
    SOCKET accepted = WinsockAccept(server, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    WinsockCloseSocket(accepted);
    // The first send is taken and answered with a reset, which shows on the
    // socket as an error; the send after it meets the reset. The process
    // would end here if the host raised SIGPIPE.
    int result = WinsockSend(client, "x", 1, 0);
    if (result != SOCKET_ERROR) {
        // No events are requested, since POLLERR is reported regardless. Ordinary readiness, such
        // as the peer's end of stream, therefore does not end the wait early.
        pollfd reset { int(client), 0, 0 };
        ASSERT_EQ(poll(&reset, 1, 120000), 1) << "the reset never came";
        EXPECT_TRUE(reset.revents & POLLERR);
        result = WinsockSend(client, "x", 1, 0);
    }
    EXPECT_EQ(result, SOCKET_ERROR);
    // The host may report either ECONNRESET or EPIPE here; both are translated to this code.
    EXPECT_EQ(WinsockGetLastError(), WSAECONNRESET);
    WinsockCloseSocket(client);
    WinsockCloseSocket(server);
}

TEST(Winsock, ReadableCountOfADatagramSocketShowsAnEmptyDatagramAtTheHead)
{
    // Blocking, as the datagram core keeps its socket: a receive that the
    // count announces must find its datagram.
    SOCKET receiver = WinsockSocket(AF_INET_WS, SOCK_DGRAM_WS, 0);
    SOCKET sender = WinsockSocket(AF_INET_WS, SOCK_DGRAM_WS, 0);
    winsock::sockaddr_in address = loopback(0);
    ASSERT_EQ(WinsockBind(receiver, as_address(address), sizeof(address)), 0);
    winsock::sockaddr_in target = loopback(local_port(receiver));
    // The count starts at a value no step expects, so a call that succeeds without writing it
    // cannot pass for an answer of 0.
    auto readable = [&] {
        uint32_t count = 0xDEAD;
        EXPECT_EQ(WinsockIoctlSocket(receiver, long(FIONREAD_WS), &count), 0);
        return count;
    };
    fd_set r, w, e;
    EXPECT_EQ(readable(), 0u) << "nothing queued";

    // Five datagrams carrying 9 bytes in total are queued before the first count, so a count of
    // all queued bytes would differ from the head's size.
    for (char const* text : { "", "three", "", "", "four" })
        ASSERT_EQ(WinsockSendTo(sender, text, int(std::strlen(text)), 0, as_address(target), sizeof(target)),
                  int(std::strlen(text)));
    struct Step { uint32_t count; char const* datagram; char const* why; };
    static constexpr Step steps[] = {
        { 1, "", "an empty datagram at the head counts as 1" },
        { 5, "three", "the head datagram's own size, not every queued byte" },
        { 1, "", "two empty datagrams in a row" },
        { 1, "", "" },
        { 4, "four", "the datagram behind them" },
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.why);
        ASSERT_EQ(wait_for(receiver, true, false, r, w, e), 1);
        ASSERT_EQ(readable(), step.count);
        char buffer[8] = {};
        // Receiving with exactly the announced size mirrors a caller that trusts the count. An
        // empty datagram is announced as 1, yet the receive returns 0 and removes it from the
        // queue; announced as 0, it would look like an empty queue and block the ones behind it.
        EXPECT_EQ(WinsockRecvFrom(receiver, buffer, int(step.count), 0, nullptr, nullptr),
                  int(std::strlen(step.datagram)))
            << "a buffer of the announced size takes the datagram whole";
        EXPECT_STREQ(buffer, step.datagram);
    }
    EXPECT_EQ(readable(), 0u) << "all taken";

    // A stream socket whose peer has closed is readable with nothing to
    // read: its count stays 0.
    SOCKET server = listener(false);
    SOCKET client = WinsockSocket(AF_INET_WS, SOCK_STREAM_WS, 0);
    winsock::sockaddr_in serverAddress = loopback(local_port(server));
    ASSERT_EQ(WinsockConnect(client, as_address(serverAddress), sizeof(serverAddress)), 0);
    SOCKET accepted = WinsockAccept(server, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    WinsockCloseSocket(accepted);
    ASSERT_EQ(wait_for(client, true, false, r, w, e), 1);
    uint32_t streamCount = 0xDEAD;
    EXPECT_EQ(WinsockIoctlSocket(client, long(FIONREAD_WS), &streamCount), 0);
    // The rule that turns 0 into 1 must not reach stream sockets, where it would announce a byte
    // that does not exist.
    EXPECT_EQ(streamCount, 0u);
    for (SOCKET s : { receiver, sender, client, server })
        WinsockCloseSocket(s);
}

TEST(Winsock, SelectWaitsForAnyDescriptorValue)
{
    // A descriptor above what a bitmap fd_set could hold.
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    // F_DUPFD gives the lowest free descriptor at or above 2000 and fails when the process limit
    // is below that, so this duplicate serves as a probe of the limit.
    int high = fcntl(pipes[0], F_DUPFD, 2000);
    if (high < 0)
        GTEST_SKIP() << "the descriptor limit is too low";
    SOCKET s = WinsockSocket(AF_INET_WS, SOCK_DGRAM_WS, 0);
    int highSocket = fcntl(int(s), F_DUPFD, 2100);
    ASSERT_GE(highSocket, 2100);
    fd_set r, w, e;
    // An idle datagram socket is writable at once, so a timeout of 0 is enough and the result does
    // not depend on timing.
    EXPECT_EQ(wait_for(SOCKET(highSocket), false, true, r, w, e, 0), 1);
    EXPECT_EQ(WinsockFdIsSet(SOCKET(highSocket), &w), 1);
    for (int fd : { pipes[0], pipes[1], high, highSocket })
        close(fd);
    WinsockCloseSocket(s);
}

// The same IP option has a different number in each library, so each entry point is given its own
// constant. The results are read back with the host's getsockopt to see what really reached the
// socket.
TEST(Winsock, OptionsAreTranslatedByLibraryNumbering)
{
    SOCKET s = WinsockSocket(AF_INET_WS, SOCK_DGRAM_WS, 0);
    // Two different values, so the second read back cannot be satisfied by what the first call
    // left behind.
    int const ttl2 = 17, ttl1 = 23;
    ASSERT_EQ(WinsockSetSockOpt2(s, IPPROTO_IP_WS, IP_TTL_WS2, reinterpret_cast<char const*>(&ttl2), 4), 0);
    int host = 0;
    socklen_t size = sizeof(host);
    getsockopt(int(s), IPPROTO_IP, IP_TTL, &host, &size);
    EXPECT_EQ(host, 17);
    ASSERT_EQ(WinsockSetSockOpt1(s, IPPROTO_IP_WS, IP_TTL_WS1, reinterpret_cast<char const*>(&ttl1), 4), 0);
    getsockopt(int(s), IPPROTO_IP, IP_TTL, &host, &size);
    EXPECT_EQ(host, 23);
    int const on = 1;
    ASSERT_EQ(WinsockSetSockOpt2(s, SOL_SOCKET_WS, SO_BROADCAST_WS, reinterpret_cast<char const*>(&on), 4), 0);
    getsockopt(int(s), SOL_SOCKET, SO_BROADCAST, &host, &size);
    EXPECT_EQ(host, 1);
    int type = 0;
    int length = sizeof(type);
    // This goes the other way: the host's socket type has to come back in Winsock numbering.
    ASSERT_EQ(WinsockGetSockOpt2(s, SOL_SOCKET_WS, SO_TYPE_WS, reinterpret_cast<char*>(&type), &length), 0);
    EXPECT_EQ(type, SOCK_DGRAM_WS);
    // An option number without a translation must be refused with its own error code.
    EXPECT_EQ(WinsockSetSockOpt2(s, SOL_SOCKET_WS, 0x7777, reinterpret_cast<char const*>(&on), 4), SOCKET_ERROR);
    EXPECT_EQ(WinsockGetLastError(), WSAENOPROTOOPT);
    WinsockCloseSocket(s);
}

TEST(Winsock, NameLookupsUseTheWinsockLayouts)
{
    hostent* host = WinsockGetHostByName("127.0.0.1");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET_WS);
    EXPECT_EQ(host->h_length, 4);
    uint32_t address = 0;
    // Both sides hold the address in network order, so the raw bytes compare without conversion.
    std::memcpy(&address, host->h_addr_list[0], 4);
    EXPECT_EQ(address, WinsockInetAddr("127.0.0.1"));
    EXPECT_EQ(host->h_addr_list[1], nullptr);
    // The .invalid domain is reserved and does not resolve, so this stays a failed lookup on any
    // network.
    EXPECT_EQ(WinsockGetHostByName("no-such-host.invalid"), nullptr);

    addrinfo hints {};
    hints.ai_family = AF_INET_WS;
    hints.ai_socktype = SOCK_STREAM_WS;
    hints.ai_flags = 4;   // AI_NUMERICHOST
    addrinfo* list = nullptr;
    ASSERT_EQ(WinsockGetAddrInfo("127.0.0.1", "80", &hints, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ai_family, AF_INET_WS);
    EXPECT_EQ(list->ai_socktype, SOCK_STREAM_WS);
    EXPECT_EQ(list->ai_addrlen, 16u);
    auto const* inet = reinterpret_cast<winsock::sockaddr_in const*>(list->ai_addr);
    EXPECT_EQ(WinsockNtohs(inet->sin_port), 80);
    char text[64] = {};
    // The numeric flag asks for the address as text instead of a reverse lookup. No service is
    // wanted, hence the null buffer of size 0.
    EXPECT_EQ(WinsockGetNameInfo(list->ai_addr, 16, text, sizeof(text), nullptr, 0, NI_NUMERICHOST_WS), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    WinsockFreeAddrInfo(list);

    // Only the family changes; socket type and the numeric flag carry over from above. The earlier
    // list is already freed, so its pointer can be reused.
    hints.ai_family = AF_INET6_WS;
    ASSERT_EQ(WinsockGetAddrInfo("::1", nullptr, &hints, &list), 0);
    EXPECT_EQ(list->ai_family, AF_INET6_WS);
    EXPECT_EQ(list->ai_addr->sa_family, AF_INET6_WS);
    // An IPv6 address takes 28 bytes: family 2, port 2, flow 4, address 16 and scope 4.
    EXPECT_EQ(list->ai_addrlen, 28u);
    WinsockFreeAddrInfo(list);

    char name[256] = {};
    EXPECT_EQ(WinsockGetHostName(name, sizeof(name)), 0);
    EXPECT_GT(std::strlen(name), 0u);
    // One byte has room for the terminator alone, so a name that is not empty cannot fit and the
    // call must fail instead of cutting it short.
    EXPECT_EQ(WinsockGetHostName(name, 1), SOCKET_ERROR);
    EXPECT_EQ(WinsockGetLastError(), WSAEFAULT);
}

} // namespace winsock
