// services/sockets/ipc_socket.h
//
// Inter-process sockets: a loopback TCP connection whose port comes from a
// path, so that two processes using one path meet. IPCSocketImp drives the
// TCP core (in its IPC mode, reporting to this object as its listener) and
// reports to an IPCSocketListener; the IPCSocket class relays those reports
// as its events. The core has a listener and no owner object, so its events
// are never held and it is polled even when only ownerless cores are.
// The class's consistency reports name the module RunIPCSocket.
#pragma once

#include "runtime/application/pollables.h"
#include "runtime/objects/class_definitions.h"
#include "services/sockets/socket_core.h"

#include <cstddef>

inline constexpr char kIPCSocketModule[] = "RunIPCSocket";

class IPCSocketImp;

class IPCSocketListener {
public:
    virtual ~IPCSocketListener() = default;
    virtual void Connected(IPCSocketImp* socket) = 0;
    virtual void DataAvailable(IPCSocketImp* socket) = 0;
    virtual void Error(IPCSocketImp* socket, int32_t code) = 0;
};

class IPCSocketImp final : public SocketListener, public PollableObject {
public:
    explicit IPCSocketImp(IPCSocketListener* owner);
    ~IPCSocketImp() override;
    IPCSocketImp(IPCSocketImp const&) = delete;
    IPCSocketImp& operator=(IPCSocketImp const&) = delete;

    void Connected(TCPSocketImp* core) override;
    void DataAvailable(TCPSocketImp* core) override;
    void Error(TCPSocketImp* core, int32_t code) override;
    void Poll() override;

    void SetPath(TALVstring const& path);
    void Connect();
    void Listen();
    TALVstring Read(int32_t count);
    TALVstring ReadAll();
    void Write(TALVstring const& text);
    TALVstring Lookahead();
    void DiscardPendingSend();
    void Close();
    bool IsConnected();
    int32_t LastErrorCode();
    // Keeps a code found above the core (a start refused for want of a
    // path) where LastErrorCode reads it, until the next start or Close.
    void KeepErrorCode(int32_t code);
    int32_t Handle();
    int32_t BytesAvailable();
    int32_t BytesLeftToSend();

    TCPSocketImp* Core() const { return m_core; }

private:
    // A live core is closed and reset before it starts again, so that it
    // is never entered in the live list twice.
    void Restart();

    TCPSocketImp* m_core;
    TALVstring m_path;
    IPCSocketListener* m_owner;
};

class IPCSocketEventRelay;

struct IPCSocketObject {
    RuntimeObject header;
    IPCSocketEventRelay* relay;
    IPCSocketImp* mImp;
    StringRecord* Path;
    int32_t LastErrorCode;
};
static_assert(sizeof(IPCSocketObject) == 40 && offsetof(IPCSocketObject, Path) == 32
                  && offsetof(IPCSocketObject, LastErrorCode) == 36,
              "IPCSocket fields");

extern "C" {
ObjectDefinition* IPCSocketDefinition();
void IPCSocketInitializer(RuntimeObject* ctl);
void IPCSocketFinalizer(RuntimeObject* ctl);
void IPCSocketConnect(RuntimeObject* ctl);
void IPCSocketListen(RuntimeObject* ctl);
void IPCSocketClose(RuntimeObject* ctl);
void IPCSocketPoll(RuntimeObject* ctl);
StringRecord* IPCSocketRead(RuntimeObject* ctl, int32_t byteCount, RuntimeObject* encoding);
StringRecord* IPCSocketReadAll(RuntimeObject* ctl, RuntimeObject* encoding);
StringRecord* IPCSocketLookahead(RuntimeObject* ctl, RuntimeObject* encoding);
void IPCSocketWrite(RuntimeObject* ctl, StringRecord* text);
void IPCSocketFlush(RuntimeObject* ctl);
bool IPCSocketEOF(RuntimeObject* ctl);
int32_t IPCSocketLastErrorGetter(RuntimeObject* ctl, int32_t parameter);
bool IPCSocketHadError(RuntimeObject* ctl);
bool IPCSocketIsConnected(RuntimeObject* ctl, int32_t parameter);
int32_t IPCSocketGetHandle(RuntimeObject* ctl, int32_t parameter);
int32_t IPCSocketBytesAvailable(RuntimeObject* ctl, int32_t parameter);
int32_t IPCSocketBytesLeftToSend(RuntimeObject* ctl, int32_t parameter);
}
