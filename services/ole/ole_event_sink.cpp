// services/ole/ole_event_sink.cpp
//
// The event sink: an IDispatch of the runtime's own that an OLEObject
// offers to its server's connection points. The server calls its Invoke for
// every event; the sink names the event, converts its arguments, fires the
// owner's EventTriggered, hands back the handler's result and writes the
// by-reference arguments back. Invoke answers S_OK whatever happens and
// nothing here raises: an argument the conversions will not read (a
// reference to nothing, a chain of references that loops or runs long, an
// array that does not hold its type) reaches the handler as nil, as a type
// without a conversion does, the event is delivered with the others, and
// nothing is written back through it.
//
// Lifetime: one reference from the implementation object, which
// disconnects and releases it when it goes; the server keeps its own
// references from Advise and frees the sink with the last of them.
#include "services/ole/ole_objects.h"

#include "arrays/array_object.h"
#include "arrays/direct_array_access.h"
#include "runtime/objects/objects.h"
#include "runtime/windows_helpers.h"
#include "services/ole/ole_conversions.h"
#include "text/variant/variant_conversions.h"

#include <iterator>
#include <new>
#include <utility>
#include <vector>

struct OleEventSink {
    IDispatchTable const* table;
    DWORD cookie;                          // from Advise; 0 when not connected
    IConnectionPoint* point;               // one reference, nil when not connected
    IConnectionPointContainer* container;  // one reference, nil when not connected
    IID eventInterface;                    // from GetConnectionInterface
    int32_t refCount;
    OLEObjectImp* owner;                   // not counted
    ITypeInfo* eventTypeInfo;              // one reference, nil until found
};

namespace {

// How many connection points the sink is offered to at most.
constexpr int kLargestConnectionSearch = 100;

OleEventSink* sink_of(IDispatch* self) { return reinterpret_cast<OleEventSink*>(self); }

struct StockEvent {
    DISPID dispid;
    char const* name;
};
constexpr StockEvent kStockEvents[] = {
    { -600, "Click" },   { -601, "DblClick" },  { -602, "KeyDown" },          { -603, "KeyPress" },
    { -604, "KeyUp" },   { -605, "MouseDown" }, { -606, "MouseMove" },        { -607, "MouseUp" },
    { -608, "Error" },   { -609, "ReadyStateChange" }, { -610, "Click_Value" }, { -611, "RightToLeft" },
    { -612, "TopToBottom" },
};

// The type information of `iid` in the type library that holds the
// dispatch interface's own; nil when any step fails.
ITypeInfo* type_info_in_library_of(IDispatch* dispatch, IID const& iid)
{
    ITypeInfo* own = nullptr;
    if (dispatch->table->GetTypeInfo(dispatch, 0, kOleLocale, &own) != S_OK || !own)
        return nullptr;
    ITypeLib* library = nullptr;
    UINT index = 0;
    ITypeInfo* found = nullptr;
    if (own->table->GetContainingTypeLib(own, &library, &index) == S_OK && library) {
        if (library->table->GetTypeInfoOfGuid(library, &iid, &found) != S_OK)
            found = nullptr;
        ComRelease(library);
    }
    ComRelease(own);
    return found;
}

HRESULT WINAPI sink_query_interface(IDispatch* self, IID const* iid, void** object);

ULONG WINAPI sink_add_ref(IDispatch* self) { return ULONG(++sink_of(self)->refCount); }

ULONG WINAPI sink_release(IDispatch* self)
{
    OleEventSink* const sink = sink_of(self);
    if (--sink->refCount > 0)
        return ULONG(sink->refCount);
    OleEventSinkDisconnect(sink);
    delete sink;
    return 0;
}

HRESULT WINAPI sink_get_type_info_count(IDispatch*, UINT*) { return E_NOTIMPL; }
HRESULT WINAPI sink_get_type_info(IDispatch*, UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT WINAPI sink_get_ids_of_names(IDispatch*, IID const*, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT WINAPI sink_query_interface(IDispatch* self, IID const* iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    OleEventSink* const sink = sink_of(self);
    if (!iid)
        return E_NOINTERFACE;
    if (IsEqualGUID(*iid, IID_IDispatch) || IsEqualGUID(*iid, IID_IUnknown)) {
        sink_add_ref(self);
        *object = self;
        return S_OK;
    }
    // An event interface of the server's type library: the sink is a
    // dispatch interface, so it serves any dispatch interface as itself.
    IDispatch* const server = sink->owner ? sink->owner->Server() : nullptr;
    if (!server)
        return E_NOINTERFACE;
    ITypeInfo* const info = type_info_in_library_of(server, *iid);
    if (!info)
        return E_NOINTERFACE;
    TYPEATTR* attributes = nullptr;
    bool dispatch = false;
    if (info->table->GetTypeAttr(info, &attributes) == S_OK && attributes) {
        dispatch = attributes->typekind == TKIND_DISPATCH;
        info->table->ReleaseTypeAttr(info, attributes);
    }
    if (!dispatch) {
        ComRelease(info);
        return E_NOINTERFACE;
    }
    if (!sink->eventTypeInfo)
        sink->eventTypeInfo = info;   // keeps the lookup's reference
    else
        ComRelease(info);
    sink_add_ref(self);
    *object = self;
    return S_OK;
}

// Stores an element of the parameters array through a by-reference
// argument of the given type; an in/out BSTR or interface the server had
// there is freed first, as the callee of an in/out argument does.
void write_back(VARTYPE type, void* target, RuntimeObject* value)
{
    switch (type) {
    case VT_I2: *static_cast<int16_t*>(target) = int16_t(VariantToInt32(value)); break;
    case VT_I4: *static_cast<int32_t*>(target) = VariantToInt32(value); break;
    case VT_R4: *static_cast<float*>(target) = float(VariantToDouble(value)); break;
    case VT_R8: *static_cast<double*>(target) = VariantToDouble(value); break;
    case VT_BOOL: *static_cast<VARIANT_BOOL*>(target) = VariantToBoolean(value) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR: {
        TALVstring const text = TALVstring::adopt(VariantToString(value));
        BSTR& slot = *static_cast<BSTR*>(target);
        g_ole.SysFreeString(slot);
        slot = text.IsNil() ? nullptr : OleStringToBstr(text);
        break;
    }
    case VT_DISPATCH: {
        RuntimeObject* const object = VariantToObject(value);
        if (OleIsOLEObject(object)) {
            auto* const holder = reinterpret_cast<OLEObjectObject*>(object);
            IDispatch* const server = holder->imp ? holder->imp->Server() : nullptr;
            ComAddRef(server);
            IDispatch*& slot = *static_cast<IDispatch**>(target);
            ComRelease(slot);
            slot = server;
        }
        RuntimeUnlockObject(object);
        break;
    }
    default:
        break;
    }
}

HRESULT WINAPI sink_invoke(IDispatch* self, DISPID dispid, IID const*, LCID, WORD, DISPPARAMS* parameters,
                           VARIANT* result, EXCEPINFO*, UINT*)
{
    OleEventSink* const sink = sink_of(self);
    OleEventCallback* const callback = sink->owner ? sink->owner->Callback() : nullptr;
    if (!callback)
        return S_OK;
    TALVstring const name = OleEventSinkEventName(sink, dispid);
    if (!name.Length())
        return S_OK;
    UINT const count = parameters && parameters->rgvarg ? parameters->cArgs : 0;
    ArrayObject* const arguments = CreateArray(1, kArrayObject, int32_t(count));
    std::vector<bool> refused(count);
    // rgvarg[0] is the last argument: the event's arguments stand at
    // elements 1 to count in their declared order.
    for (UINT i = 0; i < count; ++i) {
        VARIANT const argument = parameters->rgvarg[i];
        RuntimeObject* value = nullptr;
        refused[i] = !OleConvertVARIANT(argument, true, value, OleRefusal::Quiet);
        if (value) {
            RuntimeDirectWriteObjectArray(arguments, int32_t(count - i), reinterpret_cast<uintptr_t>(value));
            RuntimeUnlockObject(value);
        }
    }
    RuntimeObject* const answer = callback->Fire(name, arguments);
    if (result && answer) {
        OleClearArgument(*result);
        *result = VariantToVARIANT(answer);
    }
    RuntimeUnlockObject(answer);
    for (UINT i = 0; i < count; ++i) {
        VARIANT& argument = parameters->rgvarg[i];
        if (refused[i] || !(argument.vt & VT_BYREF) || !argument.byref)
            continue;
        auto* const value =
            reinterpret_cast<RuntimeObject*>(RuntimeDirectReadObjectArray(arguments, int32_t(count - i)));
        VARTYPE const base = argument.vt & VARTYPE(~VT_BYREF);
        if (base == VT_VARIANT) {
            VARIANT* const referenced = argument.pvarVal;
            write_back(referenced->vt, &referenced->llVal, value);
        } else {
            write_back(base, argument.byref, value);
        }
        RuntimeUnlockObject(value);
    }
    RuntimeUnlockArray(arguments);
    return S_OK;
}

constexpr IDispatchTable kSinkTable = {
    sink_query_interface, sink_add_ref, sink_release, sink_get_type_info_count,
    sink_get_type_info, sink_get_ids_of_names, sink_invoke,
};

} // namespace

OleEventSink* OleEventSinkCreate(OLEObjectImp* owner)
{
    auto* const sink = new (std::nothrow) OleEventSink {};
    if (!sink)
        return nullptr;
    sink->table = &kSinkTable;
    sink->refCount = 1;
    sink->owner = owner;
    return sink;
}

IDispatch* OleEventSinkDispatch(OleEventSink* sink) { return reinterpret_cast<IDispatch*>(sink); }

void OleEventSinkConnect(OleEventSink* sink)
{
    IDispatch* const server = sink && sink->owner ? sink->owner->Server() : nullptr;
    if (!server || sink->point)
        return;
    IConnectionPointContainer* container = nullptr;
    if (server->table->QueryInterface(server, &IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))
            != S_OK
        || !container)
        return;
    IEnumConnectionPoints* points = nullptr;
    if (container->table->EnumConnectionPoints(container, &points) != S_OK || !points) {
        ComRelease(container);
        return;
    }
    IUnknown* self = nullptr;
    sink_query_interface(OleEventSinkDispatch(sink), &IID_IUnknown, reinterpret_cast<void**>(&self));
    bool connected = false;
    for (int tries = 0; tries < kLargestConnectionSearch && !connected; ++tries) {
        IConnectionPoint* point = nullptr;
        ULONG fetched = 0;
        if (points->table->Next(points, 1, &point, &fetched) != S_OK || !point)
            break;
        if (point->table->Advise(point, self, &sink->cookie) == S_OK) {
            point->table->GetConnectionInterface(point, &sink->eventInterface);
            sink->point = point;
            connected = true;
        } else {
            sink->cookie = 0;
            ComRelease(point);
        }
    }
    ComRelease(points);
    ComRelease(self);
    if (connected)
        sink->container = container;
    else
        ComRelease(container);
}

void OleEventSinkDisconnect(OleEventSink* sink)
{
    if (!sink)
        return;
    if (sink->point && sink->cookie) {
        IConnectionPoint* const point = sink->point;
        DWORD const cookie = sink->cookie;
        sink->point = nullptr;
        sink->cookie = 0;
        point->table->Unadvise(point, cookie);   // the owner's reference keeps the sink alive
        ComRelease(point);
    }
    ComRelease(std::exchange(sink->point, nullptr));
    ComRelease(std::exchange(sink->container, nullptr));
    ComRelease(std::exchange(sink->eventTypeInfo, nullptr));
}

void OleEventSinkRelease(OleEventSink* sink)
{
    if (!sink)
        return;
    sink->owner = nullptr;   // the owner is going: later events are ignored
    sink_release(OleEventSinkDispatch(sink));
}

TALVstring OleEventSinkEventName(OleEventSink* sink, DISPID dispid)
{
    if (dispid < 0) {
        for (StockEvent const& event : kStockEvents) {
            if (event.dispid == dispid)
                return TALVstring::FromCString(event.name);
        }
        return TALVstring();
    }
    if (!sink->eventTypeInfo && sink->container) {
        IDispatch* dispatch = nullptr;
        if (sink->container->table->QueryInterface(sink->container, &IID_IDispatch,
                                                   reinterpret_cast<void**>(&dispatch))
                == S_OK
            && dispatch) {
            sink->eventTypeInfo = type_info_in_library_of(dispatch, sink->eventInterface);
            ComRelease(dispatch);
        }
    }
    if (!sink->eventTypeInfo)
        return TALVstring();
    BSTR name = nullptr;
    UINT count = 0;
    TALVstring result;
    if (sink->eventTypeInfo->table->GetNames(sink->eventTypeInfo, dispid, &name, 1, &count) == S_OK && count >= 1
        && name)
        result = WideToSystemString(name);
    g_ole.SysFreeString(name);
    return result;
}
