// platform/network/ip_helper.h: the stand-in's IP helper ("iphlpapi.dll"), over
// getifaddrs, /proc/net/route and /etc/resolv.conf. Adapters are the
// host's non-loopback interfaces in index order, each with its hardware
// address, first IPv4 address and mask, and default gateway; the DNS
// servers are the IPv4 "nameserver" lines of resolv.conf.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

namespace iphelper {

inline constexpr DWORD kErrorBufferOverflow = 111;
inline constexpr DWORD kErrorNoData = 232;
inline constexpr DWORD kErrorInvalidParameter = 87;

// One entry of an address list: dotted address and mask texts.
struct AddressEntry {
    AddressEntry* next;
    char address[16];
    char mask[16];
    DWORD context;
};
static_assert(sizeof(AddressEntry) == 40);

// One adapter record of the list GetAdaptersInfo fills.
struct AdapterInfo {
    AdapterInfo* next;
    DWORD comboIndex;
    char adapterName[260];
    char description[132];
    uint32_t hardwareAddressLength;
    uint8_t hardwareAddress[8];
    DWORD index;
    uint32_t type;
    uint32_t dhcpEnabled;
    AddressEntry* currentAddress;
    AddressEntry addressList;
    AddressEntry gatewayList;
    AddressEntry dhcpServer;
    int32_t haveWins;
    AddressEntry primaryWins;
    AddressEntry secondaryWins;
    int32_t leaseObtained;
    int32_t leaseExpires;
};
static_assert(sizeof(AdapterInfo) == 640, "640-byte adapter records");
static_assert(offsetof(AdapterInfo, hardwareAddressLength) == 400 && offsetof(AdapterInfo, addressList) == 428
                  && offsetof(AdapterInfo, gatewayList) == 468,
              "adapter fields");

// The host-wide data of GetNetworkParams.
struct NetworkParams {
    char hostName[132];
    char domainName[132];
    AddressEntry* currentDnsServer;
    AddressEntry dnsServerList;
    uint32_t nodeType;
    char scopeId[260];
    uint32_t enableRouting;
    uint32_t enableProxy;
    uint32_t enableDns;
};
static_assert(offsetof(NetworkParams, dnsServerList) == 268, "DNS list");

// The files read, replaceable by tests ("" restores the system's).
void SetSourcesForTesting(char const* routeFile, char const* resolvFile);

DWORD GetAdaptersInfo(AdapterInfo* buffer, uint32_t* size);
DWORD GetNetworkParams(NetworkParams* buffer, uint32_t* size);
// Every interface, the loopback one included.
DWORD GetNumberOfInterfaces(DWORD* count);

} // namespace iphelper
