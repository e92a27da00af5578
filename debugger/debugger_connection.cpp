// debugger/debugger_connection.cpp
//
// The two transports of the debugger connection, the factory, the listener
// notifications and the framing.
#include "debugger/debugger_connection.h"

#include "platform/network/socket_owner.h"
#include "runtime/application/console_output.h"
#include "runtime/error_reporter.h"
#include "services/sockets/tcp_socket_posix.h"

#include <cstdio>

namespace {

TALVstring local_path() { return TALVstring::FromCString(kDebuggerLocalPath); }

// A transport without its socket object reports and does nothing.
bool socket_present(void const* socket, int32_t line, char const* name)
{
    // The line number and the name only feed the report. A false return tells the calling method
    // to give up before it touches the null pointer.
    if (socket)
        return true;
    ReportFailedAssertion(kDebuggerConnectionModule, line, name);
    return false;
}

// The listeners may add or drop listeners while they are told: the walk
// goes by index and checks the count each time.
template <typename Tell>
void notify_all(DebuggerConnection* connection, Tell tell)
{
    // Going from the back, three listeners are visited with i = 3, 2, 1. If the first one told
    // cuts the list to one entry, i = 2 exceeds the new count and is skipped, and i = 1 is still
    // told. The count is read again after each call, so the connection must outlive the walk.
    for (uint32_t i = connection->m_listeners.Count(); i > 0; --i) {
        if (i > connection->m_listeners.Count())
            continue;
        if (DebuggerConnectionListener* const listener = connection->m_listeners.At(i - 1))
            tell(listener);
    }
}

} // namespace

// ---- framing

void DebuggerSplitMessage(TALVstring const& message, TALVstring& word, TALVstring& arguments)
{
    uint8_t const* bytes = message.Bytes();
    uint32_t blank = 0;
    // Only the first blank splits. "BR 0000000A" stops at 2, giving the word "BR" and the
    // arguments from byte 3 on, with any later blanks kept. "RUN" runs to its length of 3 and gets
    // empty arguments.
    while (blank < message.Length() && bytes[blank] != ' ')
        ++blank;
    word = TALVstring::LeftBytes(message, int32_t(blank));
    arguments = blank < message.Length() ? TALVstring::MidToEnd(message, int32_t(blank + 1)) : TALVstring();
}

void DebuggerReceiveMessages(DebuggerConnection* connection, TCPSocketImp* core)
{
    if (!core)
        return;
    for (;;) {
        // Asked anew on each pass, because the handler called at the end of the last one may
        // itself have received messages or closed the socket.
        uint32_t const buffered = uint32_t(core->BytesAvailable());
        if (connection->m_searched > buffered)
            connection->m_searched = 0;   // the socket dropped what it held
        int32_t const end = core->FindReceivedByte('\r', connection->m_searched);
        uint32_t const length = end < 0 ? buffered : uint32_t(end);
        // One test covers both cases: a finished message by its own length, an unfinished one by
        // all that is buffered. With a bound of 4, "ABCD" and its carriage return pass, while
        // "ABCDE" is refused even before a carriage return arrives.
        if (length > connection->m_longestMessage) {
            DebuggerRefuseLongMessage(connection, core);
            return;
        }
        if (end < 0) {
            // Ten bytes without a carriage return leave 10 here, so the next delivery is searched
            // from offset 10 only.
            connection->m_searched = buffered;
            return;
        }
        // The offset counts from the front of the queue, which the reads below move. It must be
        // zero before the handler runs, since a nested receive starts its search from it.
        connection->m_searched = 0;
        TALVstring const message = core->Read(end);
        core->Read(1);   // its carriage return
        TALVstring word;
        TALVstring arguments;
        DebuggerSplitMessage(message, word, arguments);
        DebuggerNotifyMessage(connection, word, arguments);
    }
}

void DebuggerRefuseLongMessage(DebuggerConnection* connection, TCPSocketImp* core)
{
    core->Purge();
    connection->m_searched = 0;
    char text[160];
    // A bound of ten digits makes 104 characters, so the text fits the buffer with its terminator.
    std::snprintf(text, sizeof text,
                  "The IDE sent a message longer than %u bytes; the debugger refused it and closed the connection.\n",
                  connection->m_longestMessage);
    RuntimeConsolePrintError(TALVstring::FromCString(text).record());
    connection->Close();
    // Neither transport's Close notifies the listeners itself, so they are told here, once the
    // close has been requested.
    DebuggerNotifyClosed(connection);
}

TALVstring DebuggerFrameMessage(TALVstring const& word, TALVstring const* arguments)
{
    TALVstring text = word.ToUTF8();
    // A null pointer and an empty argument differ on the wire: "PID" without arguments is followed
    // directly by the carriage return, with an empty argument by a blank first.
    if (arguments) {
        text.AppendCString(" ");
        text.Append(arguments->ToUTF8());
    }
    text.AppendCString("\r");
    return text;
}

// ---- the factory and the notifications

SmartRef<DebuggerConnection> DebuggerCreateConnection(TALVstring const& address)
{
    // The length alone does not decide: "localhost" also has nine bytes, fails the comparison and
    // goes to the TCP transport.
    bool const local = address.Length() == sizeof kDebuggerLocalAddress - 1
        && TALVstring::CompareBinary(address, TALVstring::FromCString(kDebuggerLocalAddress)) == 0;
    if (local)
        return SmartRef<DebuggerConnection>(RuntimeNew<DebuggerLocalConnection>());
    return SmartRef<DebuggerConnection>(RuntimeNew<DebuggerWireConnection>(address));
}

void DebuggerConnectionAddListener(DebuggerConnection* connection, DebuggerConnectionListener* listener)
{
    // The pointer is borrowed and never deleted here, so a listener must outlive its place in the
    // list. Duplicates are not filtered: one added twice is told twice.
    if (connection && listener)
        connection->m_listeners.Append(listener);
}

void DebuggerNotifyMessage(DebuggerConnection* connection, TALVstring const& word, TALVstring const& arguments)
{
    notify_all(connection, [&](DebuggerConnectionListener* listener) { listener->MessageReceived(word, arguments); });
}

void DebuggerNotifyConnected(DebuggerConnection* connection)
{
    // Set before the listeners run, so that data handled while they are being told already passes
    // the local transport's check. The search offset belongs to the previous stream and starts
    // again.
    connection->m_heardConnected = true;
    connection->m_searched = 0;
    notify_all(connection, [](DebuggerConnectionListener* listener) { listener->Connected(); });
}

void DebuggerNotifyClosed(DebuggerConnection* connection)
{
    // Cleared first, so that a further error raised while the listeners are told does not count as
    // ending a made connection.
    connection->m_heardConnected = false;
    connection->m_searched = 0;
    notify_all(connection, [](DebuggerConnectionListener* listener) { listener->Disconnected(); });
}

// ---- the local transport

DebuggerLocalConnection::DebuggerLocalConnection() : m_socket(RuntimeNew<IPCSocketImp>(this)) { }

DebuggerLocalConnection::~DebuggerLocalConnection() { RuntimeDelete(m_socket); }

void DebuggerLocalConnection::SendMessage(TALVstring const& word)
{
    // A missing socket is passed over silently here, whereas the other sending method reports it.
    if (m_socket)
        m_socket->Write(DebuggerFrameMessage(word, nullptr));
}

void DebuggerLocalConnection::SendMessageWithArguments(TALVstring const& word, TALVstring const& arguments)
{
    if (!socket_present(m_socket, 143, "mSocket"))
        return;
    m_socket->Write(DebuggerFrameMessage(word, &arguments));
}

void DebuggerLocalConnection::Listen()
{
    if (!socket_present(m_socket, 101, "mSocket"))
        return;
    // The path determines the port, so it has to be set before listening.
    m_socket->SetPath(local_path());
    m_socket->Listen();
}

void DebuggerLocalConnection::Close()
{
    if (!socket_present(m_socket, 126, "mSocket"))
        return;
    m_socket->Close();
}

void DebuggerLocalConnection::Connect()
{
    if (!socket_present(m_socket, 114, "mSocket"))
        return;
    m_socket->SetPath(local_path());
    m_socket->Connect();
}

// The peer must be a program of this user: another user's listener on the
// port is closed before it hears or says anything.
void DebuggerLocalConnection::Connected(IPCSocketImp* socket)
{
    if (socket != m_socket)
        return;
    if (!PlatformLoopbackPeerIsOwnUser(m_socket->Handle())) {
        // The listeners never heard Connected, so they get no Disconnected either. The flag stays
        // false, which makes DataAvailable ignore whatever this peer sent.
        m_socket->Close();
        return;
    }
    DebuggerNotifyConnected(this);
}

void DebuggerLocalConnection::DataAvailable(IPCSocketImp* socket)
{
    if (socket == m_socket && m_heardConnected)
        DebuggerReceiveMessages(this, m_socket->Core());
}

void DebuggerLocalConnection::Error(IPCSocketImp* socket, int32_t code)
{
    if (socket != m_socket)
        return;
    // A failed attempt to connect, with any code but the lost connection, closes the socket
    // without telling the listeners.
    if (code == kSocketLostConnection || m_heardConnected)
        DebuggerNotifyClosed(this);
    m_socket->Close();
}

// ---- the TCP transport

DebuggerWireConnection::DebuggerWireConnection(TALVstring address)
    : m_wire(RuntimeNewSocketCore(nullptr, this)), m_address(std::move(address))
{
    // The object is still built without its core; each method that uses the core checks for it.
    if (!m_wire)
        ReportFailedAssertion(kDebuggerConnectionModule, 228, "mWire");
}

DebuggerWireConnection::~DebuggerWireConnection()
{
    // Detached first, so that the core cannot call back into this object while it is being
    // destroyed.
    if (m_wire)
        m_wire->m_listener = nullptr;
    RuntimeDelete(m_wire);
}

void DebuggerWireConnection::SendMessage(TALVstring const& word)
{
    if (!socket_present(m_wire, 256, "mWire"))
        return;
    m_wire->Write(DebuggerFrameMessage(word, nullptr));
}

void DebuggerWireConnection::SendMessageWithArguments(TALVstring const& word, TALVstring const& arguments)
{
    if (!socket_present(m_wire, 272, "mWire"))
        return;
    m_wire->Write(DebuggerFrameMessage(word, &arguments));
}

void DebuggerWireConnection::Listen()
{
    if (!socket_present(m_wire, 288, "mWire"))
        return;
    // The restriction has to be in place before the port is opened.
    TCPSocketPosixSetLoopbackOnly(m_wire);
    m_wire->Listen(kDebuggerPort);
}

void DebuggerWireConnection::Close()
{
    if (!socket_present(m_wire, 301, "mWire"))
        return;
    // A core that is not connected is left as it is.
    if (SocketCoreIsConnected(m_wire)) {
        m_wire->Close(false);
        m_wire->Reset(false);
    }
}

void DebuggerWireConnection::Connect()
{
    if (!socket_present(m_wire, 317, "mWire"))
        return;
    m_wire->Connect(m_address, kDebuggerPort);
}

void DebuggerWireConnection::Connected(TCPSocketImp* core)
{
    if (core == m_wire)
        DebuggerNotifyConnected(this);
}

void DebuggerWireConnection::DataAvailable(TCPSocketImp* core)
{
    if (core == m_wire)
        DebuggerReceiveMessages(this, m_wire);
}

void DebuggerWireConnection::Error(TCPSocketImp* core, int32_t code)
{
    if (core != m_wire)
        return;
    // The core is used again after this call, so a listener must not destroy the connection while
    // it is told.
    if (code == kSocketLostConnection || m_heardConnected)
        DebuggerNotifyClosed(this);
    m_wire->Close(false);
    m_wire->Reset(false);
}
