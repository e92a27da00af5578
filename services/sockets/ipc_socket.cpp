// services/sockets/ipc_socket.cpp
//
// IPCSocketImp over the TCP core in IPC mode, and the IPCSocket class.
#include "services/sockets/ipc_socket.h"

#include "runtime/application/application.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "services/sockets/socket_classes.h"
#include "services/sockets/tcp_socket_posix.h"
#include "text/encodings/text_encoding_objects.h"

#include <iterator>
#include <span>

// ---- IPCSocketImp

IPCSocketImp::IPCSocketImp(IPCSocketListener* owner)
    : m_core(RuntimeNewSocketCore(nullptr, this)), m_owner(owner)
{
}

// The core belongs to this object. It was created with this object as its listener, so its events
// arrive at the three methods below.
IPCSocketImp::~IPCSocketImp() { RuntimeDelete(m_core); }

// Passes the event on with this object in place of the core, so the owner does not see the TCP
// layer. Without an owner the event is dropped, as in the next two methods.
void IPCSocketImp::Connected(TCPSocketImp*)
{
    if (m_owner)
        m_owner->Connected(this);
}

void IPCSocketImp::DataAvailable(TCPSocketImp*)
{
    if (m_owner)
        m_owner->DataAvailable(this);
}

void IPCSocketImp::Error(TCPSocketImp*, int32_t code)
{
    if (m_owner)
        m_owner->Error(this, code);
}

void IPCSocketImp::Poll()
{
    if (m_core)
        m_core->Poll();
}

// The path goes to the core and is also kept in m_path, from which Restart can set it again.
void IPCSocketImp::SetPath(TALVstring const& path)
{
    if (!m_core)
        return;
    TCPSocketPosixSetIPCPath(m_core, path.record());
    m_path = path;
}

// Brings the core back to a fresh state before a new connection or listen. The path must come
// last, because closing drops it. The callers have already made sure that m_core is not null.
void IPCSocketImp::Restart()
{
    m_core->Close(false);
    m_core->Reset(true);
    TCPSocketPosixSetIPCPath(m_core, m_path.record());   // the close forgot it
}

void IPCSocketImp::Connect()
{
    // Without a path there is nothing to connect to, and the call does nothing. The error for that
    // case is raised earlier, in start.
    if (!m_core || !m_path.Length())
        return;
    Restart();
    // The address is empty and the port 0, since in this mode the path set by Restart says where
    // to connect.
    m_core->Connect(TALVstring(), 0);
}

void IPCSocketImp::Listen()
{
    if (!m_core || !m_path.Length())
        return;
    Restart();
    // The port is 0 for the same reason as in Connect: the path names the endpoint.
    m_core->Listen(0);
}

// Without a core these three give an empty string, the same as when nothing has been received.
TALVstring IPCSocketImp::Read(int32_t count) { return m_core ? m_core->Read(count) : TALVstring(); }
TALVstring IPCSocketImp::ReadAll() { return m_core ? m_core->ReadAll() : TALVstring(); }
TALVstring IPCSocketImp::Lookahead() { return m_core ? m_core->Lookahead() : TALVstring(); }

void IPCSocketImp::Write(TALVstring const& text)
{
    if (m_core)
        m_core->Write(text);
}

void IPCSocketImp::DiscardPendingSend()
{
    if (m_core)
        m_core->DiscardPendingSend();
}

// Leaves m_path alone, so Connect or Listen can follow without another SetPath.
void IPCSocketImp::Close()
{
    if (!m_core)
        return;
    m_core->Close(false);
    m_core->Reset(true);
}

bool IPCSocketImp::IsConnected() { return SocketCoreIsConnected(m_core); }
int32_t IPCSocketImp::LastErrorCode() { return SocketCoreLastErrorCode(m_core); }
int32_t IPCSocketImp::Handle() { return m_core ? m_core->Handle() : 0; }
int32_t IPCSocketImp::BytesAvailable() { return m_core ? m_core->BytesAvailable() : 0; }
int32_t IPCSocketImp::BytesLeftToSend() { return m_core ? m_core->BytesLeftToSend() : 0; }

// Records an error that the core did not find itself, so that LastErrorCode reports it too.
void IPCSocketImp::KeepErrorCode(int32_t code)
{
    if (m_core)
        m_core->m_lastError = code;
}

// ---- the IPCSocket class

class IPCSocketEventRelay final : public IPCSocketListener {
public:
    // The relay stands between an imp and its control object: it turns the imp's notices into the
    // control's events. It keeps a plain pointer and adds no reference, so it does not keep the
    // control alive.
    explicit IPCSocketEventRelay(RuntimeObject* control) : mOwningControl(control) { }

    void Connected(IPCSocketImp*) override { Fire(316, "Connected"); }
    void DataAvailable(IPCSocketImp*) override { Fire(328, "DataAvailable"); }
    void Error(IPCSocketImp*, int32_t code) override
    {
        if (!mOwningControl) {
            ReportFailedAssertion(kIPCSocketModule, 340, "mOwningControl");
            return;
        }
        // Stored before the event fires, so a handler that asks ReadError or WriteError already
        // gets true.
        reinterpret_cast<IPCSocketObject*>(mOwningControl)->LastErrorCode = code;
        Fire(340, "Error");
    }

    RuntimeObject* mOwningControl;

private:
    void Fire(int32_t line, char const* event)
    {
        if (!mOwningControl) {
            ReportFailedAssertion(kIPCSocketModule, line, "mOwningControl");
            return;
        }
        using Handler = void (*)(RuntimeObject*);
        RuntimeObject* const control = mOwningControl;
        RuntimeLockObject(control);   // a handler may drop the last reference
        // The handler is looked up anew for each event. A control with no handler for it gives
        // null, and the event passes without effect.
        if (auto handler = reinterpret_cast<Handler>(AppEventHandler(control, IPCSocketDefinition(), event)))
            handler(control);
        // This may release the last reference, and finalizing the control deletes this relay.
        // Nothing after it may touch a member, and the local copy of the pointer is what makes the
        // call itself possible.
        RuntimeUnlockObject(control);
    }
};

namespace {

IPCSocketObject* ipc(RuntimeObject* object) { return reinterpret_cast<IPCSocketObject*>(object); }

// Reports a nil object (and, with a second line, a nil imp); true when
// there is an imp to use.
bool checked(RuntimeObject* ctl, int32_t line, char const* condition = "ctl", int32_t impLine = 0)
{
    if (!ctl) {
        ReportFailedAssertion(kIPCSocketModule, line, condition);
        return false;
    }
    // An object has no imp before its initializer and after its finalizer. Callers that pass no
    // impLine treat that case silently.
    if (!ipc(ctl)->mImp) {
        if (impLine)
            ReportFailedAssertion(kIPCSocketModule, impLine, "ctl->mImp");
        return false;
    }
    return true;
}

// Shared by Connect and Listen. The Path property is read here, so a changed path takes effect at
// the next call, not on a connection that is already open.
void start(RuntimeObject* ctl, bool listen)
{
    IPCSocketObject* self = ipc(ctl);
    if (!StringRecordLength(self->Path)) {
        // The code is kept on the core too, so that the LastErrorCode
        // property, which asks the core, reads what the event reported.
        self->mImp->KeepErrorCode(kSocketInvalidStateError);
        // The relay is called directly because the core took no part in this failure. It sets the
        // object's LastErrorCode field and fires the Error event.
        if (self->relay)
            self->relay->Error(self->mImp, kSocketInvalidStateError);
        return;
    }
    self->mImp->SetPath(TALVstring::share(self->Path));
    if (listen)
        self->mImp->Listen();
    else
        self->mImp->Connect();
}

using class_tables::fn;

} // namespace

extern "C" {

// Builds the class description on the first call and returns the same one afterwards; a class name
// that is filled in marks it as built.
ObjectDefinition* IPCSocketDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_STRING_FIELD("Path", IPCSocketObject, Path),
        CLASS_TABLE_READ_ONLY(0x5, "LastErrorCode", TypeOf(IntrinsicType::Integer), IPCSocketLastErrorGetter),
        CLASS_TABLE_READ_ONLY(0x5, "IsConnected", TypeOf(IntrinsicType::Boolean), IPCSocketIsConnected),
        CLASS_TABLE_READ_ONLY(0x5, "Handle", TypeOf(IntrinsicType::Integer), IPCSocketGetHandle),
        CLASS_TABLE_READ_ONLY(0x5, "BytesAvailable", TypeOf(IntrinsicType::Integer), IPCSocketBytesAvailable),
        CLASS_TABLE_READ_ONLY(0x5, "BytesLeftToSend", TypeOf(IntrinsicType::Integer), IPCSocketBytesLeftToSend),
    };
    // The parameter lists come from the helper shared with other socket streams. The counts in the
    // table have to agree with the functions: Read takes a byte count and an encoding, hence 2.
    SocketStreamParameters const p = SocketStreamMethodParameters();
    static MethodDefinition const methods[] = {
        CLASS_TABLE_METHOD("Close", nullptr, nullptr, 0, IPCSocketClose),
        CLASS_TABLE_METHOD("Poll", nullptr, nullptr, 0, IPCSocketPoll),
        CLASS_TABLE_METHOD("Connect", nullptr, nullptr, 0, IPCSocketConnect),
        CLASS_TABLE_METHOD("Listen", nullptr, nullptr, 0, IPCSocketListen),
        CLASS_TABLE_METHOD("Read", TypeOf(IntrinsicType::String), p.read, 2, IPCSocketRead),
        CLASS_TABLE_METHOD("ReadAll", TypeOf(IntrinsicType::String), p.encoding, 1, IPCSocketReadAll),
        CLASS_TABLE_METHOD("Write", nullptr, p.text, 1, IPCSocketWrite),
        CLASS_TABLE_METHOD("Lookahead", TypeOf(IntrinsicType::String), p.encoding, 1, IPCSocketLookahead),
        CLASS_TABLE_METHOD("EOF", TypeOf(IntrinsicType::Boolean), nullptr, 0, IPCSocketEOF),
        CLASS_TABLE_METHOD("ReadError", TypeOf(IntrinsicType::Boolean), nullptr, 0, IPCSocketHadError),
        CLASS_TABLE_METHOD("Flush", nullptr, nullptr, 0, IPCSocketFlush),
        CLASS_TABLE_METHOD("WriteError", TypeOf(IntrinsicType::Boolean), nullptr, 0, IPCSocketHadError),
    };
    static EventDefinition events[] = {
        { 0x4, "Connected", nullptr, nullptr, nullptr, 0 },
        { 0x4, "DataAvailable", nullptr, nullptr, nullptr, 0 },
        { 0x4, "Error", nullptr, nullptr, nullptr, 0 },
    };
    DefinitionBegin(&s_definition, "IPCSocket", sizeof(IPCSocketObject), nullptr);
    // The error codes without NoError.
    std::span<ConstantDefinition const> const constants = SocketErrorConstants().subspan(1);
    ClassAddConstants(&s_definition, constants.data(), int32_t(constants.size()));
    return SocketStreamClassBuild(&s_definition, { CLASS_TABLE_MEMBER(IPCSocketInitializer),
                                                   CLASS_TABLE_MEMBER(IPCSocketFinalizer), properties, methods,
                                                   events });
}

void IPCSocketInitializer(RuntimeObject* ctl)
{
    // A new object has no imp yet, so checked returns false for it as well. The second test lets
    // such an object through and stops only a nil one.
    if (!checked(ctl, 115) && !ctl)
        return;
    // The relay is made first because the imp takes it as its owner.
    ipc(ctl)->relay = RuntimeNew<IPCSocketEventRelay>(ctl);
    ipc(ctl)->mImp = RuntimeNew<IPCSocketImp>(ipc(ctl)->relay);
    ipc(ctl)->Path = nullptr;
    ipc(ctl)->LastErrorCode = 0;
}

// Releases the path string and deletes the two helpers. The fields are nulled, so a later call on
// the object ends in checked instead of using freed memory.
void IPCSocketFinalizer(RuntimeObject* ctl)
{
    if (!ctl) {
        ReportFailedAssertion(kIPCSocketModule, 128, "ctl");
        return;
    }
    IPCSocketObject* self = ipc(ctl);
    StringRecordRelease(self->Path);
    self->Path = nullptr;
    RuntimeDelete(self->relay);
    self->relay = nullptr;
    RuntimeDelete(self->mImp);
    self->mImp = nullptr;
}

void IPCSocketConnect(RuntimeObject* ctl)
{
    if (checked(ctl, 192))
        start(ctl, false);
}

void IPCSocketListen(RuntimeObject* ctl)
{
    if (checked(ctl, 211))
        start(ctl, true);
}

void IPCSocketClose(RuntimeObject* ctl)
{
    if (checked(ctl, 176))
        ipc(ctl)->mImp->Close();
}

void IPCSocketPoll(RuntimeObject* ctl)
{
    if (checked(ctl, 184))
        ipc(ctl)->mImp->Poll();
}

StringRecord* IPCSocketRead(RuntimeObject* ctl, int32_t byteCount, RuntimeObject* encoding)
{
    // The received bytes go through SocketReceivedText together with the caller's encoding. A nil
    // object or a missing imp gives a null string.
    return checked(ctl, 230) ? SocketReceivedText(ipc(ctl)->mImp->Read(byteCount), encoding) : nullptr;
}

StringRecord* IPCSocketReadAll(RuntimeObject* ctl, RuntimeObject* encoding)
{
    return checked(ctl, 245) ? SocketReceivedText(ipc(ctl)->mImp->ReadAll(), encoding) : nullptr;
}

StringRecord* IPCSocketLookahead(RuntimeObject* ctl, RuntimeObject* encoding)
{
    return checked(ctl, 272) ? SocketReceivedText(ipc(ctl)->mImp->Lookahead(), encoding) : nullptr;
}

void IPCSocketWrite(RuntimeObject* ctl, StringRecord* text)
{
    // Nil and empty text stop here, so the core is not asked to send nothing.
    if (checked(ctl, 260) && StringRecordLength(text))
        ipc(ctl)->mImp->Write(TALVstring::share(text));
}

// Gives the core one poll, then has it discard the data still waiting to be sent. It does not wait
// for the queue to empty, so a caller that needs everything delivered should watch BytesLeftToSend
// first.
void IPCSocketFlush(RuntimeObject* ctl)
{
    if (!checked(ctl, 156, "ctl", 157))
        return;
    ipc(ctl)->mImp->Poll();
    if (ipc(ctl)->mImp)   // a handler may have closed it
        ipc(ctl)->mImp->DiscardPendingSend();
}

// True only when the connection is gone and the received bytes have been read, so data that
// arrived before a close can still be fetched. A nil object or a missing imp gives true, which
// lets a loop that reads until the end stop.
bool IPCSocketEOF(RuntimeObject* ctl)
{
    if (!checked(ctl, 168, "ctl", 169))
        return true;
    return !ipc(ctl)->mImp->IsConnected() && ipc(ctl)->mImp->BytesAvailable() == 0;
}

int32_t IPCSocketLastErrorGetter(RuntimeObject* ctl, int32_t)
{
    if (!checked(ctl, 147))
        return 0;
    // Copies the core's code into the object's field, so reading this property also changes what
    // IPCSocketHadError answers afterwards.
    ipc(ctl)->LastErrorCode = ipc(ctl)->mImp->LastErrorCode();
    return ipc(ctl)->LastErrorCode;
}

// Serves both ReadError and WriteError, which therefore give the same answer. It looks at the
// stored field and not at the core, so it works without an imp.
bool IPCSocketHadError(RuntimeObject* ctl)
{
    if (!ctl) {
        ReportFailedAssertion(kIPCSocketModule, 140, "ctl");
        return false;
    }
    return ipc(ctl)->LastErrorCode != 0;
}

bool IPCSocketIsConnected(RuntimeObject* ctl, int32_t)
{
    // A nil object or a missing imp counts as not connected; the getters below give 0 in the same
    // cases.
    return checked(ctl, 286) && ipc(ctl)->mImp->IsConnected();
}

int32_t IPCSocketGetHandle(RuntimeObject* ctl, int32_t)
{
    return checked(ctl, 294, "obj") ? ipc(ctl)->mImp->Handle() : 0;
}

int32_t IPCSocketBytesAvailable(RuntimeObject* ctl, int32_t)
{
    return checked(ctl, 301, "obj") ? ipc(ctl)->mImp->BytesAvailable() : 0;
}

int32_t IPCSocketBytesLeftToSend(RuntimeObject* ctl, int32_t)
{
    return checked(ctl, 308, "obj") ? ipc(ctl)->mImp->BytesLeftToSend() : 0;
}

} // extern "C"
