// services/sockets/network_layer.cpp
//
// The network layer's process-wide state: start and stop, the live list of
// cores and its poll from the idle pass, the counter that holds socket
// class events back, the shared 5-tick polling task of sockets and serial
// ports, and the debugger's view of the live sockets.
#include "services/sockets/socket_core.h"

#include "runtime/application/pollables.h"
#include "runtime/objects/objects.h"
#include "services/sockets/tcp_socket_posix.h"
#include "services/sockets/winsock_binding.h"
#include "services/timers/background_tasks.h"

extern "C" void RunFireSerial() __attribute__((weak));

namespace {

constexpr int32_t kPollTaskPeriod = 5;
constexpr int32_t kParkedPeriod = 0x7FFFFFFF;

bool g_network_active = false;
int32_t g_hold_count = 0;
int32_t g_poll_task_users = 0;

// Polls the pollables, the sockets and the serial ports where tasks that
// own a window timer are run. Made on first use and never destroyed.
class NetworkPollTimer final : public BackgroundTask {
public:
    NetworkPollTimer() : BackgroundTask(kPollTaskPeriod) { }
    void Run() override
    {
        PollAllPollables();
        NetIdle(false);
        if (RunFireSerial)
            RunFireSerial();
    }
};

NetworkPollTimer* g_poll_task = nullptr;

} // namespace

SimpleVector<SocketImp*>& LiveSocketList()
{
    static SimpleVector<SocketImp*> s_live(0);
    return s_live;
}

// A core is in the list once at most: a core started again without a
// close must not stay behind there once it is destroyed.
void LiveSocketListAdd(SocketImp* core)
{
    SimpleVector<SocketImp*>& list = LiveSocketList();
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list.Data()[i] == core)
            return;
    list.Append(core);
}

void LiveSocketListRemove(SocketImp* core)
{
    SimpleVector<SocketImp*>& list = LiveSocketList();
    for (uint32_t i = list.Count(); i-- > 0;) {
        if (list.Data()[i] == core) {
            list.RemoveAt(i);
            return;
        }
    }
}

int32_t NetworkPollTimerPeriod() { return g_poll_task ? g_poll_task->period : 0; }
int32_t NetworkPollTimerUsers() { return g_poll_task_users; }

extern "C" {

int32_t NetworkStartup()
{
    if (g_network_active)
        return 0;
    if (!WinsockBind())
        return kSocketOpenDriverError;
    if (!LoadWinsock())
        return kSocketOpenDriverError;
    g_network_active = true;
    return 0;
}

bool NetworkIsActive() { return g_network_active; }

int32_t NetworkShutdown()
{
    if (g_network_active) {
        WinsockUnbind();
        UnloadWinsock();
    }
    return 0;
}

int32_t NetShutdown() { return g_network_active ? NetworkShutdown() : 0; }

bool NetIdle(bool skipOwned) { return g_network_active ? NetworkPollSockets(skipOwned) : false; }

bool NetworkPollSockets(bool skipOwned)
{
    bool any = false;
    SimpleVector<SocketImp*>& list = LiveSocketList();
    // Handlers may close cores or start new ones: the length is read again
    // at every step, and cores that join now wait for the next walk.
    for (uint32_t i = list.Count(); i-- > 0;) {
        if (i >= list.Count())
            continue;
        SocketImp* core = list.Data()[i];
        if (skipOwned && core->m_owner)
            continue;
        core->Poll();
        if (i < list.Count()) {
            SocketImp* now = list.Data()[i];
            if (now->HasDataToSend() || now->HasDataToRead())
                any = true;
        }
    }
    return any;
}

void RuntimeSuspendSocketEvents() { ++g_hold_count; }
void RuntimeResumeSocketEvents() { --g_hold_count; }
bool SocketEventsSuspended() { return g_hold_count > 0; }

TCPSocketImp* RuntimeNewSocketCore(RuntimeObject* owner, SocketListener* listener)
{
    TCPSocketImp* core = RuntimeNew<TCPSocketPosix>(owner);
    core->m_listener = listener;
    return core;
}

bool SocketCoreIsConnected(SocketImp* core) { return core && core->m_connected; }
int32_t SocketCoreLastErrorCode(SocketImp* core) { return core ? core->m_lastError : 0; }

uint32_t SocketCoreTakeEventBits(SocketImp* core)
{
    if (!core)
        return 0;
    uint32_t const bits = core->m_eventBits;
    core->m_eventBits = 0;
    return bits;
}

void NetworkPollTimerAcquire()
{
    ++g_poll_task_users;
    if (!g_poll_task)
        g_poll_task = RuntimeNew<NetworkPollTimer>();
    else if (g_poll_task->period == kParkedPeriod)
        g_poll_task->period = kPollTaskPeriod;
}

void NetworkPollTimerRelease()
{
    --g_poll_task_users;
    if (g_poll_task && g_poll_task_users <= 0)
        g_poll_task->period = kParkedPeriod;
}

int32_t DebuggerSocketCount()
{
    SimpleVector<SocketImp*>& list = LiveSocketList();
    int32_t count = 0;
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list.Data()[i]->m_owner)
            ++count;
    return count;
}

RuntimeObject* DebuggerSocketLookup(void*, int32_t index)
{
    SimpleVector<SocketImp*>& list = LiveSocketList();
    for (uint32_t i = 0; i < list.Count() && index >= 0; ++i) {
        RuntimeObject* owner = list.Data()[i]->m_owner;
        if (!owner)
            continue;
        if (index-- == 0) {
            RuntimeLockObject(owner);
            return owner;
        }
    }
    return nullptr;
}

} // extern "C"
