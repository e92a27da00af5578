// services/sockets/udp_socket_class.cpp
//
// The UDPSocket and Datagram classes and their entry points. A datagram
// written by the application is handed to the core as a record that
// borrows the Datagram's strings; the core sends it before WriteDatagram
// returns.
#include "services/sockets/socket_classes.h"

#include "runtime/error_reporter.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "services/sockets/udp_socket_posix.h"
#include "text/encodings/text_encoding_objects.h"
#include "text/numbers/text_to_number.h"

#include <cstring>
#include <iterator>

namespace {

// Connects the runtime's UDPSocket and Datagram objects to the datagram core. Two lazily built
// class tables name the entry points below them, and those entry points reach the core through
// udp_core, doing nothing or returning an empty result when it yields nil. Outgoing data goes from
// a Datagram to a stack record to WriteDatagram; incoming data comes from ReadDatagram as a heap
// record, is copied into a new Datagram, and the record is freed. Hop count and loopback live in
// the object's own fields as well as in the core, so UDPSocketBind can apply them to each new
// descriptor.
constexpr int32_t kLineLeftToSendCtl = 1165;
constexpr int32_t kLineDatagramNil = 1300;

UDPSocketObject* udp(RuntimeObject* object) { return reinterpret_cast<UDPSocketObject*>(object); }

// The kind check guards the static_cast: an object whose owner kind is not UDPSocket gives nil
// instead of a core of the wrong type. The result is also nil once the destructor has cleared the
// field, so callers test it before use.
UDPSocketImp* udp_core(RuntimeObject* object)
{
    return SocketOwnerKindOf(object) == SocketOwnerKind::UDPSocket ? static_cast<UDPSocketImp*>(udp(object)->core.socket)
                                                                   : nullptr;
}

DatagramObject* datagram(RuntimeObject* object) { return reinterpret_cast<DatagramObject*>(object); }

ParameterDefinition g_group_parameter[] = { { "Group", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
ParameterDefinition g_write_parameters[] = {
    { "Address", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "Data", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};
// The type is nil here because it comes from DatagramDefinition() at run time; UDPSocketDefinition
// fills it in before the methods are added. The encoding parameter below is completed the same
// way.
ParameterDefinition g_datagram_parameter[] = { { "data", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_encoding_parameter[] = { { "encoding", nullptr, kParameterOptional, 0, 0, {} } };

// Copies the bytes, so the source may be freed afterwards, and hands the string's reference to the
// caller through leak(). Zero length gives nil, which stands for the empty string.
StringRecord* tagged_copy(char const* bytes, uint32_t length, uint32_t encoding)
{
    if (!length)
        return nullptr;
    TALVstring text;
    text.SetBytes(bytes, length);
    text.SetEncoding(encoding);
    return text.leak();
}

} // namespace

extern "C" {

ObjectDefinition* UDPSocketDefinition()
{
    static ObjectDefinition s_definition;
    // A class name already set marks the definition as made, so later calls return the same static
    // object and do not add its members twice.
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "RouterHops", TypeOf(IntrinsicType::Integer), intGetter, UDPSocketRouterHops,
                             int32_t(offsetof(UDPSocketObject, RouterHops))),
        CLASS_TABLE_PROPERTY(0x4, "SendToSelf", TypeOf(IntrinsicType::Boolean), boolGetter, UDPSocketSetLoopback,
                             int32_t(offsetof(UDPSocketObject, SendToSelf))),
        CLASS_TABLE_READ_ONLY(0x5, "PacketsAvailable", TypeOf(IntrinsicType::Integer), PacketsAvailableGetter),
        CLASS_TABLE_READ_ONLY(0x5, "BroadcastAddress", TypeOf(IntrinsicType::String), UDPSocketGetBroadcast),
        CLASS_TABLE_READ_ONLY(0x5, "PacketsLeftToSend", TypeOf(IntrinsicType::Integer), UDPSocketPacketsLeftToSend),
    };
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("JoinMulticastGroup", TypeOf(IntrinsicType::Boolean), g_group_parameter, 1,
                           SocketJoinMulticastGroup),
        CLASS_TABLE_METHOD("LeaveMulticastGroup", nullptr, g_group_parameter, 1, SocketLeaveMulticastGroup),
        CLASS_TABLE_METHOD("Write", nullptr, g_write_parameters, 2, UDPSocketWrite),
        CLASS_TABLE_METHOD("Write", nullptr, g_datagram_parameter, 1, UDPSocketWriteDatagram),
        CLASS_TABLE_METHOD("Read", nullptr, g_encoding_parameter, 1, UDPReadDatagram),
    };
    DefinitionBegin(&s_definition, "UDPSocket", sizeof(UDPSocketObject), SocketCoreDefinition());
    g_datagram_parameter[0].type = DatagramDefinition();
    g_encoding_parameter[0].type = TextEncodingDefinition();
    // Index 4 is the Read row, the fifth in the table above. A row inserted before it moves Read,
    // and this index must move with it.
    methods[4].returnType = DatagramDefinition();
    s_definition.initializer = CLASS_TABLE_MEMBER(RuntimeUDPSocketConstructor);
    s_definition.finalizer = CLASS_TABLE_MEMBER(RuntimeUDPSocketDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* DatagramDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "Address", TypeOf(IntrinsicType::String), stringGetter, stringSetter,
                             int32_t(offsetof(DatagramObject, Address))),
        CLASS_TABLE_PROPERTY(0x4, "Data", TypeOf(IntrinsicType::String), stringGetter, stringSetter,
                             int32_t(offsetof(DatagramObject, Data))),
        CLASS_TABLE_PROPERTY(0x4, "Port", TypeOf(IntrinsicType::Integer), intGetter, intSetter,
                             int32_t(offsetof(DatagramObject, Port))),
    };
    DefinitionBegin(&s_definition, "Datagram", sizeof(DatagramObject), nullptr);
    s_definition.finalizer = CLASS_TABLE_MEMBER(RuntimeDatagramFinalizer);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddEvents(&s_definition, nullptr, 0);
    s_definition.built = 1;
    return &s_definition;
}

// The defaults are written straight to the fields, not through the setters: the new core has no
// descriptor yet, and UDPSocketBind passes both values on later.
void RuntimeUDPSocketConstructor(RuntimeObject* ctl)
{
    udp(ctl)->core.socket = RuntimeNewUDPSocketCore(ctl, nullptr);
    udp(ctl)->RouterHops = 1;
    udp(ctl)->SendToSelf = 1;
}

void RuntimeUDPSocketDestructor(RuntimeObject* ctl)
{
    SocketImp* c = udp(ctl)->core.socket;
    // The field is cleared before the core is deleted, so an entry point reached during the
    // deletion gets nil from udp_core rather than a half-destroyed core.
    udp(ctl)->core.socket = nullptr;
    RuntimeDelete(c);
}

void UDPSocketRouterHops(RuntimeObject* ctl, int32_t, int32_t hops)
{
    if (!ctl)
        return;
    // The field is stored even without a core or a bound socket. The core's SetRouterHops returns
    // quietly while there is no descriptor, and the stored value takes effect at the next
    // UDPSocketBind. SendToSelf follows the same pattern.
    udp(ctl)->RouterHops = hops;
    if (UDPSocketImp* c = udp_core(ctl))
        c->SetRouterHops(hops);
}

void UDPSocketSetLoopback(RuntimeObject* ctl, int32_t, bool on)
{
    if (!ctl)
        return;
    udp(ctl)->SendToSelf = on ? 1 : 0;
    if (UDPSocketImp* c = udp_core(ctl))
        c->SetLoopback(on);
}

int32_t PacketsAvailableGetter(RuntimeObject* ctl, int32_t)
{
    UDPSocketImp* c = udp_core(ctl);
    return c ? c->PacketsAvailable() : 0;
}

StringRecord* UDPSocketGetBroadcast(RuntimeObject* ctl, int32_t)
{
    UDPSocketImp* c = udp_core(ctl);
    return c ? c->BroadcastAddress().leak() : nullptr;
}

int32_t UDPSocketPacketsLeftToSend(RuntimeObject* ctl, int32_t)
{
    if (!ctl) {
        ReportFailedAssertion(kSocketAccessorsModule, kLineLeftToSendCtl, "ctl");
        return 0;
    }
    UDPSocketImp* c = udp_core(ctl);
    return c ? c->PacketsLeftToSend() : 0;
}

bool SocketJoinMulticastGroup(RuntimeObject* ctl, StringRecord* group)
{
    UDPSocketImp* c = udp_core(ctl);
    // False means either that there is no UDP core or that the core could not join; in the second
    // case the core has also raised an error.
    return c && c->JoinMulticastGroup(TALVstring::share(group));
}

void SocketLeaveMulticastGroup(RuntimeObject* ctl, StringRecord* group)
{
    if (UDPSocketImp* c = udp_core(ctl))
        c->LeaveMulticastGroup(TALVstring::share(group));
}

// Wraps the two strings in a temporary Datagram so that both forms of Write share one path. Each
// field owns the reference leaked into it, which RuntimeDatagramFinalizer releases when the object
// goes.
void UDPSocketWrite(RuntimeObject* ctl, StringRecord* address, StringRecord* data)
{
    RuntimeObject* made = CreateInstance(DatagramDefinition());
    if (!made)
        return;
    datagram(made)->Address = TALVstring::share(address).leak();
    datagram(made)->Data = TALVstring::share(data).leak();
    UDPSocketWriteDatagram(ctl, made);
    RuntimeUnlockObject(made);
}

void UDPSocketWriteDatagram(RuntimeObject* ctl, RuntimeObject* d)
{
    UDPSocketImp* c = udp_core(ctl);
    if (!c || !d)
        return;
    // The port is chosen in order: the Datagram's own nonzero Port, then a port in the address
    // text, then the socket's Port.
    int32_t port = udp(ctl)->core.Port;
    TALVstring address = TALVstring::share(datagram(d)->Address);
    if (datagram(d)->Port != 0) {
        port = datagram(d)->Port;
    } else {
        // "host:port" names its port; any other text is the address alone.
        char const* text = address.CString();
        char const* colon = std::strchr(text, ':');
        if (colon && !std::strchr(colon + 1, ':')) {
            uint32_t const at = uint32_t(colon - text);
            // The port text is taken before address is shortened, since the next assignment
            // removes that part.
            TALVstring portText = TALVstring::MidToEnd(address, at + 1);
            port = FPToInt(StringVal(portText.record()));
            address = TALVstring::LeftBytes(address, at);
        }
    }
    TALVstring data = TALVstring::share(datagram(d)->Data);
    // The record points into the locals address and data, which therefore have to outlive the
    // WriteDatagram call.
    DatagramRecord record { const_cast<char*>(address.CString()), port,
                            data.Length() ? const_cast<uint8_t*>(data.Bytes()) : nullptr, data.Length() };
    c->WriteDatagram(&record);
}

RuntimeObject* UDPReadDatagram(RuntimeObject* ctl, RuntimeObject* encoding)
{
    UDPSocketImp* c = udp_core(ctl);
    if (!c)
        return nullptr;
    // The object is made before the queue is read, so a failed creation leaves the datagram queued
    // instead of losing it.
    RuntimeObject* made = CreateInstance(DatagramDefinition());
    if (!made)
        return nullptr;
    DatagramRecord* record = c->ReadDatagram();
    if (!record) {
        RuntimeUnlockObject(made);
        return nullptr;
    }
    uint32_t const tag = GetEncodingFromTEObject(encoding);
    // Both strings are copied out before DatagramRecordFree releases the buffers they come from.
    // The encoding only tags the bytes; nothing is converted.
    datagram(made)->Data = tagged_copy(reinterpret_cast<char const*>(record->data), record->length, tag);
    datagram(made)->Address = tagged_copy(record->address, uint32_t(std::strlen(record->address)), tag);
    datagram(made)->Port = record->port;
    DatagramRecordFree(record);
    return made;
}

bool UDPSocketIsBound(RuntimeObject* ctl)
{
    UDPSocketImp* c = udp_core(ctl);
    return c && c->m_connected;
}

void UDPSocketBind(RuntimeObject* ctl)
{
    UDPSocketImp* c = udp_core(ctl);
    if (!c)
        return;
    // Binding again starts from a closed and reset core, so the new port replaces the old one.
    if (c->m_connected) {
        c->Close(false);
        c->Reset(true);
    }
    c->Bind(udp(ctl)->core.Port);
    // The options are applied only after a successful bind, because they are set on the descriptor
    // itself and a new descriptor does not carry over the old one's settings.
    if (c->m_connected) {
        c->SetLoopback(udp(ctl)->SendToSelf != 0);
        c->SetRouterHops(udp(ctl)->RouterHops);
    }
}

void RuntimeDatagramFinalizer(RuntimeObject* d)
{
    if (!d) {
        ReportFailedAssertion(kSocketAccessorsModule, kLineDatagramNil, "d");
        return;
    }
    StringRecordRelease(datagram(d)->Address);
    StringRecordRelease(datagram(d)->Data);
    // Clearing the fields keeps a second pass from releasing the same strings again.
    datagram(d)->Address = datagram(d)->Data = nullptr;
}

} // extern "C"
