// services/sockets/tcp_socket_posix.cpp
//
// The TCP core over PosixSocketFunctions: making the descriptor, connect,
// listen and accept, the zero-time-out poll, the byte queues and the
// mapping of Winsock errors to the SocketCore codes.
#include "services/sockets/tcp_socket_posix.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/work_count.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/sockets/socket_descriptor.h"
#include "services/sockets/winsock_binding.h"

#include <cstring>

namespace {

using winsock::SOCKET;

// Each core drives one non-blocking descriptor. Connect and Listen reset the core, make the
// descriptor and start the operation; Poll then asks select what is ready, accepts, receives into
// one byte queue or sends from the other, and sets pending flags that DispatchEvents acts on. Read
// and Write touch only the queues, so bytes move on the network only while something polls.
// Failures go through SetError, which dispatches at once: a handler may have closed the core by
// the time it returns, so callers stop there. The receive block and the resolved address are
// shared by all cores.
constexpr int32_t kLineNoObject = 161;
constexpr int32_t kLineNoCore = 162;
// What inet_addr gives for text that is not a dotted address.
constexpr uint32_t kInAddrNone = 0xFFFFFFFFu;
constexpr uint32_t kLoopbackHostOrder = 0x7F000001u;
constexpr int32_t kErrnoNotConnected = 57;
constexpr uint32_t kScratchSize = 1u << 20;

uint8_t* g_receive_scratch = nullptr;   // shared; holds bytes only inside one receive
// The next lookup overwrites it, so a caller copies the value straight away.
uint32_t g_resolved_address = 0;        // the word ResolveHostAddress points at

PosixSocketFunctions& table() { return SocketFunctions(); }

bool table_ready() { return NetworkIsActive() && table().socket && table().select; }

bool would_block()
{
    // These errors mean that the operation is still under way or should be tried again, so callers
    // wait for a later poll and report nothing. The error is read at once, before another call can
    // replace it.
    int32_t const error = SocketErrno();
    return error == 35 || error == 36 || error == 37;
}

// Takes the address in network order and the port in host order; only the port is converted here.
winsock::sockaddr_in ipv4(uint32_t address, uint16_t port)
{
    winsock::sockaddr_in result {};
    result.sin_family = winsock::AF_INET_WS;
    result.sin_port = table().hostToNet16(port);
    result.sin_addr.s_addr = address;
    return result;
}

winsock::sockaddr const* as_address(winsock::sockaddr_in const& address)
{
    return reinterpret_cast<winsock::sockaddr const*>(&address);
}

// The address of the owner's NetworkInterface, when it has one and the
// interfaces can tell it.
bool interface_address(RuntimeObject* owner, uint32_t& address)
{
    RuntimeObject* networkInterface = nullptr;
    if (SocketCoreObject* fields = SocketCoreFields(owner))
        networkInterface = fields->NetworkInterface;
    else if (SocketOwnerKindOf(owner) == SocketOwnerKind::ServerSocket)
        networkInterface = reinterpret_cast<ServerSocketObject*>(owner)->NetworkInterface;
    auto lookup = SocketGetClassBindings().interfaceAddress;
    // On false `address` is left untouched, so a caller that set it to 0 keeps "any address".
    if (!networkInterface || !lookup)
        return false;
    address = lookup(networkInterface);
    return true;
}

} // namespace

int32_t TCPSocketMapError(int32_t error)
{
    // Sorts system errors into the codes the language knows: 54 becomes kSocketLostConnection and
    // 48 becomes kSocketAddressInUseError. The default passes on a number with no case of its own,
    // which lets SetError take socket codes as well as system errors.
    switch (error) {
    case 2: case 51: case 57: case 60: case 61: return kSocketNameResolutionError;
    case 48: return kSocketAddressInUseError;
    case 32: case 52: case 53: case 54: return kSocketLostConnection;
    case 12: case 23: case 55: return kSocketOutOfMemoryError;
    case 1: case 13: return kSocketInvalidPortError;
    default: return error;
    }
}

uint32_t const* ResolveHostAddress(char const* text)
{
    g_resolved_address = table().inetAddr(text);
    if (g_resolved_address != kInAddrNone)
        return &g_resolved_address;
    // Reached only when the text is not a dotted address. This lookup may block the caller for as
    // long as name resolution takes.
    winsock::hostent* host = table().getHostByName(text);
    // Only 4-byte addresses fit sockaddr_in, and of several the first is used.
    if (!host || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0])
        return nullptr;
    std::memcpy(&g_resolved_address, host->h_addr_list[0], sizeof(g_resolved_address));
    return &g_resolved_address;
}

TCPSocketPosix::TCPSocketPosix(RuntimeObject* owner) : TCPSocketImp(owner)
{
    // Reset closes whatever m_fileDescriptor holds, so the member must already be negative when
    // this body runs.
    TCPSocketPosix::Reset(true);
}

TCPSocketPosix::~TCPSocketPosix()
{
    TCPSocketPosix::Close(true);
}

// Bytes still queued in either direction are lost with the old queues.
void TCPSocketPosix::ReplaceBuffers()
{
    RuntimeDelete(m_receiveBuffer);
    RuntimeDelete(m_sendBuffer);
    m_receiveBuffer = RuntimeNew<ChunkedByteQueue>();
    m_sendBuffer = RuntimeNew<ChunkedByteQueue>();
}

void TCPSocketPosix::Close(bool full)
{
    CloseSocketDescriptor(m_fileDescriptor);
    // The path goes with the connection, so it has to be set again after a close.
    m_ipcPath = TALVstring();
    // A partial close keeps both queues, so text received before the close can still be read. The
    // pointers are cleared after a full one because the other methods test them before use.
    if (full) {
        RuntimeDelete(m_receiveBuffer);
        RuntimeDelete(m_sendBuffer);
        m_receiveBuffer = m_sendBuffer = nullptr;
    }
    TCPSocketImp::Close(full);
}

// A descriptor still open here would be lost: it is closed, not dropped.
void TCPSocketPosix::Reset(bool full)
{
    TCPSocketImp::Reset(full);
    m_isListenSocket = false;
    m_writePending = false;
    CloseSocketDescriptor(m_fileDescriptor);
    // A partial reset keeps queued bytes, unless a full close has already freed the queues; then
    // new ones are made, so the core has both after each reset.
    if (full || !m_receiveBuffer || !m_sendBuffer)
        ReplaceBuffers();
}

void TCPSocketPosix::MakeSocket()
{
    SOCKET s = table().socket(winsock::AF_INET_WS, winsock::SOCK_STREAM_WS, 0);
    if (s == winsock::INVALID_SOCKET) {
        // The descriptor stays negative on this path, and that is how StartDescriptor learns of
        // the failure.
        SetError(SocketErrno());
        return;
    }
    m_fileDescriptor = int32_t(s);
    SetBufferSizes(kLargeBuffer);
    // Without this, connect, recv and send could stall inside a poll that must return at once.
    SetBlocking(false);
}

// On false the error has already been reported, so Connect and Listen simply return.
bool TCPSocketPosix::StartDescriptor()
{
    if (!table_ready()) {
        SetError(kSocketOpenDriverError);   // the network layer never started
        return false;
    }
    MakeSocket();
    return m_fileDescriptor >= 0;
}

// A start of 100000 is followed by 75000 and then 56250, until one is accepted or the size falls
// to kSmallChunk. The product is taken in 64 bits so that a large size times 3 can't overflow.
void TCPSocketPosix::SetBufferSizes(int32_t size)
{
    // A refused send buffer is asked for again a quarter smaller.
    for (; size > kSmallChunk; size = int32_t(int64_t(size) * 3 / 4)) {
        char const* value = reinterpret_cast<char const*>(&size);
        if (table().setSockOpt(SOCKET(m_fileDescriptor), winsock::SOL_SOCKET_WS, winsock::SO_SNDBUF_WS, value,
                               sizeof(size)) != 0)
            continue;
        table().setSockOpt(SOCKET(m_fileDescriptor), winsock::SOL_SOCKET_WS, winsock::SO_RCVBUF_WS, value,
                           sizeof(size));
        // Receives follow the size accepted for sending. If every size is refused the old value
        // stays, and RecvToBuffer copes with one that is zero or too large.
        m_receiveChunkSize = size;
        return;
    }
}

void TCPSocketPosix::SetBlocking(bool blocking)
{
    // FIONBIO turns non-blocking mode on with 1, so the flag is inverted.
    uint32_t value = blocking ? 0 : 1;
    table().ioctlNonBlocking(SOCKET(m_fileDescriptor), long(winsock::FIONBIO_WS), &value);
}

// Port 0 lets the system choose, as Connect wants when only the local address matters. On false
// the error has been dispatched and the caller must not go on.
bool TCPSocketPosix::BindTo(uint32_t address, uint16_t port)
{
    winsock::sockaddr_in local = ipv4(address, port);
    if (table().bind(SOCKET(m_fileDescriptor), as_address(local), sizeof(local)) != 0) {
        SetError(SocketErrno());
        return false;
    }
    return true;
}

void TCPSocketPosix::Connect(TALVstring const& address, int32_t port)
{
    // Closes any earlier descriptor and empties the queues before the new attempt.
    Reset(true);
    TCPSocketImp::Connect(address, port);
    if (!StartDescriptor())
        return;
    // An IPC peer is on this machine, so no name is looked up for it.
    uint32_t const* resolved = m_isIpc ? nullptr : ResolveHostAddress(address.CString());
    if (!m_isIpc && !resolved) {
        SetError(kSocketNameResolutionError);
        return;
    }
    uint32_t peer = resolved ? *resolved : 0;
    uint32_t local = 0;
    if (m_isIpc) {
        // The path stands for a port here: both ends compute the same number from it and meet on
        // the loopback address.
        port = IpcPortFromPath(m_ipcPath.record());
        peer = table().hostToNet32(kLoopbackHostOrder);
        if (!BindTo(peer, 0))
            return;
    } else if (interface_address(m_owner, local)) {
        if (!BindTo(local, 0))
            return;
    }
    // Only the low 16 bits of the port are used.
    winsock::sockaddr_in remote = ipv4(peer, uint16_t(port & 0xFFFF));
    if (table().connect(SOCKET(m_fileDescriptor), as_address(remote), sizeof(remote)) == 0) {
        // Connected at once, so the event goes out now. Otherwise an error that only means "in
        // progress" is passed over, and Poll notices the completion when the descriptor turns
        // writable.
        m_connected = true;
        m_connectPending = true;
        DispatchEvents();
    } else if (!would_block()) {
        SetError(SocketErrno());
    }
}

void TCPSocketPosix::Listen(int32_t port)
{
    Reset(true);
    TCPSocketImp::Listen(port);
    if (!StartDescriptor())
        return;
    // Must come before the bind. It lets a server take its port again while old connections on it
    // are still winding down.
    int32_t const on = 1;
    if (table().setSockOpt(SOCKET(m_fileDescriptor), winsock::SOL_SOCKET_WS, winsock::SO_REUSEADDR_WS,
                           reinterpret_cast<char const*>(&on), sizeof(on)) != 0) {
        SetError(SocketErrno());
        return;
    }
    // The choice runs from narrow to wide: loopback for IPC or a loopback-only core, then the
    // chosen interface, then any address.
    uint32_t local = 0;
    if (m_isIpc) {
        local = table().hostToNet32(kLoopbackHostOrder);
        port = IpcPortFromPath(m_ipcPath.record());
    } else if (m_loopbackOnly) {
        local = table().hostToNet32(kLoopbackHostOrder);
    } else if (!interface_address(m_owner, local)) {
        local = 0;   // any address
    }
    if (!BindTo(local, uint16_t(port & 0xFFFF)))
        return;
    m_isListenSocket = true;
    int32_t backlog = 1;
    if (m_serverPool) {
        // A pool asks for as many waiting connections as its minimum, up to a cap: 10 stays 10,
        // and 20000 becomes 8192. A single socket takes one connection, so 1 is enough for it.
        backlog = m_serverPool->Minimum();
        if (backlog > 8192)
            backlog = 8192;
    }
    if (table().listen(SOCKET(m_fileDescriptor), backlog) != 0) {
        SetError(SocketErrno());
        return;
    }
    if (m_serverPool)
        m_listening = true;
}

void TCPSocketPosix::Poll()
{
    if (m_fileDescriptor < 0 || !table_ready())
        return;
    // Held for the whole poll: an error dispatched inside may close the
    // core and drop the core's own reference on the owner.
    RuntimeObject* const owner = m_owner;
    RuntimeLockObject(owner);
    SOCKET const s = SOCKET(m_fileDescriptor);
    bool const readInterest = m_connected || m_isListenSocket;
    // An unconnected core watches for writability because that is how a finished connect shows. A
    // connected one asks only when it has something to send; an idle socket is nearly always
    // writable.
    bool const writeInterest = !m_connected || m_writePending || HasDataToSend();
    if (!readInterest && !writeInterest) {
        RuntimeUnlockObject(owner);
        return;
    }
    // select overwrites the sets with its results, so they are built anew for each poll.
    winsock::fd_set readSet, writeSet, exceptSet;
    winsock::FdZero(&readSet);
    winsock::FdZero(&writeSet);
    winsock::FdZero(&exceptSet);
    if (readInterest)
        winsock::FdSet(s, &readSet);
    if (writeInterest)
        winsock::FdSet(s, &writeSet);
    winsock::FdSet(s, &exceptSet);
    // Zero seconds and microseconds make select look and return without waiting.
    winsock::timeval const zero { 0, 0 };
    int const result = table().select(int(s) + 1, &readSet, &writeSet, &exceptSet, &zero);
    // Each return from here on goes through this, or the owner would stay locked for good.
    auto done = [&] { RuntimeUnlockObject(owner); };
    if (result < 0) {
        SetError(SocketErrno());
        return done();
    }
    if (result > 0) {
        // The descriptor is tested again before each set, since the step before may have run a
        // handler that closed the core.
        if (m_fileDescriptor >= 0 && table().fdIsSet(s, &readSet)) {
            if (m_isListenSocket) {
                DoAccept();
            } else if (!m_connected) {
                m_connected = true;
                m_connectPending = true;
            } else if (!RecvToBuffer()) {
                // False means the error has already been dispatched, so the rest of the poll is
                // skipped.
                return done();
            }
        }
        if (m_fileDescriptor >= 0 && table().fdIsSet(s, &writeSet)) {
            if (!m_connected && !(m_eventBits & kSocketEventError)) {
                if (!m_isIpc) {
                    winsock::sockaddr_in peer {};
                    int length = sizeof(peer);
                    // A failed connect can make a descriptor writable too. Only a connected one
                    // has a peer, so this call tells the two apart.
                    if (table().getPeerName(s, reinterpret_cast<winsock::sockaddr*>(&peer), &length) != 0) {
                        SetError(SocketErrno());
                        return done();
                    }
                }
                m_connected = true;
                m_connectPending = true;
            } else {
                // Cleared first, because SendFromBuffer sets it again when bytes remain or the
                // system refuses them.
                m_writePending = false;
                SendFromBuffer();
            }
        }
        if (m_fileDescriptor >= 0 && table().fdIsSet(s, &exceptSet) && !(m_eventBits & kSocketEventError)) {
            // The same signal means a broken connection on a connected core and an unreachable
            // peer on one still connecting.
            SetError(m_connected ? kSocketLostConnection : kSocketNameResolutionError);
            return done();
        }
    }
    DispatchEvents();
    done();
}

bool TCPSocketPosix::RecvToBuffer()
{
    // Made on the first receive and kept. The bytes are in the core's own queue before any event
    // goes out, so a handler that polls another socket can reuse the block.
    if (!g_receive_scratch)
        g_receive_scratch = static_cast<uint8_t*>(RuntimeAllocateBlock(kScratchSize));
    // Never more than the scratch block holds, whatever size was granted.
    int32_t const chunk = m_receiveChunkSize > int32_t(kScratchSize) || m_receiveChunkSize <= 0
                              ? int32_t(kScratchSize)
                              : m_receiveChunkSize;
    int const n = table().recv(SOCKET(m_fileDescriptor), reinterpret_cast<char*>(g_receive_scratch), chunk, 0);
    if (n > 0 && n <= chunk) {
        if (m_receiveBuffer)
            m_receiveBuffer->Append(g_receive_scratch, uint32_t(n));
        m_dataPending = true;
        return true;
    }
    // A receive of zero bytes is the peer's orderly end of the connection.
    if (n == 0) {
        SetError(kSocketLostConnection);
        return false;
    }
    // Nothing to read after all, which is no failure: the poll goes on.
    if (would_block())
        return true;
    SetError(SocketErrno());
    return false;
}

void TCPSocketPosix::SendFromBuffer()
{
    if (!m_sendBuffer || !m_sendBuffer->TotalBytes())
        return;
    uint32_t available = 0;
    // A peek leaves the bytes in the queue, and only those the system accepted are consumed below.
    // If 5000 are offered and 3000 taken, 2000 stay for the next poll and m_writePending is set.
    uint8_t* bytes = m_sendBuffer->PeekFirst(&available);
    bool const cut = available > uint32_t(kMostSentAtOnce);
    int32_t const offered = cut ? kMostSentAtOnce : int32_t(available);
    int const n = table().send(SOCKET(m_fileDescriptor), reinterpret_cast<char const*>(bytes), offered, 0);
    if (n >= 0) {
        int32_t const sent = n > offered ? offered : n;
        m_sendBuffer->Consume(sent);
        // A cut block has more behind it even when everything offered was sent.
        m_writePending = sent != offered || cut;
        m_progressPending = true;
        m_bytesSent += uint32_t(sent);
    } else if (would_block()) {
        m_writePending = true;
    } else {
        SetError(SocketErrno());
    }
}

void TCPSocketPosix::DoAccept()
{
    winsock::sockaddr_in peer {};
    int length = sizeof(peer);
    SOCKET const d = table().accept(SOCKET(m_fileDescriptor), reinterpret_cast<winsock::sockaddr*>(&peer), &length);
    if (d == winsock::INVALID_SOCKET) {
        SetError(SocketErrno());
        return;
    }
    if (!m_serverPool) {
        // The listening socket becomes the connection and listens no more.
        table().closeSocket(SOCKET(m_fileDescriptor));
        m_fileDescriptor = int32_t(d);
        m_connected = true;
        m_connectPending = true;
        m_isListenSocket = false;
        return;
    }
    RuntimeObject* taken = m_serverPool->TakeWaitingSocket();
    SocketCoreObject* fields = SocketCoreFields(taken);
    auto* pooled = fields ? dynamic_cast<TCPSocketPosix*>(fields->socket) : nullptr;
    // Without a waiting TCP core nothing would own `d`, so it is closed here.
    if (!pooled) {
        table().closeSocket(d);   // no socket waits: the peer sees the connection closed
        RuntimeUnlockObject(taken);
        return;
    }
    // The socket is listed as connected before its event goes out, so a handler that asks the pool
    // finds it there.
    m_serverPool->AddConnected(taken);
    pooled->m_poolServer = this;
    pooled->m_fileDescriptor = int32_t(d);
    pooled->m_connected = true;
    pooled->m_connectPending = true;
    // The pooled socket's events are dispatched now and do not wait for its own next poll.
    pooled->DispatchEvents();
    m_acceptPending = true;
}

void TCPSocketPosix::Write(TALVstring const& text)
{
    if (m_sendBuffer && text.Length())
        m_sendBuffer->Append(text.Bytes(), text.Length());
    // Set even for empty text, so the next poll checks for writability.
    m_writePending = true;
}

TALVstring TCPSocketPosix::Take(int32_t count, bool consume)
{
    uint32_t const buffered = m_receiveBuffer ? m_receiveBuffer->TotalBytes() : 0;
    // Compared as unsigned, so a negative count is larger than any buffer: with 10 bytes buffered,
    // 50 and -1 both take 10.
    if (uint32_t(count) > buffered)
        count = int32_t(buffered);
    TALVstring result;
    if (count <= 0)
        return result;
    result.Allocate(uint32_t(count));
    // The text begins one byte into the record's data.
    char* bytes = reinterpret_cast<char*>(result.record()->data) + 1;
    m_receiveBuffer->Read(bytes, count, consume);
    CountWork(uint32_t(count));   // counted with the other framing readers' work
    return result;
}

TALVstring TCPSocketPosix::Read(int32_t count) { return Take(count, true); }

TALVstring TCPSocketPosix::RemoteAddress()
{
    if (m_fileDescriptor < 0)
        return TALVstring();
    if (m_isIpc)
        return m_ipcPath;
    winsock::sockaddr_in peer {};
    int length = sizeof(peer);
    if (table().getPeerName(SOCKET(m_fileDescriptor), reinterpret_cast<winsock::sockaddr*>(&peer), &length) != 0) {
        int32_t const error = SocketErrno();
        // A listening or still connecting socket has no peer, so that answer is not an error.
        // Another failure is reported unless an error event is already waiting.
        if (!(m_eventBits & kSocketEventError) && error != kErrnoNotConnected)
            SetError(error);
        return TALVstring();
    }
    return TALVstring::FromCString(table().inetNtoa(peer.sin_addr), kEncodingASCII);
}

// Code 0 only resets the stored error and fires nothing.
bool TCPSocketPosix::SetError(int32_t code)
{
    TCPSocketImp::SetError(code);
    if (code == 0)
        return false;
    m_lastError = TCPSocketMapError(m_lastError);
    m_errorPending = true;
    // Only SocketCore objects have the field; a ServerSocket has none there.
    if (SocketCoreObject* fields = SocketCoreFields(m_owner))
        fields->LastErrorCode = m_lastError;
    // The handler runs inside this call and may close the core; callers should not count on the
    // descriptor afterwards.
    DispatchEvents();
    return true;
}

// Asks the system about bytes not yet received; those already in m_receiveBuffer do not count.
bool TCPSocketPosix::HasDataToRead()
{
    if (m_fileDescriptor < 0 || !table_ready())
        return false;
    uint32_t count = 0;
    if (table().ioctlBytesReadable(SOCKET(m_fileDescriptor), long(winsock::FIONREAD_WS), &count) != 0)
        return false;
    return count != 0;
}

// Drops received text only; bytes waiting to be sent stay queued.
void TCPSocketPosix::Purge()
{
    if (m_receiveBuffer)
        m_receiveBuffer->Clear();
}

// Whatever waits to be sent is dropped, from the byte queue too: an aborted
// send or a flush's discard must not keep sending after it was reported.
void TCPSocketPosix::DiscardPendingSend()
{
    if (m_sendBuffer)
        m_sendBuffer->Clear();
    m_writePending = false;
}

int32_t TCPSocketPosix::Port()
{
    // -1 tells the Port getter to use the object's stored port.
    if (m_fileDescriptor < 0 || !table_ready())
        return -1;
    winsock::sockaddr_in local {};
    int length = sizeof(local);
    if (table().getSockName(SOCKET(m_fileDescriptor), reinterpret_cast<winsock::sockaddr*>(&local), &length) != 0)
        return -1;
    // Without the conversion function the two bytes are swapped by hand: port 80 reads as 0x5000
    // on a little-endian machine and comes out as 0x0050.
    return table().netToHost16 ? int32_t(table().netToHost16(local.sin_port)) : int32_t(((local.sin_port & 0xFF) << 8) | (local.sin_port >> 8));
}

extern "C" {

// Close clears the path, so this belongs after a close and before Connect or Listen, which turn
// the path into a port.
void TCPSocketPosixSetIPCPath(TCPSocketImp* core, StringRecord* path)
{
    auto* posix = dynamic_cast<TCPSocketPosix*>(core);
    if (!posix)
        return;
    posix->m_ipcPath = TALVstring::share(path);
    posix->m_isIpc = true;
}

void TCPSocketPosixSetLoopbackOnly(TCPSocketImp* core)
{
    // Takes effect at the next Listen, where an IPC path goes before it.
    if (auto* posix = dynamic_cast<TCPSocketPosix*>(core))
        posix->m_loopbackOnly = true;
}

RuntimeObject* NewTCPSocketFromHandle(int32_t handle)
{
    ObjectDefinition* definition = SocketGetClassBindings().tcpSocket;
    RuntimeObject* made = definition ? CreateInstance(definition) : nullptr;
    if (!made) {
        ReportFailedAssertion(kTCPSocketPosixModule, kLineNoObject, "ret");
        return nullptr;
    }
    SocketCoreObject* fields = SocketCoreFields(made);
    auto* core = fields ? dynamic_cast<TCPSocketPosix*>(fields->socket) : nullptr;
    if (!core) {
        ReportFailedAssertion(kTCPSocketPosixModule, kLineNoCore, "ret->socket");
        RuntimeUnlockObject(made);
        return nullptr;
    }
    // The core now owns the handle and will close it. On the failures above it is left open and
    // stays with the caller.
    core->m_fileDescriptor = handle;
    // No connect event is marked as pending, since the handle is taken as already connected.
    core->m_connected = true;
    return made;
}

int32_t IpcPortFromPath(StringRecord* path)
{
    uint32_t h = 0;
    uint32_t const length = StringRecordLength(path);
    auto const* bytes = reinterpret_cast<unsigned char const*>(StringRecordCString(path));
    for (uint32_t i = 0; i < length; ++i) {
        // Bytes are read as signed and a to z are folded to capitals, so paths that differ only in
        // ASCII case share a port. Both ends must compute the same number, so a change here would
        // part them.
        int32_t value = int8_t(bytes[i]);
        if (value >= 'a' && value <= 'z')
            value -= 32;
        h = h * 31u + uint32_t(value);
    }
    // "a" hashes to 65 and gives port 1090; "ab" gives 65 * 31 + 66 = 2081 and port 3106. An empty
    // path gives 1025.
    int32_t const remainder = int32_t(h) % 64510;
    return remainder + 1025;
}

} // extern "C"
