// debugger/debugger_connection.h
//
// The connection of a debug build to the development environment (the
// IDE): an abstract DebuggerConnection with two transports, the framing of
// its text messages, and the listeners that hear what arrives.
//
// - DebuggerLocalConnection: an inter-process socket on "/tmp/TLLocalDebug"
//   (loopback TCP at the port derived from the path), for the address
//   "127.0.0.1". Anyone on the machine can listen on a loopback port, so
//   the connection counts only when the kernel's TCP table shows the
//   listening end owned by this process's own user; any other is closed
//   unheard.
// - DebuggerWireConnection: a TCP core on port 13897 of any other address.
//   It is not authenticated: whoever listens at that address controls the
//   application. Listening (which the stub never does) is on the loopback
//   only.
//
// A message is a word, optionally a blank and an argument text, and a
// carriage return; word and arguments go out as UTF-8, and nothing arrives
// converted. Nothing blocks: sends are queued on the socket, and messages
// arrive through the socket's listener when the runtime's socket polling
// reaches it. Received bytes wait in the socket core's own receive queue
// until a whole message is there; the connection keeps no copy of them. When the peer closes, or any error ends a connection that had
// been made, the listeners hear Disconnected; any error closes the socket.
// The module name of the reports is DebuggerConnection.
#pragma once

#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "services/sockets/ipc_socket.h"
#include "services/sockets/socket_core.h"
#include "debugger/smart_ref.h"

inline constexpr char kDebuggerConnectionModule[] = "DebuggerConnection";
inline constexpr char kDebuggerLocalPath[] = "/tmp/TLLocalDebug";
inline constexpr char kDebuggerLocalAddress[] = "127.0.0.1";
inline constexpr int32_t kDebuggerPort = 13897;

class DebuggerConnectionListener {
public:
    virtual void MessageReceived(TALVstring word, TALVstring arguments) = 0;
    virtual void Connected() = 0;
    virtual void Disconnected() = 0;

protected:
    ~DebuggerConnectionListener() = default;
};

// The longest message the stub takes, without its carriage return: far
// above any real command (a memory write of 1 MiB is 2 MiB of hex). A
// longer one is refused and the connection ended, so that a peer that never
// sends a carriage return cannot grow the socket's queue until memory runs
// out.
inline constexpr uint32_t kDebuggerLongestMessage = 16u << 20;

class DebuggerConnection {
public:
    DebuggerConnection() : m_listeners(0) { }
    virtual ~DebuggerConnection() = default;
    DebuggerConnection(DebuggerConnection const&) = delete;
    DebuggerConnection& operator=(DebuggerConnection const&) = delete;

    virtual void SendMessage(TALVstring const& word) = 0;
    virtual void SendMessageWithArguments(TALVstring const& word, TALVstring const& arguments) = 0;
    virtual void Listen() = 0;
    virtual void Close() = 0;
    virtual void Connect() = 0;

    SimpleVector<DebuggerConnectionListener*> m_listeners;
    // Connected has been heard and no close since.
    bool m_heardConnected { false };
    // The longest message taken (tests use smaller ones).
    uint32_t m_longestMessage { kDebuggerLongestMessage };
    // The socket's received bytes from the front up to here hold no
    // carriage return: the search for the next one goes on from here.
    uint32_t m_searched { 0 };
};

class DebuggerLocalConnection final : public DebuggerConnection, public IPCSocketListener {
public:
    DebuggerLocalConnection();
    ~DebuggerLocalConnection() override;

    void SendMessage(TALVstring const& word) override;
    void SendMessageWithArguments(TALVstring const& word, TALVstring const& arguments) override;
    void Listen() override;
    void Close() override;
    void Connect() override;

    void Connected(IPCSocketImp* socket) override;
    void DataAvailable(IPCSocketImp* socket) override;
    void Error(IPCSocketImp* socket, int32_t code) override;

    IPCSocketImp* m_socket;
};

class DebuggerWireConnection final : public DebuggerConnection, public SocketListener {
public:
    explicit DebuggerWireConnection(TALVstring address);
    ~DebuggerWireConnection() override;

    void SendMessage(TALVstring const& word) override;
    void SendMessageWithArguments(TALVstring const& word, TALVstring const& arguments) override;
    void Listen() override;
    void Close() override;
    void Connect() override;

    void Connected(TCPSocketImp* core) override;
    void DataAvailable(TCPSocketImp* core) override;
    void Error(TCPSocketImp* core, int32_t code) override;

    TCPSocketImp* m_wire;
    TALVstring m_address;
};

// The transport by the address: exactly "127.0.0.1" (bytes, case counts)
// is the local one; anything else, nil included, TCP. Not connected yet.
SmartRef<DebuggerConnection> DebuggerCreateConnection(TALVstring const& address);
// Appends the listener; nil is ignored.
void DebuggerConnectionAddListener(DebuggerConnection* connection, DebuggerConnectionListener* listener);
// Tell the listeners, the one added last first.
void DebuggerNotifyMessage(DebuggerConnection* connection, TALVstring const& word, TALVstring const& arguments);
void DebuggerNotifyConnected(DebuggerConnection* connection);
void DebuggerNotifyClosed(DebuggerConnection* connection);

// The framing of received bytes: every complete message in the core's
// receive queue is taken from its front and handed to DebuggerNotifyMessage
// in order; an incomplete one stays in the queue. The search for a carriage
// return goes on where the last one stopped, so every byte is looked at and
// copied a bounded number of times however the deliveries cut the messages.
// A message is taken before it is handled: a handler that receives again (a
// property getter that polls the sockets) takes the next one from the same
// front, so the order holds. A message past the bound ends the connection
// (DebuggerRefuseLongMessage). A nil core is ignored.
void DebuggerReceiveMessages(DebuggerConnection* connection, TCPSocketImp* core);
// Drops what the core holds, names the refusal on the error stream, closes
// the connection and tells the listeners it is closed.
void DebuggerRefuseLongMessage(DebuggerConnection* connection, TCPSocketImp* core);
// Splits one message without its carriage return at its first blank.
void DebuggerSplitMessage(TALVstring const& message, TALVstring& word, TALVstring& arguments);
// The bytes that go on the wire for a message.
TALVstring DebuggerFrameMessage(TALVstring const& word, TALVstring const* arguments);

