// tests/platform/socket_owner_test.cpp: the owner of a loopback peer, from
// the kernel's TCP table: this user's listener, another user's (where the
// test may become another user), and a socket that is not connected.
#include "platform/network/socket_owner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exercises PlatformLoopbackPeerIsOwnUser with real TCP sockets on the loopback address. One
// helper listens on a port the kernel picks, the other connects to it, and the check is then asked
// about sockets of the test process. The second test moves the listener into a forked child that
// has given up root: a pipe carries the port to the parent, and the closing of the client tells
// the child to finish.
constexpr uid_t kNobody = 65534;

// The port in the address stays 0, so bind picks a free one and getsockname has to follow to learn
// which. The port is handed back in host byte order, and only on success.
int listen_on_loopback(uint16_t& port)
{
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

int connect_to(uint16_t port)
{
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(SocketOwner, ThisUsersPeerIsOwnAndAnUnconnectedSocketIsNot)
{
    uint16_t port = 0;
    int const listener = listen_on_loopback(port);
    ASSERT_GE(listener, 0);
    int const client = connect_to(port);
    ASSERT_GE(client, 0);
    // The kernel completes the handshake for a listening socket by itself, so the client is
    // connected although nothing has called accept yet.
    EXPECT_TRUE(PlatformLoopbackPeerIsOwnUser(client)) << "before the peer accepts";
    int const accepted = accept(listener, nullptr, nullptr);
    EXPECT_TRUE(PlatformLoopbackPeerIsOwnUser(client)) << "after";
    EXPECT_FALSE(PlatformLoopbackPeerIsOwnUser(listener)) << "a listening socket has no peer";
    EXPECT_FALSE(PlatformLoopbackPeerIsOwnUser(-1));
    close(accepted);
    close(client);
    close(listener);
}

TEST(SocketOwner, AnotherUsersListenerIsNotOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "becoming another user needs root";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t const child = fork();
    if (child == 0) {
        close(ready[0]);
        // The group has to change first: once setuid has dropped root, setgid would no longer be
        // permitted. The child leaves through _exit so that it does not run the test program's
        // exit handlers.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(2);
        uint16_t port = 0;
        int const listener = listen_on_loopback(port);
        if (write(ready[1], &port, sizeof port) != sizeof port)
            _exit(3);
        // The accepted end stays open until the test has looked and closed
        // its own: a closed socket is listed as the system's.
        pollfd wait { listener, POLLIN, 0 };
        if (poll(&wait, 1, 60000) > 0) {
            int const accepted = accept(listener, nullptr, nullptr);
            char byte;
            pollfd end { accepted, POLLIN, 0 };
            // The client sends nothing, so this end becomes readable when the client closes.
            if (poll(&end, 1, 60000) > 0)
                (void)read(accepted, &byte, 1);
            close(accepted);
        }
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 instead of blocking forever.
    close(ready[1]);
    uint16_t port = 0;
    ASSERT_EQ(read(ready[0], &port, sizeof port), ssize_t(sizeof port));
    close(ready[0]);
    int const client = connect_to(port);
    ASSERT_GE(client, 0);
    EXPECT_FALSE(PlatformLoopbackPeerIsOwnUser(client));
    close(client);
    int status = 0;
    // The wait comes after the client is closed, because the child holds its end open until then
    // or until its 60 second limit.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
