// bench/server_pool_bench.cpp
//
// 1,000 connections accepted and served (one byte in, two back, then the
// client closes) by a ServerSocket's pool, polled as the idle pass polls
// it, against a plain non-blocking accept loop in the same program. Goal:
// the pool takes at most three times as long.
#include "services/sockets/socket_classes.h"
#include "services/sockets/tcp_socket_posix.h"

#include "runtime/memory/memory.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both benchmarks put the same client, one_client, through kConnections connections, one after the
// other. The client calls a step function between its non-blocking reads, so client and server
// take turns on one thread and neither may block there. For the pool the step is
// NetworkPollSockets, with the work done in the hooks of two socket classes defined here: one
// creates a serving socket, the other answers a request. For the plain loop the step is a lambda
// that accepts or serves a single connection.
constexpr int kConnections = 1000;

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One client: connects, sends a byte, waits for the two-byte answer
// (polling `step` meanwhile), closes. False when the answer never came.
template <typename Step>
bool one_client(uint16_t port, Step step)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    // This connect blocks, yet needs no step to run first: the kernel completes the handshake for
    // a listening socket before the server calls accept.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return false;
    }
    send(fd, "x", 1, MSG_NOSIGNAL);
    char answer[2];
    size_t got = 0;
    // The limit of 100,000 polls turns a lost answer into a false result instead of an endless
    // loop. The two bytes may come separately, so each read continues at answer + got; a read that
    // brings nothing just leads to the next step.
    for (int i = 0; i < 100000 && got < 2; ++i) {
        step();
        ssize_t n = recv(fd, answer + got, 2 - got, MSG_DONTWAIT);
        if (n > 0)
            got += size_t(n);
    }
    close(fd);
    return got == 2;
}

void add_hook(ObjectDefinition& definition, char const* event, void* function)
{
    // The new hook goes to the head of the definition's list, so the one added last is found
    // first.
    auto* hook = RuntimeNew<HookInstanceDescriptor>();
    hook->eventName = TALVstring::FromCString(event);
    hook->function = function;
    hook->next = definition.hookInstances;
    definition.hookInstances = hook;
}

void serve(RuntimeObject* self)
{
    // The request is taken off the socket and released unread, since the answer does not depend on
    // it.
    StringRecord* request = SocketReadAll(self, nullptr);
    StringRecordRelease(request);
    TALVstring answer = TALVstring::FromCString("ok");
    SocketWrite(self, answer.record());
}

ObjectDefinition* ServingSocketDefinition()
{
    static ObjectDefinition s_definition;
    // A class name that is no longer empty marks the definition as filled in. Later calls then
    // return the same static object and do not add the hook a second time.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "BenchServingSocket", sizeof(TCPSocketObject), TCPSocketDefinition());
    add_hook(s_definition, "DataAvailable", reinterpret_cast<void*>(serve));
    s_definition.built = 1;
    return &s_definition;
}

RuntimeObject* add_socket(RuntimeObject*) { return CreateInstance(ServingSocketDefinition()); }

ObjectDefinition* BenchServerDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "BenchServer", sizeof(ServerSocketObject), ServerSocketDefinition());
    add_hook(s_definition, "AddSocket", reinterpret_cast<void*>(add_socket));
    s_definition.built = 1;
    return &s_definition;
}

void BM_ServerSocketPool(benchmark::State& state)
{
    SocketBindLanguageClasses();
    NetworkStartup();
    for (auto _ : state) {
        RuntimeObject* server = CreateInstance(BenchServerDefinition());
        ServerSocketSetMinSockets(server, 0, 4);
        ServerSocketSetMaxSockets(server, 0, kConnections);
        ServerSocketListen(server);
        uint16_t const port = uint16_t(ServerSocketPortGetter(server, 0));
        int served = 0;
        // one_client's bool counts as 1 or 0, so served equals kConnections only if every client
        // got its answer.
        for (int i = 0; i < kConnections; ++i)
            served += one_client(port, [] { NetworkPollSockets(false); });
        if (served != kConnections)
            state.SkipWithError("a connection was not served");
        ServerSocketClose(server);
        // Polls until no live socket is left, so that sockets still closing do not carry over into
        // the next iteration. The limit of 1,000 rounds keeps a socket that stays in the list from
        // hanging the run.
        for (int i = 0; i < 1000 && LiveSocketList().Count(); ++i)
            NetworkPollSockets(false);
        RuntimeUnlockObject(server);
    }
    state.SetItemsProcessed(state.iterations() * kConnections);
}
BENCHMARK(BM_ServerSocketPool)->Unit(benchmark::kMillisecond);

void BM_PlainAcceptLoop(benchmark::State& state)
{
    for (auto _ : state) {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 lets the kernel pick a free port; getsockname then writes the chosen one back
        // into address, where the client loop reads it.
        sockaddr_in address = loopback(0);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener, 16);
        socklen_t length = sizeof(address);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        // The step runs on the client's thread, so an accept with nothing pending has to return -1
        // at once instead of waiting.
        fcntl(listener, F_SETFL, O_NONBLOCK);
        int connection = -1;
        auto step = [&] {
            // Holds one connection at a time: one step accepts it and returns, and a later step
            // serves it. The next accept can only happen after connection is back at -1.
            if (connection < 0) {
                connection = accept(listener, nullptr, nullptr);
                if (connection >= 0)
                    fcntl(connection, F_SETFL, O_NONBLOCK);
                return;
            }
            char byte;
            // If the byte has not arrived yet, recv gives -1 and the connection is kept for the
            // next step.
            if (recv(connection, &byte, 1, 0) == 1) {
                send(connection, "ok", 2, MSG_NOSIGNAL);
                close(connection);
                connection = -1;
            }
        };
        int served = 0;
        for (int i = 0; i < kConnections; ++i)
            served += one_client(ntohs(address.sin_port), step);
        if (served != kConnections)
            state.SkipWithError("a connection was not served");
        close(listener);
    }
    state.SetItemsProcessed(state.iterations() * kConnections);
}
BENCHMARK(BM_PlainAcceptLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
