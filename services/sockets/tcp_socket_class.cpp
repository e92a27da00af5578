// services/sockets/tcp_socket_class.cpp
//
// The SocketCore, TCPSocket and Socket classes and their entry points, the
// entry points plug-ins use on sockets, and the registration of all socket
// classes.
#include "services/sockets/socket_classes.h"

#include "runtime/error_reporter.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/objects/builtin_interfaces.h"
#include "services/sockets/tcp_socket_posix.h"
#include "services/sockets/winsock_binding.h"
#include "text/encodings/text_encoding_objects.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>

namespace {

// Each entry point here takes a language object, finds the core in its `socket` field and passes
// the call on; an object of the wrong kind or without a core gets an empty result or nothing
// happens. Connecting and listening first bring the core back to a fresh state, then clear the
// object's error code, then start the core. Received text leaves as a string record whose
// reference belongs to the caller. The class definitions are built once, on first request, and the
// same static definitions serve both the bindings that tell socket kinds apart and the class
// registry.
constexpr int32_t kLinePortCtl = 517;
constexpr int32_t kLinePortCore = 518;
constexpr int32_t kLinePortSetCtl = 544;
constexpr int32_t kLineLeftToSendCtl = 782;
constexpr int32_t kLineEofCtl = 789;
constexpr int32_t kLineEofCore = 790;
constexpr int32_t kLineFlushCtl = 797;
constexpr int32_t kLineFlushCore = 798;

// An unchecked cast: it holds only for objects laid out as SocketCoreObject. A ServerSocket keeps
// its fields elsewhere, so code that may meet one asks SocketCoreFields or SocketOwnerKindOf
// first.
SocketCoreObject* fields(RuntimeObject* object) { return reinterpret_cast<SocketCoreObject*>(object); }

SocketImp* core(RuntimeObject* object) { return object ? fields(object)->socket : nullptr; }

// The kind is tested before the static_cast, which checks nothing by itself. A nil object or a UDP
// socket gives nullptr, and the callers turn that into their empty answer.
TCPSocketImp* tcp_core(RuntimeObject* object)
{
    return SocketOwnerKindOf(object) == SocketOwnerKind::TCPSocket ? static_cast<TCPSocketImp*>(core(object))
                                                                    : nullptr;
}

// Reports a nil object or core; true when both are there.
bool checked(RuntimeObject* object, int32_t objectLine, int32_t coreLine)
{
    if (!object) {
        ReportFailedAssertion(kSocketAccessorsModule, objectLine, "ctl");
        return false;
    }
    // A `coreLine` of 0 leaves the core untested, for callers that can do without one, such as the
    // Port setter.
    if (coreLine && !core(object)) {
        ReportFailedAssertion(kSocketAccessorsModule, coreLine, "ctl->socket");
        return false;
    }
    return true;
}

// A socket being restarted: a pending event is polled out first, then the
// core is closed and fully reset.
void restart(SocketImp* c)
{
    if (c->m_eventBits)
        c->Poll();
    // Close(false) releases the descriptor but leaves the TCP core's byte queues; Reset(true) then
    // replaces them, so no bytes of the old connection reach the new one.
    c->Close(false);
    c->Reset(true);
}

} // namespace

SocketStreamParameters SocketStreamMethodParameters()
{
    // The arrays are static because the returned struct holds only pointers to them, and the
    // method tables keep those pointers after this call returns.
    static ParameterDefinition s_read[] = {
        { "byteCount", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
        { "encoding", nullptr, kParameterOptional, 0, 0, {} },
    };
    static ParameterDefinition s_encoding[] = { { "encoding", nullptr, kParameterOptional, 0, 0, {} } };
    static ParameterDefinition s_text[] = { { "Text", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
    s_read[1].type = TextEncodingDefinition();
    s_encoding[0].type = TextEncodingDefinition();
    return { s_read, s_encoding, s_text };
}

// Expects a definition that DefinitionBegin has already named and sized. `built` is set last, once
// the members, methods, events and both stream interfaces are in place.
ObjectDefinition* SocketStreamClassBuild(ObjectDefinition* definition, SocketStreamClass const& tables)
{
    definition->initializer = tables.initializer;
    definition->finalizer = tables.finalizer;
    ObjectDefinitionSetMembers(definition,
                               ClassBuildProperties(tables.properties.data(), int32_t(tables.properties.size())));
    ClassAddMethods(definition, tables.methods.data(), int32_t(tables.methods.size()));
    ClassAddEvents(definition, tables.events.data(), int32_t(tables.events.size()));
    ObjectDefinitionAddInterface(definition, ReadableDefinition());
    ObjectDefinitionAddInterface(definition, WriteableDefinition());
    definition->built = 1;
    return definition;
}

// The codes are held as text, and the array is static so that the returned span stays valid.
std::span<ConstantDefinition const> SocketErrorConstants()
{
    static ConstantDefinition const s_constants[] = {
        { 0, "NoError", 1, "0" },
        { 0, "OpenDriverError", 1, "100" },
        { 0, "LostConnection", 1, "102" },
        { 0, "NameResolutionError", 1, "103" },
        { 0, "AddressInUseError", 1, "105" },
        { 0, "InvalidStateError", 1, "106" },
        { 0, "InvalidPortError", 1, "107" },
        { 0, "OutOfMemoryError", 1, "108" },
    };
    return s_constants;
}

uint32_t SocketInterfaceAddress(RuntimeObject* networkInterface)
{
    // The lookup is null until the interface layer installs one. Until then, and for a nil
    // interface, the local host's address is the answer.
    auto lookup = SocketGetClassBindings().interfaceAddress;
    if (networkInterface && lookup)
        return lookup(networkInterface);
    return LocalHostAddress();
}

StringRecord* SocketReceivedText(TALVstring text, RuntimeObject* encoding)
{
    // No bytes give a nil string, and the encoding is not consulted.
    if (!text.Length())
        return nullptr;
    uint32_t const tag = GetEncodingFromTEObject(encoding);
    // A record the core still holds (its buffer, given by Lookahead) is
    // copied before it is tagged: the tag belongs to this result only.
    if (text.record()->refCount > 1 && text.Encoding() != tag)
        text = TALVstring::FromBytes(text.Bytes(), text.Length(), tag);
    // When the tag already matches, a shared record needs no copy, since setting the same tag
    // changes nothing for its other holder.
    text.SetEncoding(tag);
    return text.leak();
}

TALVstring DottedAddress(uint32_t address)
{
    uint8_t const* b = reinterpret_cast<uint8_t const*>(&address);
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return TALVstring::FromCString(text, kEncodingASCII);
}

extern "C" {

ObjectDefinition* SocketCoreDefinition()
{
    static ObjectDefinition s_definition;
    // A definition that has a name was set up by an earlier call and is handed back as it is, so
    // all callers share one pointer.
    if (s_definition.className.Length())
        return &s_definition;
    // NetworkInterface uses the general object accessors, which find the field by the offset in
    // the last column. Port has accessors of its own, because its value may come from the core.
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "Port", TypeOf(IntrinsicType::Integer), SocketPortGetter, SocketPortSetter, 0),
        CLASS_TABLE_READ_ONLY(0x5, "LocalAddress", TypeOf(IntrinsicType::String), socketLocalAddressGetter),
        CLASS_TABLE_READ_ONLY(0x5, "LastErrorCode", TypeOf(IntrinsicType::Integer), socketLastErrorCode),
        CLASS_TABLE_READ_ONLY(0x5, "IsConnected", TypeOf(IntrinsicType::Boolean), SocketIsConnected),
        CLASS_TABLE_PROPERTY(0x44, "NetworkInterface", nullptr, objGetter, objSetter,
                             int32_t(offsetof(SocketCoreObject, NetworkInterface))),
        CLASS_TABLE_READ_ONLY(0x5, "Handle", TypeOf(IntrinsicType::Integer), SocketGetHandle),
    };
    static MethodDefinition const methods[] = {
        CLASS_TABLE_METHOD("Close", nullptr, nullptr, 0, socketClose),
        CLASS_TABLE_METHOD("Poll", nullptr, nullptr, 0, socketPoll),
        CLASS_TABLE_METHOD("Purge", nullptr, nullptr, 0, SocketPurge),
        CLASS_TABLE_METHOD("Connect", nullptr, nullptr, 0, SocketConnect),
    };
    static EventDefinition events[] = {
        { 0x4, "DataAvailable", nullptr, nullptr, nullptr, 0 },
        { 0x4, "Error", nullptr, nullptr, nullptr, 0 },
        { 0x4, "SendComplete", "userAborted as Boolean", nullptr, nullptr, 0 },
    };
    DefinitionBegin(&s_definition, "SocketCore", sizeof(SocketCoreObject), nullptr);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddEvents(&s_definition, events, int32_t(std::size(events)));
    std::span<ConstantDefinition const> const constants = SocketErrorConstants();
    ClassAddConstants(&s_definition, constants.data(), int32_t(constants.size()));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* TCPSocketDefinition()
{
    static ObjectDefinition s_definition;
    // The same once-only test as in SocketCoreDefinition.
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_STRING_FIELD("Address", TCPSocketObject, Address),
        CLASS_TABLE_READ_ONLY(0x5, "RemoteAddress", TypeOf(IntrinsicType::String), socketRemoteAddressGetter),
        CLASS_TABLE_READ_ONLY(0x5, "BytesAvailable", TypeOf(IntrinsicType::Integer), SocketBytesAvailable),
        CLASS_TABLE_READ_ONLY(0x5, "BytesLeftToSend", TypeOf(IntrinsicType::Integer), TCPSocketBytesLeftToSend),
    };
    SocketStreamParameters const p = SocketStreamMethodParameters();
    // The table is filled on the first call from `p`. It copies only the pointers in `p`, which
    // lead to static arrays, so `p` itself may be a local.
    static MethodDefinition const methods[] = {
        CLASS_TABLE_METHOD("Listen", nullptr, nullptr, 0, SocketListen),
        CLASS_TABLE_METHOD("Read", TypeOf(IntrinsicType::String), p.read, 2, socketRead),
        CLASS_TABLE_METHOD("ReadAll", TypeOf(IntrinsicType::String), p.encoding, 1, SocketReadAll),
        CLASS_TABLE_METHOD("Write", nullptr, p.text, 1, SocketWrite),
        CLASS_TABLE_METHOD("Disconnect", nullptr, nullptr, 0, SocketDisconnect),
        CLASS_TABLE_METHOD("Lookahead", TypeOf(IntrinsicType::String), p.encoding, 1, socketLookahead),
        CLASS_TABLE_METHOD("EOF", TypeOf(IntrinsicType::Boolean), nullptr, 0, TCPSocketEof),
        CLASS_TABLE_METHOD("ReadError", TypeOf(IntrinsicType::Boolean), nullptr, 0, socketLastErrorCode),
        CLASS_TABLE_METHOD("Flush", nullptr, nullptr, 0, TCPSocketFlush),
        CLASS_TABLE_METHOD("WriteError", TypeOf(IntrinsicType::Boolean), nullptr, 0, socketLastErrorCode),
    };
    static EventDefinition events[] = {
        { 0x4, "Connected", nullptr, nullptr, nullptr, 0 },
        { 0x4, "SendProgress", "bytesSent as Integer, bytesLeft as Integer", "Boolean", nullptr, 0 },
    };
    // Naming the base here also builds SocketCore if nothing has asked for it yet.
    DefinitionBegin(&s_definition, "TCPSocket", sizeof(TCPSocketObject), SocketCoreDefinition());
    // The constructor and destructor are given here and not on SocketCore, so the core is made and
    // deleted at the TCPSocket level.
    return SocketStreamClassBuild(&s_definition, { CLASS_TABLE_MEMBER(RuntimeSocketConstructor),
                                                   CLASS_TABLE_MEMBER(RuntimeSocketDestructor), properties,
                                                   methods, events });
}

ObjectDefinition* SocketDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    // Socket adds no members and has the size of TCPSocketObject, so the casts in the TCP entry
    // points hold for its instances too.
    DefinitionBegin(&s_definition, "Socket", sizeof(TCPSocketObject), TCPSocketDefinition());
    s_definition.built = 1;
    return &s_definition;
}

void SocketBindLanguageClasses()
{
    SocketClassBindings bindings;
    bindings.socketCore = SocketCoreDefinition();
    bindings.tcpSocket = TCPSocketDefinition();
    bindings.udpSocket = UDPSocketDefinition();
    bindings.serverSocket = ServerSocketDefinition();
    bindings.makeServerPool = &MakeServerSocketPool;
    // SocketSetClassBindings replaces the whole struct. Without this copy, binding the classes
    // would drop a lookup installed earlier, and interface addresses would fall back to the local
    // host's.
    bindings.interfaceAddress = SocketGetClassBindings().interfaceAddress;   // set by the interface layer
    SocketSetClassBindings(bindings);
}

void RegisterSocketClasses()
{
    SocketBindLanguageClasses();
    RegisterIntrinsicClass(SocketCoreDefinition());
    RegisterIntrinsicClass(TCPSocketDefinition());
    RegisterIntrinsicClass(UDPSocketDefinition());
    RegisterIntrinsicClass(DatagramDefinition());
    RegisterIntrinsicClass(ServerSocketDefinition());
    RegisterIntrinsicClass(SocketDefinition());
}

int32_t SocketPortGetter(RuntimeObject* ctl, int32_t)
{
    // Without a core the stored port is still a useful answer; only a nil object gives 0.
    if (!checked(ctl, kLinePortCtl, kLinePortCore))
        return ctl ? fields(ctl)->Port : 0;
    // The core answers -1 when it has no bound port to tell. With Port set to 0, a listening core
    // may report 49152, the port the system picked, while the field stays 0.
    int32_t const bound = core(ctl)->Port();
    return bound == -1 ? fields(ctl)->Port : bound;
}

// Only stores the value. An open socket keeps its port; the new one is used by the next Connect or
// Listen.
void SocketPortSetter(RuntimeObject* ctl, int32_t, int32_t value)
{
    if (checked(ctl, kLinePortSetCtl, 0))
        fields(ctl)->Port = value;
}

StringRecord* socketLocalAddressGetter(RuntimeObject* ctl, int32_t)
{
    // The field lies at different places in the two layouts, so each kind is read through its own
    // struct. Other objects leave it nil and get the default address.
    RuntimeObject* networkInterface = nullptr;
    if (SocketCoreObject* f = SocketCoreFields(ctl))
        networkInterface = f->NetworkInterface;
    else if (SocketOwnerKindOf(ctl) == SocketOwnerKind::ServerSocket)
        networkInterface = reinterpret_cast<ServerSocketObject*>(ctl)->NetworkInterface;
    return DottedAddress(SocketInterfaceAddress(networkInterface)).leak();
}

// Reads the object's own copy of the code, which the core writes when an error is set, so no core
// is needed here.
int32_t socketLastErrorCode(RuntimeObject* ctl) { return ctl ? fields(ctl)->LastErrorCode : 0; }

bool SocketIsConnected(RuntimeObject* ctl) { return SocketCoreIsConnected(core(ctl)); }

int32_t SocketGetHandle(RuntimeObject* ctl) { return core(ctl) ? core(ctl)->Handle() : 0; }

// Closes without firing an event of its own. The core stays with the object, emptied and ready for
// another Connect or Listen, and text not yet read is gone.
void socketClose(RuntimeObject* ctl)
{
    if (SocketImp* c = core(ctl)) {
        c->Close(false);
        c->Reset(true);
    }
}

void socketPoll(RuntimeObject* ctl)
{
    if (SocketImp* c = core(ctl))
        c->Poll();
}

void SocketPurge(RuntimeObject* ctl)
{
    if (SocketImp* c = core(ctl))
        c->Purge();
}

void SocketConnect(RuntimeObject* ctl)
{
    switch (SocketOwnerKindOf(ctl)) {
    case SocketOwnerKind::TCPSocket: {
        TCPSocketImp* c = tcp_core(ctl);
        if (!c)
            return;
        restart(c);
        // Holds its own reference, so the text stays valid if an event handler replaces Address
        // while the connection is being made.
        TALVstring address = TALVstring::share(reinterpret_cast<TCPSocketObject*>(ctl)->Address);
        // An exact, case-sensitive match that spares a name lookup; "LocalHost" still goes to the
        // resolver.
        if (std::strcmp(address.CString(), "localhost") == 0)
            address = TALVstring::FromCString("127.0.0.1", kEncodingASCII);
        // Cleared after the restart, whose poll may set an error from the old connection, and
        // before Connect, which may fail at once and store a new one.
        fields(ctl)->LastErrorCode = 0;
        c->Connect(address, fields(ctl)->Port);
        return;
    }
    // A UDP socket has no peer to connect to, so Connect binds it instead.
    case SocketOwnerKind::UDPSocket:
        fields(ctl)->LastErrorCode = 0;
        UDPSocketBind(ctl);
        return;
    default:
        return;
    }
}

void SocketListen(RuntimeObject* ctl)
{
    SocketImp* c = core(ctl);
    if (!c)
        return;
    restart(c);
    // Cleared between the restart and Listen for the same reason as in SocketConnect.
    fields(ctl)->LastErrorCode = 0;
    c->Listen(fields(ctl)->Port);
}

StringRecord* socketRemoteAddressGetter(RuntimeObject* ctl, int32_t)
{
    TCPSocketImp* c = tcp_core(ctl);
    return c ? c->RemoteAddress().leak() : nullptr;
}

int32_t SocketBytesAvailable(RuntimeObject* ctl, int32_t)
{
    TCPSocketImp* c = tcp_core(ctl);
    return c ? c->BytesAvailable() : 0;
}

int32_t TCPSocketBytesLeftToSend(RuntimeObject* ctl, int32_t)
{
    if (!checked(ctl, kLineLeftToSendCtl, 0))
        return 0;
    TCPSocketImp* c = tcp_core(ctl);
    return c ? c->BytesLeftToSend() : 0;
}

// Returns what is already buffered and does not wait for more: asking for 100 bytes when 40 have
// arrived gives 40.
StringRecord* socketRead(RuntimeObject* ctl, int32_t byteCount, RuntimeObject* encoding)
{
    TCPSocketImp* c = tcp_core(ctl);
    return c ? SocketReceivedText(c->Read(byteCount), encoding) : nullptr;
}

StringRecord* SocketReadAll(RuntimeObject* ctl, RuntimeObject* encoding)
{
    TCPSocketImp* c = tcp_core(ctl);
    return c ? SocketReceivedText(c->ReadAll(), encoding) : nullptr;
}

// The text stays in the core, whose record may be the very one returned here; SocketReceivedText
// copies such a record before giving it another tag.
StringRecord* socketLookahead(RuntimeObject* ctl, RuntimeObject* encoding)
{
    TCPSocketImp* c = tcp_core(ctl);
    return c ? SocketReceivedText(c->Lookahead(), encoding) : nullptr;
}

// The TCP core only queues the text; the sending is done by later polls or by Flush.
void SocketWrite(RuntimeObject* ctl, StringRecord* text)
{
    if (TCPSocketImp* c = tcp_core(ctl))
        c->Write(TALVstring::share(text));
}

void SocketDisconnect(RuntimeObject* ctl)
{
    SocketImp* c = core(ctl);
    // A socket that is not connected gets neither a close nor an Error event.
    if (!c || !c->m_connected)
        return;
    socketClose(ctl);
    // Set after the close and before SocketFireError, which copies it from the core into
    // LastErrorCode, so the handler sees a lost connection.
    c->m_lastError = kSocketLostConnection;
    SocketFireError(ctl);
}

bool TCPSocketEof(RuntimeObject* ctl)
{
    if (!checked(ctl, kLineEofCtl, kLineEofCore))
        return true;
    TCPSocketImp* c = tcp_core(ctl);
    // Unread bytes hold this back: if the connection ended with 5 bytes buffered, EOF stays false
    // until they are read. An object of another kind gives false, a nil one true.
    return c && !c->m_connected && c->BytesAvailable() == 0;
}

void TCPSocketFlush(RuntimeObject* ctl)
{
    if (!checked(ctl, kLineFlushCtl, kLineFlushCore))
        return;
    TCPSocketImp* c = tcp_core(ctl);
    if (!c)
        return;
    // Held: an error handler may drop the application's last reference.
    RuntimeLockObject(ctl);
    // Polls do not wait, so this loop keeps the caller busy until the queue is empty, an error is
    // set or the descriptor is gone.
    for (;;) {
        c->Poll();
        if (c->m_lastError != 0 || c->BytesLeftToSend() == 0)
            break;
        // A core that lost its descriptor can send nothing more.
        if (c->Handle() < 0)
            break;
    }
    // After an error or a lost descriptor this drops what could not be sent. It comes before the
    // unlock, which may destroy the object and the core with it.
    c->DiscardPendingSend();
    RuntimeUnlockObject(ctl);
}

void RuntimeSocketConstructor(RuntimeObject* ctl) { fields(ctl)->socket = RuntimeNewSocketCore(ctl, nullptr); }

// The destructor of the core closes the descriptor, so an open connection ends with its object.
void RuntimeSocketDestructor(RuntimeObject* ctl)
{
    auto* self = reinterpret_cast<TCPSocketObject*>(ctl);
    StringRecordRelease(self->Address);
    self->Address = nullptr;
    SocketImp* c = self->core.socket;
    // Detached before the delete, so code that reaches the object while the core is torn down
    // finds no core.
    self->core.socket = nullptr;
    RuntimeDelete(c);
}

void SocketCoreCtor() { }
void TCPSocketCtor() { }
void UDPSocketCtor() { }

void socketDirectConnect(RuntimeObject* ctl, StringRecord* address, int32_t port)
{
    if (SocketOwnerKindOf(ctl) != SocketOwnerKind::TCPSocket)
        return;
    auto* self = reinterpret_cast<TCPSocketObject*>(ctl);
    StringRecord* previous = self->Address;
    // The new text is shared before the old one is released: if both are the same record,
    // releasing first could free it.
    self->Address = TALVstring::share(address).leak();
    StringRecordRelease(previous);
    self->core.Port = port;
    SocketConnect(ctl);
}

void pluginSocketListen(RuntimeObject* ctl)
{
    // SocketListen accepts an object with any kind of core, so the kind is tested here.
    if (SocketOwnerKindOf(ctl) == SocketOwnerKind::TCPSocket)
        SocketListen(ctl);
}

// These plug-in calls carry no encoding, so nil is passed on in its place.
StringRecord* pluginSocketRead(RuntimeObject* ctl, int32_t byteCount) { return socketRead(ctl, byteCount, nullptr); }
StringRecord* pluginSocketReadAll(RuntimeObject* ctl) { return SocketReadAll(ctl, nullptr); }
StringRecord* pluginSocketLookahead(RuntimeObject* ctl) { return socketLookahead(ctl, nullptr); }

uint32_t socketGetEvents(RuntimeObject* ctl) { return SocketCoreTakeEventBits(core(ctl)); }

} // extern "C"
