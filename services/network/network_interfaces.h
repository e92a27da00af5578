// services/network/network_interfaces.h
//
// The host-network services: the interface layer over the IP helper
// library (bound by name on first use, failures cached), the
// NetworkInterface and Network classes, name lookups, Wake-on-LAN, and the
// dial-up members. There is no dial-up on this system: the remote-access
// libraries do not load, so PPPStatus stays 0 and PPPConnect ends at once
// with status 0. Addresses are IPv4 in network order; 0 means none.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

inline constexpr char kRunSystemModule[] = "RunSystem";

struct NetworkInterfaceObject {
    RuntimeObject header;
    int32_t index;
};
static_assert(sizeof(NetworkInterfaceObject) == 28 && offsetof(NetworkInterfaceObject, index) == 24,
              "NetworkInterface fields");

enum : int32_t { kPPPNoConnection = 0, kPPPConnectionOpening = 4, kPPPConnected = 5 };
inline constexpr int32_t kWakeOnLANPort = 9;

// ---- the interface layer (n = -1 is the host's default)
int32_t NetworkInterfacesCount();
uint32_t NetworkInterfaceIPAddress(int32_t n);
uint32_t NetworkInterfaceSubnetMask(int32_t n);
uint32_t NetworkInterfaceRouterAddress(int32_t n);
uint32_t NetworkInterfacePrimaryDNS(int32_t n);
uint32_t NetworkInterfaceBroadcastAddress(int32_t n);
TALVstring NetworkInterfaceMACAddress(int32_t n);
// The 102-byte magic packet for a hardware address text; false when the
// text holds no six byte pairs.
bool WakeOnLANPacket(char const* hardwareAddress, uint8_t (&packet)[102]);

extern "C" {
ObjectDefinition* NetworkInterfaceDefinition();
ObjectDefinition* NetworkDefinition();
// Registers NetworkInterface (Network registers later, in its own place)
// and lets the sockets find an interface's addresses.
void RegisterNetworkClasses();

void NetworkInterfaceCtor(RuntimeObject* self);
StringRecord* SystemGetMACAddress(RuntimeObject* networkInterfaceObject, int32_t parameter);
StringRecord* SystemGetIPAddress(RuntimeObject* networkInterfaceObject, int32_t parameter);
StringRecord* SystemGetSubnetMask(RuntimeObject* networkInterfaceObject, int32_t parameter);
StringRecord* SystemGetPrimaryDNSAddress(RuntimeObject* networkInterfaceObject);
StringRecord* SystemGetRouterAddress(RuntimeObject* networkInterfaceObject);
int32_t SystemGetNetworkInterfaceCount(RuntimeObject* system);
RuntimeObject* GetNetworkInterfaceObject(RuntimeObject* system, int32_t index);
RuntimeObject* SystemGetNetwork(RuntimeObject* system);

bool NetworkSafeToConnect(RuntimeObject* network);
StringRecord* NetworkLookupIPAddress(RuntimeObject* network, StringRecord* name);
StringRecord* NetworkLookupDNSAddress(RuntimeObject* network, StringRecord* address);
void NetworkWakeOnLAN(RuntimeObject* network, StringRecord* address, StringRecord* hardwareAddress);

int32_t socketPPPStatus(RuntimeObject* self, int32_t parameter);
void socketPPPConnect(RuntimeObject* self, bool userInteraction);
void socketPPPDisconnect(RuntimeObject* self);
}
