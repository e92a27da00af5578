// tests/services/udp_socket_test.cpp: datagram cores on 127.0.0.1, talking
// to plain host UDP sockets; nothing is sent anywhere else.
#include "tests/services/socket_test_support.h"

#include "runtime/memory/memory.h"
#include "services/sockets/udp_socket_posix.h"
#include "tests/support/work_count.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace socket_test;

namespace {

struct UDPRecorder final : UDPSocketListener {
    void SendComplete(UDPSocketImp*) override { events.push_back("SendComplete"); }
    void Error(UDPSocketImp* core, int32_t code) override
    {
        events.push_back("Error:" + std::to_string(code));
        boundInError = core->m_connected;
    }
    void DataAvailable(UDPSocketImp* core) override
    {
        events.push_back("DataAvailable:" + std::to_string(core->PacketsAvailable()));
    }
    std::vector<std::string> events;
    bool boundInError { true };
};

// A host datagram socket on 127.0.0.1 at a port the system picks.
int host_udp(uint16_t& port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    port = port_of(fd);
    return fd;
}

void send_to(int fd, uint16_t port, std::string const& bytes)
{
    sockaddr_in to = loopback(port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

// What arrives at `fd` within a short bounded wait; empty when nothing does.
std::string receive(int fd, int waitMs = kHangGuardMs)
{
    pollfd p { fd, POLLIN, 0 };
    if (poll(&p, 1, waitMs) <= 0)
        return {};
    char buffer[2048];
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

DatagramRecord outgoing(char const* address, uint16_t port, std::string& bytes)
{
    return DatagramRecord { const_cast<char*>(address), port, reinterpret_cast<uint8_t*>(bytes.data()),
                            uint32_t(bytes.size()) };
}

// Whether lo has joined the group, as the kernel lists it (what `ip maddr`
// shows). The group is in /proc/net/igmp as 8 hex digits, network order read
// as a little-endian word.
bool lo_has_group(uint32_t groupNetworkOrder)
{
    std::ifstream igmp("/proc/net/igmp");
    std::string line;
    bool inLo = false;
    char hex[9];
    std::snprintf(hex, sizeof(hex), "%08X", groupNetworkOrder);
    while (std::getline(igmp, line)) {
        if (!line.empty() && line[0] != '\t' && line[0] != ' ')
            inLo = line.find("\tlo") != std::string::npos || line.find(" lo") != std::string::npos;
        else if (inLo && line.find(hex) != std::string::npos)
            return true;
    }
    return false;
}

class UDPPosix : public SocketFixture {
protected:
    // The cores go first: they point at their owner objects.
    void release() override
    {
        for (UDPSocketImp* core : m_cores)
            RuntimeDelete(core);
        for (RuntimeObject* object : m_objects)
            RuntimeUnlockObject(object);
    }

    UDPSocketPosix* core(RuntimeObject* owner = nullptr)
    {
        UDPSocketImp* made = RuntimeNewUDPSocketCore(owner, &m_recorder);
        m_cores.push_back(made);
        return static_cast<UDPSocketPosix*>(made);
    }

    // Polls `c` until `done` holds (bounded by the hang guard).
    bool poll_until(UDPSocketImp* c, std::function<bool()> const& done)
    {
        c->Poll();
        return socket_test::poll_until(done, [&] { c->Poll(); });
    }

    UDPRecorder m_recorder;
    std::vector<UDPSocketImp*> m_cores;
    std::vector<RuntimeObject*> m_objects;
};

} // namespace

TEST_F(UDPPosix, ReceivesOneDatagramAPollInOrderWithTheSendersAddress)
{
    UDPSocketPosix* c = core();
    c->Bind(0);
    ASSERT_TRUE(c->m_connected);
    ASSERT_GT(c->Port(), 0);
    EXPECT_EQ(c->Handle(), c->m_fileDescriptor);
    int allowed = 0;
    socklen_t length = sizeof(allowed);
    getsockopt(c->Handle(), SOL_SOCKET, SO_BROADCAST, &allowed, &length);
    EXPECT_EQ(allowed, 1) << "bound with broadcasts allowed";

    uint16_t hostPort = 0;
    int host = keep(host_udp(hostPort));
    send_to(host, uint16_t(c->Port()), "0123456789");
    send_to(host, uint16_t(c->Port()), "second");
    send_to(host, uint16_t(c->Port()), "third!");
    ASSERT_TRUE(poll_until(c, [&] { return c->PacketsAvailable() == 1; }));
    c->Poll();
    c->Poll();
    EXPECT_EQ(c->PacketsAvailable(), 3);
    EXPECT_EQ(m_recorder.events,
              (std::vector<std::string> { "DataAvailable:1", "DataAvailable:2", "DataAvailable:3" }));

    std::vector<std::string> texts;
    for (DatagramRecord* r; (r = c->ReadDatagram());) {
        texts.emplace_back(reinterpret_cast<char*>(r->data), r->length);
        EXPECT_EQ(r->data[r->length], 0) << "one zero byte after the data";
        EXPECT_STREQ(r->address, "127.0.0.1");
        EXPECT_EQ(r->port, hostPort);
        DatagramRecordFree(r);
    }
    EXPECT_EQ(texts, (std::vector<std::string> { "0123456789", "second", "third!" }));
}

TEST_F(UDPPosix, AnEmptyDatagramIsSkippedAndTheOnesBehindItArriveInOrder)
{
    UDPSocketPosix* c = core();
    c->Bind(0);
    ASSERT_TRUE(c->m_connected);
    uint16_t hostPort = 0;
    int host = keep(host_udp(hostPort));
    for (char const* text : { "one", "", "three", "four" })
        send_to(host, uint16_t(c->Port()), text);
    ASSERT_TRUE(poll_until(c, [&] { return c->PacketsAvailable() == 3; }))
        << "only " << c->PacketsAvailable() << " arrived";
    EXPECT_EQ(m_recorder.events,
              (std::vector<std::string> { "DataAvailable:1", "DataAvailable:2", "DataAvailable:3" }))
        << "the empty datagram is no event and no error";
    EXPECT_TRUE(c->m_connected);
    std::vector<std::string> texts;
    for (DatagramRecord* r; (r = c->ReadDatagram());) {
        texts.emplace_back(reinterpret_cast<char*>(r->data), r->length);
        DatagramRecordFree(r);
    }
    EXPECT_EQ(texts, (std::vector<std::string> { "one", "three", "four" }));
}

TEST_F(UDPPosix, SendsAtOnceByAddressOrNameAndReportsSendCompleteAtTheNextPoll)
{
    UDPSocketPosix* c = core();
    c->Bind(0);
    uint16_t hostPort = 0;
    int host = keep(host_udp(hostPort));

    std::string bytes = "hello";
    DatagramRecord record = outgoing("127.0.0.1", hostPort, bytes);
    c->WriteDatagram(&record);
    EXPECT_EQ(c->PacketsLeftToSend(), 0) << "sent before WriteDatagram returns";
    EXPECT_EQ(receive(host), "hello");
    c->Poll();
    EXPECT_EQ(m_recorder.events, (std::vector<std::string> { "SendComplete" }))
        << "a poll with nothing to read still fires what waits";

    // A host name resolves as a TCP peer's does.
    std::string named = "by name";
    record = outgoing("localhost", hostPort, named);
    c->WriteDatagram(&record);
    EXPECT_EQ(receive(host), "by name");
}

TEST_F(UDPPosix, AnAddressThatResolvesToNothingIsNotBroadcast)
{
    UDPSocketPosix* c = core();
    c->Bind(0);
    uint16_t hostPort = 0;
    int host = keep(host_udp(hostPort));
    std::string bytes = "lost";
    DatagramRecord record = outgoing("", hostPort, bytes);
    c->WriteDatagram(&record);
    EXPECT_EQ(m_recorder.events, (std::vector<std::string> { "Error:103" }));
    EXPECT_FALSE(c->m_connected);
    EXPECT_EQ(receive(host, 50), "");
    EXPECT_EQ(c->PacketsLeftToSend(), 0);
}

TEST_F(UDPPosix, ErrorsOfAnUnboundOrFailedSocket)
{
    // Sending before a bind: 106, nothing sent.
    UDPSocketPosix* unbound = core();
    uint16_t hostPort = 0;
    int host = keep(host_udp(hostPort));
    std::string bytes = "early";
    DatagramRecord record = outgoing("127.0.0.1", hostPort, bytes);
    unbound->WriteDatagram(&record);
    EXPECT_EQ(m_recorder.events, (std::vector<std::string> { "Error:106" }));
    EXPECT_EQ(receive(host, 50), "");

    // Loopback and hops without a socket do nothing and report nothing.
    m_recorder.events.clear();
    unbound->SetLoopback(false);
    unbound->SetRouterHops(3);
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_FALSE(unbound->JoinMulticastGroup(TALVstring::FromCString("239.1.2.3")));
    EXPECT_EQ(m_recorder.events, (std::vector<std::string> { "Error:106" }));

    // A port in use: 48 mapped to 105 for the listener, while the owner's
    // LastErrorCode keeps the number as given; the socket stays unbound.
    m_recorder.events.clear();
    int taken = keep(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in any {};
    any.sin_family = AF_INET;
    bind(taken, reinterpret_cast<sockaddr*>(&any), sizeof(any));
    RuntimeObject* owner = CreateInstance(CoreDefinition());
    m_objects.push_back(owner);
    UDPSocketPosix* clash = core(owner);
    clash->Bind(port_of(taken));
    EXPECT_EQ(m_recorder.events, (std::vector<std::string> { "Error:105" }));
    ASSERT_NE(SocketCoreFields(owner), nullptr);
    EXPECT_EQ(SocketCoreFields(owner)->LastErrorCode, 48);
    EXPECT_FALSE(clash->m_connected);
    EXPECT_EQ(clash->Handle(), -1) << "closed after the error";

    EXPECT_STREQ(clash->BroadcastAddress().CString(), "255.255.255.255")
        << "no NetworkInterface: the limited broadcast address";
}

TEST_F(UDPPosix, OptionsAndMulticastMembershipOnLoopback)
{
    // An owner whose NetworkInterface stands for 127.0.0.1.
    SocketClassBindings bindings = SocketGetClassBindings();
    bindings.interfaceAddress = [](RuntimeObject*) { return uint32_t(htonl(INADDR_LOOPBACK)); };
    SocketSetClassBindings(bindings);
    RuntimeObject* owner = CreateInstance(CoreDefinition());
    RuntimeObject* networkInterface = CreateInstance(CoreDefinition());
    m_objects.push_back(owner);
    m_objects.push_back(networkInterface);
    reinterpret_cast<SocketCoreObject*>(owner)->NetworkInterface = networkInterface;

    UDPSocketPosix* c = core(owner);
    c->Bind(0);
    ASSERT_TRUE(c->m_connected);
    sockaddr_in local {};
    socklen_t length = sizeof(local);
    getsockname(c->Handle(), reinterpret_cast<sockaddr*>(&local), &length);
    EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_LOOPBACK)) << "bound to the interface's address";

    c->SetLoopback(false);
    c->SetRouterHops(7);
    int loop = -1, ttl = -1, multicastTtl = -1;
    length = sizeof(int);
    getsockopt(c->Handle(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, &length);
    length = sizeof(int);
    getsockopt(c->Handle(), IPPROTO_IP, IP_TTL, &ttl, &length);
    length = sizeof(int);
    getsockopt(c->Handle(), IPPROTO_IP, IP_MULTICAST_TTL, &multicastTtl, &length);
    EXPECT_EQ(loop, 0);
    EXPECT_EQ(ttl, 7);
    EXPECT_EQ(multicastTtl, 7);
    EXPECT_FALSE(c->m_loopback);
    EXPECT_EQ(c->m_routerHops, 7);

    // The group is the machine's, as is lo's list: a group of this process's
    // own, so that a test run beside this one never holds it too.
    std::string const dotted = "239." + std::to_string(1 + (getpid() >> 16 & 0x7F)) + "."
        + std::to_string(getpid() >> 8 & 0xFF) + "." + std::to_string(getpid() & 0xFF);
    uint32_t const group = inet_addr(dotted.c_str());
    ASSERT_TRUE(c->JoinMulticastGroup(TALVstring::FromCString(dotted.c_str())));
    EXPECT_TRUE(lo_has_group(group));
    c->LeaveMulticastGroup(TALVstring::FromCString(dotted.c_str()));
    EXPECT_FALSE(lo_has_group(group));
    EXPECT_TRUE(m_recorder.events.empty());

    // A group that is no dotted address: the system's error, false.
    EXPECT_FALSE(c->JoinMulticastGroup(TALVstring::FromCString("not a group")));
    ASSERT_EQ(m_recorder.events.size(), 1u);
    EXPECT_EQ(m_recorder.events[0], "Error:22") << "invalid argument, unmapped";
    EXPECT_EQ(reinterpret_cast<SocketCoreObject*>(owner)->LastErrorCode, 22);
}

TEST(UDPErrorMapping, DiffersFromTheTCPTable)
{
    struct Case { int32_t error, mapped; } const cases[] = {
        { 51, 103 }, { 57, 103 }, { 60, 103 }, { 61, 103 }, { 48, 105 }, { 32, 102 }, { 53, 102 },
        { 12, 108 }, { 23, 108 }, { 55, 108 }, { 1, 107 }, { 13, 107 }, { 49, 107 },
        { 2, 2 }, { 52, 52 }, { 54, 54 }, { 22, 22 },
    };
    for (Case const& c : cases)
        EXPECT_EQ(UDPSocketMapError(c.error), c.mapped) << c.error;
}

namespace {

// A received datagram as the core queues one: its blocks from the runtime.
DatagramRecord* received_record(uint32_t length, uint32_t tag)
{
    auto* record = static_cast<DatagramRecord*>(RuntimeAllocateBlock(sizeof(DatagramRecord)));
    record->address = static_cast<char*>(RuntimeAllocateBlock(16));
    std::strcpy(record->address, "127.0.0.1");
    record->port = int32_t(tag);
    record->data = static_cast<uint8_t*>(RuntimeAllocateBlock(length + 1));
    std::memset(record->data, 'x', length + 1);
    record->length = length;
    return record;
}

} // namespace

// Mended: each read removed the first datagram and moved all the others, so
// draining a queue took work quadratic in its length. The work is counted,
// not timed, for a drain after a burst and for reads interleaved with
// arrivals; the datagrams come out in the order they came.
TEST(DatagramQueue, TakingTheOldestIsConstantWork)
{
    constexpr uint32_t kDatagrams = 20000;
    struct Case {
        char const* why;
        uint32_t arrivalsPerRead;   // 0: all arrive, then all are read
    };
    static constexpr Case cases[] = { { "a burst, then a drain", 0 }, { "two arrivals a read", 2 } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        UDPSocketImp* core = RuntimeNew<UDPSocketImp>(nullptr);
        uint64_t const workBefore = CountedWork();
        auto work = [&] { return CountedWork() - workBefore; };
        uint32_t arrived = 0;
        uint32_t read = 0;
        uint32_t outOfOrder = 0;
        auto take = [&] {
            DatagramRecord* record = core->ReadDatagram();
            ASSERT_NE(record, nullptr);
            outOfOrder += uint32_t(record->port) != read++;
            DatagramRecordFree(record);
        };
        while (arrived < kDatagrams) {
            ASSERT_TRUE(core->m_receiveQueue.Push(received_record(4, arrived++)));
            if (c.arrivalsPerRead && arrived % c.arrivalsPerRead == 0)
                take();
        }
        while (core->PacketsAvailable() > 0 && work() <= 3 * uint64_t(kDatagrams))
            take();
        EXPECT_EQ(read, kDatagrams);
        EXPECT_EQ(outOfOrder, 0u);
        EXPECT_EQ(core->ReadDatagram(), nullptr);
        EXPECT_LE(work(), 3 * uint64_t(kDatagrams));
        RuntimeDelete(core);
    }
}

// Mended: a queue that nobody read grew without a bound. It takes datagrams
// until their charge (data and a fixed amount each) would pass the bound;
// the next is dropped, and one read makes room again.
TEST(DatagramQueue, DropsWhatWouldPassItsBound)
{
    for (uint32_t length : { 1000u, 65507u }) {
        SCOPED_TRACE(length);
        DatagramQueue queue;
        uint32_t const fits = kDatagramQueueMostBytes / (length + kDatagramRecordCharge);
        for (uint32_t i = 0; i < fits; ++i)
            ASSERT_TRUE(queue.Push(received_record(length, i))) << i;
        EXPECT_FALSE(queue.Push(received_record(length, fits))) << "past the bound: dropped";
        EXPECT_EQ(queue.Count(), fits);
        EXPECT_LE(queue.ChargedBytes(), kDatagramQueueMostBytes);
        DatagramRecordFree(queue.Pop());
        EXPECT_TRUE(queue.Push(received_record(length, fits))) << "room again after a read";
        EXPECT_FALSE(queue.Push(received_record(length, fits + 1)));
    }
}

// A full queue drops what arrives on the socket: taken off it, so the
// datagrams behind can come once there is room, and no event fires.
TEST_F(UDPPosix, AFullQueueDropsArrivalsWithoutAnEvent)
{
    UDPSocketPosix* c = core();
    c->Bind(0);
    ASSERT_TRUE(c->m_connected);
    uint32_t const fits = kDatagramQueueMostBytes / (65507 + kDatagramRecordCharge);
    for (uint32_t i = 0; i < fits; ++i)
        ASSERT_TRUE(c->m_receiveQueue.Push(received_record(65507, i)));
    uint16_t hostPort = 0;
    int host = keep(host_udp(hostPort));
    send_to(host, uint16_t(c->Port()), std::string(65507, 'd'));
    pollfd arrived { c->Handle(), POLLIN, 0 };
    ASSERT_EQ(poll(&arrived, 1, kHangGuardMs), 1);
    ASSERT_TRUE(poll_until(c, [&] {
        int waiting = 0;
        return ioctl(c->Handle(), FIONREAD, &waiting) == 0 && waiting == 0;
    }));
    EXPECT_EQ(c->PacketsAvailable(), int32_t(fits));
    EXPECT_TRUE(m_recorder.events.empty());
    DatagramRecordFree(c->ReadDatagram());
    send_to(host, uint16_t(c->Port()), "behind");
    ASSERT_TRUE(poll_until(c, [&] { return c->PacketsAvailable() == int32_t(fits); }));
    EXPECT_EQ(m_recorder.events, std::vector<std::string> { "DataAvailable:" + std::to_string(fits) });
    c->Purge();
}
