// tests/services/network_interfaces_test.cpp: the interface layer, the
// NetworkInterface and Network members, Wake-on-LAN on a loopback listener
// and the dial-up members. Known interface answers come from a network
// namespace the test makes (root and `ip` only; skipped otherwise).
#include "tests/services/socket_test_support.h"

#include "platform/network/ip_helper.h"
#include "services/network/network_interfaces.h"
#include "services/sockets/socket_classes.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace socket_test;

namespace {

// Checks the network layer against answers obtained some other way: the system's interface list, a
// packet built by hand, a real datagram received on loopback, and a namespace with chosen
// settings. Helpers here produce the expected count and packet, and the fixture starts networking
// and demands that no live socket remains. Tests that need a port or rights the machine does not
// grant are skipped. The namespace test works in a forked child and reports through its exit code.
size_t if_nameindex_count()
{
    struct if_nameindex* names = ::if_nameindex();
    size_t n = 0;
    // The list ends with an entry whose index is 0, and a null list, returned on failure, counts
    // as 0.
    for (struct if_nameindex* i = names; i && i->if_index; ++i)
        ++n;
    if_freenameindex(names);
    return n;
}

// Six bytes of FF are followed by sixteen copies of the address, so a six-byte address gives 6 +
// 16 * 6 = 102 bytes, the buffer size used in the tests.
std::vector<uint8_t> expected_packet(std::vector<uint8_t> const& mac)
{
    std::vector<uint8_t> packet(6, 0xFF);
    for (int i = 0; i < 16; ++i)
        packet.insert(packet.end(), mac.begin(), mac.end());
    return packet;
}

class Network : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(NetworkStartup(), 0); }
    void TearDown() override
    {
        EXPECT_EQ(LiveSocketList().Count(), 0u);
        // After a failed expectation the leftovers are still removed, so the next test does not
        // fail for the same sockets.
        while (LiveSocketList().Count())
            LiveSocketList().PopLast();
    }
};

} // namespace

TEST_F(Network, WakeOnLANPacketsAgreeForEveryWritingOfTheAddress)
{
    std::vector<uint8_t> const mac { 0x00, 0x0C, 0x29, 0x4F, 0x8E, 0x35 };
    // All four texts name the same six bytes: a single digit such as c stands for 0C, the
    // separator may vary, and twelve digits may stand without one.
    for (char const* text : { "0-c-29-4f-8e-35", "00:0C:29:4F:8E:35", "000c294f8e35", "0.C.29.4F.8E.35" }) {
        uint8_t packet[102];
        EXPECT_TRUE(WakeOnLANPacket(text, packet)) << text;
        EXPECT_EQ(std::vector<uint8_t>(packet, packet + 102), expected_packet(mac)) << text;
    }
    uint8_t packet[102];
    WakeOnLANPacket("zz:0C:29:4F:8E:35", packet);
    // Positions 0 to 5 hold the FF bytes, so index 6 is the first byte of the first copy of the
    // address. The pair after the bad one is still read normally.
    EXPECT_EQ(packet[6], 0) << "a pair that is not hexadecimal gives 0";
    EXPECT_EQ(packet[7], 0x0C);
}

TEST_F(Network, WakeOnLANReachesPort9OfTheAddressAndNothingForANameThatResolvesToNothing)
{
    // The port is fixed and the machine's: while a test run beside this one
    // holds it, binding is tried again (no signal tells when it lets go).
    int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(kWakeOnLANPort);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    int bound;
    // Waiting helps just when the port is in use. A different error, such as lacking the right to
    // bind a low port, ends the loop at once and leads to the skip.
    while ((bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address))) != 0
           && errno == EADDRINUSE && std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    if (bound != 0) {
        close(listener);
        GTEST_SKIP() << "port 9 cannot be bound here";
    }
    // A timeout and a failed recv both give an empty vector, so a caller sees received bytes or
    // nothing.
    auto receive = [&](int waitMs) {
        pollfd p { listener, POLLIN, 0 };
        std::vector<uint8_t> bytes;
        if (poll(&p, 1, waitMs) > 0) {
            uint8_t buffer[256];
            ssize_t n = recv(listener, buffer, sizeof(buffer), 0);
            bytes.assign(buffer, buffer + (n > 0 ? n : 0));
        }
        return bytes;
    };
    TALVstring target = TALVstring::FromCString("127.0.0.1");
    TALVstring mac = TALVstring::FromCString("02-00-5e-10-20-30");
    NetworkWakeOnLAN(nullptr, target.record(), mac.record());
    // The listener is already bound, so the datagram waits in its buffer. The long guard costs
    // time only if nothing comes, whereas the 50 ms below are spent in full on a passing run
    // because nothing should arrive.
    EXPECT_EQ(receive(kHangGuardMs), expected_packet({ 0x02, 0x00, 0x5E, 0x10, 0x20, 0x30 }));

    TALVstring nothing = TALVstring::FromCString("");
    NetworkWakeOnLAN(nullptr, nothing.record(), mac.record());
    EXPECT_TRUE(receive(50).empty()) << "no broadcast for a name that resolves to nothing";
    close(listener);
}

TEST_F(Network, LookupsAndInterfaceObjects)
{
    TALVstring dotted = TALVstring::FromCString("127.0.0.1");
    EXPECT_EQ(bytes_of(NetworkLookupIPAddress(nullptr, dotted.record())), "127.0.0.1");
    TALVstring localhost = TALVstring::FromCString("localhost");
    EXPECT_EQ(bytes_of(NetworkLookupIPAddress(nullptr, localhost.record())), "127.0.0.1");
    EXPECT_FALSE(bytes_of(NetworkLookupDNSAddress(nullptr, dotted.record())).empty());

    int32_t const count = SystemGetNetworkInterfaceCount(nullptr);
    // The system's list includes the loopback interface, which the runtime's count leaves out.
    EXPECT_EQ(count, int32_t(if_nameindex_count()) - 1);
    {
        RaiseRecorder raises;
        // Valid indexes run from 0 to count - 1, with -1 standing for the host as a whole; count
        // and -2 are the nearest values outside on either side.
        EXPECT_EQ(GetNetworkInterfaceObject(nullptr, count), nullptr);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
        EXPECT_EQ(GetNetworkInterfaceObject(nullptr, -2), nullptr);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    }
    RuntimeObject* host = GetNetworkInterfaceObject(nullptr, -1);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(bytes_of(SystemGetIPAddress(host, 0)), DottedAddress(NetworkInterfaceIPAddress(-1)).CString())
        << "the host's address";
    // The two exported functions outside the class table.
    EXPECT_EQ(bytes_of(SystemGetPrimaryDNSAddress(host)), DottedAddress(NetworkInterfacePrimaryDNS(-1)).CString());
    EXPECT_EQ(bytes_of(SystemGetRouterAddress(host)), DottedAddress(NetworkInterfaceRouterAddress(-1)).CString());
    RuntimeUnlockObject(host);
    // A null object gives a null result together with a recorded assertion, so the recorder has to
    // exist before the calls.
    ReportRecorder reports;
    EXPECT_EQ(SystemGetPrimaryDNSAddress(nullptr), nullptr);
    EXPECT_TRUE(reports.takeAssertion(kRunSystemModule, 2371));
    EXPECT_EQ(SystemGetRouterAddress(nullptr), nullptr);
    EXPECT_TRUE(reports.takeAssertion(kRunSystemModule, 2389));
}

TEST_F(Network, DialUpTakesTheLibraryMissingPaths)
{
    EXPECT_EQ(socketPPPStatus(nullptr, 0), kPPPNoConnection);
    // The status is read again after each call, to show that neither connecting nor disconnecting
    // leaves a changed state behind.
    socketPPPConnect(nullptr, true);
    EXPECT_EQ(socketPPPStatus(nullptr, 0), kPPPNoConnection);
    socketPPPDisconnect(nullptr);
    EXPECT_EQ(socketPPPStatus(nullptr, 0), kPPPNoConnection);
    EXPECT_FALSE(NetworkSafeToConnect(nullptr));
}

// A namespace with one veth end of a fixed hardware address, address, mask
// and default gateway, and a resolv.conf of its own: the child process
// enters it and compares every answer with the values set.
TEST_F(Network, InterfaceAnswersInANamespaceOfKnownSettings)
{
    if (geteuid() != 0 || std::system("ip netns help >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and ip";
    std::string const ns = "talvex" + std::to_string(getpid());
    // The commands are joined with &&, so the first failure stops the rest. Names contain the
    // process id, so that runs side by side do not collide.
    std::string const setup = "ip netns add " + ns + " && ip link add tv0" + std::to_string(getpid())
        + " type veth peer name tv1 netns " + ns + " && ip -n " + ns
        + " link set tv1 address 02:00:5e:12:34:56 && ip -n " + ns + " addr add 10.77.0.2/24 dev tv1 && ip -n "
        + ns + " link set tv1 up && ip -n " + ns + " link set lo up && ip -n " + ns
        + " route add default via 10.77.0.1 >/dev/null 2>&1";
    if (std::system(setup.c_str()) != 0) {
        // A failure may come after the namespace was created, so it is deleted before skipping.
        std::system(("ip netns del " + ns + " >/dev/null 2>&1").c_str());
        GTEST_SKIP() << "network namespaces are not available";
    }
    std::string const resolv = "/tmp/" + ns + "-resolv.conf";
    std::ofstream(resolv) << "search example\nnameserver fe80::1\nnameserver 10.77.0.53\nnameserver 10.77.0.54\n";
    // setns moves its caller into the other namespace. Doing so in a child leaves the test
    // process, and its resolv.conf setting, as they were.
    pid_t child = fork();
    if (child == 0) {
        int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY);
        // Code 2 means the namespace was not entered and code 1 that an answer was wrong; the raw
        // status printed at the end shows them as 512 and 256.
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
            _exit(2);
        iphelper::SetSourcesForTesting("", resolv.c_str());
        // The namespace holds lo and tv1, and only tv1 is counted, which makes it index 0.
        bool ok = NetworkInterfacesCount() == 1;
        ok = ok && std::strcmp(NetworkInterfaceMACAddress(0).CString(), "02:00:5E:12:34:56") == 0;
        ok = ok && NetworkInterfaceIPAddress(0) == inet_addr("10.77.0.2");
        ok = ok && NetworkInterfaceSubnetMask(0) == inet_addr("255.255.255.0");
        ok = ok && NetworkInterfaceRouterAddress(0) == inet_addr("10.77.0.1");
        ok = ok && NetworkInterfaceBroadcastAddress(0) == inet_addr("10.77.0.255");
        ok = ok && NetworkInterfacePrimaryDNS(0) == inet_addr("10.77.0.53");
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    // Namespace and file are removed before the result is judged, so a failure leaves nothing
    // behind on the machine.
    std::system(("ip netns del " + ns + " >/dev/null 2>&1").c_str());
    std::remove(resolv.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
