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
// reaches it. When the peer closes, or any error ends a connection that had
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

class DebuggerConnection {
public:
    DebuggerConnection() : mListeners(0) { }
    virtual ~DebuggerConnection() = default;
    DebuggerConnection(DebuggerConnection const&) = delete;
    DebuggerConnection& operator=(DebuggerConnection const&) = delete;

    virtual void SendMessage(TALVstring const& word) = 0;
    virtual void SendMessageWithArguments(TALVstring const& word, TALVstring const& arguments) = 0;
    virtual void Listen() = 0;
    virtual void Close() = 0;
    virtual void Connect() = 0;

    SimpleVector<DebuggerConnectionListener*> mListeners;
    // Connected has been heard and no close since.
    bool mHeardConnected { false };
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

    IPCSocketImp* mSocket;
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

    TCPSocketImp* mWire;
    TALVstring mAddress;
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

// The framing of received bytes: every complete message waiting in
// `source` (Lookahead, Read) is taken and handed to DebuggerNotifyMessage in
// order; an incomplete one stays buffered.
template <typename Source>
void DebuggerReceiveMessages(DebuggerConnection* connection, Source* source);
// Splits one message without its carriage return at its first blank.
void DebuggerSplitMessage(TALVstring const& message, TALVstring& word, TALVstring& arguments);
// The bytes that go on the wire for a message.
TALVstring DebuggerFrameMessage(TALVstring const& word, TALVstring const* arguments);

template <typename Source>
void DebuggerReceiveMessages(DebuggerConnection* connection, Source* source)
{
    for (;;) {
        TALVstring const waiting = source->Lookahead();
        uint8_t const* bytes = waiting.Bytes();
        uint32_t end = 0;
        while (end < waiting.Length() && bytes[end] != '\r')
            ++end;
        if (end >= waiting.Length())
            return;
        TALVstring const message = TALVstring::LeftBytes(source->Read(int32_t(end + 1)), int32_t(end));
        TALVstring word;
        TALVstring arguments;
        DebuggerSplitMessage(message, word, arguments);
        DebuggerNotifyMessage(connection, word, arguments);
    }
}
