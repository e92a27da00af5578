// services/sockets/server_socket_class.cpp
//
// The ServerSocket class and the pool behind its core. The pool asks the
// application for TCPSocket objects through AddSocket (the minimum plus 10
// at the first dispatch after Listen, then 10 at a time whenever fewer than
// the minimum wait), hands each accepted connection to the socket added
// last, and allows at most MaximumSocketsConnected pooled connections at
// once. Its vectors count no references: each pooled socket is held by its
// own core from the moment it is pooled.
#include "services/sockets/socket_classes.h"

#include "arrays/array_object.h"
#include "runtime/application/application.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"

#include <iterator>

namespace {

constexpr char kPoolModule[] = "TCPSocket";
constexpr int32_t kLineNoControl = 439;
constexpr int32_t kLinePortCtl = 874;
constexpr int32_t kLinePortCore = 877;
constexpr int32_t kLinePortSetCtl = 888;
constexpr int32_t kLineNoPool = 897;
// Serves both as the surplus over the minimum at the first fill and as the step of each later
// top-up.
constexpr int32_t kAddedAtOnce = 10;

ServerSocketObject* server(RuntimeObject* object) { return reinterpret_cast<ServerSocketObject*>(object); }

// Accepts a null object, unlike server(), which only casts; callers that go on to read a field
// must have checked the object themselves.
TCPSocketImp* server_core(RuntimeObject* object) { return object ? server(object)->socket : nullptr; }

class Pool final : public ServerSocketPool {
public:
    Pool(TCPSocketImp* core, RuntimeObject* owner) : m_core(core), m_server(owner) { RefreshMinimum(); }
    ~Pool() override = default;

    // The minimum is read afresh at each call, but the maximum only once: from then on m_remaining
    // is a running count kept by AddConnected and Release, and reading it again would forget the
    // connections already made.
    void RefreshMinimum() override
    {
        m_minimum = m_server ? server(m_server)->MinimumSocketsAvailable : 0;
        if (!m_remainingSet) {
            m_remaining = m_server ? server(m_server)->MaximumSocketsConnected : 0;
            m_remainingSet = true;
        }
    }
    int32_t Minimum() const override { return m_minimum; }

    // False means that sockets were added but the minimum is still not met. With a minimum of 25
    // and 3 waiting, one call brings the count to 13 and returns false; the next gives 23, and the
    // one after that gives 33 and returns true.
    bool TopUp() override
    {
        if (!m_filled) {
            Fill();
            return true;
        }
        if (int32_t(m_idle.Count()) < m_minimum) {
            uint32_t const before = m_idle.Count();
            for (int32_t i = 0; i < kAddedAtOnce; ++i)
                AddPoolSocket();
            // A handler that adds nothing leaves nothing more to try.
            return int32_t(m_idle.Count()) >= m_minimum || m_idle.Count() == before;
        }
        return true;
    }

    RuntimeObject* TakeWaitingSocket() override
    {
        // A client that connected before the first dispatch after Listen
        // would find no socket waiting and lose its connection: fill first.
        if (!m_filled && m_remaining > 0)
            Fill();
        // At the connection limit the waiting sockets stay where they are, and the caller gets
        // null just as when none waits.
        if (!m_idle.Count() || m_remaining <= 0)
            return nullptr;
        RuntimeObject* newest = m_idle.PopLast();
        // This extra reference keeps the socket alive between leaving m_idle and AddConnected,
        // which gives it back.
        if (newest)
            RuntimeLockObject(newest);
        return newest;
    }

    void AddConnected(RuntimeObject* socket) override
    {
        m_active.Append(socket);
        --m_remaining;
        RuntimeUnlockObject(socket);   // the core holds it
    }

    // Undoes AddConnected when a pooled connection ends: one more may be accepted, so the server's
    // core is marked to look for a pending one.
    void Release(TCPSocketImp* pooled) override
    {
        ++m_remaining;
        m_core->m_acceptPending = true;
        // Walking from the end lets an entry be removed without skipping the one after it.
        for (uint32_t i = m_active.Count(); i-- > 0;) {
            if (m_active.Data()[i] == pooled->m_owner)
                m_active.RemoveAt(i);
        }
    }

    // Detaches the pool from everything that points to it, then deletes it, so the caller must not
    // touch the pool afterwards. Waiting sockets are closed; connected ones are left open and
    // merely lose their link to the server.
    void Dispose() override
    {
        TCPSocketImp* const closing = m_core;
        closing->m_serverPool = nullptr;   // a close below must not come back here
        SimpleVector<SocketImp*>& live = LiveSocketList();
        for (uint32_t i = 0; i < live.Count(); ++i) {
            // The live list holds cores of several kinds, and only a TCP core has a pool server to
            // clear.
            auto* tcp = dynamic_cast<TCPSocketImp*>(live.Data()[i]);
            if (tcp && tcp->m_poolServer == closing)
                tcp->m_poolServer = nullptr;
        }
        while (m_idle.Count()) {
            // The socket leaves the list before its core is closed, so the loop moves on whatever
            // the close does.
            RuntimeObject* idle = m_idle.PopLast();
            if (SocketCoreObject* f = SocketCoreFields(idle)) {
                if (f->socket)
                    f->socket->Close(false);
            }
        }
        RuntimeDelete(this);
    }

    RuntimeObject* Server() const override { return m_server; }

    SimpleVector<RuntimeObject*> const& Active() const { return m_active; }

private:
    // Asks the application for one socket and puts it among the waiting ones. The reference that
    // comes with it must end up in one place: it is released here if the object has no core,
    // otherwise the core keeps it.
    void AddPoolSocket()
    {
        RuntimeObject* socket = ServerSocketFireAddSocket(m_server);
        if (!socket)
            return;
        SocketCoreObject* f = SocketCoreFields(socket);
        if (!f || !f->socket) {
            RuntimeUnlockObject(socket);
            return;
        }
        f->socket->m_holdsOwner = true;   // takes over the handler's reference
        m_idle.Append(socket);
        // Entering the live list gets the core polled in the idle pass; a core already there is
        // not entered again.
        LiveSocketListAdd(f->socket);
    }

    void Fill()
    {
        if (!m_server) {
            ReportFailedAssertion(kPoolModule, kLineNoControl, "ss->mServerSocketControl",
                                  "Trying to fill the server socket up, but there was no control specified");
        }
        // The handlers are application code and may drop their own references to the server, so
        // one is held here for the whole loop. With no server the loop still runs but adds
        // nothing, as the event returns null for a null owner.
        RuntimeObject* const held = m_server;
        if (held)
            RuntimeLockObject(held);
        // A minimum of 2 raises the event 12 times.
        for (int32_t i = 0; i < m_minimum + kAddedAtOnce; ++i)
            AddPoolSocket();
        // Set after the loop, so a fill cut short by an exception from a handler does not count as
        // done, and the next top-up starts a full one again.
        m_filled = true;
        if (held)
            RuntimeUnlockObject(held);
    }

    TCPSocketImp* m_core;
    RuntimeObject* m_server;
    // The newest socket is at the end, where TakeWaitingSocket removes it.
    SimpleVector<RuntimeObject*> m_idle;
    SimpleVector<RuntimeObject*> m_active;
    int32_t m_minimum { 0 };
    // Connections that may still be accepted: with a maximum of 3 and two active, this is 1.
    int32_t m_remaining { 0 };
    bool m_remainingSet { false };
    bool m_filled { false };
};

} // namespace

ServerSocketPool* MakeServerSocketPool(TCPSocketImp* core, RuntimeObject* owner)
{
    return RuntimeNew<Pool>(core, owner);
}

extern "C" {

ObjectDefinition* ServerSocketDefinition()
{
    static ObjectDefinition s_definition;
    // A class name already filled in marks the definition as built, so later calls return the same
    // object without adding the members again.
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "Port", TypeOf(IntrinsicType::Integer), ServerSocketPortGetter,
                             ServerSocketPortSetter, 0),
        CLASS_TABLE_PROPERTY(0x4, "MinimumSocketsAvailable", TypeOf(IntrinsicType::Integer), intGetter,
                             ServerSocketSetMinSockets, int32_t(offsetof(ServerSocketObject, MinimumSocketsAvailable))),
        CLASS_TABLE_PROPERTY(0x4, "MaximumSocketsConnected", TypeOf(IntrinsicType::Integer), intGetter,
                             ServerSocketSetMaxSockets, int32_t(offsetof(ServerSocketObject, MaximumSocketsConnected))),
        CLASS_TABLE_READ_ONLY(0x5, "LocalAddress", TypeOf(IntrinsicType::String), socketLocalAddressGetter),
        CLASS_TABLE_READ_ONLY(0x5, "IsListening", TypeOf(IntrinsicType::Boolean), serverSocketIsListening),
        CLASS_TABLE_PROPERTY(0x44, "NetworkInterface", nullptr, objGetter, objSetter,
                             int32_t(offsetof(ServerSocketObject, NetworkInterface))),
        CLASS_TABLE_READ_ONLY(0x5, "Handle", TypeOf(IntrinsicType::Integer), ServerSocketGetHandle),
    };
    static ArrayTypeDescriptor s_sockets_type;
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Listen", nullptr, nullptr, 0, ServerSocketListen),
        CLASS_TABLE_METHOD("StopListening", nullptr, nullptr, 0, ServerSocketClose),
        CLASS_TABLE_METHOD("ActiveConnections", nullptr, nullptr, 0, ServerSocketGetActiveSockets),
    };
    static EventDefinition events[] = {
        { 0x4, "AddSocket", nullptr, "TCPSocket", nullptr, 0 },
        { 0x4, "Error", "ErrorCode as Integer", nullptr, nullptr, 0 },
    };
    DefinitionBegin(&s_definition, "ServerSocket", sizeof(ServerSocketObject), nullptr);
    s_sockets_type.kind = kTypeKindArray;
    s_sockets_type.elementType = TCPSocketDefinition();
    s_sockets_type.dimensions = 1;
    // The array type is filled in at run time, so it is patched into the table here, before
    // ClassAddMethods gets it. The index must follow ActiveConnections if the table is reordered.
    methods[2].returnType = &s_sockets_type;
    s_definition.initializer = CLASS_TABLE_MEMBER(RuntimeServerSocketConstructor);
    s_definition.finalizer = CLASS_TABLE_MEMBER(RuntimeServerSocketDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddEvents(&s_definition, events, int32_t(std::size(events)));
    s_definition.built = 1;
    return &s_definition;
}

// Limits of zero or below become 1, so a new server can accept at least one connection. The core
// gets the object as its owner and no listener.
void RuntimeServerSocketConstructor(RuntimeObject* ctl)
{
    ServerSocketObject* self = server(ctl);
    if (self->MaximumSocketsConnected <= 0)
        self->MaximumSocketsConnected = 1;
    if (self->MinimumSocketsAvailable <= 0)
        self->MinimumSocketsAvailable = 1;
    self->socket = RuntimeNewSocketCore(ctl, nullptr);
}

void RuntimeServerSocketDestructor(RuntimeObject* ctl)
{
    // Closing comes first because it finds the core through the field cleared below; that field is
    // emptied before the core is deleted, so the object never points to a deleted core.
    ServerSocketClose(ctl);
    TCPSocketImp* c = server(ctl)->socket;
    server(ctl)->socket = nullptr;
    RuntimeDelete(c);
}

int32_t ServerSocketPortGetter(RuntimeObject* ctl, int32_t)
{
    if (!ctl) {
        ReportFailedAssertion(kSocketAccessorsModule, kLinePortCtl, "ctl");
        return 0;
    }
    TCPSocketImp* c = server_core(ctl);
    if (!c) {
        ReportFailedAssertion(kSocketAccessorsModule, kLinePortCore, "sock");
        return server(ctl)->Port;
    }
    // While listening, the core's own port is the answer, so a value set meanwhile does not show
    // until the listening ends.
    return c->m_listening ? c->Port() : server(ctl)->Port;
}

void ServerSocketPortSetter(RuntimeObject* ctl, int32_t, int32_t value)
{
    if (!ctl) {
        ReportFailedAssertion(kSocketAccessorsModule, kLinePortSetCtl, "ctl");
        return;
    }
    // Only stored: ServerSocketListen reads it at the next start, and a core already listening
    // keeps its port.
    server(ctl)->Port = value;
}

void ServerSocketSetMinSockets(RuntimeObject* ctl, int32_t, int32_t value)
{
    // The pool works with its own copy, so a new value counts from its next RefreshMinimum.
    if (ctl)
        server(ctl)->MinimumSocketsAvailable = value;
}

void ServerSocketSetMaxSockets(RuntimeObject* ctl, int32_t, int32_t value)
{
    if (!ctl)
        return;
    server(ctl)->MaximumSocketsConnected = value;
    // With a pool in place, the event bit asks for a top-up at a later dispatch instead of running
    // AddSocket handlers inside the setter.
    if (TCPSocketImp* c = server_core(ctl); c && c->m_serverPool)
        c->m_eventBits |= kSocketEventPoolTopUp;
}

bool serverSocketIsListening(RuntimeObject* ctl, int32_t)
{
    TCPSocketImp* c = server_core(ctl);
    return c && c->m_listening;
}

int32_t ServerSocketGetHandle(RuntimeObject* ctl, int32_t)
{
    TCPSocketImp* c = server_core(ctl);
    return c ? c->Handle() : 0;
}

void ServerSocketListen(RuntimeObject* ctl)
{
    TCPSocketImp* c = server_core(ctl);
    if (!c)
        return;
    // A core that is listening or still carries an error is closed and reset first, so that the
    // new start does not build on the old state.
    if (c->m_lastError != 0 || c->m_listening) {
        c->Close(false);
        c->Reset(true);
    }
    c->Listen(server(ctl)->Port);
}

void ServerSocketClose(RuntimeObject* ctl)
{
    TCPSocketImp* c = server_core(ctl);
    if (!c)
        return;
    c->Close(false);
    c->Reset(true);
}

ArrayObject* ServerSocketGetActiveSockets(RuntimeObject* ctl)
{
    TCPSocketImp* c = server_core(ctl);
    // The cast holds because MakeServerSocketPool creates a Pool; another kind of ServerSocketPool
    // stored in the core would break it.
    auto* pool = c ? static_cast<Pool*>(c->m_serverPool) : nullptr;
    if (!pool) {
        ReportFailedAssertion(kSocketAccessorsModule, kLineNoPool, "server");
        return nullptr;
    }
    SimpleVector<RuntimeObject*> const& active = pool->Active();
    // The last argument is the highest index, not the count: three connections give 2, and none
    // gives -1, an empty array.
    ArrayObject* array = CreateArray(1, kArrayObject, int32_t(active.Count()) - 1);
    if (!array)
        return nullptr;
    using SetSlot = void (*)(ArrayObject*, uintptr_t, int32_t);
    auto set = reinterpret_cast<SetSlot>(ArraySlotOf(array, kArraySlotSet));
    for (uint32_t i = 0; set && i < active.Count(); ++i)
        set(array, reinterpret_cast<uintptr_t>(active.Data()[i]), int32_t(i));
    return array;
}

RuntimeObject* ServerSocketFireAddSocket(RuntimeObject* owner)
{
    if (!owner)
        return nullptr;
    // Keeps the server alive through the handler, which may release the application's last
    // reference to it.
    RuntimeLockObject(owner);
    RuntimeObject* socket = nullptr;
    using Handler = RuntimeObject* (*)(RuntimeObject*);
    // Without a handler the socket stays null, so a missing handler ends in the same exception as
    // one that returns nil.
    if (auto handler = reinterpret_cast<Handler>(AppEventHandler(owner, ServerSocketDefinition(), "AddSocket")))
        socket = handler(owner);
    RuntimeUnlockObject(owner);
    if (!socket) {
        // Raising leaves the dispatch: the top-up must not stay marked as
        // running, or no server's pool would ever be topped up again.
        SocketEndPoolTopUp();
        RaiseNilObjectException();
    }
    return socket;
}

} // extern "C"
