// bench/socket_throughput_bench.cpp
//
// 100 MB over loopback: a TCP core sending, polled as the idle pass polls
// it, to a host socket that reads everything; against the same transfer by
// a plain non-blocking send/recv pair in the same loop. Goal: the core takes
// at most twice as long.
#include "services/sockets/socket_core.h"
#include "services/sockets/tcp_socket_posix.h"

#include "runtime/memory/memory.h"

#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// Both benchmarks move kTotal bytes from a sender to an accepted peer socket in a single loop that
// alternates sending with drain, which empties the peer without waiting. Sender and receiver share
// the thread, so neither side may block during the transfer, or the other could never make room or
// supply data. Each iteration opens its own listener and connection and closes them at its end, so
// that setup is part of the measured time.
constexpr size_t kTotal = 100u << 20;
constexpr size_t kPiece = 1u << 20;   // what the writer hands over at a time
constexpr size_t kQueued = 4u << 20;  // the most it keeps waiting

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The kernel picks the port, which is returned through the parameter. A backlog of 1 is enough for
// the single connection of an iteration, and the caller closes the descriptor.
int listener(uint16_t& port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd, 1);
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Stops when nothing is waiting, at end of stream or on an error, without telling these apart.
// Each recv overwrites the buffer, as only the byte count is used.
size_t drain(int fd, char* buffer, size_t size)
{
    size_t total = 0;
    for (;;) {
        ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
        if (n <= 0)
            return total;
        total += size_t(n);
    }
}

void BM_TcpCoreSend(benchmark::State& state)
{
    std::string const piece(kPiece, 'x');
    TALVstring text;
    text.SetBytes(piece.data(), uint32_t(piece.size()));
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        uint16_t port = 0;
        int server = listener(port);
        // The core is given this listener's address, so it is declared first and outlives the
        // RuntimeDelete below.
        SocketListener quiet;
        TCPSocketImp* core = RuntimeNewSocketCore(nullptr, &quiet);
        core->Connect(TALVstring::FromCString("127.0.0.1"), port);
        int peer = accept(server, nullptr, nullptr);
        size_t handed = 0, received = 0;
        while (received < kTotal) {
            // The limit is tested before a piece is added, so the queue can pass it by almost one
            // piece: with 3.5 MB waiting another 1 MB is still written. kTotal is exactly 100
            // pieces, so handed ends on kTotal.
            while (handed < kTotal && size_t(core->BytesLeftToSend()) < kQueued) {
                core->Write(text);
                handed += kPiece;
            }
            NetworkPollSockets(false);
            received += drain(peer, buffer.data(), buffer.size());
        }
        core->Close(false);
        RuntimeDelete(core);
        close(peer);
        close(server);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_TcpCoreSend)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void BM_PlainSendRecv(benchmark::State& state)
{
    std::string const piece(65536, 'x');
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        uint16_t port = 0;
        int server = listener(port);
        int client = socket(AF_INET, SOCK_STREAM, 0);
        int size = 1 << 20;
        setsockopt(client, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        sockaddr_in target = loopback(port);
        connect(client, reinterpret_cast<sockaddr*>(&target), sizeof(target));
        // Switched only after connect, which may therefore wait for the connection. From here a
        // full send buffer makes send return -1, and the loop goes on to drain the peer.
        fcntl(client, F_SETFL, O_NONBLOCK);
        int peer = accept(server, nullptr, nullptr);
        size_t sent = 0, received = 0;
        while (received < kTotal) {
            if (sent < kTotal) {
                // A send may take only part of the piece. The next one can start at the beginning
                // again because every byte is the same; the min keeps the total from passing
                // kTotal.
                ssize_t n = send(client, piece.data(), std::min(piece.size(), kTotal - sent), MSG_NOSIGNAL);
                if (n > 0)
                    sent += size_t(n);
            }
            received += drain(peer, buffer.data(), buffer.size());
        }
        close(client);
        close(peer);
        close(server);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_PlainSendRecv)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
