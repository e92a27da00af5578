// platform/com/ole_automation.h
//
// The automation library of the stand-in (the "oleaut32" pseudo-module):
// BSTR strings, VARIANT preparation, copying, clearing and the type changes
// that automation clients use, SAFEARRAYs of one and two dimensions, and
// the table of running objects behind GetActiveObject.
//
// A BSTR is UTF-16 text with its length in bytes in the 32-bit word before
// the first unit and a zero unit after the last; the pointer is the first
// unit's address, so it reads as zero-terminated text. A null BSTR is the
// empty string.
//
// A SAFEARRAY's elements are of one VARTYPE (given to SafeArrayCreate):
// VT_I1, VT_UI1, VT_I2, VT_UI2, VT_BOOL, VT_I4, VT_UI4, VT_R4, VT_ERROR,
// VT_R8, VT_CY, VT_DATE, VT_I8, VT_UI8, VT_BSTR, VT_DISPATCH, VT_UNKNOWN or
// VT_VARIANT. The array owns its elements: a BSTR element is the array's own
// copy, an interface element holds one reference, a VARIANT element is
// cleared with the array. Bounds and indices go first dimension first and
// elements are stored first index fastest (platform/com/com_types.h).
#pragma once

#include "platform/com/com_types.h"

extern "C" {

// A new BSTR of the text up to its zero unit (null text gives null); the
// second form copies `length` units (null text gives that many zero units).
BSTR SysAllocString(OLECHAR const* text);
BSTR SysAllocStringLen(OLECHAR const* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);   // units; 0 for null

// Makes the VARIANT VT_EMPTY with all 16 bytes zero.
void VariantInit(VARIANT* variant);
// Frees what the VARIANT owns (a BSTR, an interface reference, a SAFEARRAY;
// nothing for VT_BYREF) and makes it VT_EMPTY. DISP_E_BADVARTYPE for a
// VARTYPE outside the subset, DISP_E_ARRAYISLOCKED for a locked array (the
// VARIANT is then left as it was).
HRESULT VariantClear(VARIANT* variant);
// Clears the destination, then gives it a copy of the source that owns its
// own resources (a new BSTR, a reference, a copied array).
HRESULT VariantCopy(VARIANT* destination, VARIANT const* source);
// Converts into the destination (which may be the source). The subset
// converts between the integer types, VT_R4, VT_R8, VT_CY, VT_BOOL and
// VT_BSTR, in both directions, reading through VT_BYREF; numbers become text
// with "." as decimal separator, currency with no trailing zeros in its
// fraction ("1.2345", "5"). DISP_E_OVERFLOW for a number that does not fit
// the target, DISP_E_TYPEMISMATCH for a text that is no number or a pair the
// subset does not convert; the destination is then unchanged.
HRESULT VariantChangeType(VARIANT* destination, VARIANT const* source, USHORT flags, VARTYPE type);

// Null for an element type outside the subset, a dimension count other than
// 1 or 2, or bounds whose elements take more than the subset holds (256 MiB),
// however large the product of the bounds and the element size; nothing is
// allocated then.
SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds);
// DISP_E_ARRAYISLOCKED while SafeArrayAccessData holds it; null is S_OK.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// The element functions and SafeArrayCopy answer DISP_E_BADVARTYPE for an
// array whose descriptor no longer gives the element size and kind flag of
// its type; SafeArrayDestroy frees by the type it was made with.
// One index per dimension; DISP_E_BADINDEX outside the bounds. The element
// is copied out (a new BSTR, a new reference, a VariantCopy) or in (the
// same; a BSTR or interface element is passed as the pointer itself, every
// other type by the address of its value), the old element freed.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* element);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* element);
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type);

// The running-object table: a registered object is handed out, with a
// reference of its own, to GetActiveObject of its class identifier until it
// is revoked. MK_E_UNAVAILABLE when no object of the class runs.
HRESULT RegisterActiveObject(IUnknown* object, CLSID const* clsid, DWORD flags, DWORD* cookie);
HRESULT RevokeActiveObject(DWORD cookie, void* reserved);
HRESULT GetActiveObject(CLSID const* clsid, void* reserved, IUnknown** object);
}
