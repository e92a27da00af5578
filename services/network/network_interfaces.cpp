// services/network/network_interfaces.cpp
//
// The interface layer, the NetworkInterface and Network classes, the name
// lookups, Wake-on-LAN and the dial-up members.
#include "services/network/network_interfaces.h"

// Before any system header: the Winsock names must not meet their macros.
#include "services/sockets/winsock_binding.h"

#include "platform/network/ip_helper.h"
#include "platform/process/modules.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "services/sockets/socket_classes.h"
#include "services/sockets/udp_socket_posix.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// These numbers go to ReportFailedAssertion beside kRunSystemModule as the reported place of a
// failure. They are fixed values and not taken from __LINE__, so moving code here does not change
// what is reported.
constexpr int32_t kLineNoObject = 2288;
constexpr int32_t kLineMAC = 2307;
constexpr int32_t kLineIP = 2335;
constexpr int32_t kLineMask = 2353;
constexpr int32_t kLineDNS = 2371;
constexpr int32_t kLineRouter = 2389;
// A count of Poll calls and not a time: it bounds the sending loop of NetworkWakeOnLAN.
constexpr int32_t kWakeOnLANPolls = 1000;

using AdaptersInfoFn = DWORD(WINAPI*)(iphelper::AdapterInfo*, uint32_t*);
using NetworkParamsFn = DWORD(WINAPI*)(iphelper::NetworkParams*, uint32_t*);
using InterfaceCountFn = DWORD(WINAPI*)(DWORD*);

// The IP helper library and one of its functions, bound on first use; a
// failure is remembered too.
template <typename Fn>
Fn helper(char const* name, Fn& cache, bool& tried)
{
    // Statics of a template exist once for each Fn type, so the three function types each hold
    // their own library handle. LoadLibraryA counts references and nothing here frees the handle,
    // which keeps the cached function pointers valid. `cache` and `tried` belong to the caller and
    // must serve one function name only.
    static HMODULE s_library = nullptr;
    static bool s_loaded = false;
    if (!s_loaded) {
        s_loaded = true;
        s_library = LoadLibraryA("iphlpapi.dll");
    }
    if (!tried) {
        tried = true;
        cache = s_library ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(s_library, name))) : nullptr;
    }
    return cache;
}

AdaptersInfoFn adapters_info()
{
    static AdaptersInfoFn s_fn = nullptr;
    static bool s_tried = false;
    return helper("GetAdaptersInfo", s_fn, s_tried);
}

// Adapter n (-1 is taken as 0) copied out of the system's list.
bool adapter(int32_t n, iphelper::AdapterInfo& out)
{
    if (n == -1)
        n = 0;
    AdaptersInfoFn fn = adapters_info();
    if (!fn || n < 0)
        return false;
    uint32_t size = 0;
    // The first call passes no buffer and size 0, so the system answers with the overflow error
    // and stores the needed byte count in `size`. Another result means there is no list to read.
    // If the list grows before the second call, that call fails and the adapter counts as not
    // found.
    if (fn(nullptr, &size) != iphelper::kErrorBufferOverflow || size == 0)
        return false;
    auto* buffer = static_cast<iphelper::AdapterInfo*>(RuntimeAllocateBlock(size));
    std::memset(buffer, 0, size);
    bool found = false;
    if (fn(buffer, &size) == 0) {
        iphelper::AdapterInfo* entry = buffer;
        // Follows n links. With two adapters and n = 2, the second step reaches the null link, so
        // `found` stays false.
        for (int32_t i = 0; entry && i < n; ++i)
            entry = entry->next;
        if (entry) {
            // The record is copied because the buffer is freed below. Its `next` pointer still
            // refers to that freed block, so callers may read only the fields stored inside the
            // record itself.
            out = *entry;
            found = true;
        }
    }
    RuntimeFreeBlock(buffer);
    return found;
}

uint32_t text_address(char const* text)
{
    PosixSocketFunctions& t = SocketFunctions();
    if (t.inetAddr)
        return t.inetAddr(text);
    return SecondWinsockTable().inetAddr ? SecondWinsockTable().inetAddr(text) : 0;
}

StringRecord* dotted_text(uint32_t address) { return DottedAddress(address).leak(); }

// An unchecked cast: the caller must already have ruled out null and must pass an instance of the
// NetworkInterface class.
NetworkInterfaceObject* interface_of(RuntimeObject* object) { return reinterpret_cast<NetworkInterfaceObject*>(object); }

// ---- dial-up: process-wide state

int32_t g_ppp_status = kPPPNoConnection;
uint32_t g_dialled = 0;

// Hangs up (with `hangUp`) and counts the active remote-access connections;
// 0 when the library or its listing function is missing.
int32_t ppp_hang_up_all(bool hangUp)
{
    HMODULE ras = LoadLibraryA("RasApi32.dll");
    if (!ras)
        return 0;
    using EnumFn = DWORD(WINAPI*)(void*, DWORD*, DWORD*);
    using HangUpFn = DWORD(WINAPI*)(uint32_t);
    auto enumerate = reinterpret_cast<EnumFn>(reinterpret_cast<void*>(GetProcAddress(ras, "RasEnumConnectionsA")));
    auto hang_up = reinterpret_cast<HangUpFn>(reinterpret_cast<void*>(GetProcAddress(ras, "RasHangUpA")));
    int32_t count = 0;
    if (enumerate) {
        // The buffer is handled as 32-bit words, 412 / 4 = 103 for each entry. Word 0 of an entry
        // is its size and word 1 the connection handle, so entry 2 starts at word 206 and its
        // handle is word 207.
        constexpr DWORD kEntrySize = 412;
        DWORD entries = 1;
        for (;;) {
            DWORD bytes = entries * kEntrySize;
            auto* buffer = static_cast<uint32_t*>(RuntimeAllocateBlock(bytes));
            std::memset(buffer, 0, bytes);
            // The listing function reads the entry size from the buffer to learn which layout the
            // caller uses, so it has to be filled in before the call, after the clearing.
            for (DWORD i = 0; i < entries; ++i)
                buffer[i * kEntrySize / 4] = kEntrySize;
            DWORD listed = 0;
            DWORD const result = enumerate(buffer, &bytes, &listed);
            // Retries only if the reported size holds more entries than were tried, so the loop
            // cannot repeat with an unchanged buffer. A report of 1236 bytes after the first try
            // gives 1236 / 412 = 3 entries.
            if (result == 603 && bytes / kEntrySize > entries) {   // too small: grow to what is reported
                entries = bytes / kEntrySize;
                RuntimeFreeBlock(buffer);
                continue;
            }
            if (result == 0) {
                // The count is taken before the hang-ups, so with `hangUp` the result is the
                // number of connections found, not the number left.
                count = int32_t(listed);
                for (DWORD i = 0; hangUp && hang_up && i < listed; ++i)
                    hang_up(buffer[i * kEntrySize / 4 + 1]);
                if (hangUp && hang_up && listed == 0 && g_dialled) {
                    hang_up(g_dialled);
                    g_dialled = 0;
                }
            }
            RuntimeFreeBlock(buffer);
            break;
        }
    }
    // Both function pointers come from this library handle and must not be called after this
    // point.
    FreeLibrary(ras);
    return count;
}

// The method table in NetworkDefinition points at these arrays and states their lengths by hand
// (1, 1 and 2), so a parameter added here needs its count changed there.
ParameterDefinition g_lookup_ip[] = { { "DNSAddress", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
ParameterDefinition g_lookup_dns[] = { { "IPAddress", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
ParameterDefinition g_wake[] = {
    { "Address", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "MACAddress", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};

using class_tables::fn;

// Address lookup handed to the socket layer. No interface object becomes index -1, which
// NetworkInterfaceIPAddress answers with LocalHostAddress().
uint32_t interface_address_of(RuntimeObject* networkInterface)
{
    return NetworkInterfaceIPAddress(networkInterface ? interface_of(networkInterface)->index : -1);
}

int32_t interface_index_of(RuntimeObject* networkInterface)
{
    return networkInterface ? interface_of(networkInterface)->index : -1;
}

} // namespace

// ---- the interface layer

int32_t NetworkInterfacesCount()
{
    static InterfaceCountFn s_fn = nullptr;
    static bool s_tried = false;
    // Loaded separately from the handle inside `helper`, so that a missing library (-1) can be
    // told from a missing function (0).
    static HMODULE s_library = LoadLibraryA("iphlpapi.dll");
    if (!s_library)
        return -1;
    InterfaceCountFn count = helper("GetNumberOfInterfaces", s_fn, s_tried);
    if (!count)
        return 0;
    DWORD n = 0;
    if (count(&n) != 0)
        return -1;
    // The system's count includes the loopback interface, which the adapter list leaves out. A
    // count of 3 gives 2, matching adapter indices 0 and 1.
    return int32_t(n) - 1;
}

uint32_t NetworkInterfaceIPAddress(int32_t n)
{
    iphelper::AdapterInfo record;
    // Here -1 does not mean the first adapter, as it does in `adapter`: it gives
    // LocalHostAddress(), and so does an index without an adapter.
    if (n == -1 || !adapter(n, record))
        return LocalHostAddress();
    return text_address(record.addressList.address);
}

uint32_t NetworkInterfaceSubnetMask(int32_t n)
{
    iphelper::AdapterInfo record;
    return adapter(n, record) ? text_address(record.addressList.mask) : 0;
}

uint32_t NetworkInterfaceRouterAddress(int32_t n)
{
    iphelper::AdapterInfo record;
    return adapter(n, record) ? text_address(record.gatewayList.address) : 0;
}

// The index is ignored because the DNS servers come from the system-wide network parameters, so
// the answer does not depend on the interface. 0 means that no server could be read.
uint32_t NetworkInterfacePrimaryDNS(int32_t)
{
    static NetworkParamsFn s_fn = nullptr;
    static bool s_tried = false;
    NetworkParamsFn params = helper("GetNetworkParams", s_fn, s_tried);
    if (!params)
        return 0;
    uint32_t size = 0;
    if (params(nullptr, &size) != iphelper::kErrorBufferOverflow || size == 0)
        return 0;
    auto* buffer = static_cast<iphelper::NetworkParams*>(RuntimeAllocateBlock(size));
    std::memset(buffer, 0, size);
    uint32_t address = 0;
    if (params(buffer, &size) == 0) {
        // The current server is optional; without it the first entry of the list embedded in the
        // record is used. Both lie inside `buffer`, so the address has to be converted before the
        // block is freed.
        iphelper::AddressEntry const* server = buffer->currentDnsServer ? buffer->currentDnsServer
                                                                        : &buffer->dnsServerList;
        if (server->address[0])
            address = text_address(server->address);
    }
    RuntimeFreeBlock(buffer);
    return address;
}

uint32_t NetworkInterfaceBroadcastAddress(int32_t n)
{
    if (n == -1)
        return 0xFFFFFFFFu;
    return ~NetworkInterfaceSubnetMask(n) | NetworkInterfaceIPAddress(n);
}

TALVstring NetworkInterfaceMACAddress(int32_t n)
{
    iphelper::AdapterInfo record;
    if (!adapter(n, record))
        return TALVstring();
    std::string text;
    // The reported length is also held to the array's size, so a larger length cannot read past
    // the field. The bytes 00 1A 2B become "00:1A:2B".
    for (uint32_t i = 0; i < record.hardwareAddressLength && i < sizeof(record.hardwareAddress); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof(pair), i ? ":%02X" : "%02X", record.hardwareAddress[i]);
        text += pair;
    }
    return TALVstring::FromCString(text.c_str(), kEncodingASCII);
}

// Reduces the text to a run of hexadecimal digits, reads six bytes from it, and fills the packet
// with six FF bytes and sixteen copies of the address: 6 + 16 * 6 = 102. The packet is written in
// full whatever the text holds. The result tells only whether the reduced text has at least 12
// characters, not whether they are hexadecimal.
bool WakeOnLANPacket(char const* hardwareAddress, uint8_t (&packet)[102])
{
    // "-" and ":" separate like "."; separated parts are padded to pairs.
    std::string text = hardwareAddress ? hardwareAddress : "";
    for (char& c : text) {
        if (c == '-' || c == ':')
            c = '.';
    }
    if (text.find('.') != std::string::npos) {
        std::string joined;
        size_t start = 0;
        for (;;) {
            size_t const dot = text.find('.', start);
            // Two zeros go in front and the last two characters are kept, so "3" becomes "03", an
            // empty part "00", and a longer part loses its front. "0-1A-2b-3-4-5" is joined as
            // "001A2b030405".
            std::string part = "00" + text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            joined += part.substr(part.size() - 2);
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        text = joined;
    }
    uint8_t address[6] = {};
    for (int i = 0; i < 6; ++i) {
        // A pair that is not hexadecimal counts as 0.
        unsigned value = 0;
        // Both characters of the pair must exist. For the text "001A2" the third pair would need
        // index 5, so the lone "2" is dropped and that byte is 0.
        bool valid = size_t(2 * i + 1) < text.size();
        for (int k = 0; valid && k < 2; ++k) {
            char const c = text[size_t(2 * i + k)];
            valid = std::isxdigit(static_cast<unsigned char>(c)) != 0;
            // For "1A" the value goes from 1 to 1 * 16 + 10 = 26. A character that is not
            // hexadecimal still passes through this sum, but `valid` is false by then and the
            // value is discarded below.
            value = value * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
        }
        address[i] = valid ? uint8_t(value) : 0;
    }
    std::memset(packet, 0xFF, 6);
    for (int r = 0; r < 16; ++r)
        std::memcpy(packet + 6 + r * 6, address, 6);
    return text.size() >= 12;
}

extern "C" {

// A definition that already has a class name is returned as it stands, so the member tables are
// added once. The tables are static because the definition outlives this call.
ObjectDefinition* NetworkInterfaceDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_READ_ONLY(0x5, "MACAddress", TypeOf(IntrinsicType::String), SystemGetMACAddress),
        CLASS_TABLE_READ_ONLY(0x5, "IPAddress", TypeOf(IntrinsicType::String), SystemGetIPAddress),
        CLASS_TABLE_READ_ONLY(0x5, "SubnetMask", TypeOf(IntrinsicType::String), SystemGetSubnetMask),
    };
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD_FLAGS("NetworkInterface", nullptr, nullptr, 0, NetworkInterfaceCtor, 0x14004, 0),
    };
    DefinitionBegin(&s_definition, "NetworkInterface", sizeof(NetworkInterfaceObject), nullptr);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    s_definition.built = 1;
    return &s_definition;
}

// Built like the NetworkInterface definition, but not registered by RegisterNetworkClasses;
// SystemGetNetwork asks for it when it creates an instance. The script name IsConnected leads to
// NetworkSafeToConnect.
ObjectDefinition* NetworkDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("IsConnected", TypeOf(IntrinsicType::Boolean), nullptr, 0, NetworkSafeToConnect),
        CLASS_TABLE_METHOD("LookupIPAddress", TypeOf(IntrinsicType::String), g_lookup_ip, 1, NetworkLookupIPAddress),
        CLASS_TABLE_METHOD("LookupDNSAddress", TypeOf(IntrinsicType::String), g_lookup_dns, 1, NetworkLookupDNSAddress),
        CLASS_TABLE_METHOD("WakeOnLAN", nullptr, g_wake, 2, NetworkWakeOnLAN),
    };
    DefinitionBegin(&s_definition, "Network", int32_t(sizeof(RuntimeObject) + 4), nullptr);
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    s_definition.built = 1;
    return &s_definition;
}

// Installs the hooks through which the socket code gets an interface's broadcast address, index
// and IP address, then registers the NetworkInterface class.
void RegisterNetworkClasses()
{
    g_interface_broadcast_address = &NetworkInterfaceBroadcastAddress;
    g_interface_index_of = &interface_index_of;
    SocketSetInterfaceAddressLookup(&interface_address_of);
    RegisterIntrinsicClass(NetworkInterfaceDefinition());
}

// Nothing to set up here: GetNetworkInterfaceObject stores the index after the instance is
// created.
void NetworkInterfaceCtor(RuntimeObject*) { }

// The object holds only an index, so each read asks the system again and can differ from the last
// one. A null object is reported as a failed assertion and gives nil; the other getters of this
// group do the same.
StringRecord* SystemGetMACAddress(RuntimeObject* object, int32_t)
{
    if (!object) {
        ReportFailedAssertion(kRunSystemModule, kLineMAC, "networkInterfaceObject");
        return nullptr;
    }
    return NetworkInterfaceMACAddress(interface_of(object)->index).leak();
}

StringRecord* SystemGetIPAddress(RuntimeObject* object, int32_t)
{
    if (!object) {
        ReportFailedAssertion(kRunSystemModule, kLineIP, "networkInterfaceObject");
        return nullptr;
    }
    return dotted_text(NetworkInterfaceIPAddress(interface_of(object)->index));
}

StringRecord* SystemGetSubnetMask(RuntimeObject* object, int32_t)
{
    if (!object) {
        ReportFailedAssertion(kRunSystemModule, kLineMask, "networkInterfaceObject");
        return nullptr;
    }
    return dotted_text(NetworkInterfaceSubnetMask(interface_of(object)->index));
}

StringRecord* SystemGetPrimaryDNSAddress(RuntimeObject* object)
{
    if (!object) {
        ReportFailedAssertion(kRunSystemModule, kLineDNS, "networkInterfaceObject");
        return nullptr;
    }
    return dotted_text(NetworkInterfacePrimaryDNS(interface_of(object)->index));
}

StringRecord* SystemGetRouterAddress(RuntimeObject* object)
{
    if (!object) {
        ReportFailedAssertion(kRunSystemModule, kLineRouter, "networkInterfaceObject");
        return nullptr;
    }
    return dotted_text(NetworkInterfaceRouterAddress(interface_of(object)->index));
}

int32_t SystemGetNetworkInterfaceCount(RuntimeObject*) { return NetworkInterfacesCount(); }

RuntimeObject* GetNetworkInterfaceObject(RuntimeObject*, int32_t index)
{
    // With a count of 2 the accepted indices are -1, 0 and 1. With a count of 0 only -1 passes.
    // When the count itself fails as -1, the upper limit is -2 and even -1 raises the exception.
    if (index < -1 || index > NetworkInterfacesCount() - 1) {
        RaiseOutOfBoundsException();
        return nullptr;
    }
    RuntimeObject* made = CreateInstance(NetworkInterfaceDefinition());
    if (!made) {
        ReportFailedAssertion(kRunSystemModule, kLineNoObject, "ret");
        return nullptr;
    }
    // -1 is stored unchanged: the object then reports LocalHostAddress() as its IP address, but
    // the MAC address and subnet mask of the first adapter.
    interface_of(made)->index = index;
    return made;
}

RuntimeObject* SystemGetNetwork(RuntimeObject*) { return CreateInstance(NetworkDefinition()); }

bool NetworkSafeToConnect(RuntimeObject*)
{
    HMODULE sens = LoadLibraryA("SensApi.dll");
    if (!sens)
        return false;
    using AliveFn = BOOL(WINAPI*)(DWORD*);
    auto alive = reinterpret_cast<AliveFn>(reinterpret_cast<void*>(GetProcAddress(sens, "IsNetworkAlive")));
    DWORD flags = 0;
    // A missing function gives false without a call. The system also writes the kind of connection
    // to `flags`, which is needed for the call but not used.
    bool const result = alive && alive(&flags);
    FreeLibrary(sens);
    return result;
}

StringRecord* NetworkLookupIPAddress(RuntimeObject*, StringRecord* name)
{
    PosixSocketFunctions& t = SocketFunctions();
    NetworkStartup();
    TALVstring const text = TALVstring::share(name);
    // Both functions are required, since a list from getAddrInfo can only be released by
    // freeAddrInfo. In the fallback a failed lookup returns the given text, while a failed
    // getAddrInfo below returns nil.
    if (!t.getAddrInfo || !t.freeAddrInfo) {
        winsock::hostent* host = t.getHostByName ? t.getHostByName(text.CString()) : nullptr;
        if (!host || !host->h_addr_list || !host->h_addr_list[0])
            return TALVstring(text).leak();
        winsock::in_addr address {};
        std::memcpy(&address, host->h_addr_list[0], 4);
        return TALVstring::FromCString(t.inetNtoa(address), kEncodingASCII).leak();
    }
    winsock::addrinfo hints {};
    // Without a socket type the system may list the same address once for each type.
    hints.ai_socktype = winsock::SOCK_STREAM_WS;
    winsock::addrinfo* results = nullptr;
    if (t.getAddrInfo(text.CString(), nullptr, &hints, &results) != 0)
        return nullptr;
    TALVstring answer = text;
    for (winsock::addrinfo* r = results; r; r = r->ai_next) {
        if (!r->ai_addr)
            continue;
        bool const v4 = r->ai_family == winsock::AF_INET_WS;
        char buffer[46] = {};
        // The address follows 2 bytes of family and 2 of port in an IPv4 socket address; the IPv6
        // form has 4 more bytes of flow information before it, hence 4 and 8.
        char const* field = reinterpret_cast<char const*>(r->ai_addr) + (v4 ? 4 : 8);
        if (SocketGetNameInfoNumeric(r->ai_family, field, buffer, sizeof(buffer)) == 0)
            answer = TALVstring::FromCString(buffer, kEncodingASCII);
        if (v4)
            break;
    }
    t.freeAddrInfo(results);
    return answer.leak();
}

StringRecord* NetworkLookupDNSAddress(RuntimeObject*, StringRecord* address)
{
    PosixSocketFunctions& t = SocketFunctions();
    NetworkStartup();
    TALVstring const text = TALVstring::share(address);
    if (!t.getAddrInfo || !t.freeAddrInfo) {
        uint32_t const value = text_address(text.CString());
        // 0xFFFFFFFF marks text that is not a dotted address; it is returned unchanged.
        if (value == 0xFFFFFFFFu || !t.inetNtoa)
            return TALVstring(text).leak();
        winsock::in_addr in {};
        in.s_addr = value;
        return TALVstring::FromCString(t.inetNtoa(in), kEncodingASCII).leak();
    }
    winsock::addrinfo hints {};
    hints.ai_flags = 3;
    hints.ai_socktype = winsock::SOCK_STREAM_WS;
    winsock::addrinfo* results = nullptr;
    if (t.getAddrInfo(text.CString(), nullptr, &hints, &results) != 0)
        return nullptr;
    TALVstring answer = text;
    // Only the first result is asked for its name. If that fails or the name is empty, the given
    // text remains the answer.
    if (results && results->ai_addr) {
        char name[1025] = {};
        bool const v4 = results->ai_family == winsock::AF_INET_WS;
        char const* field = reinterpret_cast<char const*>(results->ai_addr) + (v4 ? 4 : 8);
        if (SocketGetNameInfo(results->ai_family, field, name, sizeof(name), true) == 0 && name[0])
            answer = TALVstring::FromCString(name, kEncodingASCII);
    }
    t.freeAddrInfo(results);
    return answer.leak();
}

// The packet goes to port 9 of Address through a datagram core of its own.
// Address resolves as a TCP peer's does; a text that names nothing sends
// nothing (it is never taken for the broadcast address).
void NetworkWakeOnLAN(RuntimeObject*, StringRecord* address, StringRecord* hardwareAddress)
{
    uint8_t packet[102];
    WakeOnLANPacket(StringRecordCString(hardwareAddress), packet);
    UDPSocketImp* core = RuntimeNewUDPSocketCore(nullptr, nullptr);
    core->Bind(0);
    TALVstring const target = TALVstring::share(address);
    // The record borrows the text of `target` and the local `packet`, so both must stay alive
    // until the pending send is discarded.
    DatagramRecord record { const_cast<char*>(target.CString()), kWakeOnLANPort, packet, sizeof(packet) };
    core->WriteDatagram(&record);
    // Stops when nothing is left to send, on an error, or after the poll limit, so a packet that
    // never leaves cannot hold the caller forever.
    for (int i = 0; i < kWakeOnLANPolls && core->PacketsLeftToSend() != 0 && core->m_lastError == 0; ++i)
        core->Poll();
    core->DiscardPendingSend();   // the record is this function's
    RuntimeDelete(core);
}

int32_t socketPPPStatus(RuntimeObject*, int32_t)
{
    // The system is asked only while the stored status is "no connection". Once set to connected,
    // the status stays so until socketPPPConnect or socketPPPDisconnect resets it, even if the
    // line drops.
    if (g_ppp_status == kPPPNoConnection && ppp_hang_up_all(false) > 0)
        g_ppp_status = kPPPConnected;
    return g_ppp_status;
}

// Dialling needs the remote-access libraries; where either is missing (as
// on this system) no function of them is called and the status is 0.
void socketPPPConnect(RuntimeObject*, bool)
{
    HMODULE dialogs = LoadLibraryA("RasDlg.dll");
    HMODULE ras = LoadLibraryA("RasApi32.dll");
    g_ppp_status = kPPPNoConnection;
    if (dialogs)
        FreeLibrary(dialogs);
    if (ras)
        FreeLibrary(ras);
}

void socketPPPDisconnect(RuntimeObject*)
{
    // The count is ignored and the status is reset in every case. A connection that is still up is
    // found again by the next socketPPPStatus call.
    ppp_hang_up_all(true);
    g_ppp_status = kPPPNoConnection;
}

} // extern "C"
