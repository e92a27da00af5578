// tests/services/socket_classes_test.cpp: the language's socket classes
// through their entry points, and the server pool, over 127.0.0.1 with host
// sockets as peers.
#include "tests/services/socket_test_support.h"

#include "arrays/array_object.h"
#include "runtime/memory/memory.h"
#include "services/sockets/socket_classes.h"
#include "services/sockets/udp_socket_posix.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "text/encodings/text_encoding_objects.h"

using namespace socket_test;

namespace {

// Runs the socket classes through their exported functions, with plain host sockets on the
// loopback as the other end. Two test subclasses, a pooled TCP socket and a server that supplies
// such sockets, have hooks that write to the globals below, since a hook is a plain function with
// no access to the fixture. A test makes a call, pumps the live list so the runtime can accept,
// connect and read, then compares the globals and getters with what it expects. SetUp clears the
// globals, so their contents belong to one test.
std::vector<RuntimeObject*> g_added;       // AddSocket results, in order
std::vector<RuntimeObject*> g_connected;   // pooled sockets, as Connected fired
std::vector<std::string> g_errors;         // "Error:<LastErrorCode>"
bool g_add_nil = false;

void on_connected(RuntimeObject* self) { g_connected.push_back(self); }

// The Error event of a socket carries no parameter, so the code is read from the object;
// LastErrorCode must therefore be set before the event fires.
void on_pooled_error(RuntimeObject* self)
{
    g_errors.push_back("Error:" + std::to_string(reinterpret_cast<SocketCoreObject*>(self)->LastErrorCode));
}

// Built on the first call and kept for later tests. A non-empty className marks it as done;
// without that guard each call would prepend the two hooks again.
ObjectDefinition* PooledSocketDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestPooledSocket", sizeof(TCPSocketObject), TCPSocketDefinition());
    add_hook(s_definition, "Connected", reinterpret_cast<void*>(on_connected));
    add_hook(s_definition, "Error", reinterpret_cast<void*>(on_pooled_error));
    s_definition.built = 1;
    return &s_definition;
}

// The new object's reference goes to the caller. g_added takes no lock of its own, so its entries
// serve to compare identity and do not keep a socket alive.
RuntimeObject* on_add_socket(RuntimeObject*)
{
    // Returns before anything is created or recorded, so a nil answer leaves g_added unchanged.
    if (g_add_nil)
        return nullptr;
    RuntimeObject* socket = CreateInstance(PooledSocketDefinition());
    g_added.push_back(socket);
    return socket;
}

ObjectDefinition* PoolServerDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestPoolServer", sizeof(ServerSocketObject), ServerSocketDefinition());
    add_hook(s_definition, "AddSocket", reinterpret_cast<void*>(on_add_socket));
    s_definition.built = 1;
    return &s_definition;
}

// The blocking connect completes against the listener's backlog in the kernel, so it returns
// before the server has been polled and has accepted anything.
int connect_client(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    return fd;
}

// True once the peer has closed `fd` (bounded wait).
bool closed_by_peer(int fd)
{
    pollfd p { fd, POLLIN, 0 };
    return pump([&] {
        char byte;
        // Only a recv result of 0 means an orderly close. A pending byte is consumed and an error
        // gives -1; both let the pump go on. Neither call waits, because the runtime must keep
        // being polled for the close to happen.
        return poll(&p, 1, 0) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    });
}

// Binds the language's own classes, where SocketFixture binds the small test ones. Host
// descriptors and objects registered through keep and make are released in TearDown, also when an
// ASSERT ends a test early.
class SocketClasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        SocketBindLanguageClasses();
        ASSERT_EQ(NetworkStartup(), 0);
        g_added.clear();
        g_connected.clear();
        g_errors.clear();
        g_add_nil = false;
    }

    void TearDown() override
    {
        for (int fd : m_fds)
            close(fd);
        for (RuntimeObject* object : m_objects)
            RuntimeUnlockObject(object);
        // Pooled and connected sockets hold themselves through their cores.
        while (LiveSocketList().Count()) {
            // Works from the end of the list. After Close the pointer is compared but not
            // dereferenced, since closing may have released the core.
            SocketImp* live = LiveSocketList().Data()[LiveSocketList().Count() - 1];
            live->Close(false);
            // If Close left the core in the list, it is removed by hand; otherwise the loop would
            // meet the same entry for ever.
            if (LiveSocketList().Count() && LiveSocketList().Data()[LiveSocketList().Count() - 1] == live)
                LiveSocketList().PopLast();
        }
        SocketSetClassBindings(SocketClassBindings {});
    }

    // The fixture keeps the reference that CreateInstance returns and gives it up in TearDown. A
    // test uses the result as borrowed and must not unlock it without a lock of its own.
    RuntimeObject* make(ObjectDefinition* definition)
    {
        RuntimeObject* object = CreateInstance(definition);
        m_objects.push_back(object);
        return object;
    }

    int keep(int fd)
    {
        m_fds.push_back(fd);
        return fd;
    }

    std::vector<int> m_fds;
    std::vector<RuntimeObject*> m_objects;
};

} // namespace

// Follows one pool through filling, hand-off, refusal, reuse of the allowance and stopping. The
// steps build on each other: the indexes into g_added and g_connected hold only in this order.
TEST_F(SocketClasses, PoolFillsHandsOffLastAddedFirstAndKeepsTheAllowance)
{
    RuntimeObject* server = make(PoolServerDefinition());
    ServerSocketSetMinSockets(server, 0, 2);
    ServerSocketSetMaxSockets(server, 0, 1);
    ServerSocketListen(server);
    ASSERT_TRUE(serverSocketIsListening(server, 0));
    // No port was set, so the number the clients need is read back once the server listens.
    uint16_t const port = uint16_t(ServerSocketPortGetter(server, 0));
    ASSERT_GT(port, 0);
    // Connected before the first poll: the pool fills before the hand-off.
    int first = keep(connect_client(port));
    ASSERT_TRUE(pump([] { return !g_connected.empty(); }));
    EXPECT_EQ(g_added.size(), 12u) << "minimum 2 plus 10";
    EXPECT_EQ(g_connected[0], g_added.back()) << "last added, first used";
    // The condition is never true, so this runs exactly 20 passes, giving the pool 20 chances to
    // add sockets it does not need.
    pump([] { return false; }, {}, 20);
    EXPECT_EQ(g_added.size(), 12u) << "11 idle sockets are enough for a minimum of 2";

    ArrayObject* active = ServerSocketGetActiveSockets(server);
    ASSERT_NE(active, nullptr);
    // RuntimeUBound gives the last index, not a count: 0 is one active socket, and the -1 expected
    // further down is an empty array.
    EXPECT_EQ(RuntimeUBound(active), 0);
    RuntimeUnlockArray(active);

    // Beyond the allowance: accepted and closed at once.
    int second = keep(connect_client(port));
    EXPECT_TRUE(closed_by_peer(second));
    EXPECT_EQ(g_connected.size(), 1u);

    // The first connection ends; the next client is served again.
    RuntimeObject* served = g_connected[0];
    // This lock keeps the object valid through the close and the checks after it, when the server
    // no longer lists it; the matching unlock follows those checks.
    RuntimeLockObject(served);
    socketClose(served);
    EXPECT_TRUE(closed_by_peer(first));
    active = ServerSocketGetActiveSockets(server);
    EXPECT_EQ(RuntimeUBound(active), -1) << "an ended connection leaves ActiveConnections";
    RuntimeUnlockArray(active);
    RuntimeUnlockObject(served);
    int third = keep(connect_client(port));
    ASSERT_TRUE(pump([] { return g_connected.size() == 2; }));
    // Of the 12 sockets, index 11 served the first client, so the last one added among the 11
    // still idle is index 10.
    EXPECT_EQ(g_connected[1], g_added[10]);

    // StopListening releases the idle sockets and leaves the connected one.
    ServerSocketClose(server);
    EXPECT_FALSE(serverSocketIsListening(server, 0));
    EXPECT_TRUE(SocketIsConnected(g_connected[1]));
    EXPECT_EQ(LiveSocketList().Count(), 1u);
    send_all(third, "still here");
    ASSERT_TRUE(pump([] { return SocketBytesAvailable(g_connected[1], 0) == 10; }));
}

// The nil answer must raise during the top-up without blocking a later top-up of another server.
TEST_F(SocketClasses, ANilAddSocketRaisesAndLeavesOtherPoolsWorking)
{
    RaiseRecorder raises;
    g_add_nil = true;
    RuntimeObject* failing = make(PoolServerDefinition());
    ServerSocketListen(failing);
    // Three passes may raise more than once, so the test asks for at least one exception and
    // checks the class of each.
    pump([] { return false; }, {}, 3);
    std::vector<RaisedException> raised = raises.take();
    ASSERT_FALSE(raised.empty());
    for (RaisedException const& r : raised)
        EXPECT_EQ(r.className, "NilObjectException");
    // Closed before the flag is cleared, so that the sockets counted next come from the second
    // server's pool.
    ServerSocketClose(failing);

    g_add_nil = false;
    RuntimeObject* server = make(PoolServerDefinition());
    ServerSocketListen(server);
    EXPECT_TRUE(pump([] { return g_added.size() >= 11; })) << "the top-up is not left marked as running";
    ServerSocketClose(server);
}

TEST_F(SocketClasses, TCPSocketMembers)
{
    uint16_t port = 0;
    int listener = keep(host_listener(port));
    RuntimeObject* tcp = make(PooledSocketDefinition());
    SocketPortSetter(tcp, 0, port);
    EXPECT_EQ(SocketPortGetter(tcp, 0), port) << "not connected: the value set";
    TALVstring localhost = TALVstring::FromCString("localhost");
    // leak() hands the string's reference over to the raw Address field.
    reinterpret_cast<TCPSocketObject*>(tcp)->Address = localhost.leak();
    SocketConnect(tcp);
    pollfd p { listener, POLLIN, 0 };
    int peer = -1;
    // accept would block on this listener, so it runs only after poll reports a connection; a
    // blocked accept would also stop the polling that moves the runtime's socket forward.
    ASSERT_TRUE(pump([&] { return poll(&p, 1, 0) > 0 && (peer = accept(listener, nullptr, nullptr)) >= 0; }));
    keep(peer);
    ASSERT_TRUE(pump([&] { return SocketIsConnected(tcp) && !g_connected.empty(); }));
    EXPECT_NE(SocketPortGetter(tcp, 0), port) << "connected: the local port";
    StringRecord* remote = socketRemoteAddressGetter(tcp, 0);
    EXPECT_STREQ(StringRecordCString(remote), "127.0.0.1");
    StringRecordRelease(remote);

    send_all(peer, "abc");
    ASSERT_TRUE(pump([&] { return SocketBytesAvailable(tcp, 0) == 3; }));
    RuntimeObject* utf8 = make(TextEncodingDefinition());
    reinterpret_cast<TextEncodingObject*>(utf8)->value = kEncodingUTF8;
    // Looking ahead must not consume: the read below still gets the same three bytes. That read
    // asks for 5 and is given the 3 that are there.
    StringRecord* peeked = socketLookahead(tcp, nullptr);
    EXPECT_STREQ(StringRecordCString(peeked), "abc");
    StringRecordRelease(peeked);
    StringRecord* read = socketRead(tcp, 5, utf8);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(StringRecordCString(read), "abc");
    EXPECT_EQ(read->encoding, kEncodingUTF8);
    StringRecordRelease(read);

    TALVstring out = TALVstring::FromCString("out");
    SocketWrite(tcp, out.record());
    TCPSocketFlush(tcp);
    EXPECT_EQ(TCPSocketBytesLeftToSend(tcp, 0), 0);
    std::string atPeer;
    // The step drains the peer after each poll, and the condition compares the text gathered so
    // far, so delivery in several pieces is accepted too.
    ASSERT_TRUE(pump([&] { return atPeer == "out"; }, [&] { drain(peer, atPeer); }));

    SocketDisconnect(tcp);
    // Checked without pumping, so the event must fire inside SocketDisconnect itself.
    EXPECT_EQ(g_errors, (std::vector<std::string> { "Error:102" }));
    EXPECT_TRUE(socketLastErrorCode(tcp)) << "ReadError after the Error event";
    EXPECT_FALSE(SocketIsConnected(tcp));
    EXPECT_TRUE(TCPSocketEof(tcp));
    SocketDisconnect(tcp);
    EXPECT_EQ(g_errors.size(), 1u) << "not connected: nothing";
    SocketConnect(tcp);
    EXPECT_EQ(socketLastErrorCode(tcp), 0) << "a new Connect starts again at 0";
    // The second connect was not pumped to its end, so the attempt is closed here.
    socketClose(tcp);
}

// Mended: the tag of a Lookahead was written into the buffer the core still
// held, so it changed the encoding of what was read later and of every
// earlier Lookahead result. The tagged result is a copy; the buffer keeps
// its own tag.
TEST_F(SocketClasses, ALookaheadIsTaggedWithoutRetaggingTheBufferedBytes)
{
    // A core with no owning object: no finalizer will destroy it, so the test deletes it at the
    // end. The bytes go straight into its receive buffer, and no connection is needed.
    auto* core = static_cast<TCPSocketPosix*>(RuntimeNewSocketCore(nullptr, nullptr));
    core->m_receiveBuffer->Append("abc", 3);
    RuntimeObject* utf8 = make(TextEncodingDefinition());
    reinterpret_cast<TextEncodingObject*>(utf8)->value = kEncodingUTF8;
    StringRecord* peeked = SocketReceivedText(core->Lookahead(), utf8);
    ASSERT_NE(peeked, nullptr);
    EXPECT_STREQ(StringRecordCString(peeked), "abc");
    EXPECT_EQ(peeked->encoding, kEncodingUTF8);
    EXPECT_EQ(core->Lookahead().Encoding(), kEncodingUnknown);
    StringRecordRelease(peeked);
    RuntimeDelete(core);
}

TEST_F(SocketClasses, UDPSocketMembersWriteByAddressTextAndReadTaggedDatagrams)
{
    uint16_t hostPort = 0;
    int host = keep(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    bind(host, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    hostPort = port_of(host);

    RuntimeObject* udp = make(UDPSocketDefinition());
    EXPECT_EQ(reinterpret_cast<UDPSocketObject*>(udp)->RouterHops, 1);
    EXPECT_EQ(reinterpret_cast<UDPSocketObject*>(udp)->SendToSelf, 1);
    // No port was set on the object either; connecting binds it, and the port is then read back
    // for the host's reply.
    SocketConnect(udp);
    ASSERT_TRUE(UDPSocketIsBound(udp));
    int const boundPort = SocketPortGetter(udp, 0);
    ASSERT_GT(boundPort, 0);

    // Waits in the host's poll without polling the runtime, so the datagram must have left during
    // the write call. A timeout or failed recv gives an empty string, which fails the comparison.
    auto received = [&] {
        char buffer[256];
        pollfd p { host, POLLIN, 0 };
        if (poll(&p, 1, kHangGuardMs) <= 0)
            return std::string();
        ssize_t n = recv(host, buffer, sizeof(buffer), 0);
        return std::string(buffer, size_t(n > 0 ? n : 0));
    };
    TALVstring target = TALVstring::FromCString(("127.0.0.1:" + std::to_string(hostPort)).c_str());
    TALVstring data = TALVstring::FromCString("split");
    UDPSocketWrite(udp, target.record(), data.record());
    EXPECT_EQ(received(), "split") << "address:port gives the port";

    RuntimeObject* d = make(DatagramDefinition());
    auto* fields = reinterpret_cast<DatagramObject*>(d);
    fields->Address = TALVstring::FromCString("127.0.0.1").leak();
    fields->Data = TALVstring::FromCString("whole").leak();
    fields->Port = hostPort;
    UDPSocketWriteDatagram(udp, d);
    EXPECT_EQ(received(), "whole");
    EXPECT_EQ(UDPSocketPacketsLeftToSend(udp, 0), 0);

    sockaddr_in to = loopback(uint16_t(boundPort));
    sendto(host, "in", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    // The count is of datagrams, not bytes: the two bytes of "in" make 1.
    ASSERT_TRUE(pump([&] { return PacketsAvailableGetter(udp, 0) == 1; }));
    RuntimeObject* utf8 = make(TextEncodingDefinition());
    reinterpret_cast<TextEncodingObject*>(utf8)->value = kEncodingUTF8;
    RuntimeObject* got = UDPReadDatagram(udp, utf8);
    ASSERT_NE(got, nullptr);
    auto* g = reinterpret_cast<DatagramObject*>(got);
    EXPECT_STREQ(StringRecordCString(g->Data), "in");
    EXPECT_STREQ(StringRecordCString(g->Address), "127.0.0.1");
    EXPECT_EQ(g->Address->encoding, kEncodingUTF8) << "the address carries the encoding too";
    EXPECT_EQ(g->Port, hostPort);
    RuntimeUnlockObject(got);
    // The single datagram was taken by the read above, so the queue is empty and the answer is
    // null.
    EXPECT_EQ(UDPReadDatagram(udp, nullptr), nullptr);
    StringRecord* broadcast = UDPSocketGetBroadcast(udp, 0);
    EXPECT_STREQ(StringRecordCString(broadcast), "255.255.255.255");
    StringRecordRelease(broadcast);
    socketClose(udp);
}

// The entry points fall into two groups. The first five each report the nil object and still
// return a neutral value; the next five answer without a report.
TEST_F(SocketClasses, NilObjectsAreReportedOrAnsweredSafely)
{
    ReportRecorder reports;
    EXPECT_EQ(SocketPortGetter(nullptr, 0), 0);
    EXPECT_EQ(TCPSocketBytesLeftToSend(nullptr, 0), 0);
    EXPECT_TRUE(TCPSocketEof(nullptr));
    TCPSocketFlush(nullptr);
    EXPECT_EQ(UDPSocketPacketsLeftToSend(nullptr, 0), 0);
    EXPECT_EQ(reports.take().size(), 5u);
    EXPECT_EQ(PacketsAvailableGetter(nullptr, 0), 0);
    EXPECT_FALSE(SocketJoinMulticastGroup(nullptr, nullptr));
    EXPECT_EQ(UDPReadDatagram(nullptr, nullptr), nullptr);
    EXPECT_EQ(socketGetEvents(nullptr), 0u);
    EXPECT_FALSE(serverSocketIsListening(nullptr, 0));
    // The exported constructors outside the class tables do nothing.
    SocketCoreCtor();
    TCPSocketCtor();
    UDPSocketCtor();
    // The earlier take emptied the recorder, so this covers the five quiet calls and the three
    // constructors.
    EXPECT_TRUE(reports.take().empty());
}
