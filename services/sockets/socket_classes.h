// services/sockets/socket_classes.h
//
// The language's socket classes: SocketCore (the abstract base), TCPSocket
// and Socket, UDPSocket and Datagram, ServerSocket with its pool, and the
// entry points behind their members and those plug-ins use on sockets.
// Every socket object owns the core its initializer makes; the members
// forward to the core and translate between properties and core state.
// Their consistency reports name the module RuntimeSocketAccessors.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "services/sockets/socket_core.h"

#include <cstddef>
#include <span>

inline constexpr char kSocketAccessorsModule[] = "RuntimeSocketAccessors";

struct UDPSocketObject {
    SocketCoreObject core;
    int32_t RouterHops;
    uint8_t SendToSelf;
};
static_assert(offsetof(UDPSocketObject, RouterHops) == 40 && offsetof(UDPSocketObject, SendToSelf) == 44,
              "UDPSocket fields");

struct DatagramObject {
    RuntimeObject header;
    StringRecord* Address;
    StringRecord* Data;
    int32_t Port;
};
static_assert(sizeof(DatagramObject) == 36 && offsetof(DatagramObject, Port) == 32, "Datagram fields");

extern "C" {
ObjectDefinition* SocketCoreDefinition();
ObjectDefinition* TCPSocketDefinition();
ObjectDefinition* SocketDefinition();
ObjectDefinition* UDPSocketDefinition();
ObjectDefinition* DatagramDefinition();
ObjectDefinition* ServerSocketDefinition();
// Registers SocketCore, TCPSocket, UDPSocket, Datagram, ServerSocket and
// Socket in that order, and gives the cores their class bindings.
void RegisterSocketClasses();
// Only the class bindings of the cores.
void SocketBindLanguageClasses();

// SocketCore and TCPSocket
int32_t SocketPortGetter(RuntimeObject* ctl, int32_t parameter);
void SocketPortSetter(RuntimeObject* ctl, int32_t parameter, int32_t value);
StringRecord* socketLocalAddressGetter(RuntimeObject* ctl, int32_t parameter);
int32_t socketLastErrorCode(RuntimeObject* ctl);
bool SocketIsConnected(RuntimeObject* ctl);
int32_t SocketGetHandle(RuntimeObject* ctl);
void socketClose(RuntimeObject* ctl);
void socketPoll(RuntimeObject* ctl);
void SocketPurge(RuntimeObject* ctl);
void SocketConnect(RuntimeObject* ctl);
void SocketListen(RuntimeObject* ctl);
StringRecord* socketRemoteAddressGetter(RuntimeObject* ctl, int32_t parameter);
int32_t SocketBytesAvailable(RuntimeObject* ctl, int32_t parameter);
int32_t TCPSocketBytesLeftToSend(RuntimeObject* ctl, int32_t parameter);
StringRecord* socketRead(RuntimeObject* ctl, int32_t byteCount, RuntimeObject* encoding);
StringRecord* SocketReadAll(RuntimeObject* ctl, RuntimeObject* encoding);
StringRecord* socketLookahead(RuntimeObject* ctl, RuntimeObject* encoding);
void SocketWrite(RuntimeObject* ctl, StringRecord* text);
void SocketDisconnect(RuntimeObject* ctl);
bool TCPSocketEof(RuntimeObject* ctl);
void TCPSocketFlush(RuntimeObject* ctl);
void RuntimeSocketConstructor(RuntimeObject* ctl);
void RuntimeSocketDestructor(RuntimeObject* ctl);

// UDPSocket and Datagram
void RuntimeUDPSocketConstructor(RuntimeObject* ctl);
void RuntimeUDPSocketDestructor(RuntimeObject* ctl);
void UDPSocketRouterHops(RuntimeObject* ctl, int32_t parameter, int32_t hops);
void UDPSocketSetLoopback(RuntimeObject* ctl, int32_t parameter, bool on);
int32_t PacketsAvailableGetter(RuntimeObject* ctl, int32_t parameter);
StringRecord* UDPSocketGetBroadcast(RuntimeObject* ctl, int32_t parameter);
int32_t UDPSocketPacketsLeftToSend(RuntimeObject* ctl, int32_t parameter);
bool SocketJoinMulticastGroup(RuntimeObject* ctl, StringRecord* group);
void SocketLeaveMulticastGroup(RuntimeObject* ctl, StringRecord* group);
void UDPSocketWrite(RuntimeObject* ctl, StringRecord* address, StringRecord* data);
void UDPSocketWriteDatagram(RuntimeObject* ctl, RuntimeObject* datagram);
RuntimeObject* UDPReadDatagram(RuntimeObject* ctl, RuntimeObject* encoding);
bool UDPSocketIsBound(RuntimeObject* ctl);
void UDPSocketBind(RuntimeObject* ctl);
void RuntimeDatagramFinalizer(RuntimeObject* d);

// ServerSocket
void RuntimeServerSocketConstructor(RuntimeObject* ctl);
void RuntimeServerSocketDestructor(RuntimeObject* ctl);
int32_t ServerSocketPortGetter(RuntimeObject* ctl, int32_t parameter);
void ServerSocketPortSetter(RuntimeObject* ctl, int32_t parameter, int32_t value);
void ServerSocketSetMinSockets(RuntimeObject* ctl, int32_t parameter, int32_t value);
void ServerSocketSetMaxSockets(RuntimeObject* ctl, int32_t parameter, int32_t value);
bool serverSocketIsListening(RuntimeObject* ctl, int32_t parameter);
int32_t ServerSocketGetHandle(RuntimeObject* ctl, int32_t parameter);
void ServerSocketListen(RuntimeObject* ctl);
void ServerSocketClose(RuntimeObject* ctl);
ArrayObject* ServerSocketGetActiveSockets(RuntimeObject* ctl);
RuntimeObject* ServerSocketFireAddSocket(RuntimeObject* server);

// Outside the class tables
void SocketCoreCtor();
void TCPSocketCtor();
void UDPSocketCtor();
void socketDirectConnect(RuntimeObject* ctl, StringRecord* address, int32_t port);
void pluginSocketListen(RuntimeObject* ctl);
StringRecord* pluginSocketRead(RuntimeObject* ctl, int32_t byteCount);
StringRecord* pluginSocketReadAll(RuntimeObject* ctl);
StringRecord* pluginSocketLookahead(RuntimeObject* ctl);
uint32_t socketGetEvents(RuntimeObject* ctl);
}

// The parameter lists of the stream sockets' (TCPSocket's and IPCSocket's)
// reading and writing methods. Each call stores the TextEncoding class as
// the encodings' type.
struct SocketStreamParameters {
    ParameterDefinition* read;       // byteCount, then an optional encoding
    ParameterDefinition* encoding;   // an optional encoding
    ParameterDefinition* text;       // the text to write
};
SocketStreamParameters SocketStreamMethodParameters();
// The tables of a stream socket class, and the functions that make and
// release its core.
struct SocketStreamClass {
    MemberDefinition initializer;
    MemberDefinition finalizer;
    std::span<PropertyDefinition const> properties;
    std::span<MethodDefinition const> methods;
    std::span<EventDefinition> events;
};
// The steps of a stream socket class's creator after DefinitionBegin: its
// initializer and finalizer, its members, methods and events, the Readable
// and Writeable interfaces, and the built mark.
ObjectDefinition* SocketStreamClassBuild(ObjectDefinition* definition, SocketStreamClass const& tables);
// The error codes the socket classes declare as constants: NoError first,
// then the failures.
std::span<ConstantDefinition const> SocketErrorConstants();

// The pool behind a ServerSocket's core.
ServerSocketPool* MakeServerSocketPool(TCPSocketImp* core, RuntimeObject* server);
// The IPv4 address (network order) of the interface of a NetworkInterface
// object, or of the default interface for nil.
uint32_t SocketInterfaceAddress(RuntimeObject* networkInterface);
// Received bytes as a string in the given encoding (a TextEncoding object,
// or nil for none); nil for no bytes. One reference for the caller.
StringRecord* SocketReceivedText(TALVstring text, RuntimeObject* encoding);
// The dotted text of a network-order IPv4 address, tagged ASCII.
TALVstring DottedAddress(uint32_t address);
