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
    for (uint32_t i = connection->mListeners.Count(); i > 0; --i) {
        if (i > connection->mListeners.Count())
            continue;
        if (DebuggerConnectionListener* const listener = connection->mListeners.At(i - 1))
            tell(listener);
    }
}

} // namespace

// ---- framing

void DebuggerSplitMessage(TALVstring const& message, TALVstring& word, TALVstring& arguments)
{
    uint8_t const* bytes = message.Bytes();
    uint32_t blank = 0;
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
        uint32_t const buffered = uint32_t(core->BytesAvailable());
        if (connection->m_searched > buffered)
            connection->m_searched = 0;   // the socket dropped what it held
        int32_t const end = core->FindReceivedByte('\r', connection->m_searched);
        uint32_t const length = end < 0 ? buffered : uint32_t(end);
        if (length > connection->m_longestMessage) {
            DebuggerRefuseLongMessage(connection, core);
            return;
        }
        if (end < 0) {
            connection->m_searched = buffered;
            return;
        }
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
    std::snprintf(text, sizeof text,
                  "The IDE sent a message longer than %u bytes; the debugger refused it and closed the connection.\n",
                  connection->m_longestMessage);
    RuntimeConsolePrintError(TALVstring::FromCString(text).record());
    connection->Close();
    DebuggerNotifyClosed(connection);
}

TALVstring DebuggerFrameMessage(TALVstring const& word, TALVstring const* arguments)
{
    TALVstring text = word.ToUTF8();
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
    bool const local = address.Length() == sizeof kDebuggerLocalAddress - 1
        && TALVstring::CompareBinary(address, TALVstring::FromCString(kDebuggerLocalAddress)) == 0;
    if (local)
        return SmartRef<DebuggerConnection>(RuntimeNew<DebuggerLocalConnection>());
    return SmartRef<DebuggerConnection>(RuntimeNew<DebuggerWireConnection>(address));
}

void DebuggerConnectionAddListener(DebuggerConnection* connection, DebuggerConnectionListener* listener)
{
    if (connection && listener)
        connection->mListeners.Append(listener);
}

void DebuggerNotifyMessage(DebuggerConnection* connection, TALVstring const& word, TALVstring const& arguments)
{
    notify_all(connection, [&](DebuggerConnectionListener* listener) { listener->MessageReceived(word, arguments); });
}

void DebuggerNotifyConnected(DebuggerConnection* connection)
{
    connection->mHeardConnected = true;
    connection->m_searched = 0;
    notify_all(connection, [](DebuggerConnectionListener* listener) { listener->Connected(); });
}

void DebuggerNotifyClosed(DebuggerConnection* connection)
{
    connection->mHeardConnected = false;
    connection->m_searched = 0;
    notify_all(connection, [](DebuggerConnectionListener* listener) { listener->Disconnected(); });
}

// ---- the local transport

DebuggerLocalConnection::DebuggerLocalConnection() : mSocket(RuntimeNew<IPCSocketImp>(this)) { }

DebuggerLocalConnection::~DebuggerLocalConnection() { RuntimeDelete(mSocket); }

void DebuggerLocalConnection::SendMessage(TALVstring const& word)
{
    if (mSocket)
        mSocket->Write(DebuggerFrameMessage(word, nullptr));
}

void DebuggerLocalConnection::SendMessageWithArguments(TALVstring const& word, TALVstring const& arguments)
{
    if (!socket_present(mSocket, 143, "mSocket"))
        return;
    mSocket->Write(DebuggerFrameMessage(word, &arguments));
}

void DebuggerLocalConnection::Listen()
{
    if (!socket_present(mSocket, 101, "mSocket"))
        return;
    mSocket->SetPath(local_path());
    mSocket->Listen();
}

void DebuggerLocalConnection::Close()
{
    if (!socket_present(mSocket, 126, "mSocket"))
        return;
    mSocket->Close();
}

void DebuggerLocalConnection::Connect()
{
    if (!socket_present(mSocket, 114, "mSocket"))
        return;
    mSocket->SetPath(local_path());
    mSocket->Connect();
}

// The peer must be a program of this user: another user's listener on the
// port is closed before it hears or says anything.
void DebuggerLocalConnection::Connected(IPCSocketImp* socket)
{
    if (socket != mSocket)
        return;
    if (!PlatformLoopbackPeerIsOwnUser(mSocket->Handle())) {
        mSocket->Close();
        return;
    }
    DebuggerNotifyConnected(this);
}

void DebuggerLocalConnection::DataAvailable(IPCSocketImp* socket)
{
    if (socket == mSocket && mHeardConnected)
        DebuggerReceiveMessages(this, mSocket->Core());
}

void DebuggerLocalConnection::Error(IPCSocketImp* socket, int32_t code)
{
    if (socket != mSocket)
        return;
    if (code == kSocketLostConnection || mHeardConnected)
        DebuggerNotifyClosed(this);
    mSocket->Close();
}

// ---- the TCP transport

DebuggerWireConnection::DebuggerWireConnection(TALVstring address)
    : mWire(RuntimeNewSocketCore(nullptr, this)), mAddress(std::move(address))
{
    if (!mWire)
        ReportFailedAssertion(kDebuggerConnectionModule, 228, "mWire");
}

DebuggerWireConnection::~DebuggerWireConnection()
{
    if (mWire)
        mWire->m_listener = nullptr;
    RuntimeDelete(mWire);
}

void DebuggerWireConnection::SendMessage(TALVstring const& word)
{
    if (!socket_present(mWire, 256, "mWire"))
        return;
    mWire->Write(DebuggerFrameMessage(word, nullptr));
}

void DebuggerWireConnection::SendMessageWithArguments(TALVstring const& word, TALVstring const& arguments)
{
    if (!socket_present(mWire, 272, "mWire"))
        return;
    mWire->Write(DebuggerFrameMessage(word, &arguments));
}

void DebuggerWireConnection::Listen()
{
    if (!socket_present(mWire, 288, "mWire"))
        return;
    TCPSocketPosixSetLoopbackOnly(mWire);
    mWire->Listen(kDebuggerPort);
}

void DebuggerWireConnection::Close()
{
    if (!socket_present(mWire, 301, "mWire"))
        return;
    if (SocketCoreIsConnected(mWire)) {
        mWire->Close(false);
        mWire->Reset(false);
    }
}

void DebuggerWireConnection::Connect()
{
    if (!socket_present(mWire, 317, "mWire"))
        return;
    mWire->Connect(mAddress, kDebuggerPort);
}

void DebuggerWireConnection::Connected(TCPSocketImp* core)
{
    if (core == mWire)
        DebuggerNotifyConnected(this);
}

void DebuggerWireConnection::DataAvailable(TCPSocketImp* core)
{
    if (core == mWire)
        DebuggerReceiveMessages(this, mWire);
}

void DebuggerWireConnection::Error(TCPSocketImp* core, int32_t code)
{
    if (core != mWire)
        return;
    if (code == kSocketLostConnection || mHeardConnected)
        DebuggerNotifyClosed(this);
    mWire->Close(false);
    mWire->Reset(false);
}
