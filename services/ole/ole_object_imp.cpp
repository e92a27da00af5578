// services/ole/ole_object_imp.cpp
//
// The implementation object behind every OLEObject: attaching to a server,
// calls through its IDispatch, and the argument lists of those calls with
// their named and by-reference arguments. Every operation leaves its
// outcome as the last error (code and text), which the entry points raise.
//
// Argument lists: rgvarg[0] is the last argument, as IDispatch expects; an
// assignment's value comes first of all, as the named argument
// DISPID_PROPERTYPUT. Named arguments must therefore be the last elements
// of the argument array (IDispatch reads the names of rgvarg[0] to
// rgvarg[cNamedArgs - 1]); any other order is refused before the call. Every
// by-reference argument points into storage of the list's own, which the
// server may write and which is read back into its OLEParameter after the
// call.
#include "services/ole/ole_objects.h"

#include "arrays/array_object.h"
#include "arrays/direct_array_access.h"
#include "runtime/objects/objects.h"
#include "services/ole/ole_conversions.h"
#include "services/wide_units.h"
#include "text/variant/variant_values.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kServerContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// Frees what a result VARIANT owns, except a server interface when
// `keepDispatch` says that it has passed to an OLEObject.
void release_result(VARIANT& result, bool keepDispatch)
{
    if (!(result.vt & VT_BYREF)) {
        if (result.vt & VT_ARRAY)
            g_ole.SafeArrayDestroy(result.parray);
        else if (result.vt == VT_BSTR || (result.vt == VT_DISPATCH && !keepDispatch))
            OleClearArgument(result);
        else if (result.vt == VT_UNKNOWN)
            ComRelease(result.punkVal);
    }
    g_ole.VariantInit(&result);
}

// The result of a call as a Variant; a server interface that the VARIANT
// itself holds passes to the new OLEObject (one reached through a reference
// stays its holder's and gets a reference of its own), and whatever else
// the VARIANT owns is freed. A refused result raises and gives nil.
RuntimeObject* take_result(VARIANT& result)
{
    RuntimeObject* const value = VARIANTToVariant(result, false);
    release_result(result, true);
    return value;
}

void free_exception(EXCEPINFO& exception)
{
    g_ole.SysFreeString(exception.bstrSource);
    g_ole.SysFreeString(exception.bstrDescription);
    g_ole.SysFreeString(exception.bstrHelpFile);
}

// The value a by-reference argument's storage holds after the call, as the
// new Value of its OLEParameter; nil leaves Value as it is (`replace`
// false). A BSTR is freed here, a server interface passes to the new
// OLEObject.
RuntimeObject* stored_value(VARIANT& storage, bool& replace)
{
    replace = true;
    switch (storage.vt) {
    case VT_I1: return Int32ToVariant(storage.cVal);
    case VT_I2: return Int32ToVariant(storage.iVal);
    case VT_I4: return Int32ToVariant(storage.lVal);
    case VT_UI1: return UInt32ToVariant(storage.bVal);
    case VT_UI2: return UInt32ToVariant(storage.uiVal);
    case VT_UI4: return UInt32ToVariant(storage.ulVal);
    case VT_I8: return Int64ToVariant(storage.llVal);
    case VT_UI8: return UInt64ToVariant(storage.ullVal);
    case VT_R4: return DoubleToVariant(storage.fltVal);
    case VT_R8: return DoubleToVariant(storage.dblVal);
    case VT_CY: return CurrencyToVariant(storage.cyVal.int64);
    case VT_DATE: return DoubleToVariant(OleSecondsFromDate(storage.date));
    case VT_BOOL: return Int32ToVariant(storage.boolVal);   // -1 or 0, as an Integer
    case VT_BSTR: {
        if (!storage.bstrVal) {
            replace = false;
            return nullptr;
        }
        TALVstring const text = OleBstrToString(storage.bstrVal);
        OleClearArgument(storage);
        return StringToVariant(text.record());
    }
    case VT_DISPATCH: {
        IDispatch* const server = storage.pdispVal;
        storage.pdispVal = nullptr;
        if (!server)
            return nullptr;
        RuntimeObject* const object = OleNewServerObject(server);
        RuntimeObject* const value = ObjectToVariant(object);
        RuntimeUnlockObject(object);
        return value;
    }
    default:
        replace = false;
        return nullptr;
    }
}

class OleArgumentList {
public:
    // The arguments of `parameters` by the convention (zero-based: elements
    // 0 to UBound; else 1 to UBound), after an assignment's value when
    // `assigns` is set. Ok() is false when building raised.
    OleArgumentList(ArrayObject* parameters, bool zeroBased, bool assigns, RuntimeObject* value);
    ~OleArgumentList();
    OleArgumentList(OleArgumentList const&) = delete;
    OleArgumentList& operator=(OleArgumentList const&) = delete;

    bool Ok() const { return m_ok; }
    DISPPARAMS* Parameters() { return &m_parameters; }
    VARTYPE FirstType() const { return m_arguments.empty() ? VARTYPE(VT_EMPTY) : m_arguments[0].vt; }

private:
    bool Add(size_t slot, RuntimeObject* source);
    void WriteBack(size_t slot);

    std::vector<VARIANT> m_arguments;
    std::vector<VARIANT> m_storage;
    std::vector<DISPID> m_named;
    std::vector<RuntimeObject*> m_sources;   // one reference each, or nil
    bool m_zeroBased;
    DISPPARAMS m_parameters {};
    bool m_ok = true;
};

OleArgumentList::OleArgumentList(ArrayObject* parameters, bool zeroBased, bool assigns, RuntimeObject* value)
    : m_zeroBased(zeroBased)
{
    int32_t const upper = parameters ? RuntimeUBound(parameters) : -1;
    int32_t const count = upper < 0 ? 0 : zeroBased ? upper + 1 : upper;
    size_t const first = assigns ? 1 : 0;
    size_t const n = first + size_t(count);
    if (n == 0)
        return;
    VARIANT empty;
    g_ole.VariantInit(&empty);
    m_arguments.assign(n, empty);
    m_storage.assign(n, empty);
    m_named.assign(n, 0);
    m_sources.assign(n, nullptr);
    size_t named = 0;
    bool named_in_order = true;
    if (assigns) {
        RuntimeLockObject(value);
        m_sources[0] = value;
        m_named[0] = DISPID_PROPERTYPUT;
        named = 1;
        m_ok = Add(0, value);
    }
    for (int32_t i = 0; m_ok && i < count; ++i) {
        int32_t const position = count - 1 - i;
        size_t const slot = first + size_t(i);
        auto* const source = reinterpret_cast<RuntimeObject*>(
            RuntimeDirectReadObjectArray(parameters, position + (zeroBased ? 0 : 1)));
        m_sources[slot] = source;   // the read's reference
        if (OleIsOLEParameter(source)) {
            int32_t const name = reinterpret_cast<OLEParameterObject*>(source)->Position;
            if (name > 0) {
                named_in_order = named_in_order && named == slot;
                m_named[slot] = name - 1;
                ++named;
            }
        }
        m_ok = Add(slot, source);
    }
    if (m_ok && !named_in_order) {
        OleRaise("Named OLE parameters must follow the positional ones");
        m_ok = false;
    }
    m_parameters.rgvarg = m_arguments.data();
    m_parameters.cArgs = UINT(n);
    if (named) {
        m_parameters.rgdispidNamedArgs = m_named.data();
        m_parameters.cNamedArgs = UINT(named);
    }
}

bool OleArgumentList::Add(size_t slot, RuntimeObject* source)
{
    VARIANT& argument = m_arguments[slot];
    if (OleIsOLEParameter(source)) {
        if (!OleParameterToVARIANT(source, argument))
            return false;
    } else {
        argument = VariantToVARIANT(source);
    }
    if (argument.vt & VT_BYREF) {
        // Every by-reference argument refers to storage of the list's own.
        std::memcpy(&m_storage[slot], &argument, sizeof argument);
        m_storage[slot].vt &= VARTYPE(~VT_BYREF);
        argument.byref = &m_storage[slot].llVal;
    }
    return true;
}

void OleArgumentList::WriteBack(size_t slot)
{
    VARIANT& argument = m_arguments[slot];
    VARIANT& storage = m_storage[slot];
    RuntimeObject* const source = m_sources[slot];
    bool const byRef = (argument.vt & VT_BYREF) != 0;
    if (argument.vt & VT_ARRAY) {
        SAFEARRAY* const array = byRef ? storage.parray : argument.parray;
        if (byRef && OleIsOLEParameter(source)) {
            auto* const parameter = reinterpret_cast<OLEParameterObject*>(source);
            SafeArrayToArray(array, VARTYPE(parameter->Type), parameter->ValueArray);   // raises when refused
        }
        g_ole.SafeArrayDestroy(array);
        g_ole.VariantInit(&argument);
        g_ole.VariantInit(&storage);
        return;
    }
    if (byRef && OleIsOLEParameter(source)) {
        auto* const parameter = reinterpret_cast<OLEParameterObject*>(source);
        bool replace = false;
        RuntimeObject* const value = stored_value(storage, replace);
        if (replace) {
            RuntimeUnlockObject(parameter->Value);
            parameter->Value = value;   // the conversion's reference
        }
    }
    OleClearArgument(argument);
    OleClearArgument(storage);   // what the server left there and nobody took
}

OleArgumentList::~OleArgumentList()
{
    for (size_t slot = 0; slot < m_arguments.size(); ++slot) {
        WriteBack(slot);
        RuntimeUnlockObject(m_sources[slot]);
    }
}

} // namespace

RuntimeObject* OleEventCallback::Fire(TALVstring const&, ArrayObject*) { return nullptr; }

OLEObjectImp::OLEObjectImp(OleEventCallback* callback)
    : m_sink(OleEventSinkCreate(this)), m_callback(callback)
{
}

OLEObjectImp::~OLEObjectImp()
{
    OleEventSinkDisconnect(m_sink);
    OleEventSinkRelease(m_sink);
    ComRelease(m_server);
    delete m_callback;
}

void OLEObjectImp::SetError(int32_t code, char const* text)
{
    m_errorCode = code;
    m_errorText = text ? TALVstring::FromCString(text) : TALVstring();
}

void OLEObjectImp::AdoptServer(IDispatch* server)
{
    ComRelease(m_server);
    m_server = server;
}

bool OLEObjectImp::Create(TALVstring const& programId, bool newInstance, bool fallBack)
{
    if (!OleBindLibraries()) {
        SetError(1, "Cannot initialize OLE");
        return false;
    }
    SetError(0, nullptr);
    if (!programId.Length())
        return true;
    std::u16string const units = WideUnitsOf(programId);
    CLSID clsid {};
    HRESULT result = programId.Bytes()[0] == '{' ? g_ole.CLSIDFromString(units.c_str(), &clsid)
                                                 : g_ole.CLSIDFromProgID(units.c_str(), &clsid);
    if (result == S_OK) {
        IUnknown* unknown = nullptr;
        bool create = newInstance;
        if (!newInstance) {
            result = g_ole.GetActiveObject(&clsid, nullptr, &unknown);
            create = FAILED(result) && fallBack;
        }
        if (create)
            result = g_ole.CoCreateInstance(&clsid, nullptr, kServerContext, &IID_IUnknown,
                                            reinterpret_cast<void**>(&unknown));
        if (SUCCEEDED(result) && unknown) {
            IDispatch* dispatch = nullptr;
            result = unknown->table->QueryInterface(unknown, &IID_IDispatch, reinterpret_cast<void**>(&dispatch));
            if (result == RPC_E_CONNECTION_TERMINATED || result == CO_E_OBJNOTCONNECTED) {
                ComRelease(unknown);
                unknown = nullptr;
                result = g_ole.CoCreateInstance(&clsid, nullptr, kServerContext, &IID_IUnknown,
                                                reinterpret_cast<void**>(&unknown));
                if (SUCCEEDED(result) && unknown)
                    result = unknown->table->QueryInterface(unknown, &IID_IDispatch,
                                                            reinterpret_cast<void**>(&dispatch));
            }
            ComRelease(unknown);
            if (SUCCEEDED(result) && dispatch) {
                AdoptServer(dispatch);
                OleEventSinkConnect(m_sink);
            }
        }
    }
    OleError error = OleErrorText(result, nullptr, TALVstring());
    m_errorCode = error.code;
    m_errorText = std::move(error.text);
    return result == S_OK;
}

bool OLEObjectImp::CheckServer()
{
    if (m_server)
        return true;
    SetError(1, "No automation server present");
    return false;
}

HRESULT OLEObjectImp::Dispatch(TALVstring const& name, WORD flags, DISPPARAMS* parameters, VARIANT* result)
{
    std::u16string units = WideUnitsOf(name);
    LPOLESTR names[1] = { units.data() };
    DISPID dispid = DISPID_UNKNOWN;
    HRESULT hr = m_server->table->GetIDsOfNames(m_server, &GUID_NULL, names, 1, kOleLocale, &dispid);
    EXCEPINFO exception {};
    if (result)
        g_ole.VariantInit(result);
    if (hr == S_OK) {
        DISPPARAMS none {};
        hr = m_server->table->Invoke(m_server, dispid, &GUID_NULL, kOleLocale, flags,
                                     parameters ? parameters : &none, result, &exception, nullptr);
    }
    OleError error = OleErrorText(hr, &exception, name);
    free_exception(exception);
    m_errorCode = error.code;
    m_errorText = std::move(error.text);
    return hr;
}

HRESULT OLEObjectImp::Call(TALVstring const& name, WORD flags, DISPPARAMS* parameters, RuntimeObject** result)
{
    VARIANT value;
    HRESULT const hr = Dispatch(name, flags, parameters, result ? &value : nullptr);
    if (result) {
        if (hr == S_OK) {
            *result = take_result(value);
        } else {
            *result = nullptr;
            release_result(value, false);   // what a failing server left there, unread
        }
    }
    return hr;
}

RuntimeObject* OLEObjectImp::InvokeMethod(TALVstring const& name, bool wantResult)
{
    if (!CheckServer())
        return nullptr;
    if (!wantResult) {
        Call(name, DISPATCH_METHOD, nullptr, nullptr);
        return nullptr;
    }
    RuntimeObject* result = nullptr;
    if (Call(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, &result) != S_OK)
        Call(name, DISPATCH_METHOD, nullptr, nullptr);
    return result;
}

RuntimeObject* OLEObjectImp::InvokeWithParams(TALVstring const& name, ArrayObject* parameters, bool wantResult,
                                              bool zeroBased)
{
    if (!parameters || RuntimeUBound(parameters) < 0)
        return InvokeMethod(name, wantResult);
    if (!CheckServer())
        return nullptr;
    OleArgumentList arguments(parameters, zeroBased, false, nullptr);
    if (!arguments.Ok()) {
        SetError(0, nullptr);   // raised already
        return nullptr;
    }
    RuntimeObject* result = nullptr;
    Call(name, wantResult ? WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET) : WORD(DISPATCH_METHOD),
         arguments.Parameters(), wantResult ? &result : nullptr);
    return result;
}

RuntimeObject* OLEObjectImp::GetProperty(TALVstring const& name)
{
    if (!CheckServer())
        return nullptr;
    RuntimeObject* result = nullptr;
    Call(name, DISPATCH_PROPERTYGET, nullptr, &result);
    return result;
}

ArrayObject* OLEObjectImp::GetPropertyArray(TALVstring const& name, ArrayObject* parameters)
{
    if (!CheckServer())
        return nullptr;
    OleArgumentList arguments(parameters, false, false, nullptr);
    if (!arguments.Ok()) {
        SetError(0, nullptr);
        return nullptr;
    }
    VARIANT value;
    ArrayObject* made = nullptr;
    void const* data = nullptr;
    if (Dispatch(name, DISPATCH_PROPERTYGET, arguments.Parameters(), &value) == S_OK && (value.vt & VT_ARRAY)
        && OleValueData(value, data)) {
        SAFEARRAY* array = nullptr;
        std::memcpy(&array, data, sizeof array);
        // One dimension only: the result is a one-dimensional array. Every
        // type bit but the two flags counts, so that an unknown one is refused.
        if (array && array->cDims == 1 && array->rgsabound[0].cElements > 0
            && array->rgsabound[0].cElements <= 0x7FFFFFFF) {
            made = CreateArray(1, kArrayObject, int32_t(array->rgsabound[0].cElements) - 1);
            if (!SafeArrayToArray(array, VARTYPE(value.vt & ~(VT_BYREF | VT_ARRAY)), made)) {
                RuntimeUnlockArray(made);
                made = nullptr;
            }
        }
    }
    release_result(value, false);
    return made;
}

void OLEObjectImp::Put(TALVstring const& name, ArrayObject* parameters, bool zeroBased, RuntimeObject* value,
                       PutForm form)
{
    if (!CheckServer())
        return;
    OleArgumentList arguments(parameters, zeroBased, true, value);
    if (!arguments.Ok()) {
        SetError(0, nullptr);   // raised already
        return;
    }
    WORD const flags = form == PutForm::ByReference ? WORD(DISPATCH_PROPERTYPUTREF) : WORD(DISPATCH_PROPERTYPUT);
    if (Call(name, flags, arguments.Parameters(), nullptr) != S_OK && form == PutForm::RetryByReference
        && arguments.FirstType() == VT_DISPATCH)
        Call(name, DISPATCH_PROPERTYPUTREF, arguments.Parameters(), nullptr);
}

void OLEObjectImp::PutProperty(TALVstring const& name, RuntimeObject* value)
{
    Put(name, nullptr, false, value, PutForm::RetryByReference);
}

void OLEObjectImp::PutPropertyByValue(TALVstring const& name, RuntimeObject* value, bool byValue)
{
    Put(name, nullptr, false, value, byValue ? PutForm::ByValue : PutForm::ByReference);
}

void OLEObjectImp::PutPropertyWithParams(TALVstring const& name, ArrayObject* parameters, RuntimeObject* value,
                                         bool zeroBased)
{
    if (!parameters || RuntimeUBound(parameters) < 0)
        PutProperty(name, value);
    else
        Put(name, parameters, zeroBased, value, PutForm::RetryByReference);
}

TALVstring OLEObjectImp::TypeName()
{
    if (!m_server)
        return TALVstring();
    ITypeInfo* info = nullptr;
    if (m_server->table->GetTypeInfo(m_server, 0, kOleLocale, &info) != S_OK || !info)
        return TALVstring();
    BSTR name = nullptr;
    TALVstring result;
    if (info->table->GetDocumentation(info, MEMBERID_NIL, &name, nullptr, nullptr, nullptr) == S_OK && name) {
        OLECHAR const* start = name;
        while (*start == u'_')
            ++start;
        result = OleBstrToString(start);
        g_ole.SysFreeString(name);
    }
    ComRelease(info);
    return result;
}
