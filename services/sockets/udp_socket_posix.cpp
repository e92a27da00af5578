// services/sockets/udp_socket_posix.cpp
//
// The datagram core over PosixSocketFunctions: bind with broadcasts
// allowed, one datagram received a poll, synchronous sends, multicast
// membership, loopback and hop limits, and the mapping of Winsock errors.
#include "services/sockets/udp_socket_posix.h"

#include "runtime/memory/memory.h"
#include "runtime/windows_helpers.h"
#include "services/sockets/tcp_socket_posix.h"
#include "services/sockets/socket_descriptor.h"
#include "services/sockets/winsock_binding.h"

#include <cstring>

namespace {

using winsock::SOCKET;

// Drives one UDP descriptor through the table of socket functions. Bind creates the descriptor and
// sets m_connected last, and Poll, sending and receiving depend on both. Poll moves waiting
// datagrams into m_receiveQueue, while WriteDatagram passes through m_sendQueue and sends before
// it returns. Successful operations only set bits in m_eventBits, which Poll dispatches; SetError
// dispatches at once, so a handler can run in the middle of an operation, and callers return or
// check their state again after it.
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
constexpr int32_t kErrnoOptionNotSupported = 42;
constexpr uint32_t kAddressBlockSize = 16;   // "255.255.255.255" and its zero

PosixSocketFunctions& table() { return SocketFunctions(); }

// Tests just two entries of the table as a sign that the library is loaded; a few optional
// entries, such as hostToNet16 and getSockName, are tested where they are used.
bool table_ready() { return NetworkIsActive() && table().socket && table().sendTo; }

uint16_t net16(uint16_t value)
{
    // Without the library function the two bytes are swapped: port 7000 is 0x1B58 and becomes
    // 0x581B. Swapping is its own inverse, so the receiving side uses this function for the way
    // back too.
    return table().hostToNet16 ? table().hostToNet16(value) : uint16_t((value << 8) | (value >> 8));
}

// The address of the owner's NetworkInterface; 0 (any) without one.
uint32_t owner_interface_address(RuntimeObject* owner)
{
    SocketCoreObject* fields = SocketCoreFields(owner);
    auto lookup = SocketGetClassBindings().interfaceAddress;
    if (!fields || !fields->NetworkInterface || !lookup)
        return 0;
    return lookup(fields->NetworkInterface);
}

uint32_t default_broadcast(int32_t) { return kLimitedBroadcast; }

// The destination of a datagram: a dotted address, the explicit limited
// broadcast address, or a host name resolved as the TCP core resolves it.
// Nil when the text names nothing: the datagram must not go to everyone.
bool destination_address(char const* text, uint32_t& address)
{
    if (!text)
        return false;
    // The broadcast text is matched before resolving because the same bit pattern is what
    // inet_addr returns for failure. Coming from the resolver it is therefore refused, and only
    // this exact text can select a broadcast.
    if (std::strcmp(text, "255.255.255.255") == 0) {
        address = kLimitedBroadcast;
        return true;
    }
    uint32_t const* resolved = ResolveHostAddress(text);
    if (!resolved || *resolved == kLimitedBroadcast)
        return false;
    address = *resolved;
    return true;
}

} // namespace

// A replaceable hook, called without a nil test, so it must always point to a function. The
// default ignores the index and gives the limited broadcast address.
uint32_t (*g_interface_broadcast_address)(int32_t index) = &default_broadcast;
int32_t (*g_interface_index_of)(RuntimeObject* networkInterface) = nullptr;

// Groups system error numbers into SocketCore codes; 48 becomes kSocketAddressInUseError, while an
// unlisted number such as 42 is returned unchanged.
int32_t UDPSocketMapError(int32_t error)
{
    switch (error) {
    case 51: case 57: case 60: case 61: return kSocketNameResolutionError;
    case 48: return kSocketAddressInUseError;
    case 32: case 53: return kSocketLostConnection;
    case 12: case 23: case 55: return kSocketOutOfMemoryError;
    case 1: case 13: case 49: return kSocketInvalidPortError;
    default: return error;
    }
}

UDPSocketPosix::UDPSocketPosix(RuntimeObject* owner) : UDPSocketImp(owner)
{
    // The qualified name states which Reset runs: during construction and destruction a virtual
    // call does not reach a further derived class.
    UDPSocketPosix::Reset(true);
}

UDPSocketPosix::~UDPSocketPosix()
{
    UDPSocketPosix::Close(true);
}

void UDPSocketPosix::Close(bool full)
{
    CloseSocketDescriptor(m_fileDescriptor);
    UDPSocketImp::Close(full);
}

// A descriptor still open here would be lost: it is closed, not dropped.
void UDPSocketPosix::Reset(bool full)
{
    CloseSocketDescriptor(m_fileDescriptor);
    UDPSocketImp::Reset(full);
}

void UDPSocketPosix::SetError(int32_t code)
{
    // Zero is not an error and raises no event. RecvToQueue relies on this when it passes 0 for an
    // empty datagram.
    if (code == 0)
        return;
    m_lastError = code;
    if (SocketCoreObject* fields = SocketCoreFields(m_owner))
        fields->LastErrorCode = code;
    // The owner's LastErrorCode keeps the number as given, while m_lastError ends with the mapped
    // code. Both are set before DispatchEvents, so a handler sees them.
    m_lastError = UDPSocketMapError(code);
    m_eventBits |= kSocketEventError;
    DispatchEvents();
}

void UDPSocketPosix::Bind(int32_t port)
{
    // Closes any earlier descriptor first. A failure further down leaves m_connected false, so
    // Poll stays idle, and a descriptor already made is closed by the next Reset or Close.
    Reset(true);
    UDPSocketImp::Bind(port);
    if (NetworkStartup() != 0 || !table_ready()) {
        SetError(kSocketOpenDriverError);
        return;
    }
    SOCKET s = table().socket(winsock::AF_INET_WS, winsock::SOCK_DGRAM_WS, 0);
    if (s == winsock::INVALID_SOCKET) {
        SetError(kSocketOpenDriverError);
        return;
    }
    m_fileDescriptor = int32_t(s);
    winsock::sockaddr_in local {};
    local.sin_family = winsock::AF_INET_WS;
    // Only the low 16 bits form the port, so 70000 would bind 4464. Port 0 lets the system choose
    // one, which Port() then reports.
    local.sin_port = net16(uint16_t(m_port & 0xFFFF));
    local.sin_addr.s_addr = owner_interface_address(m_owner);
    if (table().bind(s, reinterpret_cast<winsock::sockaddr const*>(&local), sizeof(local)) != 0) {
        SetError(SocketErrno());
        return;
    }
    int32_t const on = 1;
    // Without this option the system refuses to send to a broadcast address.
    if (table().setSockOpt(s, winsock::SOL_SOCKET_WS, winsock::SO_BROADCAST_WS, reinterpret_cast<char const*>(&on),
                           sizeof(on)) != 0) {
        SetError(SocketErrno());
        return;
    }
    // Zero selects blocking mode. A receive with nothing waiting would stall the caller, which is
    // why Poll and RecvToQueue ask for the readable byte count first.
    uint32_t blocking = 0;
    table().ioctlNonBlocking(s, long(winsock::FIONBIO_WS), &blocking);
    m_connected = true;
}

void UDPSocketPosix::Poll()
{
    if (m_fileDescriptor < 0 || !m_connected || !table_ready())
        return;
    uint32_t count = 0;
    if (table().ioctlBytesReadable(SOCKET(m_fileDescriptor), long(winsock::FIONREAD_WS), &count) != 0)
        count = 0;
    // Events a synchronous send left waiting fire here as well, so a
    // SendComplete does not wait for the next datagram to arrive.
    if (count == 0 && !HasDataToSend() && !m_eventBits)
        return;
    // Receiving may raise an error whose handler closes the socket, so SendFromQueue checks the
    // descriptor and m_connected again. Events set by either step are dispatched together at the
    // end.
    if (count > 0)
        RecvToQueue();
    if (HasDataToSend())
        SendFromQueue();
    DispatchEvents();
}

void UDPSocketPosix::RecvToQueue()
{
    uint32_t count = 0;
    if (table().ioctlBytesReadable(SOCKET(m_fileDescriptor), long(winsock::FIONREAD_WS), &count) != 0 || count == 0)
        return;
    auto* record = static_cast<DatagramRecord*>(RuntimeAllocateBlock(sizeof(DatagramRecord)));
    // One byte more than announced leaves room for the closing zero: for 5 bytes, 6 are allocated
    // and the zero goes to index 5 at most.
    record->data = static_cast<uint8_t*>(RuntimeAllocateBlock(count + 1));
    record->address = static_cast<char*>(RuntimeAllocateBlock(kAddressBlockSize));
    record->address[0] = 0;
    record->length = 0;
    record->port = 0;
    winsock::sockaddr_in from {};
    int fromLength = sizeof(from);
    int const received = table().recvFrom(SOCKET(m_fileDescriptor), reinterpret_cast<char*>(record->data), int(count),
                                          0, reinterpret_cast<winsock::sockaddr*>(&from), &fromLength);
    // An empty datagram (announced as one byte) reads as 0 bytes: it is taken
    // off the socket's queue, so the next poll reaches the one behind it, and
    // dropped without an event.
    if (received <= 0) {
        // The error is read before the record is freed, since later calls could change it.
        int32_t const error = received < 0 ? SocketErrno() : 0;
        DatagramRecordFree(record);
        SetError(error);
        return;
    }
    record->data[received] = 0;
    record->length = uint32_t(received);
    record->port = table().netToHost16 ? table().netToHost16(from.sin_port) : net16(from.sin_port);
    char const* text = table().inetNtoa(from.sin_addr);
    // At most 15 characters are copied, the length of the longest dotted address, and the last
    // byte is set to zero because strncpy adds none when the text fills its limit.
    std::strncpy(record->address, text ? text : "", kAddressBlockSize - 1);
    record->address[kAddressBlockSize - 1] = 0;
    // A full queue drops the datagram, taken off the socket all the same,
    // without an event: the application reads too slowly to want it.
    if (m_receiveQueue.Push(record))
        m_eventBits |= kSocketEventDataAvailable;
}

void UDPSocketPosix::SendFromQueue()
{
    if (m_fileDescriptor < 0 || !m_sendQueue.Count() || !m_connected)
        return;
    DatagramRecord* record = m_sendQueue.Data()[0];
    // The record leaves the queue before anything can fail, so a handler that writes again from
    // SetError does not find it there. It is not freed here, as it belongs to the caller of
    // WriteDatagram.
    m_sendQueue.RemoveAt(0);
    uint32_t address = 0;
    if (!destination_address(record->address, address)) {
        SetError(kSocketNameResolutionError);
        return;
    }
    winsock::sockaddr_in to {};
    to.sin_family = winsock::AF_INET_WS;
    to.sin_port = net16(uint16_t(record->port & 0xFFFF));
    to.sin_addr.s_addr = address;
    if (table().sendTo(SOCKET(m_fileDescriptor), reinterpret_cast<char const*>(record->data), int(record->length), 0,
                       reinterpret_cast<winsock::sockaddr const*>(&to), sizeof(to)) < 0) {
        SetError(SocketErrno());
        return;
    }
    // The bit is only set here; the event itself fires at the next dispatch, normally in Poll.
    m_eventBits |= kSocketEventSendComplete;
}

void UDPSocketPosix::WriteDatagram(DatagramRecord* record)
{
    if (!Bound()) {
        SetError(kSocketInvalidStateError);
        return;
    }
    // The queue holds the caller's pointer, not a copy, so the record has to stay valid until
    // SendFromQueue has taken it.
    m_sendQueue.Append(record);
    SendFromQueue();
}

bool UDPSocketPosix::Membership(TALVstring const& group, bool join)
{
    if (!Bound()) {
        SetError(kSocketInvalidStateError);
        return false;
    }
    // The two words follow the layout of ip_mreq: group address, then local interface, both in
    // network order. An interface of 0 leaves the choice to the system.
    uint32_t request[2] = { table().inetAddr(group.CString()), owner_interface_address(m_owner) };
    bool const nt = SystemIsWindowsNT();
    int const name = join ? (nt ? winsock::IP_ADD_MEMBERSHIP_WS2 : winsock::IP_ADD_MEMBERSHIP_WS1)
                          : (nt ? winsock::IP_DROP_MEMBERSHIP_WS2 : winsock::IP_DROP_MEMBERSHIP_WS1);
    if (table().setSockOpt(SOCKET(m_fileDescriptor), winsock::IPPROTO_IP_WS, name,
                           reinterpret_cast<char const*>(request), sizeof(request)) != 0) {
        SetError(SocketErrno());
        return false;
    }
    return true;
}

bool UDPSocketPosix::JoinMulticastGroup(TALVstring const& group) { return Membership(group, true); }

void UDPSocketPosix::LeaveMulticastGroup(TALVstring const& group) { Membership(group, false); }

int UDPSocketPosix::SetIPOption(int ws2Name, int ws1Name, int32_t value)
{
    // The two Winsock generations number the IP options differently, so each caller passes both
    // names and the system kind picks one. Nonzero means failure, with the reason left in
    // SocketErrno.
    return table().setSockOpt(SOCKET(m_fileDescriptor), winsock::IPPROTO_IP_WS,
                              SystemIsWindowsNT() ? ws2Name : ws1Name, reinterpret_cast<char const*>(&value),
                              sizeof(value));
}

void UDPSocketPosix::SetLoopback(bool on)
{
    // Without a descriptor this returns quietly, so setting the property before binding is no
    // error; UDPSocketBind applies it later.
    if (Port() == -1)
        return;
    if (!Bound()) {
        SetError(kSocketInvalidStateError);
        return;
    }
    m_loopback = on;
    if (SetIPOption(winsock::IP_MULTICAST_LOOP_WS2, winsock::IP_MULTICAST_LOOP_WS1, on ? 1 : 0) != 0) {
        int32_t const error = SocketErrno();
        // A system that lacks the option is tolerated; other failures are reported.
        if (error != kErrnoOptionNotSupported)
            SetError(error);
    }
}

void UDPSocketPosix::SetRouterHops(int32_t hops)
{
    if (Port() == -1)
        return;
    if (!Bound()) {
        SetError(kSocketInvalidStateError);
        return;
    }
    m_routerHops = hops;
    // Ordinary and multicast datagrams have separate hop limits, so both are set. Only the result
    // of the multicast call is checked.
    SetIPOption(winsock::IP_TTL_WS2, winsock::IP_TTL_WS1, hops);
    if (SetIPOption(winsock::IP_MULTICAST_TTL_WS2, winsock::IP_MULTICAST_TTL_WS1, hops) != 0) {
        int32_t const error = SocketErrno();
        if (error != kErrnoOptionNotSupported)
            SetError(error);
    }
}

// Asks the system for the port really bound, which differs from the requested one when that was 0.
// The result -1 also tells SetLoopback and SetRouterHops that there is no socket to change.
int32_t UDPSocketPosix::Port()
{
    if (m_fileDescriptor < 0 || !table_ready() || !table().getSockName)
        return -1;
    winsock::sockaddr_in local {};
    int length = sizeof(local);
    if (table().getSockName(SOCKET(m_fileDescriptor), reinterpret_cast<winsock::sockaddr*>(&local), &length) != 0)
        return -1;
    return table().netToHost16 ? int32_t(table().netToHost16(local.sin_port)) : int32_t(net16(local.sin_port));
}

TALVstring UDPSocketPosix::BroadcastAddress()
{
    int32_t index = -1;
    if (SocketCoreObject* fields = SocketCoreFields(m_owner)) {
        if (fields->NetworkInterface && g_interface_index_of)
            index = g_interface_index_of(fields->NetworkInterface);
    }
    winsock::in_addr address {};
    address.s_addr = g_interface_broadcast_address(index);
    char const* text = table().inetNtoa ? table().inetNtoa(address) : nullptr;
    return TALVstring::FromCString(text ? text : "255.255.255.255", kEncodingASCII);
}

extern "C" UDPSocketImp* RuntimeNewUDPSocketCore(RuntimeObject* owner, UDPSocketListener* listener)
{
    UDPSocketImp* core = RuntimeNew<UDPSocketPosix>(owner);
    // The listener is set after construction, so the constructor's Reset runs without it. The
    // caller owns the core; the UDPSocket class passes nil here and later frees the core with
    // RuntimeDelete.
    core->m_listener = listener;
    return core;
}
