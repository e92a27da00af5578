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

#include <cstring>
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

SocketImp::SocketImp(RuntimeObject* owner) : mOwner(owner)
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
    if (SocketOwnerKindOf(mOwner) == SocketOwnerKind::TCPSocket && !mHoldsOwner) {
        RuntimeLockObject(mOwner);
        mHoldsOwner = true;
    }
    LiveSocketListAdd(this);
    mPort = port;
}

void SocketImp::Close(bool final)
{
    LiveSocketListRemove(this);
    if (!final && mHoldsOwner) {
        mHoldsOwner = false;
        RuntimeUnlockObject(mOwner);   // may destroy the owner, and this core with it
    }
}

void SocketImp::Reset(bool full)
{
    mConnected = false;
    mLastError = 0;
    mEventBits = 0;
    mPort = 0;
    mHoldsOwner = false;
    mBytesSent = 0;
    mConnectPending = false;
    mSendCompletePending = false;
    mErrorPending = false;
    mAcceptPending = false;
    mProgressPending = false;
    if (full)
        mDataPending = false;
}

void SocketImp::DispatchEvents() { CloseAfterError(0); }

void SocketImp::CloseAfterError(int32_t heldByCaller)
{
    if (!(mEventBits & kSocketEventError))
        return;
    bool const survives = mOwner && mOwner->refCount > 1 + heldByCaller;
    Close(false);
    if (survives)
        Reset(false);
}

// ---- TCPSocketImp

TCPSocketImp::TCPSocketImp(RuntimeObject* owner) : SocketImp(owner)
{
    TCPSocketImp::Reset(true);
    mListener = nullptr;
}

TCPSocketImp::~TCPSocketImp()
{
    TCPSocketImp::Close(true);
    RuntimeDelete(mServerPool);
    mServerPool = nullptr;
}

void TCPSocketImp::Listen(int32_t port)
{
    SocketImp::Listen(port);
    mListenMode = true;
    if (mServerPool) {
        mServerPool->RefreshMinimum();
        mAcceptPending = true;
    }
}

void TCPSocketImp::Connect(TALVstring const& address, int32_t port)
{
    if (mOwner && !mHoldsOwner) {
        RuntimeLockObject(mOwner);
        mHoldsOwner = true;
    }
    LiveSocketListAdd(this);
    mListenMode = false;
    mPort = port;
    mAddress = address;
}

void TCPSocketImp::Close(bool final)
{
    if (mServerPool)
        mServerPool->Dispose();
    if (TCPSocketImp* server = mPoolServer) {
        mPoolServer = nullptr;
        server->ReleasePooledSocket(this);
    }
    SocketImp::Close(final);
}

void TCPSocketImp::Reset(bool full)
{
    SocketImp::Reset(full);
    mAddress = TALVstring();
    mSendText = TALVstring();
    mListenMode = false;
    if (full)
        mReceiveText.Clear();
    mListening = false;
    mPoolServer = nullptr;
    mUserAborted = false;
    RuntimeDelete(mServerPool);
    mServerPool = nullptr;
    SocketClassBindings const& classes = SocketGetClassBindings();
    if (SocketOwnerKindOf(mOwner) == SocketOwnerKind::ServerSocket && classes.makeServerPool)
        mServerPool = classes.makeServerPool(this, mOwner);
}

void TCPSocketImp::Write(TALVstring const& text) { mSendText.Append(text); }

TALVstring TCPSocketImp::Read(int32_t count)
{
    if (count <= 0)
        return TALVstring();
    if (uint32_t(count) >= mReceiveText.Unread())
        return ReadAll();
    TALVstring taken = TALVstring::MidBytes(mReceiveText.Items(), int32_t(mReceiveText.ReadPosition()), count);
    mReceiveText.Advance(uint32_t(count));
    return taken;
}

TALVstring TCPSocketImp::ReadAll()
{
    mReceiveText.Compact();
    TALVstring all = std::move(mReceiveText.Items());
    mReceiveText.Clear();
    return all;
}

// Every buffered byte, which stay buffered: the buffer itself once the read
// bytes are dropped, so looking again before the next read copies nothing.
TALVstring TCPSocketImp::Lookahead()
{
    mReceiveText.Compact();
    return mReceiveText.Items();
}

bool TCPSocketImp::SetError(int32_t code)
{
    if (code != 0)
        mLastError = code;
    return false;
}

void TCPSocketImp::ReleasePooledSocket(TCPSocketImp* pooled)
{
    if (mServerPool)
        mServerPool->Release(pooled);
}

void TCPSocketImp::DispatchEvents()
{
    DispatchOnce();
}

void TCPSocketImp::DispatchOnce()
{
    OwnerHold hold(mOwner);
    bool const held = SocketEventsSuspended();
    bool const deliverable = mListener || (!held && mOwner);
    for (;;) {
        if (mConnectPending && deliverable) {
            mConnectPending = false;
            mConnected = true;
            mEventBits |= kSocketEventConnected;
            if (mListener)
                mListener->Connected(this);
            else
                TCPSocketFireConnected(mOwner);
        }
        if (mDataPending && deliverable) {
            mDataPending = false;
            mEventBits |= kSocketEventDataAvailable;
            if (mListener)
                mListener->DataAvailable(this);
            else
                SocketFireDataAvailable(mOwner);
        }
        if (mSendCompletePending && deliverable) {
            mSendCompletePending = false;
            mEventBits |= kSocketEventSendComplete;
            if (mListener)
                mListener->SendComplete(this);
            else
                SocketFireSendComplete(mOwner, mUserAborted);
            mUserAborted = false;
        }
        if (!mAcceptPending)
            break;
        if (g_top_up_running)
            return;   // the hold releases the owner
        if (!mServerPool) {
            mAcceptPending = false;   // nothing to top up
            break;
        }
        g_top_up_running = true;
        mEventBits |= kSocketEventPoolTopUp;
        bool again = false;
        if (!SocketEventsSuspended()) {
            if (mServerPool->TopUp())
                mAcceptPending = false;
            else
                again = true;
        }
        g_top_up_running = false;
        if (!again)
            break;
    }
    if (mProgressPending) {
        int32_t bytesLeft = BytesLeftToSend();
        if (mListener) {
            mProgressPending = false;
            mEventBits |= kSocketEventSendProgress;
            mListener->SendProgress(this, int32_t(mBytesSent), bytesLeft);
        } else if (!held && mOwner) {
            mProgressPending = false;
            mEventBits |= kSocketEventSendProgress;
            mUserAborted = TCPSocketFireSendProgress(mOwner, int32_t(mBytesSent), bytesLeft);
        }
        if (mListener || !held) {
            bytesLeft = BytesLeftToSend();
            mBytesSent = 0;
            if (bytesLeft == 0 || mUserAborted) {
                // An aborted send stops here: nothing more of it leaves.
                if (mUserAborted)
                    DiscardPendingSend();
                mSendCompletePending = true;
                mEventBits |= kSocketEventSendComplete;
            }
        }
    }
    if (mErrorPending && (mListener || !held)) {
        mEventBits |= kSocketEventError;
        mErrorPending = false;
        mConnected = false;
        if (mListener)
            mListener->Error(this, mLastError);
        else if (mServerPool)
            ServerSocketFireErrorEvent(mServerPool->Server(), mLastError);
        else if (mOwner)
            SocketFireError(mOwner);
    }
    // Closed while the owner is still held, so that the close cannot
    // destroy this core before it has finished; the owner survives the
    // close when someone besides this dispatch still references it.
    CloseAfterError(mOwner ? 1 : 0);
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
    mReceiveQueue.Clear();
    mSendQueue.Clear();   // the writers' records
}

void UDPSocketImp::Purge() { mReceiveQueue.Clear(); }

void UDPSocketImp::DiscardPendingSend() { mSendQueue.Clear(); }

void UDPSocketImp::Reset(bool full)
{
    SocketImp::Reset(full);
    mRouterHops = 0;
    mLoopback = true;
    if (full)
        mReceiveQueue.Clear();
    mSendQueue.Clear();
}

DatagramRecord* UDPSocketImp::ReadDatagram() { return mReceiveQueue.Pop(); }

// One event a dispatch. An error waits, like the other events, until it
// can be fired; the core closes once it has been.
void UDPSocketImp::DispatchEvents()
{
    OwnerHold hold(mOwner);
    bool const held = SocketEventsSuspended();
    bool fired_error = false;
    if (mEventBits & kSocketEventDataAvailable) {
        if (mListener) {
            mEventBits &= ~kSocketEventDataAvailable;
            mListener->DataAvailable(this);
        } else if (!held) {
            mEventBits &= ~kSocketEventDataAvailable;
            SocketFireDataAvailable(mOwner);
        }
    } else if (mEventBits & kSocketEventError) {
        if (mListener || !held) {
            mConnected = false;
            mEventBits &= ~kSocketEventError;
            fired_error = true;
            if (mListener)
                mListener->Error(this, mLastError);
            else
                SocketFireError(mOwner);
        }
    } else if (mEventBits & kSocketEventSendComplete) {
        if (mListener) {
            mEventBits &= ~kSocketEventSendComplete;
            mListener->SendComplete(this);
        } else if (!held) {
            mEventBits &= ~kSocketEventSendComplete;
            SocketFireSendComplete(mOwner, false);
        }
    }
    if (fired_error) {
        bool const survives = mOwner && mOwner->refCount > 2;   // the hold is one of them
        Close(false);
        if (survives)
            Reset(false);
    }
}
