// services/sockets/socket_core.cpp
//
// The abstract cores: their state, reset and close, joining and leaving the
// live list, and the TCP and UDP dispatch that turns pending flags into
// class events of the owner or calls of a listener. A TCP core that is
// connected or listening holds a reference on its TCPSocket owner, so the
// object lives while the connection does even when the application keeps no
// reference; the Close that drops it may destroy the owner and, through its
// finalizer, the core itself, so nothing touches the core after that Close.
#include "services/sockets/socket_core.h"

#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"

#include <utility>

namespace {

// A pool top-up is running (its AddSocket handlers may poll again).
bool g_top_up_running = false;

// Holds a reference on an object for a scope; nil is ignored.
class OwnerHold {
public:
    explicit OwnerHold(RuntimeObject* object) : m_object(object) { RuntimeLockObject(m_object); }
    ~OwnerHold() { release(); }
    OwnerHold(OwnerHold const&) = delete;
    OwnerHold& operator=(OwnerHold const&) = delete;
    void release()
    {
        RuntimeObject* object = m_object;
        m_object = nullptr;
        RuntimeUnlockObject(object);
    }

private:
    RuntimeObject* m_object;
};

uint32_t charge_of(DatagramRecord const* record) { return record->length + kDatagramRecordCharge; }

} // namespace

// ---- listeners: nothing by default

void SocketListener::Connected(TCPSocketImp*) { }
void SocketListener::DataAvailable(TCPSocketImp*) { }
void SocketListener::SendComplete(TCPSocketImp*) { }
void SocketListener::Error(TCPSocketImp*, int32_t) { }
void SocketListener::SendProgress(TCPSocketImp*, int32_t, int32_t) { }
void UDPSocketListener::SendComplete(UDPSocketImp*) { }
void UDPSocketListener::Error(UDPSocketImp*, int32_t) { }
void UDPSocketListener::DataAvailable(UDPSocketImp*) { }

void DatagramRecordFree(DatagramRecord* record)
{
    if (!record)
        return;
    RuntimeFreeBlock(record->address);
    RuntimeFreeBlock(record->data);
    RuntimeFreeBlock(record);
}

// ---- DatagramQueue

bool DatagramQueue::Push(DatagramRecord* record)
{
    if (!record)
        return false;
    uint32_t const charge = record->length > kDatagramQueueMostBytes ? kDatagramQueueMostBytes + 1 : charge_of(record);
    if (charge > kDatagramQueueMostBytes - m_charged) {
        DatagramRecordFree(record);
        return false;
    }
    SimpleVector<DatagramRecord*>& records = m_records.Items();
    uint32_t const before = records.Count();
    records.Append(record);
    if (records.Count() == before) {
        DatagramRecordFree(record);   // the vector could not grow (reported)
        return false;
    }
    m_charged += charge;
    return true;
}

DatagramRecord* DatagramQueue::Pop()
{
    if (!Count())
        return nullptr;
    DatagramRecord*& slot = m_records.Items().Data()[m_records.ReadPosition()];
    DatagramRecord* const oldest = std::exchange(slot, nullptr);
    m_charged -= charge_of(oldest);
    m_records.Advance(1);
    return oldest;
}

void DatagramQueue::Clear()
{
    SimpleVector<DatagramRecord*> const& records = m_records.Items();
    for (uint32_t i = m_records.ReadPosition(); i < records.Count(); ++i)
        DatagramRecordFree(records.Data()[i]);
    m_records.Clear();
    m_charged = 0;
}

// ---- SocketImp

SocketImp::SocketImp(RuntimeObject* owner) : m_owner(owner)
{
    NetworkStartup();
    SocketImp::Reset(true);
    NetworkPollTimerAcquire();
}

SocketImp::~SocketImp()
{
    SocketImp::Close(true);
    NetworkPollTimerRelease();
}

void SocketImp::Listen(int32_t port)
{
    if (SocketOwnerKindOf(m_owner) == SocketOwnerKind::TCPSocket && !m_holdsOwner) {
        RuntimeLockObject(m_owner);
        m_holdsOwner = true;
    }
    LiveSocketListAdd(this);
    m_port = port;
}

void SocketImp::Close(bool final)
{
    LiveSocketListRemove(this);
    if (!final && m_holdsOwner) {
        m_holdsOwner = false;
        RuntimeUnlockObject(m_owner);   // may destroy the owner, and this core with it
    }
}

void SocketImp::Reset(bool full)
{
    m_connected = false;
    m_lastError = 0;
    m_eventBits = 0;
    m_port = 0;
    m_holdsOwner = false;
    m_bytesSent = 0;
    m_connectPending = false;
    m_sendCompletePending = false;
    m_errorPending = false;
    m_acceptPending = false;
    m_progressPending = false;
    if (full)
        m_dataPending = false;
}

void SocketImp::DispatchEvents() { CloseAfterError(0); }

void SocketImp::CloseAfterError(int32_t heldByCaller)
{
    if (!(m_eventBits & kSocketEventError))
        return;
    bool const survives = m_owner && m_owner->refCount > 1 + heldByCaller;
    Close(false);
    if (survives)
        Reset(false);
}

// ---- TCPSocketImp

TCPSocketImp::TCPSocketImp(RuntimeObject* owner) : SocketImp(owner)
{
    TCPSocketImp::Reset(true);
    m_listener = nullptr;
}

TCPSocketImp::~TCPSocketImp()
{
    TCPSocketImp::Close(true);
    RuntimeDelete(m_serverPool);
    m_serverPool = nullptr;
}

void TCPSocketImp::Listen(int32_t port)
{
    SocketImp::Listen(port);
    m_listenMode = true;
    if (m_serverPool) {
        m_serverPool->RefreshMinimum();
        m_acceptPending = true;
    }
}

void TCPSocketImp::Connect(TALVstring const& address, int32_t port)
{
    if (m_owner && !m_holdsOwner) {
        RuntimeLockObject(m_owner);
        m_holdsOwner = true;
    }
    LiveSocketListAdd(this);
    m_listenMode = false;
    m_port = port;
    m_address = address;
}

void TCPSocketImp::Close(bool final)
{
    if (m_serverPool)
        m_serverPool->Dispose();
    if (TCPSocketImp* server = m_poolServer) {
        m_poolServer = nullptr;
        server->ReleasePooledSocket(this);
    }
    SocketImp::Close(final);
}

void TCPSocketImp::Reset(bool full)
{
    SocketImp::Reset(full);
    m_address = TALVstring();
    m_listenMode = false;
    m_listening = false;
    m_poolServer = nullptr;
    m_userAborted = false;
    RuntimeDelete(m_serverPool);
    m_serverPool = nullptr;
    SocketClassBindings const& classes = SocketGetClassBindings();
    if (SocketOwnerKindOf(m_owner) == SocketOwnerKind::ServerSocket && classes.makeServerPool)
        m_serverPool = classes.makeServerPool(this, m_owner);
}

bool TCPSocketImp::SetError(int32_t code)
{
    if (code != 0)
        m_lastError = code;
    return false;
}

void TCPSocketImp::ReleasePooledSocket(TCPSocketImp* pooled)
{
    if (m_serverPool)
        m_serverPool->Release(pooled);
}

void TCPSocketImp::DispatchEvents()
{
    DispatchOnce();
}

void TCPSocketImp::DispatchOnce()
{
    OwnerHold hold(m_owner);
    bool const held = SocketEventsSuspended();
    bool const deliverable = m_listener || (!held && m_owner);
    for (;;) {
        if (m_connectPending && deliverable) {
            m_connectPending = false;
            m_connected = true;
            m_eventBits |= kSocketEventConnected;
            if (m_listener)
                m_listener->Connected(this);
            else
                TCPSocketFireConnected(m_owner);
        }
        if (m_dataPending && deliverable) {
            m_dataPending = false;
            m_eventBits |= kSocketEventDataAvailable;
            if (m_listener)
                m_listener->DataAvailable(this);
            else
                SocketFireDataAvailable(m_owner);
        }
        if (m_sendCompletePending && deliverable) {
            m_sendCompletePending = false;
            m_eventBits |= kSocketEventSendComplete;
            if (m_listener)
                m_listener->SendComplete(this);
            else
                SocketFireSendComplete(m_owner, m_userAborted);
            m_userAborted = false;
        }
        if (!m_acceptPending)
            break;
        if (g_top_up_running)
            return;   // the hold releases the owner
        if (!m_serverPool) {
            m_acceptPending = false;   // nothing to top up
            break;
        }
        g_top_up_running = true;
        m_eventBits |= kSocketEventPoolTopUp;
        bool again = false;
        if (!SocketEventsSuspended()) {
            if (m_serverPool->TopUp())
                m_acceptPending = false;
            else
                again = true;
        }
        g_top_up_running = false;
        if (!again)
            break;
    }
    if (m_progressPending) {
        int32_t bytesLeft = BytesLeftToSend();
        if (m_listener) {
            m_progressPending = false;
            m_eventBits |= kSocketEventSendProgress;
            m_listener->SendProgress(this, int32_t(m_bytesSent), bytesLeft);
        } else if (!held && m_owner) {
            m_progressPending = false;
            m_eventBits |= kSocketEventSendProgress;
            m_userAborted = TCPSocketFireSendProgress(m_owner, int32_t(m_bytesSent), bytesLeft);
        }
        if (m_listener || !held) {
            bytesLeft = BytesLeftToSend();
            m_bytesSent = 0;
            if (bytesLeft == 0 || m_userAborted) {
                // An aborted send stops here: nothing more of it leaves.
                if (m_userAborted)
                    DiscardPendingSend();
                m_sendCompletePending = true;
                m_eventBits |= kSocketEventSendComplete;
            }
        }
    }
    if (m_errorPending && (m_listener || !held)) {
        m_eventBits |= kSocketEventError;
        m_errorPending = false;
        m_connected = false;
        if (m_listener)
            m_listener->Error(this, m_lastError);
        else if (m_serverPool)
            ServerSocketFireErrorEvent(m_serverPool->Server(), m_lastError);
        else if (m_owner)
            SocketFireError(m_owner);
    }
    // Closed while the owner is still held, so that the close cannot
    // destroy this core before it has finished; the owner survives the
    // close when someone besides this dispatch still references it.
    CloseAfterError(m_owner ? 1 : 0);
}

void SocketEndPoolTopUp() { g_top_up_running = false; }

// ---- UDPSocketImp

UDPSocketImp::UDPSocketImp(RuntimeObject* owner) : SocketImp(owner)
{
    NetworkStartup();
    UDPSocketImp::Reset(true);
}

UDPSocketImp::~UDPSocketImp()
{
    SocketImp::Close(true);
    m_receiveQueue.Clear();
    m_sendQueue.Clear();   // the writers' records
}

void UDPSocketImp::Purge() { m_receiveQueue.Clear(); }

void UDPSocketImp::DiscardPendingSend() { m_sendQueue.Clear(); }

void UDPSocketImp::Reset(bool full)
{
    SocketImp::Reset(full);
    m_routerHops = 0;
    m_loopback = true;
    if (full)
        m_receiveQueue.Clear();
    m_sendQueue.Clear();
}

DatagramRecord* UDPSocketImp::ReadDatagram() { return m_receiveQueue.Pop(); }

// One event a dispatch. An error waits, like the other events, until it
// can be fired; the core closes once it has been.
void UDPSocketImp::DispatchEvents()
{
    OwnerHold hold(m_owner);
    bool const held = SocketEventsSuspended();
    bool fired_error = false;
    if (m_eventBits & kSocketEventDataAvailable) {
        if (m_listener) {
            m_eventBits &= ~kSocketEventDataAvailable;
            m_listener->DataAvailable(this);
        } else if (!held) {
            m_eventBits &= ~kSocketEventDataAvailable;
            SocketFireDataAvailable(m_owner);
        }
    } else if (m_eventBits & kSocketEventError) {
        if (m_listener || !held) {
            m_connected = false;
            m_eventBits &= ~kSocketEventError;
            fired_error = true;
            if (m_listener)
                m_listener->Error(this, m_lastError);
            else
                SocketFireError(m_owner);
        }
    } else if (m_eventBits & kSocketEventSendComplete) {
        if (m_listener) {
            m_eventBits &= ~kSocketEventSendComplete;
            m_listener->SendComplete(this);
        } else if (!held) {
            m_eventBits &= ~kSocketEventSendComplete;
            SocketFireSendComplete(m_owner, false);
        }
    }
    if (fired_error) {
        bool const survives = m_owner && m_owner->refCount > 2;   // the hold is one of them
        Close(false);
        if (survives)
            Reset(false);
    }
}
