// tests/services/socket_binding_test.cpp: the Winsock tables, SocketErrno,
// the name of an address, the local host, the IPC port, the error map and
// the close of a core's descriptor.
#include "services/sockets/winsock_binding.h"

#include "services/sockets/socket_core.h"
#include "services/sockets/socket_descriptor.h"
#include "services/sockets/tcp_socket_posix.h"
#include "tests/services/socket_test_support.h"

#include <netdb.h>

// Checks the table of socket functions against real loopback sockets, and the helpers around it
// against fixed lists of numbers. Tests that call through the table first start it with
// WinsockBind or NetworkStartup. The tables are shared by the whole process, so a test that
// replaces an entry saves the old value and puts it back at its end. Socket errors are compared as
// Winsock codes less 10000, so 10035 appears as 35.
TEST(WinsockBinding, BindsOnceAndKeepsItsResult)
{
    ASSERT_TRUE(WinsockBind());
    PosixSocketFunctions const& table = SocketFunctions();
    void* const before = table.wsock32;
    EXPECT_TRUE(WinsockBind());
    EXPECT_EQ(table.wsock32, before) << "not loaded again";
    EXPECT_NE(table.select, nullptr);
    EXPECT_NE(table.getAddrInfo, nullptr);
    EXPECT_EQ(table.getNameInfo, &SocketGetNameInfoNumeric);
    // One function serves both entries; the command passed to it decides what it does.
    EXPECT_EQ(table.ioctlNonBlocking, table.ioctlBytesReadable);
    EXPECT_TRUE(LoadWinsock());
    EXPECT_EQ(NetworkStartup(), 0);
    EXPECT_TRUE(NetworkIsActive());
}

TEST(WinsockBinding, SocketErrnoIsTheWinsockCodeLess10000)
{
    ASSERT_EQ(NetworkStartup(), 0);
    PosixSocketFunctions const& t = SocketFunctions();
    using namespace winsock;

    SOCKET s = t.socket(AF_INET_WS, SOCK_STREAM_WS, 0);
    uint32_t on = 1;
    // Set before the connect, which may then return while still in progress, and it makes the recv
    // below fail at once instead of waiting for bytes that nobody sends.
    t.ioctlNonBlocking(s, long(FIONBIO_WS), &on);
    char byte;
    uint16_t port = 0;
    int server = socket_test::host_listener(port);
    winsock::sockaddr_in target {};
    target.sin_family = AF_INET_WS;
    target.sin_port = t.hostToNet16(port);
    target.sin_addr.s_addr = t.inetAddr("127.0.0.1");
    int const connected = t.connect(s, reinterpret_cast<winsock::sockaddr const*>(&target), sizeof(target));
    // A loopback connect may also finish at once, so success is accepted as well.
    if (connected != 0) {
        EXPECT_EQ(SocketErrno(), 35) << "a connect in progress would block";
    }
    int accepted = -1;
    pollfd incoming { server, POLLIN, 0 };
    // Waiting for the connection to come in makes sure it is established, so the recv reports
    // "would block" and not "not connected".
    if (poll(&incoming, 1, 120000) > 0)
        accepted = accept(server, nullptr, nullptr);
    EXPECT_EQ(t.recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(SocketErrno(), 35);

    // The listener already holds this address and port. It is a copy because target's port changes
    // further down.
    winsock::sockaddr_in taken = target;
    SOCKET second = t.socket(AF_INET_WS, SOCK_STREAM_WS, 0);
    EXPECT_EQ(t.bind(second, reinterpret_cast<winsock::sockaddr const*>(&taken), sizeof(taken)), SOCKET_ERROR);
    EXPECT_EQ(SocketErrno(), 48) << "address in use";

    SOCKET third = t.socket(AF_INET_WS, SOCK_STREAM_WS, 0);
    socket_test::RefusingPort const refusing;
    target.sin_port = t.hostToNet16(refusing.port());
    // This socket was left blocking, so the connect waits for the refusal and does not report a
    // connect in progress.
    EXPECT_EQ(t.connect(third, reinterpret_cast<winsock::sockaddr const*>(&target), sizeof(target)), SOCKET_ERROR);
    EXPECT_EQ(SocketErrno(), 61) << "refused";
    for (SOCKET x : { s, second, third })
        t.closeSocket(x);
    close(accepted);
    close(server);
}

TEST(WinsockBinding, NameOfAnAddressFromItsAddressField)
{
    ASSERT_EQ(NetworkStartup(), 0);
    winsock::sockaddr_in address {};
    address.sin_family = winsock::AF_INET_WS;
    address.sin_addr.s_addr = SocketFunctions().inetAddr("127.0.0.1");
    char host[1025] = {};
    // Takes a pointer to the bare address and not to the whole socket address, unlike the system's
    // getnameinfo.
    EXPECT_EQ(SocketGetNameInfoNumeric(winsock::AF_INET_WS, &address.sin_addr, host, sizeof(host)), 0);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(SocketFunctions().getNameInfo(winsock::AF_INET_WS, &address.sin_addr, host, sizeof(host)), 0);
}

TEST(WinsockBinding, LocalHostAddressIsTheHostNamesFirstAddress)
{
    ASSERT_EQ(NetworkStartup(), 0);
    char name[256] = {};
    // One byte less than the buffer, so a name that is cut short still ends in a zero.
    gethostname(name, sizeof(name) - 1);
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // Expected when the host's name does not resolve; otherwise the first entry of the list
    // replaces it. Both are in network byte order.
    uint32_t expected = htonl(INADDR_LOOPBACK);
    if (getaddrinfo(name, nullptr, &hints, &list) == 0) {
        expected = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(list);
    }
    EXPECT_EQ(LocalHostAddress(), expected);

    // Mended: without its lookups the table answers the loopback address.
    WinsockFunctions saved = SecondWinsockTable();
    SecondWinsockTable().getHostName = nullptr;
    EXPECT_EQ(LocalHostAddress(), htonl(INADDR_LOOPBACK));
    SecondWinsockTable() = saved;
}

TEST(IpcPortFromPath, FollowsTheFixedHash)
{
    struct Case { char const* path; int32_t port; char const* why; };
    // The rows fit a hash that multiplies by 31 and adds each byte, wraps at 32 bits, and then
    // gives its remainder by 64510 plus 1025. For "ab", folded to AB, 65 * 31 + 66 = 2081, and
    // 2081 + 1025 = 3106. The byte 0xFF counts as -1, which gives 1024.
    static constexpr Case cases[] = {
        { "", 1025, "the empty path" },
        { "a", 1090, "a lower-case letter is folded" },
        { "A", 1090, "the same as a" },
        { "ab", 3106, "two letters" },
        { "/tmp/x", 41748, "a short path" },
        { "/tmp/socket", -5517, "a negative hash keeps its sign" },
        { "/TMP/SOCKET", -5517, "case does not matter" },
        { "\xFF", 1024, "a byte above 0x7F counts as negative" },
        { "\xE9", 1002, "and is not folded" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring path = TALVstring::FromCString(c.path);
        EXPECT_EQ(IpcPortFromPath(path.record()), c.port);
    }
    // -5517 + 65536 = 60019.
    EXPECT_EQ(uint16_t(IpcPortFromPath(TALVstring::FromCString("/tmp/socket").record())), 60019)
        << "the port is the low 16 bits";
}

TEST(TCPSocketErrors, MapTheWinsockNumbers)
{
    struct Case { int32_t error; int32_t code; };
    // Several errors share one code, and numbers without a mapping (49, 22 and 0) come back
    // unchanged.
    static constexpr Case cases[] = {
        { 2, 103 },  { 51, 103 }, { 57, 103 }, { 60, 103 }, { 61, 103 }, { 48, 105 },
        { 32, 102 }, { 52, 102 }, { 53, 102 }, { 54, 102 }, { 12, 108 }, { 23, 108 },
        { 55, 108 }, { 1, 107 },  { 13, 107 }, { 49, 49 },  { 22, 22 },  { 0, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(TCPSocketMapError(c.error), c.code);
    }
}

namespace {

std::vector<winsock::SOCKET> g_closed;

// Stands in for the table's close and closes nothing, so the made-up descriptors 7 and 0 do not
// touch real ones of the test process.
int WINAPI record_close(winsock::SOCKET s)
{
    g_closed.push_back(s);
    return 0;
}

} // namespace

TEST(SocketDescriptor, ClosesOnlyAnOpenDescriptorAndMarksItClosed)
{
    ASSERT_TRUE(WinsockBind());
    PosixSocketFunctions& table = SocketFunctions();
    auto const bound = table.closeSocket;
    table.closeSocket = &record_close;
    g_closed.clear();
    struct Case { int32_t descriptor; bool closed; char const* why; };
    static constexpr Case cases[] = {
        { 7, true, "an open descriptor is closed" },
        { 0, true, "descriptor 0 is a descriptor" },
        { -1, false, "none" },
        { -2, false, "any other negative value holds none either" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        g_closed.clear();
        int32_t descriptor = c.descriptor;
        CloseSocketDescriptor(descriptor);
        // The descriptor is passed by reference and ends as -1 in every case, so closing it again
        // would do nothing.
        EXPECT_EQ(descriptor, -1);
        EXPECT_EQ(g_closed, c.closed ? std::vector<winsock::SOCKET> { winsock::SOCKET(c.descriptor) }
                                     : std::vector<winsock::SOCKET> {});
    }
    table.closeSocket = nullptr;
    int32_t unbound = 7;
    CloseSocketDescriptor(unbound);
    EXPECT_EQ(unbound, -1) << "forgotten even when the table has no close";
    // Without this, later tests would find a table that has no close.
    table.closeSocket = bound;
}
