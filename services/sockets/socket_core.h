// services/sockets/socket_core.h
//
// The socket cores: the implementation object behind every network socket
// (SocketImp, with TCPSocketImp and UDPSocketImp below it), the listener
// interfaces through which ownerless cores report, the process-wide list of
// live cores and its poll, the start and stop of the network layer, and the
// counter that holds socket class events back.
//
// Nothing waits and nothing is driven by window messages: a core learns
// what happened in its Poll, records it in pending flags and ends the poll
// with DispatchEvents, which turns the flags into events. Every flag is
// cleared before its event fires, so a handler that polls again (DoEvents,
// a socket's Poll) does not see it twice; the owner is referenced for the
// whole dispatch, so a handler may drop the last reference of its socket.
// Everything runs on the process's one thread.
#pragma once

#include "runtime/memory/read_buffer.h"
#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

struct EventDescriptor;
struct ObjectDefinition;
class SocketImp;
class TCPSocketImp;
class UDPSocketImp;
class ServerSocketPool;

inline constexpr char kTCPSocketPosixModule[] = "TCPSocketPosix";

// The error codes that reach LastErrorCode (any other value is a Winsock
// error number minus 10000, passed on unmapped).
enum : int32_t {
    kSocketNoError = 0,
    kSocketOpenDriverError = 100,
    kSocketLostConnection = 102,
    kSocketNameResolutionError = 103,
    kSocketAddressInUseError = 105,
    kSocketInvalidStateError = 106,
    kSocketInvalidPortError = 107,
    kSocketOutOfMemoryError = 108,
};

// The kinds of event, as bits of m_eventBits.
enum : uint32_t {
    kSocketEventConnected = 1,
    kSocketEventError = 2,
    kSocketEventDataAvailable = 4,
    kSocketEventSendComplete = 8,
    kSocketEventPoolTopUp = 16,
    kSocketEventSendProgress = 32,
};

// ---- the objects that own cores

// The fields of the language's socket objects that the cores read and write.
struct SocketCoreObject {
    RuntimeObject header;
    SocketImp* socket;
    int32_t Port;
    int32_t LastErrorCode;
    RuntimeObject* NetworkInterface;
};
static_assert(sizeof(SocketCoreObject) == 40, "SocketCore fields");
static_assert(__builtin_offsetof(SocketCoreObject, socket) == 24, "core at +24");
static_assert(__builtin_offsetof(SocketCoreObject, LastErrorCode) == 32, "LastErrorCode at +32");
static_assert(__builtin_offsetof(SocketCoreObject, NetworkInterface) == 36, "NetworkInterface at +36");

struct TCPSocketObject {
    SocketCoreObject core;
    StringRecord* Address;
};
static_assert(__builtin_offsetof(TCPSocketObject, Address) == 40, "Address at +40");

struct ServerSocketObject {
    RuntimeObject header;
    TCPSocketImp* socket;
    int32_t Port;
    RuntimeObject* NetworkInterface;
    int32_t MinimumSocketsAvailable;
    int32_t MaximumSocketsConnected;
};
static_assert(sizeof(ServerSocketObject) == 44, "ServerSocket fields");
static_assert(__builtin_offsetof(ServerSocketObject, NetworkInterface) == 32, "NetworkInterface at +32");

// What the socket classes tell the cores once they are built: the class
// definitions by which an owner is recognised and in which its events are
// declared (DataAvailable, Error, SendComplete in SocketCore; Connected,
// SendProgress in TCPSocket; Error in ServerSocket). Until then an owner is
// of no known class and no class event fires.
struct SocketClassBindings {
    ObjectDefinition* socketCore { nullptr };     // has the LastErrorCode field
    ObjectDefinition* tcpSocket { nullptr };      // TCPSocket and its subclasses
    ObjectDefinition* udpSocket { nullptr };
    ObjectDefinition* serverSocket { nullptr };
    // The pool of a ServerSocket's core; nil without one.
    ServerSocketPool* (*makeServerPool)(TCPSocketImp* core, RuntimeObject* server) { nullptr };
    // The IPv4 address (network order) of a NetworkInterface object; nil
    // binds to no particular interface.
    uint32_t (*interfaceAddress)(RuntimeObject* networkInterface) { nullptr };
};
void SocketSetClassBindings(SocketClassBindings const& bindings);
// Sets only the interfaceAddress hook (kept across later bindings).
void SocketSetInterfaceAddressLookup(uint32_t (*lookup)(RuntimeObject* networkInterface));
SocketClassBindings const& SocketGetClassBindings();

enum class SocketOwnerKind { None, TCPSocket, UDPSocket, ServerSocket, Other };
SocketOwnerKind SocketOwnerKindOf(RuntimeObject* owner);
// The SocketCore fields of an owner of that class (TCPSocket, UDPSocket and
// their subclasses); nil for any other object.
SocketCoreObject* SocketCoreFields(RuntimeObject* object);

// ---- listener interfaces: the defaults do nothing

class SocketListener {
public:
    virtual ~SocketListener() = default;
    virtual void Connected(TCPSocketImp* core);
    virtual void DataAvailable(TCPSocketImp* core);
    virtual void SendComplete(TCPSocketImp* core);
    virtual void Error(TCPSocketImp* core, int32_t code);
    virtual void SendProgress(TCPSocketImp* core, int32_t bytesSent, int32_t bytesLeft);
};

class UDPSocketListener {
public:
    virtual ~UDPSocketListener() = default;
    virtual void SendComplete(UDPSocketImp* core);
    virtual void Error(UDPSocketImp* core, int32_t code);
    virtual void DataAvailable(UDPSocketImp* core);
};

// ---- the server pool, as the TCP core sees it

class ServerSocketPool {
public:
    virtual ~ServerSocketPool() = default;
    // Takes MinimumSocketsAvailable again from the server.
    virtual void RefreshMinimum() = 0;
    virtual int32_t Minimum() const = 0;
    // Adds sockets to the waiting list; true when it is full enough.
    virtual bool TopUp() = 0;
    // The newest waiting socket object (its reference passes to the
    // caller), or nil when none waits or no connection is allowed.
    virtual RuntimeObject* TakeWaitingSocket() = 0;
    // A taken socket now holds a connection: on the connected list, one
    // allowance fewer.
    virtual void AddConnected(RuntimeObject* socket) = 0;
    virtual void Release(TCPSocketImp* pooled) = 0;
    // Closes the pool's sockets when the server's core closes.
    virtual void Dispose() = 0;
    virtual RuntimeObject* Server() const = 0;
};

// ---- the cores

class SocketImp {
public:
    explicit SocketImp(RuntimeObject* owner);
    virtual ~SocketImp();
    SocketImp(SocketImp const&) = delete;
    SocketImp& operator=(SocketImp const&) = delete;

    virtual void Listen(int32_t port);
    virtual void Poll() { }
    virtual void DispatchEvents();
    virtual bool HasDataToSend() { return false; }
    virtual bool HasDataToRead() { return false; }
    virtual void Purge() { }
    virtual void DiscardPendingSend() { }
    virtual int32_t Port() { return -1; }
    virtual int32_t Handle() { return 0; }
    virtual void Close(bool final);
    virtual void Reset(bool full);

    RuntimeObject* m_owner;
    uint32_t m_bytesSent { 0 };
    int32_t m_port { 0 };
    bool m_connectPending { false };
    bool m_dataPending { false };
    bool m_sendCompletePending { false };
    bool m_errorPending { false };
    bool m_acceptPending { false };
    bool m_progressPending { false };
    int32_t m_lastError { 0 };
    uint32_t m_eventBits { 0 };
    bool m_connected { false };
    bool m_holdsOwner { false };

protected:
    // The base part of DispatchEvents: a dispatched error closes the core,
    // and resets it when the owner has a reference besides the caller's
    // `heldByCaller` ones and the core's own.
    void CloseAfterError(int32_t heldByCaller);
};

class TCPSocketImp : public SocketImp {
public:
    explicit TCPSocketImp(RuntimeObject* owner);
    ~TCPSocketImp() override;

    void Listen(int32_t port) override;
    void DispatchEvents() override;
    void Close(bool final) override;
    void Reset(bool full) override;

    // The bytes themselves are the implementation's (TCPSocketPosix): it
    // keeps the send queue and the receive buffer, and this level holds no
    // bytes of its own. HasDataToSend, Purge and DiscardPendingSend are
    // therefore the implementation's too.
    virtual void Connect(TALVstring const& address, int32_t port);
    virtual void Write(TALVstring const& text) = 0;
    virtual TALVstring Read(int32_t count) = 0;
    virtual TALVstring ReadAll() = 0;
    virtual TALVstring RemoteAddress() { return TALVstring(); }
    virtual bool SetError(int32_t code);
    virtual void ReleasePooledSocket(TCPSocketImp* pooled);
    virtual int32_t BytesAvailable() = 0;
    virtual int32_t BytesLeftToSend() = 0;
    virtual TALVstring Lookahead() = 0;
    // The position among the unread received bytes of the first `byte` at
    // or after position `from`, without taking or copying them; -1 when
    // there is none.
    virtual int32_t FindReceivedByte(uint8_t byte, uint32_t from) = 0;

    TALVstring m_address;
    // A send queue and a receive buffer of this level, kept among the
    // core's fields; nothing fills them, since the implementation keeps its
    // own (m_sendBuffer, m_receiveBuffer), and they stay empty.
    TALVstring m_sendText;
    TALVstring m_receiveText;
    SocketListener* m_listener { nullptr };
    bool m_listening { false };
    bool m_listenMode { false };
    ServerSocketPool* m_serverPool { nullptr };
    TCPSocketImp* m_poolServer { nullptr };
    // The answer of the last SendProgress handler of this core, consumed by
    // its next SendComplete. Kept per core: one socket's handler must not
    // abort another socket's send.
    bool m_userAborted { false };

private:
    void DispatchOnce();
};

// A datagram in a UDP core's queues: a received one owns its address and
// data (from RuntimeAllocateBlock); one waiting to be sent belongs to the
// writer.
struct DatagramRecord {
    char* address;
    int32_t port;
    uint8_t* data;
    uint32_t length;
};
void DatagramRecordFree(DatagramRecord* record);

// The received datagrams of a UDP core, oldest first; the queue owns them.
// Taking the oldest is constant work: the records are a ReadBuffer, whose
// read position moves over them (read_buffer.h). Like a kernel's receive
// buffer the queue has room for a
// bounded amount: kDatagramQueueMostBytes, each datagram counted as its
// data and kDatagramRecordCharge bytes (so empty ones count too); a
// datagram that would pass it is dropped.
inline constexpr uint32_t kDatagramQueueMostBytes = 4u << 20;
inline constexpr uint32_t kDatagramRecordCharge = 64;

class DatagramQueue {
public:
    DatagramQueue() = default;
    ~DatagramQueue() { Clear(); }
    DatagramQueue(DatagramQueue const&) = delete;
    DatagramQueue& operator=(DatagramQueue const&) = delete;

    // Queues the record; false, with the record freed, when it has no room.
    bool Push(DatagramRecord* record);
    // The oldest record, its ownership with it; nil when none waits.
    DatagramRecord* Pop();
    // Frees every queued record.
    void Clear();

    uint32_t Count() const { return m_records.Unread(); }
    // The queued amount as the bound counts it.
    uint32_t ChargedBytes() const { return m_charged; }

private:
    ReadBuffer<SimpleVector<DatagramRecord*>> m_records;
    uint32_t m_charged { 0 };
};

class UDPSocketImp : public SocketImp {
public:
    explicit UDPSocketImp(RuntimeObject* owner);
    ~UDPSocketImp() override;

    void DispatchEvents() override;
    bool HasDataToSend() override { return m_sendQueue.Count() != 0; }
    void Purge() override;
    void DiscardPendingSend() override;
    void Reset(bool full) override;

    virtual void Bind(int32_t port) { SocketImp::Listen(port); }
    virtual void WriteDatagram(DatagramRecord* record) { m_sendQueue.Append(record); }
    virtual DatagramRecord* ReadDatagram();
    virtual bool JoinMulticastGroup(TALVstring const&) { return false; }
    virtual void LeaveMulticastGroup(TALVstring const&) { }
    virtual void SetLoopback(bool on) { m_loopback = on; }
    virtual void SetRouterHops(int32_t hops) { m_routerHops = hops; }
    virtual TALVstring BroadcastAddress() { return TALVstring(); }
    virtual int32_t PacketsAvailable() { return int32_t(m_receiveQueue.Count()); }
    virtual int32_t PacketsLeftToSend() { return int32_t(m_sendQueue.Count()); }

    int32_t m_routerHops { 0 };
    bool m_loopback { true };
    DatagramQueue m_receiveQueue;
    SimpleVector<DatagramRecord*> m_sendQueue;
    UDPSocketListener* m_listener { nullptr };
};

// ---- the network layer and the live list

extern "C" {
int32_t NetworkStartup();
bool NetworkIsActive();
int32_t NetworkShutdown();
int32_t NetShutdown();
bool NetIdle(bool skipOwned);
bool NetworkPollSockets(bool skipOwned);

void RuntimeSuspendSocketEvents();
void RuntimeResumeSocketEvents();
bool SocketEventsSuspended();

TCPSocketImp* RuntimeNewSocketCore(RuntimeObject* owner, SocketListener* listener);
bool SocketCoreIsConnected(SocketImp* core);
int32_t SocketCoreLastErrorCode(SocketImp* core);
uint32_t SocketCoreTakeEventBits(SocketImp* core);

// Marks no pool top-up as running, for a top-up left by a raise.
void SocketEndPoolTopUp();

void NetworkPollTimerAcquire();
void NetworkPollTimerRelease();

int32_t DebuggerSocketCount();
RuntimeObject* DebuggerSocketLookup(void* ignored, int32_t index);

// The event-firing functions: nothing for a nil object or one without a
// handler for the event.
void SocketFireDataAvailable(RuntimeObject* object);
void SocketFireError(RuntimeObject* object);
void SocketFireSendComplete(RuntimeObject* object, bool userAborted);
void TCPSocketFireConnected(RuntimeObject* object);
bool TCPSocketFireSendProgress(RuntimeObject* object, int32_t bytesSent, int32_t bytesLeft);
void ServerSocketFireErrorEvent(RuntimeObject* object, int32_t errorCode);
}

// The live list (tests and the debugger's views).
SimpleVector<SocketImp*>& LiveSocketList();
void LiveSocketListAdd(SocketImp* core);
void LiveSocketListRemove(SocketImp* core);
// The shared polling task's period now (2^31 - 1 while parked; 0 before it
// exists) and its users.
int32_t NetworkPollTimerPeriod();
int32_t NetworkPollTimerUsers();
