// tests/services/ole_test_server.h
//
// An in-process automation server for the OLE tests, written against the
// platform's interface tables: an IDispatch whose members the test supplies
// as functions, type information (the server's type name, an event
// interface with named events), and a connection-point container whose
// points accept or refuse the client's sink. A class factory makes servers
// for CoCreateInstance; `RegisteredServerClass` registers it under a class
// identifier and a program identifier in the (scratch) registry.
//
// Every call the server receives is recorded (member, flags, the arguments
// in rgvarg order, the named DISPIDs), so tests check what the runtime sent.
#pragma once

#include "platform/com/com_types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TestServer;

// What a call carried, read when it arrived.
struct ReceivedArgument {
    VARTYPE vt = VT_EMPTY;   // as sent, VT_BYREF and VT_ARRAY included
    int64_t integer = 0;     // the value read as an integer of its type (through a reference)
    double real = 0;
    std::u16string text;
};

struct ReceivedCall {
    std::u16string member;
    WORD flags = 0;
    std::vector<ReceivedArgument> arguments;   // rgvarg order: the last argument first
    std::vector<DISPID> named;
    bool wantedResult = false;
};

using TestMemberFunction = std::function<HRESULT(TestServer& server, WORD flags, DISPPARAMS* parameters,
                                                 VARIANT* result, EXCEPINFO* exception)>;

struct TestServerSetup {
    std::u16string typeName = u"TestServer";
    bool picture = false;          // answers IID_IPicture
    bool events = false;           // a connection-point container
    int refusingPoints = 0;        // points that refuse Advise, before...
    bool acceptingPoint = true;    // ...the one that accepts
    IID eventInterface { 0x1234ABCD, 0x0001, 0x0002, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    TYPEKIND eventKind = TKIND_DISPATCH;
    std::map<DISPID, std::u16string> eventNames;
};

class TestServer {
public:
    explicit TestServer(TestServerSetup setup);

    // A new server with one reference for the caller.
    static TestServer* Create(TestServerSetup setup = {});

    IDispatch* Dispatch() { return reinterpret_cast<IDispatch*>(&m_dispatch); }
    ULONG AddRef() { return ULONG(++m_refs); }
    ULONG Release();
    int32_t References() const { return m_refs; }

    // A member the client finds by name (ignoring case) with that DISPID.
    void AddMember(std::u16string const& name, DISPID dispid, TestMemberFunction function);

    std::vector<ReceivedCall> const& Calls() const { return m_calls; }
    void ForgetCalls() { m_calls.clear(); }
    int AdviseAttempts() const { return m_advise_attempts; }
    int ConnectedSinks() const;

    // Calls every connected sink's Invoke with the arguments in declaration
    // order (rgvarg gets them last first); the result VARIANT is passed on.
    void Fire(DISPID dispid, std::vector<VARIANT> arguments, VARIANT* result = nullptr);

    TestServerSetup const& Setup() const { return m_setup; }

    struct Point;
    struct Interface {
        void const* table;
        TestServer* owner;
    };

private:
    friend struct TestServerTables;
    ~TestServer();

    Interface m_dispatch;
    Interface m_container;
    TestServerSetup m_setup;
    int32_t m_refs = 1;
    struct Member {
        std::u16string name;
        DISPID dispid;
        TestMemberFunction function;
    };
    std::vector<Member> m_members;
    std::vector<ReceivedCall> m_calls;
    std::vector<Point*> m_points;
    int m_advise_attempts = 0;
};

// A class factory that makes a server by `make` (one reference each),
// registered for CoCreateInstance, and under `progId` in HKEY_CLASSES_ROOT
// when one is given; revoked and released again at the end of the scope.
class RegisteredServerClass {
public:
    RegisteredServerClass(CLSID const& clsid, char const* progId, std::function<TestServer*()> make);
    ~RegisteredServerClass();
    RegisteredServerClass(RegisteredServerClass const&) = delete;
    RegisteredServerClass& operator=(RegisteredServerClass const&) = delete;

    TestServer* LastMade() const;
    int Made() const;

private:
    struct Factory;
    Factory* m_factory;
    DWORD m_cookie = 0;
};

// A VARIANT of each kind, for building event arguments and results.
VARIANT VariantOfInt(int32_t value);
VARIANT VariantOfText(char16_t const* text);   // a new BSTR the VARIANT owns
VARIANT VariantByRef(VARTYPE type, void* target);
