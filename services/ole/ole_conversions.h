// services/ole/ole_conversions.h
//
// Conversions between the runtime's values and automation values: a VARIANT
// to a Variant and back, OLEParameter records, dates, currency, and
// SAFEARRAYs to MemoryBlocks and to arrays and back. They keep no state;
// every function that returns a runtime value gives one reference to the
// caller. All of them need the bound OLE table (OleBindLibraries).
#pragma once

#include "platform/com/com_types.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

// The VARIANT as a Variant (nil for the types without one). With addRef, a
// server interface taken from the VARIANT gets a reference of its own;
// without it the new OLEObject takes over the VARIANT's reference.
RuntimeObject* VARIANTToVariant(VARIANT const& variant, bool addRef);
// The Variant as a VARIANT that owns what it holds (a BSTR, an interface
// reference, a SAFEARRAY); nil gives VT_EMPTY. An OLEParameter converts by
// its fields and may raise OLEException for an unsupported Type (the
// result is then VT_EMPTY).
VARIANT VariantToVARIANT(RuntimeObject* value);
// An OLEParameter by its fields; false, after raising OLEException, for a
// Type that has no conversion.
bool OleParameterToVARIANT(RuntimeObject* parameter, VARIANT& out);
// Frees the BSTR of exactly VT_BSTR and releases the interface of exactly
// VT_DISPATCH; leaves every other VARIANT alone.
void OleClearArgument(VARIANT& variant);

// Dates: the runtime's seconds and automation's days since local midnight
// of 30 December 1899.
double OleDateFromSeconds(double seconds);
double OleSecondsFromDate(double days);
// A Variant's value as a count of ten-thousandths (rounded to the nearest).
int64_t OleCurrencyCount(RuntimeObject* value);

RuntimeObject* SafeArrayToMemoryBlock(SAFEARRAY* array, VARTYPE elementType);
// Fills the existing array of Variants (one or two dimensions, its size
// kept) from the SAFEARRAY; a SAFEARRAY of another dimension count fills
// nothing.
void SafeArrayToArray(SAFEARRAY* array, VARTYPE elementType, ArrayObject* target);
RuntimeObject* SafeArrayElementToVariant(SAFEARRAY* array, LONG* indices, VARTYPE elementType);
void VariantToSafeArrayElement(SAFEARRAY* array, LONG* indices, VARTYPE elementType, RuntimeObject* value);

// Elements of a two-dimensional array through its Get and Set slots; the
// read gives one reference, the store adds one of its own.
RuntimeObject* ArrayGetElement2D(ArrayObject* array, int32_t i, int32_t j);
void ArraySetElement2D(ArrayObject* array, int32_t i, int32_t j, RuntimeObject* value);
