// tests/services/tcp_socket_test.cpp: TCP cores over loopback, polled as the
// idle pass polls them; peers are plain host sockets.
#include "services/sockets/winsock_binding.h"   // first: the host's headers define FD_SETSIZE

#include "tests/services/socket_test_support.h"

#include "program/application/idle_pass.h"
#include "program/application/standard_streams.h"
#include "runtime/memory/memory.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"
#include "tests/support/work_count.h"

#include <algorithm>
#include <cstdio>

using namespace socket_test;

namespace {

// Keeps what a test creates until release(): socket objects, of which the test holds one
// reference, and cores, which it deletes itself. Host descriptors passed to keep() are closed by
// the base fixture through m_fds.
class TCPCore : public SocketFixture {
protected:
    void release() override
    {
        for (RuntimeObject* object : m_objects)
            RuntimeUnlockObject(object);
        for (TCPSocketImp* core : m_cores)
            RuntimeDelete(core);
    }

    // An ownerless core reporting to `listener`, destroyed at the end.
    TCPSocketPosix* listener_core(SocketListener* listener)
    {
        TCPSocketImp* core = RuntimeNewSocketCore(nullptr, listener);
        m_cores.push_back(core);
        // The cast is not checked at run time; it relies on the factory making a TCPSocketPosix.
        return static_cast<TCPSocketPosix*>(core);
    }

    // A recording socket object; the test's reference is released at the end.
    RuntimeObject* socket_object()
    {
        RuntimeObject* object = CreateInstance(RecordingDefinition());
        m_objects.push_back(object);
        return object;
    }

    // An ownerless core connected to a host peer; the peer in `peer` (-1
    // when it did not come).
    TCPSocketPosix* connected_core(SocketListener* listener, int& peer, int receiveBuffer = 0)
    {
        uint16_t port = 0;
        int server = keep(host_listener(port, receiveBuffer));
        TCPSocketPosix* core = listener_core(listener);
        // Connect only starts the connection. The host may accept it before the core has noticed,
        // so tests that write first pump until m_connected is set.
        core->Connect(TALVstring::FromCString("127.0.0.1"), port);
        peer = accept_from(server);
        return core;
    }

    // Accepts the connection waiting on `server` (bounded wait).
    int accept_from(int server)
    {
        pollfd p { server, POLLIN, 0 };
        int accepted = -1;
        // accept runs only after poll has found a waiting connection, so it cannot block the loop
        // that also has to drive the cores.
        pump([&] { return poll(&p, 1, 0) > 0 && (accepted = accept(server, nullptr, nullptr)) >= 0; });
        // Only a real descriptor is registered for closing; otherwise -1 goes back for the test to
        // assert on.
        if (accepted >= 0)
            keep(accepted);
        return accepted;
    }

    std::vector<RuntimeObject*> m_objects;
    std::vector<TCPSocketImp*> m_cores;
};

} // namespace

TEST_F(TCPCore, ExchangesLargeBuffersAndReportsAPeerResetAsLostConnection)
{
    uint16_t port = 0;
    int server = keep(host_listener(port));
    RuntimeObject* object = socket_object();
    TCPSocketPosix* core = core_of(object);
    core->Connect(TALVstring::FromCString("127.0.0.1"), port);
    int peer = accept_from(server);
    ASSERT_GE(peer, 0);
    Record& record = records()[object];
    ASSERT_TRUE(pump([&] { return core->m_connected; }));
    EXPECT_EQ(record.events.front(), "Connected");

    std::string const outgoing = pattern(200000, 1);
    TALVstring text;
    // The length is passed separately, so the pattern may contain any byte value, zero included.
    text.SetBytes(outgoing.data(), uint32_t(outgoing.size()));
    core->Write(text);
    std::string atPeer;
    // The peer is drained between polls. Without that the host's buffers would fill up, the core
    // could not send the rest, and SendComplete would never come.
    ASSERT_TRUE(pump([&] { return atPeer.size() == outgoing.size() && !records()[object].events.empty() &&
                                  records()[object].events.back() == "SendComplete"; },
                     [&] { drain(peer, atPeer); }));
    EXPECT_EQ(atPeer, outgoing);
    // 200,000 divided by 65,536 is a little over 3, so four pieces is the least possible; the host
    // may take less at a time and so cause more.
    ASSERT_GE(record.pieces.size(), 4u) << "200,000 bytes leave in pieces of at most 65,536";
    int64_t total = 0;
    for (int32_t piece : record.pieces) {
        EXPECT_LE(piece, 65536);
        total += piece;
    }
    EXPECT_EQ(total, 200000);
    EXPECT_EQ(core->BytesLeftToSend(), 0);

    std::string const incoming = pattern(200000, 2);
    send_all(peer, incoming);
    ASSERT_TRUE(pump([&] { return records()[object].received.size() == incoming.size(); }));
    EXPECT_EQ(record.received, incoming);

    reset_close(peer);
    // reset_close has already closed the peer. Its entry is dropped from m_fds so that the number,
    // which may be in use again by then, is not closed a second time. This works because the peer
    // was the last descriptor kept.
    m_fds.pop_back();
    ASSERT_TRUE(pump([&] { return !LiveSocketList().Count(); }));
    EXPECT_EQ(record.events.back(), "Error:102");
    EXPECT_EQ(record.lastErrorInHandler, 102);
    EXPECT_FALSE(record.connectedInHandler) << "IsConnected is false in the handler";
    // The code survives in the object's LastErrorCode, while the core's own m_lastError is cleared
    // once the event has fired.
    EXPECT_EQ(reinterpret_cast<SocketCoreObject*>(object)->LastErrorCode, 102);
    EXPECT_EQ(core->m_lastError, 0) << "reset after the error: the application still holds the object";
    EXPECT_EQ(core->Handle(), -1);
}

TEST_F(TCPCore, HalfCloseDeliversTheLastBytesThenLostConnection)
{
    RecordingListener listener;
    int peer = -1;
    TCPSocketPosix* core = connected_core(&listener, peer);
    ASSERT_GE(peer, 0);
    send_all(peer, "bye");
    // Shutting down only the sending side puts the end of the stream behind "bye", so the core has
    // to deliver the data before it reports the loss.
    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(pump([&] { return listener.count("Error:102") == 1; }));
    EXPECT_EQ(listener.count("Connected"), 1u);
    EXPECT_EQ(listener.count("DataAvailable"), 1u);
    EXPECT_FALSE(listener.connectedInError);
    // The listener did not read in its handler, so the bytes are still in the core. Closing on the
    // error must not discard them.
    TALVstring rest = core->ReadAll();
    EXPECT_EQ(std::string(rest.CString(), rest.Length()), "bye");
    EXPECT_EQ(LiveSocketList().Count(), 0u);
}

TEST_F(TCPCore, ASlowReaderLeavesBytesQueuedUntilItReads)
{
    RecordingListener listener;
    int peer = -1;
    TCPSocketPosix* core = connected_core(&listener, peer, 4096);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(pump([&] { return core->m_connected; }));
    // 6 << 20 is 6,291,456 bytes, chosen well above what the host's buffers can hold while the
    // peer reads nothing.
    std::string const outgoing = pattern(6 << 20, 3);
    TALVstring text;
    text.SetBytes(outgoing.data(), uint32_t(outgoing.size()));
    core->Write(text);
    // The condition never holds, so the pump uses up its whole allowance. That gives the core
    // ample chance to send all it can before the queue is checked.
    pump([] { return false; }, {}, 300);
    EXPECT_GT(core->BytesLeftToSend(), 0) << "the peer reads nothing: the send queue waits";
    EXPECT_EQ(listener.count("SendComplete"), 0u);
    EXPECT_EQ(core->m_lastError, 0);
    std::string atPeer;
    ASSERT_TRUE(pump([&] { return atPeer.size() == outgoing.size(); }, [&] { drain(peer, atPeer); }));
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of pattern.
    EXPECT_TRUE(atPeer == outgoing);
    ASSERT_TRUE(pump([&] { return listener.count("SendComplete") == 1; }));
    for (int32_t piece : listener.pieces)
        EXPECT_LE(piece, 65536);
    EXPECT_EQ(listener.count("Error:102") + listener.count("Error:0"), 0u);
}

namespace {

// Reads at most `most` bytes that are there, without waiting.
void read_some(int fd, std::string& into, size_t most)
{
    char buffer[4096];
    ssize_t const n = recv(fd, buffer, std::min(most, sizeof(buffer)), MSG_DONTWAIT);
    // Both the end of the stream and an empty queue leave the string unchanged; this helper does
    // not tell them apart.
    if (n > 0)
        into.append(buffer, size_t(n));
}

// A host send that takes at most the next size of a list (over and over)
// of what it is offered.
struct ScriptedSend {
    // The state is static because the function table holds a plain function pointer, which has no
    // object to carry it. A test therefore has to set all of it before it installs send().
    static inline int (WINAPI* host)(winsock::SOCKET, char const*, int, int) = nullptr;
    static inline std::vector<int> takes;
    static inline size_t next = 0;
    static inline std::vector<int> offers;

    static int WINAPI send(winsock::SOCKET s, char const* bytes, int length, int flags)
    {
        // The offer is recorded before it is cut down, so a test sees what the core asked for and
        // not what was taken.
        offers.push_back(length);
        // The index wraps around the list, so takes must not be empty. An entry of 0 passes a
        // length of zero on to the host, which stands for a send that takes nothing.
        int const most = takes[next++ % takes.size()];
        return host(s, bytes, std::min(length, most), flags);
    }
};

} // namespace

// The host takes only part of a piece when the socket's send buffer is
// small and the peer reads slowly: what it did not take must stay queued.
TEST_F(TCPCore, WhatTheHostDoesNotTakeOfAPieceLeavesLaterInOrder)
{
    RecordingListener listener;
    int peer = -1;
    TCPSocketPosix* core = connected_core(&listener, peer, 4096);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(pump([&] { return core->m_connected; }));
    int const small = 4096;
    // A small send buffer makes the host accept only part of an offered piece; the small receive
    // buffer at the peer keeps it from emptying quickly.
    ASSERT_EQ(setsockopt(core->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
    std::string const outgoing = pattern(300001, 9);
    TALVstring text;
    text.SetBytes(outgoing.data(), uint32_t(outgoing.size()));
    core->Write(text);
    std::string atPeer;
    ASSERT_TRUE(pump([&] { return listener.count("SendComplete") == 1; },
                     [&] { read_some(peer, atPeer, 2048); }, 100000));
    bool partial = false;
    // A piece below 65,536 can also be just the last one, but then nothing is left after it. Short
    // with bytes still left therefore proves that the host took only a part.
    for (size_t k = 0; k < listener.pieces.size(); ++k)
        partial = partial || (listener.pieces[k] < 65536 && listener.lefts[k] > 0);
    ASSERT_TRUE(partial) << "the host took every piece whole: nothing was tried";
    // Closing sends what the host still holds, then the end of the stream.
    core->Close(false);
    // drain answers false at the end of the stream, so this loop collects what is still on its way
    // before the sizes are compared.
    ASSERT_TRUE(pump([&] { return !drain(peer, atPeer); }));
    ASSERT_EQ(atPeer.size(), outgoing.size());
    EXPECT_TRUE(atPeer == outgoing) << "every byte once and in order";
}

TEST_F(TCPCore, EachPieceConsumesWhatTheHostTookAtEveryBoundary)
{
    RecordingListener listener;
    int peer = -1;
    TCPSocketPosix* core = connected_core(&listener, peer);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(pump([&] { return core->m_connected; }));
    PosixSocketFunctions& table = SocketFunctions();
    // The real function is saved before the table entry is replaced, because the script forwards
    // to it and Restore puts it back.
    ScriptedSend::host = table.send;
    // With 200,003 bytes, and a host that accepts what it is passed, the queue shrinks to 134,467,
    // 134,466, 68,931, 68,931 (nothing taken), 3,395 and 3,388, and the last entry takes the rest.
    // That is seven sends, one for each entry, with steps on and next to the piece size.
    ScriptedSend::takes = { 65536, 1, 65535, 0, 65536, 7, 40000 };
    ScriptedSend::next = 0;
    ScriptedSend::offers.clear();
    table.send = &ScriptedSend::send;
    struct Restore {
        PosixSocketFunctions& table;
        // The destructor restores the table on any way out, including a failed ASSERT, which
        // returns from the test early. Otherwise later tests would send through the script.
        ~Restore() { table.send = ScriptedSend::host; }
    } restore { table };

    std::string const outgoing = pattern(200003, 11);
    TALVstring text;
    text.SetBytes(outgoing.data(), uint32_t(outgoing.size()));
    core->Write(text);
    std::string atPeer;
    ASSERT_TRUE(pump([&] { return listener.count("SendComplete") == 1; }, [&] { drain(peer, atPeer); }));
    core->Close(false);
    ASSERT_TRUE(pump([&] { return !drain(peer, atPeer); }));
    EXPECT_TRUE(atPeer == outgoing) << "every byte once and in order";
    ASSERT_GE(ScriptedSend::offers.size(), ScriptedSend::takes.size()) << "every size of the list was met";
    // The third offer is made with 134,466 bytes queued. A core that went on with the remainder of
    // the old piece would offer 65,535 here.
    EXPECT_EQ(ScriptedSend::offers[2], 65536) << "after one byte taken, the next piece is whole again";
    int64_t reported = 0;
    for (int32_t piece : listener.pieces)
        reported += piece;
    EXPECT_EQ(reported, int64_t(outgoing.size())) << "progress counts the bytes taken";
}

TEST_F(TCPCore, APeerThatGoesAwayMidSendIsALostConnection)
{
    RecordingListener listener;
    int peer = -1;
    TCPSocketPosix* core = connected_core(&listener, peer, 4096);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(pump([&] { return core->m_connected; }));
    std::string const outgoing = pattern(4 << 20, 5);
    TALVstring text;
    text.SetBytes(outgoing.data(), uint32_t(outgoing.size()));
    core->Write(text);
    pump([] { return false; }, {}, 50);
    // Makes sure that the reset hits a send in progress. With an empty queue the test would show
    // nothing about a loss mid-send.
    ASSERT_GT(core->BytesLeftToSend(), 0);
    reset_close(peer);
    m_fds.pop_back();
    // rfind with position 0 asks whether the last event begins with "Error:", whatever the code
    // is; the next line then checks the code itself.
    ASSERT_TRUE(pump([&] { return !listener.events.empty() && listener.events.back().rfind("Error:", 0) == 0; }));
    EXPECT_EQ(listener.events.back(), "Error:102");
    EXPECT_EQ(listener.count("Error:102"), 1u);
    EXPECT_EQ(listener.count("SendComplete"), 0u);
    EXPECT_EQ(LiveSocketList().Count(), 0u);
}

TEST_F(TCPCore, ConnectFailuresMapToTheirCodes)
{
    struct Case { char const* address; uint16_t port; int32_t code; char const* why; };
    RefusingPort const refusing;
    Case const cases[] = {
        { "127.0.0.1", refusing.port(), 103, "refused: from the exception set, or 61 mapped" },
        { "", 80, 103, "a name that resolves to nothing: no connect is tried" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingListener listener;
        TCPSocketPosix* core = listener_core(&listener);
        core->Connect(TALVstring::FromCString(c.address), c.port);
        ASSERT_TRUE(pump([&] { return !listener.events.empty(); }));
        // The whole list is compared, so a Connected event before the error, or a second error,
        // fails the test.
        EXPECT_EQ(listener.events, std::vector<std::string> { "Error:" + std::to_string(c.code) });
        EXPECT_EQ(LiveSocketList().Count(), 0u);
        EXPECT_EQ(core->Handle(), -1);
    }
}

TEST_F(TCPCore, ListeningOnAPortInUseIsAddressInUse)
{
    uint16_t port = 0;
    keep(host_listener(port));
    RuntimeObject* object = socket_object();
    core_of(object)->Listen(port);
    // There is no pump before this check: the error has to fire before Listen returns.
    EXPECT_EQ(records()[object].events, std::vector<std::string> { "Error:105" });
    EXPECT_EQ(reinterpret_cast<SocketCoreObject*>(object)->LastErrorCode, 105);
    EXPECT_EQ(LiveSocketList().Count(), 0u);
}

TEST_F(TCPCore, AListeningSocketTakesItsFirstConnectionAndStopsListening)
{
    RecordingListener listener;
    TCPSocketPosix* core = listener_core(&listener);
    // Port 0 lets the host pick a free port, which the core then reports through Port().
    core->Listen(0);
    ASSERT_GE(core->Handle(), 0);
    // Kept for comparison: once a connection is taken, the core works on the accepted descriptor
    // and its handle changes.
    int32_t const listening = core->Handle();
    uint16_t const port = uint16_t(core->Port());
    EXPECT_GT(port, 0);
    int client = keep(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in target = loopback(port);
    // The host completes the handshake for a listening socket on its own, so this blocking connect
    // returns although the core has not been polled yet.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 0);
    ASSERT_TRUE(pump([&] { return listener.count("Connected") == 1; }));
    EXPECT_FALSE(core->m_isListenSocket);
    EXPECT_NE(core->Handle(), listening);
    TALVstring remote = core->RemoteAddress();
    EXPECT_STREQ(remote.CString(), "127.0.0.1");
    send_all(client, "ping");
    listener.readOnData = true;
    ASSERT_TRUE(pump([&] { return listener.received == "ping"; }));
    core->Close(false);
    core->Close(false);   // twice is harmless
    EXPECT_EQ(core->Handle(), -1);
    EXPECT_FALSE(core->HasDataToRead());
    // A closed core answers with -1 for the port and nil for the address rather than with the
    // values of the old connection.
    EXPECT_EQ(core->Port(), -1);
    EXPECT_TRUE(core->RemoteAddress().IsNil());
}

TEST_F(TCPCore, ReadTakesWhatIsBufferedWithUnsignedCounts)
{
    RecordingListener listener;
    int peer = -1;
    TCPSocketPosix* core = connected_core(&listener, peer);
    ASSERT_GE(peer, 0);
    send_all(peer, "abcdefgh");
    ASSERT_TRUE(pump([&] { return core->BytesAvailable() == 8; }));
    EXPECT_EQ(bytes_of(core->Lookahead()), "abcdefgh");
    EXPECT_EQ(bytes_of(core->Lookahead()), "abcdefgh") << "looking ahead consumes nothing";
    // A count of zero gives a nil string and takes nothing from the eight buffered bytes.
    EXPECT_TRUE(core->Read(0).IsNil());
    EXPECT_EQ(bytes_of(core->Read(3)), "abc");
    EXPECT_EQ(core->Read(3).Encoding(), 0xFFFFu) << "no particular encoding";
    // The two reads of three have taken "abc" and "def", which leaves two bytes. Seen as unsigned,
    // -1 is 4,294,967,295, and the count is limited to what is there.
    EXPECT_EQ(bytes_of(core->Read(-1)), "gh") << "a negative count is a huge unsigned one";
    send_all(peer, "xyz");
    ASSERT_TRUE(pump([&] { return core->BytesAvailable() == 3; }));
    EXPECT_EQ(bytes_of(core->Read(100)), "xyz");
    send_all(peer, "12");
    ASSERT_TRUE(pump([&] { return core->BytesAvailable() == 2; }));
    EXPECT_EQ(bytes_of(core->ReadAll()), "12");
    EXPECT_EQ(core->BytesAvailable(), 0);
    core->Close(false);
}

TEST_F(TCPCore, IPCSocketsMeetOnLoopbackAtThePathsPort)
{
    // The process id gives test programs that run at the same time different paths.
    std::string path = "/tmp/talvex-ipc-" + std::to_string(getpid());
    TALVstring const pathText = TALVstring::FromCString(path.c_str());
    RecordingListener serverEvents, clientEvents;
    TCPSocketPosix* listening = listener_core(&serverEvents);
    // The path is set before Listen because it decides the port: the 0 passed to Listen does not
    // lead to a port picked by the host, as the check of sin_port shows.
    TCPSocketPosixSetIPCPath(listening, pathText.record());
    listening->Listen(0);
    ASSERT_TRUE(serverEvents.events.empty()) << "the path's port is taken on this machine";
    sockaddr_in bound {};
    socklen_t length = sizeof(bound);
    getsockname(listening->Handle(), reinterpret_cast<sockaddr*>(&bound), &length);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), uint32_t(INADDR_LOOPBACK)) << "bound to 127.0.0.1 only";
    EXPECT_EQ(ntohs(bound.sin_port), uint16_t(IpcPortFromPath(pathText.record()) & 0xFFFF));

    TCPSocketPosix* client = listener_core(&clientEvents);
    TCPSocketPosixSetIPCPath(client, pathText.record());
    // Both arguments are deliberately useless. With a path set, the connection has to go to the
    // port derived from the path.
    client->Connect(TALVstring::FromCString("any text at all"), 1);
    ASSERT_TRUE(pump([&] { return serverEvents.count("Connected") && clientEvents.count("Connected"); }));
    EXPECT_EQ(std::string(client->RemoteAddress().CString()), path);
    client->Write(TALVstring::FromCString("over ipc"));
    serverEvents.readOnData = true;
    ASSERT_TRUE(pump([&] { return serverEvents.received == "over ipc"; }));
    client->Close(false);
    // An orderly close by the other side is also reported as error 102, and only once.
    ASSERT_TRUE(pump([&] { return serverEvents.count("Error:102") == 1; }));
}

// Mended: the answer of a SendProgress handler belongs to its own socket.
TEST_F(TCPCore, AnAbortedSendStopsOnlyItsOwnSocketAndDiscardsItsQueue)
{
    uint16_t port = 0;
    int server = keep(host_listener(port, 4096));
    RuntimeObject* aborting = socket_object();
    RuntimeObject* other = socket_object();
    // Set before the connection starts, so that the first progress event already answers with an
    // abort.
    records()[aborting].abortOnProgress = true;
    core_of(aborting)->Connect(TALVstring::FromCString("127.0.0.1"), port);
    core_of(other)->Connect(TALVstring::FromCString("127.0.0.1"), port);
    // Connections are accepted in the order in which they were made, so peerA belongs to the
    // aborting socket and peerB to the other.
    int peerA = accept_from(server);
    int peerB = accept_from(server);
    ASSERT_GE(peerB, 0);
    ASSERT_TRUE(pump([&] { return core_of(aborting)->m_connected && core_of(other)->m_connected; }));
    std::string const big = pattern(3 << 20, 4);
    TALVstring text;
    text.SetBytes(big.data(), uint32_t(big.size()));
    core_of(aborting)->Write(text);
    core_of(other)->Write(TALVstring::FromCString("small"));
    // Searches the whole list because further events may have followed the wanted one by the time
    // both sockets are checked.
    auto has = [](RuntimeObject* o, char const* e) {
        auto const& events = records()[o].events;
        return std::find(events.begin(), events.end(), e) != events.end();
    };
    ASSERT_TRUE(pump([&] { return has(aborting, "SendComplete:aborted") && has(other, "SendComplete"); }));
    EXPECT_FALSE(has(other, "SendComplete:aborted"));
    EXPECT_EQ(core_of(aborting)->BytesLeftToSend(), 0) << "the queue went with the abort";
    std::string atA, atB;
    auto const drain_both = [&] { drain(peerA, atA); drain(peerB, atB); };
    EXPECT_TRUE(pump([&] { return atB.size() >= 5; }, drain_both));
    EXPECT_EQ(atB, "small");
    // Keeps draining for a fixed allowance so that bytes already handed to the host can arrive.
    // Only then does a short total show that sending has stopped.
    pump([] { return false; }, drain_both, 300);
    EXPECT_LT(atA.size(), big.size()) << "nothing more leaves after the abort";
    core_of(aborting)->Close(false);
    core_of(other)->Close(false);
}

TEST_F(TCPCore, AConnectedSocketWithoutReferencesLivesUntilAnErrorClosesIt)
{
    uint16_t port = 0;
    int server = keep(host_listener(port));
    // Taken before the object exists, so the later checks measure a difference and do not depend
    // on earlier tests.
    int const finalizedBefore = finalized_count();
    RuntimeObject* object = CreateInstance(RecordingDefinition());
    core_of(object)->Connect(TALVstring::FromCString("127.0.0.1"), port);
    RuntimeUnlockObject(object);   // the application lets go; the core holds it
    EXPECT_EQ(finalized_count(), finalizedBefore);
    int peer = accept_from(server);
    ASSERT_GE(peer, 0);
    send_all(peer, "data");
    ASSERT_TRUE(pump([&] { return records()[object].received == "data"; }));
    // The events are checked before the reset, while the connection still keeps the object alive.
    EXPECT_EQ(records()[object].events.front(), "Connected");
    reset_close(peer);
    m_fds.pop_back();
    // The error closes the core, which lets go of the last reference, and the object is finalized
    // exactly once. It is waited for because the reset is noticed only when the core is polled.
    ASSERT_TRUE(pump([&] { return finalized_count() == finalizedBefore + 1; }));
    EXPECT_EQ(LiveSocketList().Count(), 0u);
}

TEST_F(TCPCore, HeldEventsWaitAndThenFireInOrder)
{
    uint16_t port = 0;
    int server = keep(host_listener(port));
    RuntimeObject* object = socket_object();
    TCPSocketPosix* core = core_of(object);
    // Suspending comes before Connect, so that even the Connected event has to be held back.
    RuntimeSuspendSocketEvents();
    EXPECT_TRUE(SocketEventsSuspended());
    core->Connect(TALVstring::FromCString("127.0.0.1"), port);
    int peer = accept_from(server);
    ASSERT_GE(peer, 0);
    send_all(peer, "held");
    core->Write(TALVstring::FromCString("out"));
    // Polling continues during the suspension: the connection is made and bytes move both ways,
    // but no event may reach the object.
    pump([] { return false; }, {}, 100);
    EXPECT_TRUE(records()[object].events.empty());
    RuntimeResumeSocketEvents();
    // The peer is reset only after events have been resumed, so the held events come first and the
    // error ends the list.
    reset_close(peer);
    m_fds.pop_back();
    ASSERT_TRUE(pump([&] { return !LiveSocketList().Count(); }));
    std::vector<std::string> const& events = records()[object].events;
    // The first three events and the last are fixed. The length is left open so that a
    // SendComplete may stand between them.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], "Connected");
    EXPECT_EQ(events[1], "DataAvailable");
    EXPECT_EQ(events[2], "SendProgress");
    EXPECT_EQ(events.back(), "Error:102");
}

TEST_F(TCPCore, SocketsFromAnOSHandleAreConnected)
{
    {
        // Empty bindings leave no class to create the object from, which has to give null and a
        // reported assertion. The inner block ends the recorder's life, and the test classes are
        // bound again before the real case.
        SocketSetClassBindings(SocketClassBindings {});
        ReportRecorder recorder;
        EXPECT_EQ(NewTCPSocketFromHandle(5), nullptr);
        EXPECT_TRUE(recorder.takeAssertion(kTCPSocketPosixModule, 161));
        bind_test_classes();
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Only the far end is kept for closing here; pair[0] is handed over to the socket object.
    keep(pair[1]);
    // The core polls this descriptor, and a blocking one could hold up a poll when no data is
    // waiting.
    set_nonblocking(pair[0]);
    RuntimeObject* object = NewTCPSocketFromHandle(pair[0]);
    ASSERT_NE(object, nullptr);
    m_objects.push_back(object);
    TCPSocketPosix* core = core_of(object);
    EXPECT_TRUE(SocketCoreIsConnected(core));
    EXPECT_EQ(core->Handle(), pair[0]);
    send_all(pair[1], "from the handle");
    // The core is polled directly, without the idle pass, until data has been buffered.
    socket_test::poll_until([&] { return core->BytesAvailable() != 0; }, [&] { core->Poll(); });
    TALVstring received = core->ReadAll();
    EXPECT_EQ(std::string(received.CString(), received.Length()), "from the handle");
}

// Standard output handed over as a socket: what the program printed before
// arrives first, then what the socket sends, on the same descriptor.
TEST_F(TCPCore, StandardOutputConvertsToASocketAfterItsBufferedText)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    keep(pair[1]);
    // Empties the stdio buffer first; otherwise earlier output of the test program would end up in
    // the socket pair.
    fflush(stdout);
    int const saved = dup(1);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(pair[0], 1), 1);
    // Descriptor 1 is now the near end of the pair, so the original number is closed to leave no
    // second handle on it.
    close(pair[0]);
    fputs("printed ", stdout);   // still in the stdio buffer
    RuntimeObject* stream = RuntimeGetStdOut();
    RuntimeObject* object = RuntimeStdOutputAsSocket(stream);
    RuntimeUnlockObject(stream);
    std::string received;
    // A null object is only skipped here. An ASSERT would return while descriptor 1 still points
    // at the pair, so it waits until standard output has been restored.
    if (object) {
        TCPSocketPosix* core = core_of(object);
        EXPECT_EQ(core->Handle(), 1);
        core->Write(TALVstring::FromCString("sent"));
        // The number of polls is limited, so a socket that never finishes sending fails the test
        // instead of hanging it.
        for (int i = 0; i < 200 && core->BytesLeftToSend() != 0; ++i)
            core->Poll();
        RuntimeUnlockObject(object);
        char buffer[64];
        pollfd p { pair[1], POLLIN, 0 };
        // "printed " has 8 bytes and "sent" has 4, together 12. The loop is needed because the two
        // parts may arrive in separate reads.
        while (received.size() < 12 && poll(&p, 1, kHangGuardMs) > 0) {
            ssize_t const got = read(pair[1], buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.append(buffer, size_t(got));
        }
    }
    dup2(saved, 1);
    close(saved);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(received, "printed sent");
}

TEST_F(TCPCore, TheDebuggerCountsAndFindsOwnedLiveSockets)
{
    uint16_t port = 0;
    keep(host_listener(port));
    RecordingListener listener;
    TCPSocketPosix* ownerless = listener_core(&listener);
    ownerless->Connect(TALVstring::FromCString("127.0.0.1"), port);
    RuntimeObject* object = socket_object();
    core_of(object)->Connect(TALVstring::FromCString("127.0.0.1"), port);
    // Two cores are live, but the ownerless one is not counted, since the debugger can only show
    // socket objects.
    EXPECT_EQ(DebuggerSocketCount(), 1);
    RuntimeObject* found = DebuggerSocketLookup(nullptr, 0);
    EXPECT_EQ(found, object);
    // The lookup returns a reference of its own, which the test has to give back.
    RuntimeUnlockObject(found);
    EXPECT_EQ(DebuggerSocketLookup(nullptr, 1), nullptr) << "index equal to the count";
    EXPECT_EQ(DebuggerSocketLookup(nullptr, -1), nullptr);
    // With skipOwned only the ownerless core is polled.
    socket_test::poll_until([&] { return listener.count("Connected") != 0; }, [] { NetIdle(true); });
    EXPECT_EQ(listener.count("Connected"), 1u);
    EXPECT_TRUE(records()[object].events.empty()) << "an owned core waits for the idle pass";
    // The idle pass polls them all.
    socket_test::poll_until([&] { return !records()[object].events.empty(); }, [] { RuntimeIdle(); });
    EXPECT_EQ(records()[object].events, std::vector<std::string> { "Connected" });
    ownerless->Close(false);
    core_of(object)->Close(false);
}

// Mended: a read copied everything still buffered (the base core kept what
// was left as a new string), so framing a burst of lines one Read each took
// work quadratic in the burst and a line-based peer stalled. A framing that
// looks ahead once a delivery and reads each line it finds is counted, not
// timed: the core copies each byte a bounded number of times, whether the
// burst comes at once or in pieces that cut lines, and every line comes out
// whole and in order.
TEST(SocketFraming, LinesAreFramedInWorkLinearInTheBytesRead)
{
    // A line is 15 digits and a carriage return, 16 bytes, plus the terminating zero in the array
    // of 17. The burst is therefore 1,600,000 bytes and the limit of four copies per byte comes to
    // 6,400,000.
    constexpr uint32_t kLines = 100000;
    std::string burst;
    burst.reserve(kLines * 16);
    char line[17];
    for (uint32_t i = 0; i < kLines; ++i) {
        std::snprintf(line, sizeof line, "%015u\r", i);
        burst += line;
    }
    struct Case {
        char const* why;
        size_t piece;   // 0: all at once
    };
    static constexpr Case cases[] = {
        { "one delivery", 0 },
        { "pieces of 1000 bytes", 1000 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        auto* core = static_cast<TCPSocketPosix*>(RuntimeNewSocketCore(nullptr, nullptr));
        ASSERT_NE(core, nullptr);
        // Appends straight to the receive buffer, so neither a connection nor the host's timing
        // affects the count.
        auto deliver = [&](char const* bytes, size_t n) { core->m_receiveBuffer->Append(bytes, uint32_t(n)); };
        // The counter runs on from whatever happened before, so the work is measured as a
        // difference from here.
        uint64_t const workBefore = CountedWork();
        auto work = [&] { return CountedWork() - workBefore; };
        uint32_t framed = 0;
        uint32_t wrong = 0;
        uint64_t const mostWork = 4 * uint64_t(burst.size());
        size_t const piece = c.piece ? c.piece : burst.size();
        // The loops also stop once the limit is passed. Quadratic work then fails quickly at the
        // checks below instead of running to the end.
        for (size_t at = 0; at < burst.size() && work() <= mostWork; at += piece) {
            // A delivery of 1,000 bytes holds 62 whole lines (992 bytes) and 8 bytes of the next.
            // Those 8 stay buffered, and the following Lookahead starts with them.
            deliver(burst.data() + at, std::min(piece, burst.size() - at));
            TALVstring const seen = core->Lookahead();
            // Starts at zero for each delivery, because Lookahead begins at the first unread byte.
            uint32_t from = 0;
            for (uint32_t i = 0; i < seen.Length() && work() <= mostWork; ++i) {
                if (seen.Bytes()[i] != '\r')
                    continue;
                std::snprintf(line, sizeof line, "%015u\r", framed++);
                // The length runs from the end of the previous line through the carriage return:
                // with i = 31 and from = 16 it is 16. Mismatches are counted and not reported one
                // by one, which could mean 100,000 failures.
                wrong += bytes_of(core->Read(int32_t(i + 1 - from))) != line;
                from = i + 1;
            }
        }
        EXPECT_EQ(framed, kLines);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(core->BytesAvailable(), 0);
        EXPECT_LE(work(), mostWork) << "bytes copied for " << burst.size();
        RuntimeDelete(core);
    }
}

TEST(NetworkPollTimer, ParksWithoutUsersAndComesBackWithTheNextOne)
{
    TCPSocketImp* core = RuntimeNewSocketCore(nullptr, nullptr);
    EXPECT_EQ(NetworkPollTimerPeriod(), 5);
    // Counted while this core is alive. Cores left by other tests may be included, so the check
    // below looks for one fewer rather than for zero.
    int32_t const users = NetworkPollTimerUsers();
    RuntimeDelete(core);
    EXPECT_EQ(NetworkPollTimerUsers(), users - 1);
    // The parked period, the largest 32-bit signed value, can be expected only when no other core
    // still uses the timer.
    if (NetworkPollTimerUsers() == 0) {
        EXPECT_EQ(NetworkPollTimerPeriod(), 0x7FFFFFFF);
    }
    core = RuntimeNewSocketCore(nullptr, nullptr);
    EXPECT_EQ(NetworkPollTimerPeriod(), 5);
    RuntimeDelete(core);
}

// Mended: an error that cannot fire yet waits for a later dispatch, and the
// core closes once it has fired.
TEST(UDPCore, AnErrorWaitsBehindDataAndClosesOnceFired)
{
    struct Listener final : UDPSocketListener {
        void DataAvailable(UDPSocketImp*) override { events.push_back("DataAvailable"); }
        void Error(UDPSocketImp*, int32_t code) override { events.push_back("Error:" + std::to_string(code)); }
        std::vector<std::string> events;
    } listener;
    UDPSocketImp* core = RuntimeNew<UDPSocketImp>(nullptr);
    // The listener is set by hand because the core was created without an owner that could receive
    // its events.
    core->m_listener = &listener;
    core->Bind(0);
    ASSERT_EQ(LiveSocketList().Count(), 1u);
    // The error and both event bits are planted directly, so the order of dispatch is tested
    // without a real network failure.
    core->m_lastError = 108;
    core->m_eventBits = kSocketEventDataAvailable | kSocketEventError;
    core->DispatchEvents();
    EXPECT_EQ(listener.events, std::vector<std::string> { "DataAvailable" });
    EXPECT_EQ(LiveSocketList().Count(), 1u) << "still open: its error has not fired";
    // No bit is set again between the two dispatches, so the first one must have kept the error
    // pending.
    core->DispatchEvents();
    EXPECT_EQ(listener.events.back(), "Error:108");
    EXPECT_EQ(LiveSocketList().Count(), 0u);
    RuntimeDelete(core);
}

namespace {

// A pool of waiting sockets with an allowance of connections, as the
// server's core sees one.
struct FakePool final : ServerSocketPool {
    void RefreshMinimum() override { ++refreshes; }
    int32_t Minimum() const override { return 2; }
    bool TopUp() override
    {
        ++topUps;
        return true;
    }
    RuntimeObject* TakeWaitingSocket() override
    {
        if (waiting.empty() || allowance <= 0)
            return nullptr;
        // Takes the last waiting socket and passes the pool's reference on with it. Nothing is
        // unlocked in this class, so the test has to balance that reference itself.
        RuntimeObject* last = waiting.back();
        waiting.pop_back();
        --allowance;
        return last;
    }
    void AddConnected(RuntimeObject* socket) override { connected.push_back(socket); }
    void Release(TCPSocketImp* pooled) override { released.push_back(pooled); }
    void Dispose() override { ++disposals; }
    RuntimeObject* Server() const override { return server; }

    RuntimeObject* server { nullptr };
    std::vector<RuntimeObject*> waiting, connected;
    std::vector<TCPSocketImp*> released;
    int32_t allowance { 1 };
    int refreshes { 0 }, topUps { 0 }, disposals { 0 };
};

// Points at the pool made last. The core asks for a new one when Listen resets it, so a test
// should read this only after Listen.
FakePool* g_pool = nullptr;

ServerSocketPool* make_fake_pool(TCPSocketImp*, RuntimeObject* server)
{
    auto* pool = RuntimeNew<FakePool>();
    pool->server = server;
    g_pool = pool;
    return pool;
}

} // namespace

TEST_F(TCPCore, AServerHandsConnectionsToItsPoolWithinTheAllowance)
{
    // Works on a copy of the current bindings, so the other test classes stay bound when the
    // server's are added.
    SocketClassBindings bindings = SocketGetClassBindings();
    bindings.serverSocket = ServerBaseDefinition();
    bindings.makeServerPool = make_fake_pool;
    SocketSetClassBindings(bindings);
    RuntimeObject* server = CreateInstance(ServerDefinition());
    m_objects.push_back(server);
    TCPSocketImp* serverCore = RuntimeNewSocketCore(server, nullptr);
    m_cores.push_back(serverCore);
    // The test made the core itself, so it also links it into the server object's field.
    reinterpret_cast<ServerSocketObject*>(server)->socket = serverCore;
    ASSERT_NE(serverCore->m_serverPool, nullptr);
    serverCore->Listen(0);   // its reset gives the core a fresh pool
    EXPECT_TRUE(serverCore->m_listening);
    // Exactly one refresh, counted on the fresh pool that Listen caused to be made.
    EXPECT_EQ(g_pool->refreshes, 1);
    RuntimeObject* pooled = socket_object();
    RuntimeLockObject(pooled);   // the pool's reference, handed on to its connected list
    g_pool->waiting.push_back(pooled);
    uint16_t const port = uint16_t(serverCore->Port());
    int first = keep(socket(AF_INET, SOCK_STREAM, 0));
    int second = keep(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in target = loopback(port);
    ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 0);
    ASSERT_TRUE(pump([&] { return !records()[pooled].events.empty(); }));
    EXPECT_EQ(records()[pooled].events.front(), "Connected");
    EXPECT_EQ(g_pool->connected, std::vector<RuntimeObject*> { pooled });
    EXPECT_EQ(core_of(pooled)->m_poolServer, serverCore);
    EXPECT_GE(g_pool->topUps, 1) << "the pool is asked for more after the hand-over";

    // The allowance started at 1 and the first connection used it up, so the pool returns null.
    // The host still completes this connect, and the refusal shows as an end of stream at the
    // client.
    ASSERT_EQ(connect(second, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 0);
    std::string ignored;
    ASSERT_TRUE(pump([&] { return !drain(second, ignored); })) << "no allowance left: closed at once";
    EXPECT_TRUE(serverCore->m_listening) << "the server goes on listening";

    core_of(pooled)->Close(false);
    // Closing a pooled socket has to report back to the pool of the server noted in m_poolServer.
    EXPECT_EQ(g_pool->released, std::vector<TCPSocketImp*> { core_of(pooled) });
    // Gives back the reference taken for the pool above, since the fake pool does not release its
    // connected sockets.
    RuntimeUnlockObject(pooled);
    serverCore->Close(false);
    EXPECT_GE(g_pool->disposals, 1);
}

// Mended: a server's error goes to its Error event and leaves its fields
// alone (a ServerSocket has no LastErrorCode where a SocketCore has one).
TEST_F(TCPCore, AServerErrorFiresTheServersEvent)
{
    SocketClassBindings bindings = SocketGetClassBindings();
    bindings.serverSocket = ServerBaseDefinition();
    bindings.makeServerPool = make_fake_pool;
    SocketSetClassBindings(bindings);
    uint16_t port = 0;
    // A host socket occupies the port, so Listen is certain to fail with the address in use.
    keep(host_listener(port));
    RuntimeObject* server = CreateInstance(ServerDefinition());
    m_objects.push_back(server);
    TCPSocketImp* serverCore = RuntimeNewSocketCore(server, nullptr);
    m_cores.push_back(serverCore);
    // The list of errors is shared between tests and may hold entries from an earlier one.
    server_errors().clear();
    serverCore->Listen(port);
    EXPECT_EQ(server_errors(), std::vector<int32_t> { 105 });
    // Still null, which shows that reporting the error did not write a code into this field.
    EXPECT_EQ(reinterpret_cast<ServerSocketObject*>(server)->NetworkInterface, nullptr);
    EXPECT_EQ(LiveSocketList().Count(), 0u);
}

TEST_F(TCPCore, ASocketObjectWithoutACoreIsReported)
{
    SocketClassBindings bindings = SocketGetClassBindings();
    bindings.tcpSocket = CoreDefinition();   // a class whose initializer makes no core
    SocketSetClassBindings(bindings);
    ReportRecorder recorder;
    EXPECT_EQ(NewTCPSocketFromHandle(5), nullptr);
    // This is a different assertion from the one for missing bindings: here the class exists and
    // an object is made, but it has no core to take the handle.
    EXPECT_TRUE(recorder.takeAssertion(kTCPSocketPosixModule, 162));
}
