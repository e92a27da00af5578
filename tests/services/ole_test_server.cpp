// tests/services/ole_test_server.cpp
//
// The test automation server's interface tables and objects. Connection
// points and the container share the server's reference count; the
// enumerator, the type information and the type library count their own
// and hold a reference of the server.
#include "tests/services/ole_test_server.h"

#include "platform/com/com_library.h"
#include "platform/com/ole_automation.h"
#include "platform/system/registry.h"

#include <cstring>

// Plays the server side of OLE automation inside the test process, through hand-built function
// tables. A client call arrives with an interface pointer, which is mapped back to its object;
// Invoke records the call and then runs the function the test supplied. For events, a client
// queries for the container, enumerates its points and calls Advise, and Fire later calls the
// stored sinks. Points live exactly as long as the server, so handed-out objects keep the server
// alive. RegisteredServerClass puts a class factory in front, so that clients can create servers
// by class or program identifier.
struct TestServer::Point {
    // Must stay the first field: a Point is handed out as an IConnectionPoint by reinterpret_cast,
    // and callers look for the function table at the start of the object.
    IConnectionPointTable const* table;
    TestServer* owner;
    bool accepts;
    std::vector<std::pair<DWORD, IDispatch*>> sinks;   // one reference each
    // Only counts up, so the cookie of a removed sink does not match a later one: advise,
    // unadvise, advise gives 1, then 2.
    DWORD nextCookie = 1;
};

namespace {

// Walks a copy of the server's point list. The pointers in it stay valid because points are
// deleted only with the server, which the reference below keeps alive.
struct Enumerator {
    IEnumConnectionPointsTable const* table;
    int32_t refs;
    TestServer* owner;   // one reference
    std::vector<TestServer::Point*> points;
    size_t next;
};

// One struct serves both descriptions. Names, kind and identifier are read from the owner's setup
// at each call, not copied here.
struct TypeInfo {
    ITypeInfoTable const* table;
    int32_t refs;
    TestServer* owner;   // one reference
    bool events;         // the event interface's, else the server's own
};

struct TypeLib {
    ITypeLibTable const* table;
    int32_t refs;
    TestServer* owner;   // one reference
};

// Folds only A to Z; other letters, such as accented ones, must match exactly. Works on its own
// copy of the text.
std::u16string lower(std::u16string text)
{
    for (char16_t& unit : text) {
        if (unit >= u'A' && unit <= u'Z')
            unit = char16_t(unit - u'A' + u'a');
    }
    return text;
}

// Copies the value out at once, because a by-reference argument points to storage that may change
// after the call. VT_BYREF | VT_I4, for example, has base VT_I4 and is read through the pointer,
// while vt keeps both bits.
ReceivedArgument received(VARIANT const& variant)
{
    ReceivedArgument out;
    out.vt = variant.vt;
    VARTYPE const base = variant.vt & VT_TYPEMASK;
    // The value members of a VARIANT share one address, so the address of llVal serves every type
    // held directly.
    void const* data = (variant.vt & VT_BYREF) ? variant.byref : static_cast<void const*>(&variant.llVal);
    // For arrays and null references only the type is recorded.
    if (!data || (variant.vt & VT_ARRAY))
        return out;
    switch (base) {
    case VT_I1: out.integer = *static_cast<int8_t const*>(data); break;
    case VT_UI1: out.integer = *static_cast<uint8_t const*>(data); break;
    case VT_I2:
    // VARIANT_TRUE is a 16-bit -1, so a true Boolean is recorded as -1, not 1.
    case VT_BOOL: out.integer = *static_cast<int16_t const*>(data); break;
    case VT_UI2: out.integer = *static_cast<uint16_t const*>(data); break;
    case VT_I4: out.integer = *static_cast<int32_t const*>(data); break;
    case VT_UI4: out.integer = *static_cast<uint32_t const*>(data); break;
    case VT_I8:
    case VT_UI8:
    // Currency is kept in its raw form, scaled by 10000: an amount of 1.5 is recorded as 15000.
    case VT_CY: std::memcpy(&out.integer, data, 8); break;
    case VT_R4: out.real = *static_cast<float const*>(data); break;
    case VT_R8:
    case VT_DATE: out.real = *static_cast<double const*>(data); break;
    case VT_BSTR: {
        BSTR const text = *static_cast<BSTR const*>(data);
        // A null BSTR is a valid empty string. Taking the length from SysStringLen keeps any null
        // characters inside the text.
        if (text)
            out.text.assign(text, SysStringLen(text));
        break;
    }
    default: break;
    }
    return out;
}

} // namespace

// The tables: static member functions in the stdcall convention.
struct TestServerTables {
    // Works for both m_dispatch and m_container, since each Interface carries its own pointer to
    // the server and no offset has to be computed.
    static TestServer* server_of(void* self) { return static_cast<TestServer::Interface*>(self)->owner; }

    // ---- IDispatch and the container: the server's own count

    template <typename Self>
    static HRESULT WINAPI QueryInterface(Self* self, IID const* iid, void** object)
    {
        TestServer* const server = server_of(self);
        *object = nullptr;
        // IUnknown gives m_dispatch whichever interface was asked, so a client comparing IUnknown
        // pointers sees one object.
        if (IsEqualGUID(*iid, IID_IUnknown) || IsEqualGUID(*iid, IID_IDispatch))
            *object = &server->m_dispatch;
        else if (IsEqualGUID(*iid, IID_IConnectionPointContainer) && server->m_setup.events)
            *object = &server->m_container;
        else if (IsEqualGUID(*iid, IID_IPicture) && server->m_setup.picture)
            *object = &server->m_dispatch;
        if (!*object)
            return E_NOINTERFACE;
        // Counted only on success; this reference belongs to the caller.
        server->AddRef();
        return S_OK;
    }
    template <typename Self>
    static ULONG WINAPI AddRef(Self* self) { return server_of(self)->AddRef(); }
    template <typename Self>
    static ULONG WINAPI Release(Self* self) { return server_of(self)->Release(); }

    static HRESULT WINAPI GetTypeInfoCount(IDispatch*, UINT* count)
    {
        *count = 1;
        return S_OK;
    }
    // The index and locale are ignored. The caller owns a new object describing the server itself,
    // not its events.
    static HRESULT WINAPI GetTypeInfo(IDispatch* self, UINT, LCID, ITypeInfo** info)
    {
        *info = new_type_info(server_of(self), false);
        return S_OK;
    }
    static HRESULT WINAPI GetIDsOfNames(IDispatch* self, IID const*, LPOLESTR* names, UINT count, LCID,
                                        DISPID* dispids)
    {
        TestServer* const server = server_of(self);
        // A client that asks for argument names along with the member name sends a count above 1
        // and is refused.
        if (count != 1)
            return E_INVALIDARG;
        // Members are searched in the order they were added, so the first of two equal names wins.
        for (auto const& member : server->m_members) {
            if (lower(member.name) == lower(names[0])) {
                dispids[0] = member.dispid;
                return S_OK;
            }
        }
        dispids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    // Flags do not take part in the choice: reading and writing a property reach the same
    // function, which must look at the flags itself. If "Value" and "Text" are both added with
    // DISPID 5, a call to either runs and records "Value", the first one found.
    static HRESULT WINAPI Invoke(IDispatch* self, DISPID dispid, IID const*, LCID, WORD flags,
                                 DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception, UINT*)
    {
        TestServer* const server = server_of(self);
        for (auto const& member : server->m_members) {
            if (member.dispid != dispid)
                continue;
            ReceivedCall call;
            call.member = member.name;
            call.flags = flags;
            call.wantedResult = result != nullptr;
            // Read before the function runs, since the function may write through by-reference
            // arguments.
            for (UINT i = 0; i < parameters->cArgs; ++i)
                call.arguments.push_back(received(parameters->rgvarg[i]));
            for (UINT i = 0; i < parameters->cNamedArgs; ++i)
                call.named.push_back(parameters->rgdispidNamedArgs[i]);
            // Stored before the function runs, so a call that fails is recorded too, and an outer
            // call comes before the calls it causes.
            server->m_calls.push_back(call);
            // Held as a copy because AddMember can reallocate m_members, which would destroy the
            // function object while it is running.
            TestMemberFunction const function = member.function;   // may change the members
            return function(*server, flags, parameters, result, exception);
        }
        // A DISPID without a member ends here and leaves no entry in the record.
        return DISP_E_MEMBERNOTFOUND;
    }

    static HRESULT WINAPI EnumConnectionPoints(IConnectionPointContainer* self, IEnumConnectionPoints** points)
    {
        TestServer* const server = server_of(self);
        auto* const enumerator = new Enumerator { &kEnumeratorTable, 1, server, server->m_points, 0 };
        // The enumerator's own reference of the server, given back by the last EnumRelease.
        server->AddRef();
        *points = reinterpret_cast<IEnumConnectionPoints*>(enumerator);
        return S_OK;
    }
    // Refuses every identifier, so a client reaches the points only through EnumConnectionPoints.
    static HRESULT WINAPI FindConnectionPoint(IConnectionPointContainer*, IID const*, IConnectionPoint** point)
    {
        *point = nullptr;
        return CONNECT_E_NOCONNECTION;
    }

    // ---- Connection points

    static TestServer::Point* point_of(IConnectionPoint* self) { return reinterpret_cast<TestServer::Point*>(self); }
    // A point answers IUnknown with itself, not with the server, although both share one count.
    static HRESULT WINAPI PointQueryInterface(IConnectionPoint* self, IID const* iid, void** object)
    {
        *object = nullptr;
        if (!IsEqualGUID(*iid, IID_IUnknown) && !IsEqualGUID(*iid, IID_IConnectionPoint))
            return E_NOINTERFACE;
        point_of(self)->owner->AddRef();
        *object = self;
        return S_OK;
    }
    static ULONG WINAPI PointAddRef(IConnectionPoint* self) { return point_of(self)->owner->AddRef(); }
    static ULONG WINAPI PointRelease(IConnectionPoint* self) { return point_of(self)->owner->Release(); }
    // All points report the same interface, so a client learns which one accepts only by calling
    // Advise.
    static HRESULT WINAPI GetConnectionInterface(IConnectionPoint* self, IID* iid)
    {
        *iid = point_of(self)->owner->m_setup.eventInterface;
        return S_OK;
    }
    static HRESULT WINAPI GetConnectionPointContainer(IConnectionPoint*, IConnectionPointContainer** container)
    {
        *container = nullptr;
        return E_NOTIMPL;
    }
    static HRESULT WINAPI Advise(IConnectionPoint* self, IUnknown* sink, DWORD* cookie)
    {
        TestServer::Point* const point = point_of(self);
        // Counted before the refusal: with two refusing points and the accepting one, a client
        // that tries each in turn until one succeeds makes 3 attempts.
        ++point->owner->m_advise_attempts;
        if (!point->accepts)
            return CONNECT_E_ADVISELIMIT;
        // A sink is reached through the event interface, which the sink
        // serves as a dispatch interface.
        IDispatch* dispatch = nullptr;
        // The reference this query returns is kept in the sink list until Unadvise or the server's
        // last Release gives it back.
        if (sink->table->QueryInterface(sink, &point->owner->m_setup.eventInterface,
                                        reinterpret_cast<void**>(&dispatch))
                != S_OK
            || !dispatch)
            return CONNECT_E_NOCONNECTION;
        *cookie = point->nextCookie++;
        point->sinks.emplace_back(*cookie, dispatch);
        return S_OK;
    }
    static HRESULT WINAPI Unadvise(IConnectionPoint* self, DWORD cookie)
    {
        auto& sinks = point_of(self)->sinks;
        for (auto it = sinks.begin(); it != sinks.end(); ++it) {
            if (it->first == cookie) {
                IDispatch* const sink = it->second;
                // Removed from the list before the release, because releasing a sink can run
                // client code that comes back into this server, and the iterator must not be
                // needed after that.
                sinks.erase(it);
                ComRelease(sink);
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }

    // ---- The enumerator

    static Enumerator* enumerator_of(IEnumConnectionPoints* self) { return reinterpret_cast<Enumerator*>(self); }
    // Answers any identifier with the enumerator itself.
    static HRESULT WINAPI EnumQueryInterface(IEnumConnectionPoints* self, IID const*, void** object)
    {
        ++enumerator_of(self)->refs;
        *object = self;
        return S_OK;
    }
    static ULONG WINAPI EnumAddRef(IEnumConnectionPoints* self) { return ULONG(++enumerator_of(self)->refs); }
    static ULONG WINAPI EnumRelease(IEnumConnectionPoints* self)
    {
        Enumerator* const enumerator = enumerator_of(self);
        if (--enumerator->refs > 0)
            return ULONG(enumerator->refs);
        // May delete the server and its points. That is fine here, as the enumerator destroys only
        // its list of pointers and does not follow them.
        enumerator->owner->Release();
        delete enumerator;
        return 0;
    }
    // Hands out up to count points and moves on. With 3 points and a count of 2, the first call
    // gives 2 and S_OK, the second gives 1 and S_FALSE.
    static HRESULT WINAPI Next(IEnumConnectionPoints* self, ULONG count, IConnectionPoint** points, ULONG* fetched)
    {
        Enumerator* const enumerator = enumerator_of(self);
        ULONG given = 0;
        while (given < count && enumerator->next < enumerator->points.size()) {
            TestServer::Point* const point = enumerator->points[enumerator->next++];
            // One reference for each point handed out, which the caller gives back through
            // PointRelease.
            point->owner->AddRef();
            points[given++] = reinterpret_cast<IConnectionPoint*>(point);
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    static HRESULT WINAPI Skip(IEnumConnectionPoints*, ULONG) { return E_NOTIMPL; }
    // Goes back to the start of the same copied list.
    static HRESULT WINAPI Reset(IEnumConnectionPoints* self)
    {
        enumerator_of(self)->next = 0;
        return S_OK;
    }
    static HRESULT WINAPI Clone(IEnumConnectionPoints*, IEnumConnectionPoints**) { return E_NOTIMPL; }

    // ---- Type information and the type library

    static ITypeInfo* new_type_info(TestServer* owner, bool events)
    {
        // Taken for the new object and given back by its last InfoRelease. The object itself
        // starts with one reference for the caller.
        owner->AddRef();
        return reinterpret_cast<ITypeInfo*>(new TypeInfo { &kTypeInfoTable, 1, owner, events });
    }
    static TypeInfo* info_of(ITypeInfo* self) { return reinterpret_cast<TypeInfo*>(self); }
    static HRESULT WINAPI InfoQueryInterface(ITypeInfo* self, IID const*, void** object)
    {
        ++info_of(self)->refs;
        *object = self;
        return S_OK;
    }
    static ULONG WINAPI InfoAddRef(ITypeInfo* self) { return ULONG(++info_of(self)->refs); }
    static ULONG WINAPI InfoRelease(ITypeInfo* self)
    {
        TypeInfo* const info = info_of(self);
        if (--info->refs > 0)
            return ULONG(info->refs);
        info->owner->Release();
        delete info;
        return 0;
    }
    static HRESULT WINAPI GetTypeAttr(ITypeInfo* self, TYPEATTR** attributes)
    {
        TypeInfo* const info = info_of(self);
        // Zero-filled, so fields not set below read as 0. The caller must return it through
        // ReleaseTypeAttr, whose delete matches this new.
        auto* const made = new TYPEATTR {};
        // Only the event interface has an identifier and a kind the test can set; the server's own
        // is a dispatch interface with GUID_NULL.
        made->guid = info->events ? info->owner->m_setup.eventInterface : GUID_NULL;
        made->typekind = info->events ? info->owner->m_setup.eventKind : TKIND_DISPATCH;
        *attributes = made;
        return S_OK;
    }
    static void WINAPI ReleaseTypeAttr(ITypeInfo*, TYPEATTR* attributes) { delete attributes; }
    // Gives the event's name alone, without parameter names, so the count is 1 even when the
    // caller has room for more.
    static HRESULT WINAPI GetNames(ITypeInfo* self, MEMBERID member, BSTR* names, UINT maximum, UINT* count)
    {
        TypeInfo* const info = info_of(self);
        *count = 0;
        auto const& table = info->owner->m_setup.eventNames;
        auto const found = table.find(member);
        if (!info->events || found == table.end() || maximum < 1)
            return TYPE_E_ELEMENTNOTFOUND;
        // The caller owns this BSTR and must free it.
        names[0] = SysAllocString(found->second.c_str());
        *count = 1;
        return S_OK;
    }
    static HRESULT WINAPI GetDocumentation(ITypeInfo* self, MEMBERID member, BSTR* name, BSTR* documentation,
                                           DWORD* helpContext, BSTR* helpFile)
    {
        // Only the type as a whole is documented; names of single events come from GetNames.
        if (member != MEMBERID_NIL)
            return TYPE_E_ELEMENTNOTFOUND;
        if (name)
            *name = SysAllocString(info_of(self)->owner->m_setup.typeName.c_str());
        if (documentation)
            *documentation = nullptr;
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }
    // The step from the server's own description to its events: GetTypeInfo, then this, then
    // GetTypeInfoOfGuid with the event interface's identifier. Each call makes a new library
    // object.
    static HRESULT WINAPI GetContainingTypeLib(ITypeInfo* self, ITypeLib** library, UINT* index)
    {
        TestServer* const owner = info_of(self)->owner;
        owner->AddRef();
        *library = reinterpret_cast<ITypeLib*>(new TypeLib { &kTypeLibTable, 1, owner });
        if (index)
            *index = 0;
        return S_OK;
    }

    static TypeLib* lib_of(ITypeLib* self) { return reinterpret_cast<TypeLib*>(self); }
    static HRESULT WINAPI LibQueryInterface(ITypeLib* self, IID const*, void** object)
    {
        ++lib_of(self)->refs;
        *object = self;
        return S_OK;
    }
    static ULONG WINAPI LibAddRef(ITypeLib* self) { return ULONG(++lib_of(self)->refs); }
    static ULONG WINAPI LibRelease(ITypeLib* self)
    {
        TypeLib* const library = lib_of(self);
        if (--library->refs > 0)
            return ULONG(library->refs);
        library->owner->Release();
        delete library;
        return 0;
    }
    static HRESULT WINAPI GetTypeInfoOfGuid(ITypeLib* self, GUID const* guid, ITypeInfo** info)
    {
        TestServer* const owner = lib_of(self)->owner;
        *info = nullptr;
        if (!owner->m_setup.events || !IsEqualGUID(*guid, owner->m_setup.eventInterface))
            return TYPE_E_ELEMENTNOTFOUND;
        *info = new_type_info(owner, true);
        return S_OK;
    }

    // Entries are matched by position and must keep the order of the COM interface. AddRef and
    // Release have the same signature, so swapping them would still compile.
    static constexpr IDispatchTable kDispatchTable = {
        QueryInterface<IDispatch>, AddRef<IDispatch>, Release<IDispatch>,
        GetTypeInfoCount, GetTypeInfo, GetIDsOfNames, Invoke,
    };
    static constexpr IConnectionPointContainerTable kContainerTable = {
        QueryInterface<IConnectionPointContainer>, AddRef<IConnectionPointContainer>,
        Release<IConnectionPointContainer>,
        EnumConnectionPoints, FindConnectionPoint,
    };
    static constexpr IConnectionPointTable kPointTable = {
        PointQueryInterface, PointAddRef, PointRelease, GetConnectionInterface, GetConnectionPointContainer,
        Advise, Unadvise, nullptr,
    };
    static constexpr IEnumConnectionPointsTable kEnumeratorTable = {
        EnumQueryInterface, EnumAddRef, EnumRelease, Next, Skip, Reset, Clone,
    };
    // The null entries hold the places of methods not provided, so that those after them stay in
    // their slots; a client may call only the filled ones.
    static constexpr ITypeInfoTable kTypeInfoTable = {
        InfoQueryInterface, InfoAddRef, InfoRelease, GetTypeAttr, nullptr, nullptr, nullptr, GetNames,
        nullptr, nullptr, nullptr, nullptr, GetDocumentation, nullptr, nullptr, nullptr, nullptr, nullptr,
        GetContainingTypeLib, ReleaseTypeAttr, nullptr, nullptr,
    };
    static constexpr ITypeLibTable kTypeLibTable = {
        LibQueryInterface, LibAddRef, LibRelease, nullptr, nullptr, nullptr, GetTypeInfoOfGuid,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
};

TestServer::TestServer(TestServerSetup setup)
    : m_dispatch { &TestServerTables::kDispatchTable, this },
      m_container { &TestServerTables::kContainerTable, this },
      m_setup(std::move(setup))
{
    // Without events there are no points, and QueryInterface denies the container as well.
    if (!m_setup.events)
        return;
    // Refusing points come first, so a client must go past them: refusingPoints = 2 with
    // acceptingPoint gives refuse, refuse, accept.
    for (int i = 0; i < m_setup.refusingPoints; ++i)
        m_points.push_back(new Point { &TestServerTables::kPointTable, this, false, {} });
    if (m_setup.acceptingPoint)
        m_points.push_back(new Point { &TestServerTables::kPointTable, this, true, {} });
}

// Reached through the last Release, which has already released the sinks; deleting a point frees
// only its list.
TestServer::~TestServer()
{
    for (Point* point : m_points)
        delete point;
}

TestServer* TestServer::Create(TestServerSetup setup) { return new TestServer(std::move(setup)); }

ULONG TestServer::Release()
{
    if (--m_refs > 0)
        return ULONG(m_refs);
    // Sinks still advised hold the server through nothing; drop them.
    for (Point* point : m_points) {
        for (auto& connection : point->sinks)
            ComRelease(connection.second);
        point->sinks.clear();
    }
    delete this;
    return 0;
}

void TestServer::AddMember(std::u16string const& name, DISPID dispid, TestMemberFunction function)
{
    m_members.push_back({ name, dispid, std::move(function) });
}

// Counts connections, not distinct sinks: one sink advised twice counts as 2.
int TestServer::ConnectedSinks() const
{
    int count = 0;
    for (Point const* point : m_points)
        count += int(point->sinks.size());
    return count;
}

void TestServer::Fire(DISPID dispid, std::vector<VARIANT> arguments, VARIANT* result)
{
    // Fire(id, {a, b}) sends b in rgvarg[0] and a in rgvarg[1]. These are plain copies and nothing
    // here clears them, so a BSTR among the arguments stays the caller's to free.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS parameters { reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0 };
    // A handler may give up the client's last reference; without this one the server and m_points
    // would be deleted in the middle of the loop.
    AddRef();
    for (Point* point : m_points) {
        auto const sinks = point->sinks;   // a handler may disconnect
        for (auto const& connection : sinks) {
            EXCEPINFO exception {};
            // Sinks share the parameters and the result: a later sink sees by-reference changes
            // made by an earlier one and may overwrite its result. A failing sink does not stop
            // the others.
            connection.second->table->Invoke(connection.second, dispid, &GUID_NULL, 0x400, DISPATCH_METHOD,
                                             &parameters, result, &exception, nullptr);
        }
    }
    Release();
}

struct RegisteredServerClass::Factory {
    IClassFactoryTable const* table;
    int32_t refs;
    std::function<TestServer*()> make;
    TestServer* last = nullptr;   // not counted
    int made = 0;

    static Factory* of(IClassFactory* self) { return reinterpret_cast<Factory*>(self); }
    static HRESULT WINAPI QueryInterface(IClassFactory* self, IID const* iid, void** object)
    {
        *object = nullptr;
        if (!IsEqualGUID(*iid, IID_IUnknown) && !IsEqualGUID(*iid, IID_IClassFactory))
            return E_NOINTERFACE;
        ++of(self)->refs;
        *object = self;
        return S_OK;
    }
    static ULONG WINAPI AddRef(IClassFactory* self) { return ULONG(++of(self)->refs); }
    static ULONG WINAPI Release(IClassFactory* self)
    {
        Factory* const factory = of(self);
        if (--factory->refs > 0)
            return ULONG(factory->refs);
        delete factory;
        return 0;
    }
    // With make's one reference, the count goes 1, 2, 1 on success and leaves the client as sole
    // holder. For an interface the server lacks it goes 1, 0 and the server is deleted, yet it
    // still counts in Made.
    static HRESULT WINAPI CreateInstance(IClassFactory* self, IUnknown* outer, IID const* iid, void** object)
    {
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Factory* const factory = of(self);
        TestServer* const server = factory->make();
        factory->last = server;
        ++factory->made;
        IUnknown* const unknown = reinterpret_cast<IUnknown*>(server->Dispatch());
        HRESULT const result = unknown->table->QueryInterface(unknown, iid, object);
        server->Release();
        return result;
    }
    static HRESULT WINAPI LockServer(IClassFactory*, BOOL) { return S_OK; }
    static constexpr IClassFactoryTable kTable = { QueryInterface, AddRef, Release, CreateInstance, LockServer };
};

RegisteredServerClass::RegisteredServerClass(CLSID const& clsid, char const* progId,
                                             std::function<TestServer*()> make)
    : m_factory(new Factory { &Factory::kTable, 1, std::move(make) })
{
    // One registration serves any number of creations. COM holds its own reference of the factory
    // until the class is revoked, beside the one kept in m_factory.
    CoRegisterClassObject(&clsid, reinterpret_cast<IUnknown*>(m_factory), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &m_cookie);
    if (!progId)
        return;
    // The text form of a GUID is 38 characters with its braces, 39 with the terminator.
    OLECHAR units[40] = {};
    StringFromGUID2(&clsid, units, 40);
    HKEY key = nullptr;
    std::string const path = std::string(progId) + "\\CLSID";
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        == ERROR_SUCCESS) {
        // The null name selects the key's default value, where COM looks up the class of a program
        // identifier. The size is in bytes and includes the terminator: 39 units of 2 bytes, 78 in
        // all.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<BYTE const*>(units), 39 * 2);
        RegCloseKey(key);
    }
}

RegisteredServerClass::~RegisteredServerClass()
{
    // Ends COM's use of the factory before this object gives up its own reference.
    CoRevokeClassObject(m_cookie);
    Factory::Release(reinterpret_cast<IClassFactory*>(m_factory));
}

// Null until the first creation. The pointer adds no reference, so it may be used only while
// someone else still holds that server.
TestServer* RegisteredServerClass::LastMade() const { return m_factory->last; }
int RegisteredServerClass::Made() const { return m_factory->made; }

VARIANT VariantOfInt(int32_t value)
{
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_I4;
    variant.lVal = value;
    return variant;
}

// A null text gives a null BSTR, which received() records as an empty string.
VARIANT VariantOfText(char16_t const* text)
{
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_BSTR;
    variant.bstrVal = SysAllocString(text);
    return variant;
}

// The target must be storage of the given type and outlive the VARIANT, which keeps only its
// address.
VARIANT VariantByRef(VARTYPE type, void* target)
{
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VARTYPE(type | VT_BYREF);
    variant.byref = target;
    return variant;
}
