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

// A server's values are checked before they are read: a reference to
// nothing, a chain of by-reference VARIANTs longer than
// kOleLargestReferenceChain (a VARIANT that refers to itself among them),
// and a SAFEARRAY whose own description (dimensions, features, element
// size, data) disagrees with the VARTYPE it came under are refused with
// OLEException (ErrorNumber 1) and one of these messages, or quietly where
// the caller asks (OleRefusal below); nothing of such a value is converted.
inline constexpr int kOleLargestReferenceChain = 8;
inline constexpr char kOleNullReference[] = "Invalid OLE value: a reference to nothing";
inline constexpr char kOleReferenceChainTooLong[] = "Invalid OLE value: a chain of references too long";
inline constexpr char kOleArrayOfAnotherType[] = "Invalid OLE value: an array that does not hold its type";

// How a refused value is told: by raising OLEException, or only by the
// false answer (where nothing may raise, as inside the event sink, and the
// value becomes nil as a type without a conversion does).
enum class OleRefusal { Raise, Quiet };

// The VARIANT as a Variant (nil for the types without one, and after a
// refusal). With addRef, a server interface taken from the VARIANT gets a
// reference of its own; without it the new OLEObject takes over the
// VARIANT's reference. An interface reached through a reference stays its
// holder's and always gets a reference of its own.
RuntimeObject* VARIANTToVariant(VARIANT const& variant, bool addRef);
// The same, false (with `value` nil) for a refused value, after raising
// unless the refusal is quiet.
bool OleConvertVARIANT(VARIANT const& variant, bool addRef, RuntimeObject*& value,
                       OleRefusal refusal = OleRefusal::Raise);
// What a VARIANT's value is read from: its reference for VT_BYREF, else its
// own 8 bytes; false, after raising unless quiet, for a reference to nothing.
bool OleValueData(VARIANT const& variant, void const*& data, OleRefusal refusal = OleRefusal::Raise);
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

// The SAFEARRAY conversions refuse an array whose own description
// disagrees with `elementType` (0 stands for VT_VARIANT where elements are
// read).
RuntimeObject* SafeArrayToMemoryBlock(SAFEARRAY* array, VARTYPE elementType);
// Fills the existing array of Variants (one or two dimensions, its size
// kept) from the SAFEARRAY; a SAFEARRAY of another dimension count fills
// nothing. False, after raising, when the SAFEARRAY or one of its elements
// is refused: the target is then left as it was.
bool SafeArrayToArray(SAFEARRAY* array, VARTYPE elementType, ArrayObject* target);
RuntimeObject* SafeArrayElementToVariant(SAFEARRAY* array, LONG* indices, VARTYPE elementType);
void VariantToSafeArrayElement(SAFEARRAY* array, LONG* indices, VARTYPE elementType, RuntimeObject* value);

// Elements of a two-dimensional array through its Get and Set slots; the
// read gives one reference, the store adds one of its own.
RuntimeObject* ArrayGetElement2D(ArrayObject* array, int32_t i, int32_t j);
void ArraySetElement2D(ArrayObject* array, int32_t i, int32_t j, RuntimeObject* value);
