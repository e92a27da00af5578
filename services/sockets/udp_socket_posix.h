// services/sockets/udp_socket_posix.h
//
// UDPSocketPosix: the datagram core behind every UDPSocket object and the
// Wake-on-LAN sender. The socket is bound with broadcasts allowed and kept
// blocking: Poll reads only what FIONREAD announces (one datagram a poll),
// and WriteDatagram sends at once, so the record written is out of the
// send queue before the call returns.
#pragma once

#include "services/sockets/socket_core.h"

class UDPSocketPosix final : public UDPSocketImp {
public:
    explicit UDPSocketPosix(RuntimeObject* owner);
    ~UDPSocketPosix() override;

    void Poll() override;
    int32_t Port() override;
    int32_t Handle() override { return m_fileDescriptor; }
    void Close(bool full) override;
    void Reset(bool full) override;
    void Bind(int32_t port) override;
    void WriteDatagram(DatagramRecord* record) override;
    bool JoinMulticastGroup(TALVstring const& group) override;
    void LeaveMulticastGroup(TALVstring const& group) override;
    void SetLoopback(bool on) override;
    void SetRouterHops(int32_t hops) override;
    TALVstring BroadcastAddress() override;

    // Records the error (the owner's LastErrorCode as given, m_lastError
    // mapped) and dispatches it; nothing for 0.
    void SetError(int32_t code);

    int32_t m_fileDescriptor { -1 };

private:
    bool Bound() const { return m_fileDescriptor >= 0 && m_connected; }
    void RecvToQueue();
    void SendFromQueue();
    bool Membership(TALVstring const& group, bool join);
    // setsockopt at the IP level, numbered as the bound library numbers it.
    int SetIPOption(int ws2Name, int ws1Name, int32_t value);
};

// The mapping of Winsock error numbers (minus 10000) for datagram sockets.
int32_t UDPSocketMapError(int32_t error);

extern "C" {
UDPSocketImp* RuntimeNewUDPSocketCore(RuntimeObject* owner, UDPSocketListener* listener);
// The broadcast address (network order) of the interface with that index;
// 255.255.255.255 for -1 or an unknown index. Set by the interface layer.
extern uint32_t (*g_interface_broadcast_address)(int32_t index);
// The index of a NetworkInterface object; nil until the interface layer
// sets it.
extern int32_t (*g_interface_index_of)(RuntimeObject* networkInterface);
}
