// tests/debugger/debugger_connection_test.cpp: both transports against a
// host-socket peer on the loopback: connecting, framing both ways, the
// peer's close, errors after connecting (heard as closing), listening on
// the loopback only, the choice of transport, the listener order, and the
// work of framing a flood.
//
// The stub's ports are fixed, and the machine is shared: test runs take
// turns with them (tests/CMakeLists.txt), the test's end never lingers in
// TIME_WAIT on a fixed port, a port still held elsewhere is waited for, only
// the stub's own connection is accepted, and every wait ends on what it
// observes, bounded only against a hang.
#include "debugger/debugger_connection.h"
#include "services/sockets/tcp_socket_posix.h"
#include "tests/debugger/sent_messages.h"
#include "tests/support/work_count.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

struct SpyListener final : DebuggerConnectionListener {
    void MessageReceived(TALVstring word, TALVstring arguments) override
    {
        events.push_back(name + ":" + bytes_of(word) + "|" + bytes_of(arguments));
    }
    void Connected() override { events.push_back(name + ":connected"); }
    void Disconnected() override { events.push_back(name + ":closed"); }

    std::string name { "spy" };
    std::vector<std::string> events;
};

uint16_t local_port()
{
    TALVstring const path = TALVstring::FromCString(kDebuggerLocalPath);
    return uint16_t(IpcPortFromPath(path.record()) & 0xFFFF);
}

// Every wait below ends as soon as it sees what it waits for; this bound
// only turns a hang into a failure, and is far beyond any machine's pace.
constexpr auto kHangBound = std::chrono::seconds(120);

// Closes with a reset: the test's end of a connection on a fixed port never
// lingers in TIME_WAIT, where a later run's connection from the same port
// pair could meet it.
void close_at_once(int fd)
{
    linger const reset { 1, 0 };
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

// A listener on the loopback port; while another socket of the machine
// still holds the port, binding is tried again.
int host_listener(uint16_t port)
{
    auto const deadline = std::chrono::steady_clock::now() + kHangBound;
    for (;;) {
        int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int const on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 8) == 0)
            return fd;
        int const error = errno;
        close(fd);
        if (error != EADDRINUSE || std::chrono::steady_clock::now() > deadline)
            return -1;
        usleep(10000);
    }
}

// Polls the ownerless sockets until `done`.
bool pump(std::function<bool()> const& done)
{
    auto const deadline = std::chrono::steady_clock::now() + kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        NetIdle(true);
        usleep(1000);
    }
    return true;
}

// Polls the ownerless sockets until `count` bytes have come from the peer,
// or it closes.
std::string receive(int fd, size_t count)
{
    std::string received;
    char buffer[256];
    pump([&] {
        pollfd wait { fd, POLLIN, 0 };
        while (received.size() < count && poll(&wait, 1, 0) > 0) {
            ssize_t const n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
            received.append(buffer, size_t(n));
        }
        return received.size() >= count;
    });
    return received;
}

// True once the peer's end reads the stub's close.
bool closed_by_stub(int fd)
{
    bool closed = false;
    pump([&] {
        pollfd wait { fd, POLLIN, 0 };
        char byte;
        if (poll(&wait, 1, 0) > 0)
            closed = recv(fd, &byte, 1, 0) <= 0;
        return closed;
    });
    return closed;
}

bool same_end(sockaddr_in const& a, sockaddr_in const& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

class DebuggerTransport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(NetworkStartup(), 0); }
    void TearDown() override
    {
        m_connection.Reset();
        close_all();
    }

    void close_all()
    {
        for (int fd : m_fds)
            close_at_once(fd);
        m_fds.clear();
    }

    // A connection of that address to a host listener on the port, with the
    // spy listening; the peer's descriptor, or -1. Only the stub's own
    // connection is taken: anything else that reaches the port is refused.
    int connect_to(char const* address, uint16_t port)
    {
        int const listener = keep(host_listener(port));
        if (listener < 0)
            return -1;
        m_connection = DebuggerCreateConnection(TALVstring::FromCString(address));
        DebuggerConnectionAddListener(m_connection.Get(), &m_spy);
        m_connection->Connect();
        int peer = -1;
        pump([&] {
            pollfd wait { listener, POLLIN, 0 };
            if (poll(&wait, 1, 0) <= 0)
                return false;
            sockaddr_in from {};
            socklen_t length = sizeof from;
            int const accepted = accept(listener, reinterpret_cast<sockaddr*>(&from), &length);
            sockaddr_in stub {};
            socklen_t stubLength = sizeof stub;
            if (accepted >= 0 && getsockname(stub_handle(), reinterpret_cast<sockaddr*>(&stub), &stubLength) == 0
                && same_end(from, stub)) {
                peer = keep(accepted);
                return true;
            }
            if (accepted >= 0)
                close_at_once(accepted);
            return false;
        });
        if (peer < 0 || !pump([&] { return !m_spy.events.empty(); }))
            return -1;
        return peer;
    }

    int stub_handle()
    {
        if (auto* local = dynamic_cast<DebuggerLocalConnection*>(m_connection.Get()))
            return local->m_socket->Handle();
        if (auto* wire = dynamic_cast<DebuggerWireConnection*>(m_connection.Get()))
            return wire->m_wire->Handle();
        return -1;
    }

    int keep(int fd)
    {
        if (fd >= 0)
            m_fds.push_back(fd);
        return fd;
    }

    SmartRef<DebuggerConnection> m_connection;
    SpyListener m_spy;
    std::vector<int> m_fds;
};

TEST_F(DebuggerTransport, LocalTransportFramesMessagesBothWays)
{
    int const peer = connect_to("127.0.0.1", local_port());
    ASSERT_GE(peer, 0) << "the local port is taken on this machine, or the connection failed";
    EXPECT_EQ(m_spy.events, (std::vector<std::string> { "spy:connected" }));
    m_spy.events.clear();

    // Two messages, an empty one, a word with one blank and half of a fifth.
    std::string const burst = "RUN\rSW 0012FF40 00000005\r\rBR \rDW 1";
    send(peer, burst.data(), burst.size(), 0);
    ASSERT_TRUE(pump([&] { return m_spy.events.size() >= 4; }));
    EXPECT_EQ(m_spy.events, (std::vector<std::string> {
                                "spy:RUN|", "spy:SW|0012FF40 00000005", "spy:|", "spy:BR|" }));
    send(peer, "2\r", 2, 0);
    ASSERT_TRUE(pump([&] { return m_spy.events.size() == 5; }));
    EXPECT_EQ(m_spy.events.back(), "spy:DW|12");

    m_connection->SendMessageWithArguments(TALVstring::FromCString("PID"), TALVstring());
    m_connection->SendMessage(TALVstring::FromCString("X"));
    EXPECT_EQ(receive(peer, 7), "PID \rX\r");

    m_connection->Close();
    EXPECT_TRUE(closed_by_stub(peer)) << "the stub's close reaches the peer";
}

TEST_F(DebuggerTransport, WireTransportHearsThePeerClose)
{
    int const peer = connect_to("localhost", kDebuggerPort);
    ASSERT_GE(peer, 0) << "port 13897 is taken on this machine, or the connection failed";
    auto* wire = dynamic_cast<DebuggerWireConnection*>(m_connection.Get());
    ASSERT_NE(wire, nullptr);
    send(peer, "TOC\r", 4, 0);
    ASSERT_TRUE(pump([&] { return m_spy.events.size() == 2; }));
    shutdown(peer, SHUT_WR);   // the peer's orderly close
    ASSERT_TRUE(pump([&] { return m_spy.events.size() == 3; }));
    EXPECT_EQ(m_spy.events, (std::vector<std::string> { "spy:connected", "spy:TOC|", "spy:closed" }));
    EXPECT_FALSE(SocketCoreIsConnected(wire->m_wire));
}

// Mended: an error of any code that ends a made connection is heard as the
// peer closing, so that a stopped application does not wait for ever; an
// error before the connection was made closes the socket unheard.
TEST_F(DebuggerTransport, AnyErrorEndingAMadeConnectionIsHeardAsClosing)
{
    struct Case {
        char const* address;
        uint16_t port;
    };
    Case const cases[] = { { "127.0.0.1", local_port() }, { "localhost", uint16_t(kDebuggerPort) } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        m_spy.events.clear();
        int const peer = connect_to(c.address, c.port);
        ASSERT_GE(peer, 0);
        DebuggerConnection* const connection = m_connection.Get();
        auto error = [&](int32_t code) {
            if (auto* local = dynamic_cast<DebuggerLocalConnection*>(connection))
                local->Error(local->m_socket, code);
            else if (auto* wire = dynamic_cast<DebuggerWireConnection*>(connection))
                wire->Error(wire->m_wire, code);
        };
        error(kSocketInvalidStateError);
        EXPECT_EQ(m_spy.events, (std::vector<std::string> { "spy:connected", "spy:closed" }));
        error(kSocketInvalidStateError);
        EXPECT_EQ(m_spy.events.size(), 2u) << "a second error on a closed connection is not heard";
        m_connection.Reset();
        close_all();
    }
}

TEST_F(DebuggerTransport, TheWireListensOnTheLoopbackOnly)
{
    m_connection = DebuggerCreateConnection(TALVstring::FromCString("10.1.2.3"));
    auto* wire = dynamic_cast<DebuggerWireConnection*>(m_connection.Get());
    ASSERT_NE(wire, nullptr);
    wire->Listen();
    sockaddr_in bound {};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(wire->m_wire->Handle(), reinterpret_cast<sockaddr*>(&bound), &length), 0)
        << "port 13897 is taken on this machine";
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), uint32_t(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(bound.sin_port), kDebuggerPort);
    wire->m_wire->Close(false);
}

// A TCP connection that has not connected, and bytes that arrive in its
// core's receive queue as the core's polling puts them there; each delivery
// is framed as the core's DataAvailable has it framed.
struct WireDelivery {
    WireDelivery() : connection(DebuggerCreateConnection(TALVstring::FromCString("10.1.2.3"))) { }
    TCPSocketPosix* wire() const
    {
        return static_cast<TCPSocketPosix*>(static_cast<DebuggerWireConnection*>(connection.Get())->m_wire);
    }
    void deliver(std::string const& bytes)
    {
        wire()->m_receiveBuffer->Append(bytes.data(), uint32_t(bytes.size()));
        DebuggerReceiveMessages(connection.Get(), wire());
    }

    SmartRef<DebuggerConnection> connection;
};

// Mended: every message took a copy of all that was still buffered, so a
// flood of small commands in one delivery took time quadratic in its size
// (the stopped application stalled). The work is counted, not timed: each
// byte is copied and looked at a bounded number of times, whether the flood
// comes at once, in odd pieces that cut messages and carriage returns, or
// as one long message in many pieces.
TEST(DebuggerFraming, AFloodIsFramedInWorkLinearInItsSize)
{
    constexpr uint32_t kFrames = 100000;
    std::string flood;
    for (uint32_t i = 0; i < kFrames; ++i)
        flood += i % 1000 == 999 ? "SW 1 2\r" : "PID\r";
    std::string const longMessage = "SS 00000010 08000100:" + std::string(1 << 20, 'A');
    struct Case {
        char const* why;
        std::string const* bytes;
        size_t piece;   // 0: all at once
        uint32_t messages;
    };
    Case const cases[] = {
        { "one delivery", &flood, 0, kFrames },
        { "pieces of 7 bytes", &flood, 7, kFrames },
        { "a long message in pieces of 1000 bytes", &longMessage, 1000, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        WireDelivery wire;
        struct Counter final : DebuggerConnectionListener {
            void MessageReceived(TALVstring word, TALVstring arguments) override
            {
                std::string const text = bytes_of(word) + "|" + bytes_of(arguments);
                if (text != (++count % 1000 == 0 ? "SW|1 2" : "PID|"))
                    wrong.push_back(text.substr(0, 40));
            }
            void Connected() override { }
            void Disconnected() override { }
            uint32_t count { 0 };
            std::vector<std::string> wrong;
        } counter;
        DebuggerConnectionAddListener(wire.connection.Get(), &counter);
        uint64_t const before = CountedWork();
        size_t const piece = c.piece ? c.piece : c.bytes->size();
        for (size_t at = 0; at < c.bytes->size(); at += piece)
            wire.deliver(c.bytes->substr(at, piece));
        EXPECT_EQ(counter.count, c.messages);
        uint64_t const work = CountedWork() - before;
        EXPECT_LE(work, 4 * uint64_t(c.bytes->size())) << "bytes copied or searched for " << c.bytes->size();
        if (c.messages) {
            EXPECT_TRUE(counter.wrong.empty()) << counter.wrong.front();
            EXPECT_EQ(wire.wire()->BytesAvailable(), 0);
        } else {
            EXPECT_EQ(uint32_t(wire.wire()->BytesAvailable()), longMessage.size()) << "kept until its carriage return";
        }
    }
}

// Mended: a message without a carriage return grew the receive buffer by
// all that arrived until the allocation failed and the application ended.
// A message longer than the bound, whether its carriage return has come or
// not, is refused: the socket's queue is emptied, the refusal is named on
// the error stream, and the listeners hear the connection close. Messages
// before it are delivered; one exactly at the bound is not refused. The
// rows use a small bound; the last uses the real one (too large for the
// sanitizer tree's address space).
TEST(DebuggerFraming, AMessagePastTheBoundIsRefusedAndEndsTheConnection)
{
    constexpr uint32_t kSmall = 4096;
    std::string const atBound = "SS " + std::string(kSmall - 3, 'A') + "\r";
    std::string const pastBound = "SS " + std::string(kSmall - 2, 'A') + "\r";
    std::string const endless(3 * kSmall, 'A');
    struct Case {
        char const* why;
        uint32_t longest;
        std::string bytes;
        size_t piece;
        std::vector<std::string> heard;
    };
    Case const cases[] = {
        { "an endless message in pieces", kSmall, endless, 1000, { "spy:closed" } },
        { "a complete message past the bound", kSmall, pastBound, 0, { "spy:closed" } },
        { "a message before it is delivered", kSmall, "PID\r" + pastBound, 0, { "spy:PID|", "spy:closed" } },
        { "a message at the bound is taken", kSmall, atBound, 0,
          { "spy:SS|" + std::string(kSmall - 3, 'A') } },
#if !defined(__SANITIZE_ADDRESS__)
        { "the real bound, in pieces of 1 MiB", kDebuggerLongestMessage, std::string(1u << 20, 'B'), 0,
          { "spy:closed" } },
#endif
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        WireDelivery wire;
        wire.connection->m_longestMessage = c.longest;
        SpyListener spy;
        DebuggerConnectionAddListener(wire.connection.Get(), &spy);
        bool const real = c.longest == kDebuggerLongestMessage;
        size_t const piece = c.piece ? c.piece : c.bytes.size();
        testing::internal::CaptureStderr();
        // The real row delivers its one piece again and again, as an endless peer.
        uint32_t deliveries = 0;
        size_t at = 0;
        while (at < c.bytes.size() && (spy.events.empty() || spy.events.back() != "spy:closed")) {
            wire.deliver(c.bytes.substr(at, piece));
            if (!real || ++deliveries >= 20)
                at += piece;
        }
        std::string const said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(spy.events, c.heard);
        bool const refused = c.heard.back() == "spy:closed";
        if (refused) {
            EXPECT_NE(said.find("longer than " + std::to_string(c.longest) + " bytes; the debugger refused it"),
                      std::string::npos)
                << said;
            EXPECT_EQ(wire.wire()->BytesAvailable(), 0) << "the queue is emptied";
        } else {
            EXPECT_TRUE(said.empty()) << said;
        }
        if (real) {
            EXPECT_EQ(deliveries, 17u) << "refused with the first byte past 16 MiB";
        }
    }
}

TEST(DebuggerConnectionFactory, OnlyTheExactLoopbackTextIsLocal)
{
    struct Case {
        char const* address;   // nil: no address
        bool local;
    };
    static constexpr Case cases[] = {
        { "127.0.0.1", true }, { "127.0.0.1 ", false }, { nullptr, false },
        { "localhost", false }, { "127.0.0.2", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address ? c.address : "nil");
        TALVstring const address = c.address ? TALVstring::FromCString(c.address) : TALVstring();
        SmartRef<DebuggerConnection> connection = DebuggerCreateConnection(address);
        EXPECT_EQ(dynamic_cast<DebuggerLocalConnection*>(connection.Get()) != nullptr, c.local);
        EXPECT_EQ(dynamic_cast<DebuggerWireConnection*>(connection.Get()) != nullptr, !c.local);
    }
}

TEST(DebuggerConnectionListeners, TheListenerAddedLastHearsFirst)
{
    SmartRef<DebuggerConnection> connection = DebuggerCreateConnection(TALVstring::FromCString("10.1.2.3"));
    std::vector<std::string> heard;
    struct Ordered final : DebuggerConnectionListener {
        Ordered(std::vector<std::string>& into, char const* name) : heard(into), name(name) { }
        void MessageReceived(TALVstring word, TALVstring) override { heard.push_back(name + bytes_of(word)); }
        void Connected() override { heard.push_back(name + "+"); }
        void Disconnected() override { heard.push_back(name + "-"); }
        std::vector<std::string>& heard;
        std::string name;
    };
    Ordered first(heard, "1"), second(heard, "2");
    DebuggerConnectionAddListener(connection.Get(), &first);
    DebuggerConnectionAddListener(connection.Get(), nullptr);
    DebuggerConnectionAddListener(connection.Get(), &second);
    EXPECT_EQ(connection->m_listeners.Count(), 2u) << "nil is not added";
    DebuggerNotifyConnected(connection.Get());
    DebuggerNotifyMessage(connection.Get(), TALVstring::FromCString("W"), TALVstring());
    DebuggerNotifyClosed(connection.Get());
    EXPECT_EQ(heard, (std::vector<std::string> { "2+", "1+", "2W", "1W", "2-", "1-" }));
}

} // namespace
