// platform/com/com_types.h
//
// The records and interfaces of the stand-in's small component-object
// subset: GUIDs, HRESULT codes, BSTR, the 16-byte VARIANT, SAFEARRAY,
// DISPPARAMS, EXCEPINFO, TYPEATTR, and the interfaces that automation
// clients and servers hand each other (IUnknown, IClassFactory, IDispatch,
// ITypeInfo, ITypeLib, IConnectionPointContainer, IEnumConnectionPoints,
// IConnectionPoint).
//
// An interface pointer points at an object whose first word is its table of
// operations. Every table is written out here as a record of stdcall
// function pointers in the published slot order, the object itself being
// the first argument of each; nothing relies on how the C++ compiler lays
// out virtual functions. Implementations (the runtime's event sink, the
// tests' servers) fill a table of their own and put its address in the
// object's first word.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef uint16_t USHORT;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef int32_t DISPID;
typedef int32_t MEMBERID;
typedef uint32_t LCID;
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef OLECHAR const* LPCOLESTR;
typedef OLECHAR* LPOLESTR;
typedef double DATE;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
typedef GUID IID;
typedef GUID CLSID;

inline bool IsEqualGUID(GUID const& a, GUID const& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i])
            return false;
    }
    return true;
}

// The identifiers of the interfaces in this file, and of the picture
// interface, which automation clients only ask for.
inline constexpr GUID GUID_NULL { 0, 0, 0, { 0, 0, 0, 0, 0, 0, 0, 0 } };
inline constexpr IID IID_IUnknown { 0x00000000, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
inline constexpr IID IID_IClassFactory { 0x00000001, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
inline constexpr IID IID_IDispatch { 0x00020400, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
inline constexpr IID IID_IConnectionPointContainer {
    0xB196B284, 0xBAB4, 0x101A, { 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07 } };
inline constexpr IID IID_IConnectionPoint {
    0xB196B286, 0xBAB4, 0x101A, { 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07 } };
inline constexpr IID IID_IEnumConnectionPoints {
    0xB196B285, 0xBAB4, 0x101A, { 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07 } };
inline constexpr IID IID_IPicture { 0x7BF80980, 0xBF32, 0x101A, { 0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB } };

// ---- HRESULT codes

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HRESULT(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = HRESULT(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = HRESULT(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = HRESULT(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = HRESULT(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = HRESULT(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = HRESULT(0x8002000Bu);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = HRESULT(0x8002000Cu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = HRESULT(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HRESULT(0x8002000Fu);
inline constexpr HRESULT DISP_E_BADCALLEE = HRESULT(0x80020010u);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = HRESULT(0x80020011u);
inline constexpr HRESULT DISP_E_DIVBYZERO = HRESULT(0x80020012u);
inline constexpr HRESULT DISP_E_BUFFERTOOSMALL = HRESULT(0x80020013u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = HRESULT(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = HRESULT(0x80040201u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
inline constexpr HRESULT CO_E_CANTDETERMINECLASS = HRESULT(0x800401F2u);
inline constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = HRESULT(0x800401F8u);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = HRESULT(0x800401FDu);
inline constexpr HRESULT MK_E_UNAVAILABLE = HRESULT(0x800401E3u);
inline constexpr HRESULT RPC_E_CONNECTION_TERMINATED = HRESULT(0x80010006u);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HRESULT(0x8002802Bu);


enum : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    REGCLS_MULTIPLEUSE = 1,
    ACTIVEOBJECT_STRONG = 0,
};

// ---- VARIANT and SAFEARRAY

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A signed 64-bit count of ten-thousandths.
struct CY {
    int64_t int64;
};

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// The descriptor; a two-dimensional array carries its second bound right
// after the first. This subset keeps the bounds in the order SafeArrayCreate
// was given them (the first dimension first), and indices go first dimension
// first too; the elements are stored first index fastest.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};
static_assert(sizeof(SAFEARRAY) == 24 && offsetof(SAFEARRAY, pvData) == 12 && offsetof(SAFEARRAY, rgsabound) == 16);

// The fFeatures flags: the element VARTYPE is kept in front of the
// descriptor; the elements are BSTRs, IUnknowns, IDispatches or VARIANTs
// (every other element type carries none of those four).
enum : USHORT {
    FADF_HAVEVARTYPE = 0x80,
    FADF_BSTR = 0x100,
    FADF_UNKNOWN = 0x200,
    FADF_DISPATCH = 0x400,
    FADF_VARIANT = 0x800,
};

struct VARIANT;

// The bytes of one SAFEARRAY element of the type; 0 for a type that no
// array of the subset holds.
constexpr ULONG SafeArrayElementSize(VARTYPE type);

// The one of FADF_BSTR, FADF_UNKNOWN, FADF_DISPATCH and FADF_VARIANT that an
// array of the element type carries; 0 for every other type.
constexpr USHORT SafeArrayKindFlag(VARTYPE type)
{
    switch (type) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
    }
}
inline constexpr USHORT kSafeArrayKindFlags = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;

struct IUnknown;
struct IDispatch;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        int64_t llVal;
        uint64_t ullVal;
        LONG lVal;
        ULONG ulVal;
        int16_t iVal;
        uint16_t uiVal;
        int8_t cVal;
        uint8_t bVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        void* byref;
        VARIANT* pvarVal;
    };
};
static_assert(sizeof(VARIANT) == 16 && offsetof(VARIANT, llVal) == 8);
typedef VARIANT VARIANTARG;

constexpr ULONG SafeArrayElementSize(VARTYPE type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
        return 8;
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

struct DISPPARAMS {
    VARIANTARG* rgvarg;          // the last argument first
    DISPID* rgdispidNamedArgs;   // the DISPIDs of rgvarg[0 .. cNamedArgs - 1]
    UINT cArgs;
    UINT cNamedArgs;
};
static_assert(sizeof(DISPPARAMS) == 16);

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    HRESULT scode;
};
static_assert(sizeof(EXCEPINFO) == 32 && offsetof(EXCEPINFO, bstrDescription) == 8);

enum : DISPID {
    DISPID_UNKNOWN = -1,
    DISPID_VALUE = 0,
    DISPID_PROPERTYPUT = -3,
};
inline constexpr MEMBERID MEMBERID_NIL = -1;

enum : WORD {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
    DISPATCH_PROPERTYPUTREF = 8,
};

enum TYPEKIND : int32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

struct TYPEDESC {
    void* lptdesc;
    VARTYPE vt;
};

struct IDLDESC {
    uintptr_t dwReserved;
    USHORT wIDLFlags;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};
static_assert(offsetof(TYPEATTR, typekind) == 40 && sizeof(TYPEATTR) == 76);

// ---- Interfaces: each object's first word is its table

struct ITypeInfo;
struct ITypeLib;
struct IConnectionPoint;
struct IConnectionPointContainer;
struct IEnumConnectionPoints;

#define COM_UNKNOWN_SLOTS(Self)                                                 \
    HRESULT(WINAPI* QueryInterface)(Self* self, IID const* iid, void** object); \
    ULONG(WINAPI* AddRef)(Self* self);                                          \
    ULONG(WINAPI* Release)(Self* self)

struct IUnknownTable {
    COM_UNKNOWN_SLOTS(IUnknown);
};
struct IUnknown {
    IUnknownTable const* table;
};

struct IClassFactory;
struct IClassFactoryTable {
    COM_UNKNOWN_SLOTS(IClassFactory);
    HRESULT(WINAPI* CreateInstance)(IClassFactory* self, IUnknown* outer, IID const* iid, void** object);
    HRESULT(WINAPI* LockServer)(IClassFactory* self, BOOL lock);
};
struct IClassFactory {
    IClassFactoryTable const* table;
};

struct IDispatchTable {
    COM_UNKNOWN_SLOTS(IDispatch);
    HRESULT(WINAPI* GetTypeInfoCount)(IDispatch* self, UINT* count);
    HRESULT(WINAPI* GetTypeInfo)(IDispatch* self, UINT index, LCID locale, ITypeInfo** info);
    HRESULT(WINAPI* GetIDsOfNames)(IDispatch* self, IID const* iid, LPOLESTR* names, UINT count, LCID locale,
                                   DISPID* dispids);
    HRESULT(WINAPI* Invoke)(IDispatch* self, DISPID member, IID const* iid, LCID locale, WORD flags,
                            DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);
};
struct IDispatch {
    IDispatchTable const* table;
};

// Slots this subset never calls are kept as untyped words, so that the
// slots after them keep their places.
struct ITypeInfoTable {
    COM_UNKNOWN_SLOTS(ITypeInfo);
    HRESULT(WINAPI* GetTypeAttr)(ITypeInfo* self, TYPEATTR** attributes);
    void* GetTypeComp;
    void* GetFuncDesc;
    void* GetVarDesc;
    HRESULT(WINAPI* GetNames)(ITypeInfo* self, MEMBERID member, BSTR* names, UINT maximum, UINT* count);
    void* GetRefTypeOfImplType;
    void* GetImplTypeFlags;
    void* GetIDsOfNames;
    void* Invoke;
    HRESULT(WINAPI* GetDocumentation)(ITypeInfo* self, MEMBERID member, BSTR* name, BSTR* documentation,
                                      DWORD* helpContext, BSTR* helpFile);
    void* GetDllEntry;
    void* GetRefTypeInfo;
    void* AddressOfMember;
    void* CreateInstance;
    void* GetMops;
    HRESULT(WINAPI* GetContainingTypeLib)(ITypeInfo* self, ITypeLib** library, UINT* index);
    void(WINAPI* ReleaseTypeAttr)(ITypeInfo* self, TYPEATTR* attributes);
    void* ReleaseFuncDesc;
    void* ReleaseVarDesc;
};
static_assert(offsetof(ITypeInfoTable, GetNames) == 7 * sizeof(void*));
static_assert(offsetof(ITypeInfoTable, GetDocumentation) == 12 * sizeof(void*));
static_assert(offsetof(ITypeInfoTable, GetContainingTypeLib) == 18 * sizeof(void*));
static_assert(sizeof(ITypeInfoTable) == 22 * sizeof(void*));
struct ITypeInfo {
    ITypeInfoTable const* table;
};

struct ITypeLibTable {
    COM_UNKNOWN_SLOTS(ITypeLib);
    void* GetTypeInfoCount;
    void* GetTypeInfo;
    void* GetTypeInfoType;
    HRESULT(WINAPI* GetTypeInfoOfGuid)(ITypeLib* self, GUID const* guid, ITypeInfo** info);
    void* GetLibAttr;
    void* GetTypeComp;
    void* GetDocumentation;
    void* IsName;
    void* FindName;
    void* ReleaseTLibAttr;
};
static_assert(offsetof(ITypeLibTable, GetTypeInfoOfGuid) == 6 * sizeof(void*));
static_assert(sizeof(ITypeLibTable) == 13 * sizeof(void*));
struct ITypeLib {
    ITypeLibTable const* table;
};

struct IConnectionPointContainerTable {
    COM_UNKNOWN_SLOTS(IConnectionPointContainer);
    HRESULT(WINAPI* EnumConnectionPoints)(IConnectionPointContainer* self, IEnumConnectionPoints** points);
    HRESULT(WINAPI* FindConnectionPoint)(IConnectionPointContainer* self, IID const* iid, IConnectionPoint** point);
};
struct IConnectionPointContainer {
    IConnectionPointContainerTable const* table;
};

struct IEnumConnectionPointsTable {
    COM_UNKNOWN_SLOTS(IEnumConnectionPoints);
    HRESULT(WINAPI* Next)(IEnumConnectionPoints* self, ULONG count, IConnectionPoint** points, ULONG* fetched);
    HRESULT(WINAPI* Skip)(IEnumConnectionPoints* self, ULONG count);
    HRESULT(WINAPI* Reset)(IEnumConnectionPoints* self);
    HRESULT(WINAPI* Clone)(IEnumConnectionPoints* self, IEnumConnectionPoints** copy);
};
struct IEnumConnectionPoints {
    IEnumConnectionPointsTable const* table;
};

struct IConnectionPointTable {
    COM_UNKNOWN_SLOTS(IConnectionPoint);
    HRESULT(WINAPI* GetConnectionInterface)(IConnectionPoint* self, IID* iid);
    HRESULT(WINAPI* GetConnectionPointContainer)(IConnectionPoint* self, IConnectionPointContainer** container);
    HRESULT(WINAPI* Advise)(IConnectionPoint* self, IUnknown* sink, DWORD* cookie);
    HRESULT(WINAPI* Unadvise)(IConnectionPoint* self, DWORD cookie);
    void* EnumConnections;
};
struct IConnectionPoint {
    IConnectionPointTable const* table;
};


// Releases an interface of any kind (every table begins with IUnknown's
// three slots); nil is ignored.
template <typename Interface>
inline void ComRelease(Interface* object)
{
    if (object)
        reinterpret_cast<IUnknown*>(object)->table->Release(reinterpret_cast<IUnknown*>(object));
}

template <typename Interface>
inline void ComAddRef(Interface* object)
{
    if (object)
        reinterpret_cast<IUnknown*>(object)->table->AddRef(reinterpret_cast<IUnknown*>(object));
}

inline bool SUCCEEDED(HRESULT result) { return result >= 0; }
inline bool FAILED(HRESULT result) { return result < 0; }
