// tests/services/ipc_socket_test.cpp: IPCSocket objects meeting through a
// path on 127.0.0.1, in one process and across a fork.
#include "tests/services/socket_test_support.h"

#include "services/sockets/ipc_socket.h"
#include "services/sockets/socket_classes.h"

#include <sys/wait.h>

using namespace socket_test;

namespace {

// Connects pairs of path-based sockets and checks the events, the text and the error codes seen on
// each side. The sockets are instances of a test class whose hooks write into two maps keyed by
// object, and the tests compare those maps. Connections and data make progress inside pump, which
// repeats until its condition holds or it gives up, so results that need the other side are
// checked after it. The last test forks, so that the two ends live in different processes.
std::map<RuntimeObject*, std::vector<std::string>> g_ipc_events;
// Text is appended because one message may arrive over several DataAvailable events.
std::map<RuntimeObject*, std::string> g_ipc_received;

void ipc_connected(RuntimeObject* self) { g_ipc_events[self].push_back("Connected"); }

void ipc_data(RuntimeObject* self)
{
    g_ipc_events[self].push_back("DataAvailable");
    StringRecord* all = IPCSocketReadAll(self, nullptr);
    if (all)
        g_ipc_received[self] += StringRecordCString(all);
    StringRecordRelease(all);
}

// Records the code as a handler reads it, through the LastErrorCode property.
void ipc_error(RuntimeObject* self)
{
    g_ipc_events[self].push_back("Error:" + std::to_string(IPCSocketLastErrorGetter(self, 0)));
}

// The definition is static and filled on the first call; a non-empty class name marks it as done,
// so the hooks are added once. It adds no fields to its parent and therefore keeps the size of
// IPCSocketObject.
ObjectDefinition* RecordingIPCDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestIPCSocket", sizeof(IPCSocketObject), IPCSocketDefinition());
    add_hook(s_definition, "Connected", reinterpret_cast<void*>(ipc_connected));
    add_hook(s_definition, "DataAvailable", reinterpret_cast<void*>(ipc_data));
    add_hook(s_definition, "Error", reinterpret_cast<void*>(ipc_error));
    s_definition.built = 1;
    return &s_definition;
}

// A path of this test run, so that parallel runs do not meet.
std::string test_path(char const* name) { return "/tmp/talvex-ipc-" + std::to_string(getpid()) + "-" + name; }

// An empty path leaves the Path field as CreateInstance made it. Otherwise leak passes the
// string's reference to the object, so the temporary does not release it.
RuntimeObject* ipc_socket(std::string const& path)
{
    RuntimeObject* object = CreateInstance(RecordingIPCDefinition());
    if (!path.empty())
        reinterpret_cast<IPCSocketObject*>(object)->Path = TALVstring::FromCString(path.c_str()).leak();
    return object;
}

class IPCSockets : public ::testing::Test {
protected:
    void SetUp() override
    {
        SocketBindLanguageClasses();
        ASSERT_EQ(NetworkStartup(), 0);
        // The maps are keyed by address, and a new object may get the address of one from an
        // earlier test, so old entries have to go.
        g_ipc_events.clear();
        g_ipc_received.clear();
    }
    void TearDown() override { end_socket_test(); }
};

} // namespace

TEST_F(IPCSockets, TwoSocketsWithOnePathMeetAndTalk)
{
    std::string const path = test_path("meet");
    RuntimeObject* server = ipc_socket(path);
    RuntimeObject* client = ipc_socket(path);
    // The server listens before the client connects, so the path already has a listener when the
    // client looks for it.
    IPCSocketListen(server);
    IPCSocketConnect(client);
    ASSERT_TRUE(pump([&] { return IPCSocketIsConnected(server, 0) && IPCSocketIsConnected(client, 0); }));
    EXPECT_EQ(g_ipc_events[server].front(), "Connected");
    EXPECT_EQ(g_ipc_events[client].front(), "Connected");

    TALVstring hello = TALVstring::FromCString("hello");
    IPCSocketWrite(client, hello.record());
    IPCSocketWrite(client, nullptr);   // nothing for an empty text
    ASSERT_TRUE(pump([&] { return g_ipc_received[server] == "hello"; }));

    // A repeated Connect restarts the core: it is live once, not twice.
    IPCSocketConnect(client);
    // Each comparison adds 1 for a matching core, so 0 would mean the restarted socket is not live
    // and 2 that its old entry stayed.
    size_t entries = 0;
    for (uint32_t i = 0; i < LiveSocketList().Count(); ++i)
        entries += LiveSocketList().Data()[i] == reinterpret_cast<IPCSocketObject*>(client)->mImp->Core();
    EXPECT_EQ(entries, 1u);

    IPCSocketClose(client);
    ASSERT_TRUE(pump([&] { return !IPCSocketIsConnected(server, 0); }));
    EXPECT_EQ(g_ipc_events[server].back(), "Error:102");
    // The error flag is still set although the handler has already read the code. It is seen
    // cleared after Close and a fresh read of the code.
    EXPECT_TRUE(IPCSocketHadError(server));
    IPCSocketClose(server);
    EXPECT_EQ(IPCSocketLastErrorGetter(server, 0), 0) << "reading LastErrorCode refreshes it";
    EXPECT_FALSE(IPCSocketHadError(server));
    RuntimeUnlockObject(client);
    RuntimeUnlockObject(server);
}

TEST_F(IPCSockets, AnEmptyPathIsAnInvalidState)
{
    RuntimeObject* socket = ipc_socket("");
    IPCSocketConnect(socket);
    // No pump runs before this check, so the error event must be raised inside Connect itself.
    // Listen below adds a second event in the same way.
    EXPECT_EQ(g_ipc_events[socket], (std::vector<std::string> { "Error:106" }));
    EXPECT_FALSE(IPCSocketIsConnected(socket, 0));
    EXPECT_TRUE(IPCSocketHadError(socket));
    EXPECT_EQ(IPCSocketLastErrorGetter(socket, 0), 106) << "after the event too";
    IPCSocketListen(socket);
    EXPECT_EQ(g_ipc_events[socket], (std::vector<std::string> { "Error:106", "Error:106" }));
    EXPECT_EQ(LiveSocketList().Count(), 0u) << "nothing started";
    IPCSocketClose(socket);
    EXPECT_EQ(IPCSocketLastErrorGetter(socket, 0), 0) << "Close resets the code";
    EXPECT_FALSE(IPCSocketHadError(socket));
    RuntimeUnlockObject(socket);
}

TEST_F(IPCSockets, TwoProcessesTalkThroughOnePath)
{
    // The name contains the process id, so it is formed before the fork; built separately in the
    // child it would differ and the two would not meet.
    std::string const path = test_path("fork");
    RuntimeObject* server = ipc_socket(path);
    // Listening before the fork means the child finds the listener however early it runs.
    IPCSocketListen(server);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child: its own IPCSocket with the same path; exit code 0 once
        // its line has left and the answer has come. The parent's listener
        // is not the child's to poll.
        LiveSocketListRemove(reinterpret_cast<IPCSocketObject*>(server)->mImp->Core());
        close(IPCSocketGetHandle(server, 0));
        RuntimeObject* client = ipc_socket(path);
        IPCSocketConnect(client);
        bool ok = pump([&] { return IPCSocketIsConnected(client, 0); });
        TALVstring line = TALVstring::FromCString("from the child");
        IPCSocketWrite(client, line.record());
        ok = ok && pump([&] { return g_ipc_received[client] == "answer"; });
        // Leaving through _exit keeps the child from returning into the test runner and going on
        // with the parent's tests. A failed connection or a missing answer both end in code 1.
        _exit(ok ? 0 : 1);
    }
    bool const heard = pump([&] { return g_ipc_received[server] == "from the child"; });
    if (heard) {
        TALVstring answer = TALVstring::FromCString("answer");
        IPCSocketWrite(server, answer.record());
    }
    int status = -1;
    // The parent polls with WNOHANG inside pump instead of blocking, so its sockets are still
    // served while the child waits for the answer.
    pump([&] { return waitpid(child, &status, WNOHANG) == child; });
    EXPECT_TRUE(heard);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    IPCSocketClose(server);
    RuntimeUnlockObject(server);
}
