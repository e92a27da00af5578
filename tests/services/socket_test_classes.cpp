// tests/services/socket_test_classes.cpp: the socket classes of the tests.
#include "tests/services/socket_test_support.h"

#include "runtime/memory/memory.h"

namespace socket_test {

// Defines the classes the socket tests instantiate and stores what their event handlers see. A
// core class declares the common events, a TCP class derived from it creates and destroys the
// core, and a recording subclass hooks the events into a Record kept per object. Server errors go
// to one shared list instead. Finalizing an object erases its Record, so a test must read it
// before the last reference goes. Each definition is built on first use, asking for its base
// first, and then stays for the whole run.
std::map<RuntimeObject*, Record>& records()
{
    static std::map<RuntimeObject*, Record> s_records;
    return s_records;
}

// Nothing here resets the count between tests; the reference lets a test set it back or compare
// with an earlier value.
int& finalized_count()
{
    static int s_count = 0;
    return s_count;
}

namespace {

// Creates a default Record on an object's first event, with readOnData on and abortOnProgress off;
// a test that wants other settings stores them before the event.
Record& record_of(RuntimeObject* self) { return records()[self]; }

void tcp_initializer(RuntimeObject* self)
{
    reinterpret_cast<SocketCoreObject*>(self)->socket = RuntimeNewSocketCore(self, nullptr);
}

// The core goes first, while the object's fields and Record still exist. Erasing the Record
// afterwards also removes one that an event during the deletion would have created.
void tcp_finalizer(RuntimeObject* self)
{
    auto* fields = reinterpret_cast<TCPSocketObject*>(self);
    RuntimeDelete(fields->core.socket);
    fields->core.socket = nullptr;
    StringRecordRelease(fields->Address);
    fields->Address = nullptr;
    records().erase(self);
    ++finalized_count();
}

void on_connected(RuntimeObject* self) { record_of(self).events.push_back("Connected"); }

void on_data(RuntimeObject* self)
{
    Record& record = record_of(self);
    record.events.push_back("DataAvailable");
    // With the flag off the bytes stay in the core, for tests that read them themselves.
    if (record.readOnData) {
        TALVstring all = core_of(self)->ReadAll();
        record.received.append(reinterpret_cast<char const*>(all.Bytes()), all.Length());
    }
}

void on_error(RuntimeObject* self)
{
    Record& record = record_of(self);
    int32_t const code = reinterpret_cast<SocketCoreObject*>(self)->LastErrorCode;
    record.events.push_back("Error:" + std::to_string(code));
    record.lastErrorInHandler = code;
    // Taken inside the handler, because the test can look only later, when the state may have
    // changed.
    record.connectedInHandler = SocketCoreIsConnected(core_of(self));
}

void on_send_complete(RuntimeObject* self, bool userAborted)
{
    record_of(self).events.push_back(userAborted ? "SendComplete:aborted" : "SendComplete");
}

// The result is the Boolean that g_tcp_events declares for this event. The bytes left are ignored;
// the size of each piece is kept.
bool on_send_progress(RuntimeObject* self, int32_t sent, int32_t)
{
    Record& record = record_of(self);
    record.events.push_back("SendProgress");
    record.pieces.push_back(sent);
    return record.abortOnProgress;
}

// Shared by all servers, since the handler ignores its object: codes from two servers would mix in
// order of arrival. A test clears it through server_errors().
std::vector<int32_t> g_server_errors;

void on_server_error(RuntimeObject*, int32_t code) { g_server_errors.push_back(code); }

// The declared parameters must match the handler's signature by hand: the Integer here is the
// int32_t of on_server_error, and the cast to void* hides a mismatch from the compiler.
EventDefinition g_server_events[] = {
    { 0x4, "Error", "ErrorCode as Integer", nullptr, nullptr, 0 },
};

EventDefinition g_core_events[] = {
    { 0x4, "DataAvailable", nullptr, nullptr, nullptr, 0 },
    { 0x4, "Error", nullptr, nullptr, nullptr, 0 },
    { 0x4, "SendComplete", "userAborted as Boolean", nullptr, nullptr, 0 },
};

EventDefinition g_tcp_events[] = {
    { 0x4, "Connected", nullptr, nullptr, nullptr, 0 },
    { 0x4, "SendProgress", "bytesSent as Integer, bytesLeft as Integer", "Boolean", nullptr, 0 },
};

} // namespace

// Prepends to the definition's list, so the hook added last stands first. Adding the same event
// twice keeps both entries.
void add_hook(ObjectDefinition& definition, char const* event, void* function)
{
    auto* hook = RuntimeNew<HookInstanceDescriptor>();
    hook->eventName = TALVstring::FromCString(event);
    hook->function = function;
    hook->next = definition.hookInstances;
    definition.hookInstances = hook;
}

ObjectDefinition* CoreDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestSocketCore", sizeof(SocketCoreObject), ObjectClassDefinition());
    // The count is passed by hand and must follow the number of entries in g_core_events.
    ClassAddEvents(&s_definition, g_core_events, 3);
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* TCPDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestTCPSocket", sizeof(TCPSocketObject), CoreDefinition());
    // Instances of subclasses rely on this pair too: RecordingDefinition sets neither, and its
    // handlers use the core made here.
    s_definition.initializer.toc = reinterpret_cast<void*>(tcp_initializer);
    s_definition.initializer.name = "TestTCPSocketInitializer";
    s_definition.finalizer.toc = reinterpret_cast<void*>(tcp_finalizer);
    s_definition.finalizer.name = "TestTCPSocketFinalizer";
    ClassAddEvents(&s_definition, g_tcp_events, 2);
    s_definition.built = 1;
    return &s_definition;
}

// Hooks all five events, three declared by the core class and two by the TCP class.
ObjectDefinition* RecordingDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestRecordingSocket", sizeof(TCPSocketObject), TCPDefinition());
    add_hook(s_definition, "Connected", reinterpret_cast<void*>(on_connected));
    add_hook(s_definition, "DataAvailable", reinterpret_cast<void*>(on_data));
    add_hook(s_definition, "Error", reinterpret_cast<void*>(on_error));
    add_hook(s_definition, "SendComplete", reinterpret_cast<void*>(on_send_complete));
    add_hook(s_definition, "SendProgress", reinterpret_cast<void*>(on_send_progress));
    s_definition.built = 1;
    return &s_definition;
}

std::vector<int32_t>& server_errors() { return g_server_errors; }

// The class that declares the server's events, and the subclass whose
// objects handle them (as an application's subclass would).
ObjectDefinition* ServerBaseDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestServerSocketBase", sizeof(ServerSocketObject), ObjectClassDefinition());
    ClassAddEvents(&s_definition, g_server_events, 1);
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* ServerDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "TestServerSocket", sizeof(ServerSocketObject), ServerBaseDefinition());
    // Here the code arrives as an argument, unlike a socket's Error event, whose handler reads it
    // from the object.
    add_hook(s_definition, "Error", reinterpret_cast<void*>(on_server_error));
    s_definition.built = 1;
    return &s_definition;
}

} // namespace socket_test
