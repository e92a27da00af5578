// platform/network/ip_helper.cpp: the IP helper stand-in. Each call reads the
// host's current state; nothing is cached.
#include "platform/network/ip_helper.h"

#include "platform/process/modules.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace iphelper {

namespace {

std::string g_route_file = "/proc/net/route";
std::string g_resolv_file = "/etc/resolv.conf";

// One interface as gathered from several getifaddrs entries, before it is copied into an
// AdapterInfo. An address with no source stays zero and prints as 0.0.0.0.
struct Adapter {
    std::string name;
    unsigned index { 0 };
    uint8_t mac[8] {};
    uint32_t macLength { 0 };
    bool haveAddress { false };
    in_addr address {};
    in_addr mask {};
    in_addr gateway {};
};

// snprintf cuts text that is too long and still ends it with a terminator.
void copy_text(char* to, size_t size, char const* text)
{
    std::snprintf(to, size, "%s", text);
}

void dotted(char (&to)[16], in_addr address) { inet_ntop(AF_INET, &address, to, sizeof(to)); }

// The default gateway of each interface, from the kernel's routing table:
// its lines read "Iface Destination Gateway Flags ...", addresses in hex as
// stored (network order).
in_addr default_gateway(std::string const& name)
{
    std::ifstream routes(g_route_file);
    std::string line;
    std::getline(routes, line);   // the heading
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        // A destination of 00000000 is the default route. The first such line for the interface
        // wins.
        if (!(fields >> iface >> destination >> gateway >> flags) || iface != name || destination != "00000000")
            continue;
        in_addr result {};
        // The field is the stored word printed as a host number, so parsing it restores the
        // network-order bytes: 0100A8C0 on a little-endian host is 192.168.0.1.
        result.s_addr = uint32_t(std::stoul(gateway, nullptr, 16));
        return result;
    }
    return in_addr {};
}

// getifaddrs gives an entry per address, so one interface can come up several times; the entries
// are merged by name into one record.
std::vector<Adapter> adapters()
{
    std::vector<Adapter> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return list;
    // The reference it returns holds only until the next push_back, so the loop below finishes
    // with it before looking up another name.
    auto find = [&](char const* name) -> Adapter& {
        for (Adapter& a : list) {
            if (a.name == name)
                return a;
        }
        list.push_back(Adapter {});
        list.back().name = name;
        list.back().index = if_nametoindex(name);
        return list.back();
    };
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        // ifa_addr may be null, and must be ruled out before its family is read.
        if (!i->ifa_name || (i->ifa_flags & IFF_LOOPBACK) || !i->ifa_addr)
            continue;
        if (i->ifa_addr->sa_family == AF_PACKET) {
            auto const* link = reinterpret_cast<sockaddr_ll const*>(i->ifa_addr);
            Adapter& a = find(i->ifa_name);
            // A hardware address longer than 8 bytes is cut, so the copy cannot run past `mac`.
            a.macLength = std::min<uint32_t>(link->sll_halen, sizeof(a.mac));
            std::memcpy(a.mac, link->sll_addr, a.macLength);
        } else if (i->ifa_addr->sa_family == AF_INET) {
            Adapter& a = find(i->ifa_name);
            if (a.haveAddress)
                continue;   // the first address only
            a.haveAddress = true;
            a.address = reinterpret_cast<sockaddr_in const*>(i->ifa_addr)->sin_addr;
            if (i->ifa_netmask)
                a.mask = reinterpret_cast<sockaddr_in const*>(i->ifa_netmask)->sin_addr;
        }
    }
    freeifaddrs(all);
    for (Adapter& a : list)
        a.gateway = default_gateway(a.name);
    // Sorting by index keeps the result independent of the order in which getifaddrs lists the
    // interfaces.
    std::sort(list.begin(), list.end(), [](Adapter const& x, Adapter const& y) { return x.index < y.index; });
    return list;
}

std::vector<in_addr> dns_servers()
{
    std::vector<in_addr> servers;
    std::ifstream resolv(g_resolv_file);
    std::string line;
    while (std::getline(resolv, line)) {
        std::istringstream fields(line);
        std::string keyword, value;
        in_addr address {};
        // inet_pton takes only dotted IPv4 here, so IPv6 name servers and malformed lines are
        // passed over. File order is kept.
        if (fields >> keyword >> value && keyword == "nameserver" && inet_pton(AF_INET, value.c_str(), &address) == 1)
            servers.push_back(address);
    }
    return servers;
}

DWORD WINAPI exported_adapters_info(AdapterInfo* buffer, uint32_t* size) { return GetAdaptersInfo(buffer, size); }
DWORD WINAPI exported_network_params(NetworkParams* buffer, uint32_t* size) { return GetNetworkParams(buffer, size); }
DWORD WINAPI exported_interface_count(DWORD* count) { return GetNumberOfInterfaces(count); }

} // namespace

// A null or empty path restores the system file.
void SetSourcesForTesting(char const* routeFile, char const* resolvFile)
{
    g_route_file = routeFile && *routeFile ? routeFile : "/proc/net/route";
    g_resolv_file = resolvFile && *resolvFile ? resolvFile : "/etc/resolv.conf";
}

DWORD GetAdaptersInfo(AdapterInfo* buffer, uint32_t* size)
{
    if (!size)
        return kErrorInvalidParameter;
    std::vector<Adapter> const list = adapters();
    if (list.empty())
        return kErrorNoData;
    uint32_t const needed = uint32_t(list.size() * sizeof(AdapterInfo));
    // A caller can ask with no buffer, learn the bytes needed and call again. The adapters are
    // read afresh on that second call, so the need may have grown and this answer may come once
    // more.
    if (!buffer || *size < needed) {
        *size = needed;
        return kErrorBufferOverflow;
    }
    std::memset(buffer, 0, needed);
    for (size_t n = 0; n < list.size(); ++n) {
        Adapter const& a = list[n];
        AdapterInfo& record = buffer[n];
        // The records form an array in the caller's buffer, linked by pointers into that same
        // buffer, so a byte copy made elsewhere would still point back here.
        record.next = n + 1 < list.size() ? &buffer[n + 1] : nullptr;
        record.comboIndex = a.index;
        record.index = a.index;
        copy_text(record.adapterName, sizeof(record.adapterName), a.name.c_str());
        copy_text(record.description, sizeof(record.description), a.name.c_str());
        record.hardwareAddressLength = a.macLength;
        std::memcpy(record.hardwareAddress, a.mac, a.macLength);
        record.type = 6;   // Ethernet-like
        dotted(record.addressList.address, a.address);
        dotted(record.addressList.mask, a.mask);
        dotted(record.gatewayList.address, a.gateway);
        std::strcpy(record.gatewayList.mask, "255.255.255.255");
        record.currentAddress = nullptr;
    }
    return 0;
}

DWORD GetNetworkParams(NetworkParams* buffer, uint32_t* size)
{
    if (!size)
        return kErrorInvalidParameter;
    std::vector<in_addr> const servers = dns_servers();
    // The first server lives inside NetworkParams and the others follow it: 3 servers need 2 extra
    // entries, 0 or 1 need none.
    size_t const extra = servers.size() > 1 ? servers.size() - 1 : 0;
    uint32_t const needed = uint32_t(sizeof(NetworkParams) + extra * sizeof(AddressEntry));
    if (!buffer || *size < needed) {
        *size = needed;
        return kErrorBufferOverflow;
    }
    std::memset(buffer, 0, needed);
    char host[132] = {};
    // The last byte is kept out of the count and stays zero, so a name that was cut is still
    // terminated.
    gethostname(host, sizeof(host) - 1);
    copy_text(buffer->hostName, sizeof(buffer->hostName), host);
    auto* more = reinterpret_cast<AddressEntry*>(buffer + 1);
    AddressEntry* entry = &buffer->dnsServerList;
    for (size_t i = 0; i < servers.size(); ++i) {
        dotted(entry->address, servers[i]);
        // With 3 servers the chain runs dnsServerList, more[0], more[1]; the last `next` stays
        // null from the memset.
        if (i + 1 < servers.size()) {
            entry->next = &more[i];
            entry = entry->next;
        }
    }
    buffer->currentDnsServer = nullptr;
    buffer->enableDns = servers.empty() ? 0 : 1;
    return 0;
}

DWORD GetNumberOfInterfaces(DWORD* count)
{
    if (!count)
        return kErrorInvalidParameter;
    // Unlike GetAdaptersInfo, this counts loopback and interfaces without an address.
    struct if_nameindex* names = ::if_nameindex();
    if (!names)
        return kErrorNoData;
    DWORD n = 0;
    // The array carries no length; an entry with index 0 ends it.
    for (struct if_nameindex* i = names; i->if_index != 0; ++i)
        ++n;
    if_freenameindex(names);
    *count = n;
    return 0;
}

// The WINAPI wrappers are what is exported by name, not the namespace's functions they forward to.
PLATFORM_EXPORT_ADDRESS("iphlpapi", "GetAdaptersInfo", &exported_adapters_info);
PLATFORM_EXPORT_ADDRESS("iphlpapi", "GetNetworkParams", &exported_network_params);
PLATFORM_EXPORT_ADDRESS("iphlpapi", "GetNumberOfInterfaces", &exported_interface_count);

} // namespace iphelper
