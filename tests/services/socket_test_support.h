// tests/services/socket_test_support.h
//
// What the socket tests share: peers made of plain host sockets on
// 127.0.0.1 (ports chosen by the system), a bounded pump of the live list,
// small socket classes shaped like the language's SocketCore and TCPSocket
// whose subclass records every event it receives, and the fixtures' set-up
// and tear-down.
#pragma once

#include "services/sockets/socket_core.h"
#include "services/sockets/tcp_socket_posix.h"

#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace socket_test {

// ---- host-socket peers

inline sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline uint16_t port_of(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A listening host socket on 127.0.0.1; its port in `port`.
inline int host_listener(uint16_t& port, int receiveBuffer = 0)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd, 4);
    port = port_of(fd);
    return fd;
}

// A loopback port on which nothing listens, held for the object's life: it
// is bound but never listens, so a connection to it is refused, and no other
// socket of the machine (another test run's) can take it meanwhile.
class RefusingPort {
public:
    RefusingPort() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = loopback(0);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        m_port = port_of(m_fd);
    }
    ~RefusingPort() { close(m_fd); }
    RefusingPort(RefusingPort const&) = delete;
    RefusingPort& operator=(RefusingPort const&) = delete;
    uint16_t port() const { return m_port; }

private:
    int m_fd;
    uint16_t m_port = 0;
};

inline void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Resets the connection on close (an RST instead of a FIN).
inline void reset_close(int fd)
{
    linger hard { 1, 0 };
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    close(fd);
}

// Reads what is there without waiting; false once the peer has closed.
inline bool drain(int fd, std::string& into)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            into.append(buffer, size_t(n));
            continue;
        }
        return n != 0;
    }
}

inline void send_all(int fd, std::string const& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

inline std::string pattern(size_t n, unsigned seed)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = char((seed * 7 + i * 13 + (i >> 9)) & 0xFF);
    return bytes;
}

// The bound of a wait for what the kernel delivers on the loopback: it ends
// as soon as the bytes are there, and only turns a hang into a failure.
inline constexpr int kHangGuardMs = 120000;

// Runs `step` until `done` holds, a millisecond apart: the sockets are
// polled by the runtime, so no signal tells the test that a peer's bytes or
// connection arrived. The bound is a hang guard, far beyond what a loaded
// machine needs. True when `done` held.
inline bool poll_until(std::function<bool()> const& done, std::function<void()> const& step)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        step();
        usleep(1000);
    }
    return true;
}

// Polls the live list (and runs `step`) until `done` holds (poll_until), or
// for `passes` passes when it is given. True when `done` held.
inline bool pump(std::function<bool()> const& done, std::function<void()> const& step = {}, int passes = 0)
{
    auto const pass = [&] {
        NetworkPollSockets(false);
        if (step)
            step();
    };
    if (passes == 0) {
        pass();
        return poll_until(done, pass);
    }
    for (int i = 0; i < passes; ++i) {
        pass();
        if (done())
            return true;
        usleep(1000);
    }
    return false;
}

// ---- a listener that records

struct RecordingListener final : SocketListener {
    void Connected(TCPSocketImp*) override { events.push_back("Connected"); }
    void DataAvailable(TCPSocketImp* core) override
    {
        events.push_back("DataAvailable");
        if (readOnData) {
            TALVstring all = core->ReadAll();
            received.append(reinterpret_cast<char const*>(all.Bytes()), all.Length());
        }
    }
    void SendComplete(TCPSocketImp*) override { events.push_back("SendComplete"); }
    void Error(TCPSocketImp* core, int32_t code) override
    {
        events.push_back("Error:" + std::to_string(code));
        connectedInError = core->m_connected;
    }
    void SendProgress(TCPSocketImp*, int32_t sent, int32_t left) override
    {
        events.push_back("SendProgress");
        pieces.push_back(sent);
        lefts.push_back(left);
    }
    size_t count(std::string const& name) const
    {
        size_t n = 0;
        for (auto const& e : events)
            n += e == name;
        return n;
    }

    std::vector<std::string> events;
    std::vector<int32_t> pieces, lefts;
    std::string received;
    bool readOnData { false };
    bool connectedInError { true };
};

// ---- socket classes

struct Record {
    std::vector<std::string> events;
    std::vector<int32_t> pieces;
    std::string received;
    bool abortOnProgress { false };
    bool readOnData { true };
    int32_t lastErrorInHandler { 0 };
    bool connectedInHandler { true };
};

std::map<RuntimeObject*, Record>& records();
int& finalized_count();

ObjectDefinition* CoreDefinition();          // like SocketCore
ObjectDefinition* TCPDefinition();           // like TCPSocket: makes and destroys its core
ObjectDefinition* RecordingDefinition();     // a TCPSocket subclass handling every event
ObjectDefinition* ServerBaseDefinition();    // like ServerSocket
ObjectDefinition* ServerDefinition();        // its subclass, handling the Error event
// Adds an implementation of `event` to a subclass definition.
void add_hook(ObjectDefinition& definition, char const* event, void* function);
// The error codes the server's Error handler received.
std::vector<int32_t>& server_errors();

inline TCPSocketPosix* core_of(RuntimeObject* object)
{
    return static_cast<TCPSocketPosix*>(reinterpret_cast<SocketCoreObject*>(object)->socket);
}

inline void bind_test_classes()
{
    SocketClassBindings bindings;
    bindings.socketCore = CoreDefinition();
    bindings.tcpSocket = TCPDefinition();
    SocketSetClassBindings(bindings);
}

// The last step of a socket fixture's tear-down, once it has released the
// objects and cores it made: no core may stay live (one that did is reported,
// then dropped so that the next test starts clean), and the class bindings
// are undone.
inline void end_socket_test()
{
    EXPECT_EQ(LiveSocketList().Count(), 0u) << "a core stayed live";
    while (LiveSocketList().Count())
        LiveSocketList().PopLast();
    SocketSetClassBindings(SocketClassBindings {});
}

// The base of the fixtures over cores and host peers: binds the test classes
// and starts the network; at the end closes the host sockets it kept, lets
// the fixture release its own objects and cores (release, in the order they
// need) and ends as every socket test ends.
class SocketFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        bind_test_classes();
        ASSERT_EQ(NetworkStartup(), 0);
    }

    void TearDown() override
    {
        for (int fd : m_fds)
            close(fd);
        release();
        end_socket_test();
    }

    virtual void release() = 0;

    // A host socket closed at the end.
    int keep(int fd)
    {
        m_fds.push_back(fd);
        return fd;
    }

    std::vector<int> m_fds;
};

} // namespace socket_test
