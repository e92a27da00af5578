// services/sockets/socket_events.cpp
//
// The socket classes' bindings and the firing of their events: each firing
// function finds the object's handler for the event (declared by the class
// whose definition the bindings name) and calls it with the object and the
// event's arguments. Nothing fires for a nil object, an owner of no bound
// class, or an object without a handler.
#include "services/sockets/socket_core.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <cstring>

namespace {

SocketClassBindings g_bindings {};

bool is_a(RuntimeObject* object, ObjectDefinition* definition)
{
    if (!object || !definition)
        return false;
    RuntimeClass* theClass = LookupObjectDefinition(definition);
    return theClass && RuntimeObjectIsa(object, theClass);
}

// The handler of the event `name` declared in `definition`, or nil.
void* handler_of(RuntimeObject* object, ObjectDefinition* definition, char const* name)
{
    if (!is_a(object, definition))
        return nullptr;
    for (EventDescriptor const* e = definition->hooks; e; e = e->Next()) {
        if (std::strcmp(e->name.CString(), name) == 0)
            return ObjectGetEventInstance(object, e);
    }
    return nullptr;
}

using PlainEvent = void (*)(RuntimeObject* self);

} // namespace

void SocketSetClassBindings(SocketClassBindings const& bindings) { g_bindings = bindings; }

void SocketSetInterfaceAddressLookup(uint32_t (*lookup)(RuntimeObject*)) { g_bindings.interfaceAddress = lookup; }

SocketClassBindings const& SocketGetClassBindings() { return g_bindings; }

SocketOwnerKind SocketOwnerKindOf(RuntimeObject* owner)
{
    if (!owner)
        return SocketOwnerKind::None;
    if (is_a(owner, g_bindings.tcpSocket))
        return SocketOwnerKind::TCPSocket;
    if (is_a(owner, g_bindings.udpSocket))
        return SocketOwnerKind::UDPSocket;
    if (is_a(owner, g_bindings.serverSocket))
        return SocketOwnerKind::ServerSocket;
    return SocketOwnerKind::Other;
}

// The object's SocketCore fields, or nil for an object of another class.
SocketCoreObject* SocketCoreFields(RuntimeObject* object)
{
    return is_a(object, g_bindings.socketCore) ? reinterpret_cast<SocketCoreObject*>(object) : nullptr;
}

extern "C" {

void SocketFireDataAvailable(RuntimeObject* object)
{
    if (auto handler = reinterpret_cast<PlainEvent>(handler_of(object, g_bindings.socketCore, "DataAvailable")))
        handler(object);
}

void SocketFireError(RuntimeObject* object)
{
    SocketCoreObject* fields = SocketCoreFields(object);
    if (!fields)
        return;
    if (fields->socket)
        fields->LastErrorCode = fields->socket->m_lastError;
    if (auto handler = reinterpret_cast<PlainEvent>(handler_of(object, g_bindings.socketCore, "Error")))
        handler(object);
}

void SocketFireSendComplete(RuntimeObject* object, bool userAborted)
{
    using Handler = void (*)(RuntimeObject* self, bool userAborted);
    if (auto handler = reinterpret_cast<Handler>(handler_of(object, g_bindings.socketCore, "SendComplete")))
        handler(object, userAborted);
}

void TCPSocketFireConnected(RuntimeObject* object)
{
    if (auto handler = reinterpret_cast<PlainEvent>(handler_of(object, g_bindings.tcpSocket, "Connected")))
        handler(object);
}

bool TCPSocketFireSendProgress(RuntimeObject* object, int32_t bytesSent, int32_t bytesLeft)
{
    using Handler = bool (*)(RuntimeObject* self, int32_t bytesSent, int32_t bytesLeft);
    auto handler = reinterpret_cast<Handler>(handler_of(object, g_bindings.tcpSocket, "SendProgress"));
    return handler ? handler(object, bytesSent, bytesLeft) : false;
}

void ServerSocketFireErrorEvent(RuntimeObject* object, int32_t errorCode)
{
    using Handler = void (*)(RuntimeObject* self, int32_t errorCode);
    if (auto handler = reinterpret_cast<Handler>(handler_of(object, g_bindings.serverSocket, "Error")))
        handler(object, errorCode);
}

} // extern "C"
