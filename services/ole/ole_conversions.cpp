// services/ole/ole_conversions.cpp
//
// VARIANT to Variant and back, OLEParameter records, dates, currency and
// SAFEARRAYs. Ownership: a VARIANT made here owns its BSTR, interface
// reference or SAFEARRAY; a VARIANT read here stays the caller's, except
// that a server interface held by the VARIANT itself passes to the new
// OLEObject when no reference is to be added.
//
// A VARIANT or SAFEARRAY read here comes from a server and is checked
// before anything is read through it: references are followed only when
// they refer to something and only so far, and an array is read only as
// the elements its own description says it holds.
#include "services/ole/ole_conversions.h"

#include "arrays/array_object.h"
#include "arrays/direct_array_access.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/ole/ole_binding.h"
#include "services/ole/ole_objects.h"
#include "text/dates/date_imp.h"
#include "text/memory_block/memory_block.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Get2Slot = RuntimeObject* (*)(ArrayObject* array, int32_t i, int32_t j);
using Set2Slot = void (*)(ArrayObject* array, RuntimeObject* value, int32_t i, int32_t j);

constexpr double kSecondsPerDay = 24.0 * 60 * 60;

// The total seconds of local midnight, 30 December 1899.
double ole_epoch()
{
    DateImp* const date = NewDateImp();
    if (!date)
        return 0;
    date->EnsureInitialized();   // else the first read would replace the fields by the present time
    date->SetField(kDateFieldYear, 1899);
    date->SetField(kDateFieldMonth, 12);
    date->SetField(kDateFieldDay, 30);
    date->SetField(kDateFieldHour, 0);
    date->SetField(kDateFieldMinute, 0);
    date->SetField(kDateFieldSecond, 0);
    double const seconds = date->GetTotalSeconds();
    RuntimeFreeBlock(date);
    return seconds;
}

template <typename T>
T read_as(void const* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Raises the refusal of a server's value, unless it is quiet; false, for
// the caller to pass on.
bool refuse(char const* message, OleRefusal refusal)
{
    if (refusal == OleRefusal::Raise)
        OleRaise(message);
    return false;
}

// Whether the SAFEARRAY's own description says that it holds elements of
// `type` (0 for VT_VARIANT): one or two dimensions, the kind flag of `type`
// and no other, the element size of `type`, and data when it has elements.
// False, after raising unless quiet, otherwise: elements read under another
// type would be read past their block, or as pointers that they are not.
bool array_holds(SAFEARRAY const* array, VARTYPE type, OleRefusal refusal = OleRefusal::Raise)
{
    if (type == 0)
        type = VT_VARIANT;
    ULONG const size = SafeArrayElementSize(type);
    bool fits = size != 0 && array->cbElements == size
                && (array->fFeatures & kSafeArrayKindFlags) == SafeArrayKindFlag(type)
                && array->cDims >= 1 && array->cDims <= 2;
    bool hasElements = true;
    for (USHORT d = 0; fits && d < array->cDims; ++d)
        hasElements = hasElements && array->rgsabound[d].cElements > 0;
    if (!fits || (hasElements && !array->pvData))
        return refuse(kOleArrayOfAnotherType, refusal);
    return true;
}

// The element types whose SAFEARRAYs become the bytes of a MemoryBlock.
bool has_byte_form(VARTYPE type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
    case VT_I4:
    case VT_R4:
    case VT_UI4:
    case VT_R8:
    case VT_I8:
    case VT_UI8: return true;
    default: return false;
    }
}

// VT_CY, VT_I8 and VT_UI8 come back as the text the automation library
// makes of them; `fallback` boxes the value when it cannot.
template <typename Fallback>
RuntimeObject* as_text_or(VARIANT const& variant, Fallback fallback)
{
    VARIANT text;
    g_ole.VariantInit(&text);
    if (g_ole.VariantChangeType(&text, &variant, 0, VT_BSTR) == S_OK && text.vt == VT_BSTR) {
        TALVstring const value = OleBstrToString(text.bstrVal);
        g_ole.SysFreeString(text.bstrVal);
        return StringToVariant(value.record());
    }
    return fallback();
}

RuntimeObject* dispatch_to_variant(IDispatch* server, bool addRef)
{
    if (!server)
        return nullptr;
    void* picture = nullptr;
    if (server->table->QueryInterface(server, &IID_IPicture, &picture) == S_OK && picture) {
        ComRelease(static_cast<IUnknown*>(picture));
        if (!addRef)
            ComRelease(server);   // the reference that was handed over
        return nullptr;
    }
    if (addRef)
        ComAddRef(server);
    RuntimeObject* const object = OleNewServerObject(server);
    RuntimeObject* const variant = ObjectToVariant(object);
    RuntimeUnlockObject(object);
    return variant;
}

bool is_uint64(RuntimeObject* value)
{
    return value && value->classPtr == LookupObjectDefinition(VariantUInt64Definition());
}

bool is_int32_class(RuntimeObject* value)
{
    return value && value->classPtr == LookupObjectDefinition(VariantInt32Definition());
}

// The element count of every dimension of the array (the bytes of a
// two-dimensional array are not cut to its first dimension), when its
// elements of `size` bytes fit in one MemoryBlock. Bounds whose product does
// not fit are refused, never cut: a wrapped count would read or copy less,
// or more, than the array holds.
bool fitting_count(SAFEARRAY const* array, uint32_t size, uint32_t& count)
{
    uint64_t total = 1;
    uint64_t bytes = 0;
    for (USHORT d = 0; d < array->cDims; ++d) {
        if (__builtin_mul_overflow(total, uint64_t(array->rgsabound[d].cElements), &total))
            return false;
    }
    if (__builtin_mul_overflow(total, uint64_t(size), &bytes) || bytes > uint64_t(INT32_MAX))
        return false;
    count = uint32_t(total);
    return true;
}

// The SAFEARRAY index `k` places after a dimension's lower bound; false when
// it lies beyond what a LONG holds (no element has that index).
bool shifted_index(LONG lowerBound, int32_t k, LONG& index)
{
    int64_t const wide = int64_t(lowerBound) + k;
    index = LONG(wide);
    return wide <= INT32_MAX;
}

void raise_unsupported_type() { OleRaise("Invalid/Unsupported OLE Parameter Type"); }

// A SAFEARRAY for the ValueArray of an OLEParameter, or nil after raising.
SAFEARRAY* parameter_array(OLEParameterObject* parameter, VARTYPE elementType)
{
    ArrayObject* const values = parameter->ValueArray;
    int32_t const dimensions = values ? values->dimensions : 1;
    if (dimensions < 1 || dimensions > 2) {
        raise_unsupported_type();
        return nullptr;
    }
    SAFEARRAYBOUND bounds[2] = {};
    for (int32_t d = 0; d < dimensions; ++d)
        bounds[d] = { values ? ULONG(values->upperBounds[d] + 1) : 0, 0 };
    SAFEARRAY* const array = g_ole.SafeArrayCreate(elementType ? elementType : VARTYPE(VT_VARIANT),
                                                   UINT(dimensions), bounds);
    if (!array) {
        raise_unsupported_type();
        return nullptr;
    }
    int32_t const outer = int32_t(bounds[0].cElements);
    int32_t const inner = dimensions == 2 ? int32_t(bounds[1].cElements) : 1;
    for (int32_t i = 0; i < outer; ++i) {
        for (int32_t j = 0; j < inner; ++j) {
            RuntimeObject* const element =
                dimensions == 2 ? ArrayGetElement2D(values, i, j)
                                : reinterpret_cast<RuntimeObject*>(RuntimeDirectReadObjectArray(values, i));
            if (!element)
                continue;
            LONG indices[2] = { i, j };
            if (elementType == 0) {
                VARIANT converted = VariantToVARIANT(element);
                g_ole.SafeArrayPutElement(array, indices, &converted);
                OleClearArgument(converted);   // the array keeps its own copy
                if (converted.vt & VT_ARRAY)
                    g_ole.SafeArrayDestroy(converted.parray);
            } else {
                VariantToSafeArrayElement(array, indices, elementType, element);
            }
            RuntimeUnlockObject(element);
        }
    }
    return array;
}

// An OLEParameter as a VARIANT; false after raising for an unsupported Type.
bool parameter_to_variant(OLEParameterObject* parameter, VARIANT& out)
{
    g_ole.VariantInit(&out);
    int32_t const type = parameter->Type;
    VARTYPE const byRef = parameter->PassByref ? VT_BYREF : 0;
    if (parameter->isArray) {
        bool const supported = type == 0 || (type >= VT_I2 && type <= VT_BSTR) || type == VT_BOOL
                               || (type >= VT_I1 && type <= VT_UI8);
        if (!supported) {
            raise_unsupported_type();
            return false;
        }
        SAFEARRAY* const array = parameter_array(parameter, VARTYPE(type));
        if (!array)
            return false;
        out.vt = VARTYPE((type ? type : VT_VARIANT) | VT_ARRAY | byRef);
        out.parray = array;
        return true;
    }
    RuntimeObject* const value = parameter->Value;
    switch (type) {
    case 0: {
        out = VariantToVARIANT(value);
        // By reference under the type the value converts to; an empty value
        // has nothing to refer to and goes by value.
        if (byRef && out.vt != VT_EMPTY && !(out.vt & VT_BYREF))
            out.vt |= VT_BYREF;
        return true;
    }
    case VT_NULL: out.vt = VT_NULL; return true;   // by value: there is nothing to write back
    case VT_I2: out.iVal = int16_t(VariantToInt32(value)); break;
    case VT_I4: out.lVal = VariantToInt32(value); break;
    case VT_R4: out.fltVal = float(VariantToDouble(value)); break;
    case VT_R8: out.dblVal = VariantToDouble(value); break;
    case VT_CY: out.cyVal.int64 = OleCurrencyCount(value); break;
    case VT_BSTR: {
        TALVstring const text = TALVstring::adopt(VariantToString(value));
        out.bstrVal = OleStringToBstr(text);
        break;
    }
    case VT_BOOL: out.boolVal = VariantToBoolean(value) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I1: out.cVal = int8_t(VariantToInt32(value)); break;
    case VT_UI1: out.bVal = uint8_t(VariantToUInt32(value)); break;
    case VT_UI2: out.uiVal = uint16_t(VariantToUInt32(value)); break;
    case VT_UI4: out.ulVal = VariantToUInt32(value); break;
    case VT_I8: out.llVal = VariantToInt64(value); break;
    case VT_UI8: out.ullVal = VariantToUInt64(value); break;
    default:
        raise_unsupported_type();
        return false;
    }
    out.vt = VARTYPE(type | byRef);
    return true;
}

// The SAFEARRAY as a MemoryBlock (nil for a nil array and for element
// types without a byte form); false, after raising unless quiet, when the
// array is refused.
bool memory_block_of(SAFEARRAY* array, VARTYPE elementType, RuntimeObject*& block,
                     OleRefusal refusal = OleRefusal::Raise)
{
    block = nullptr;
    if (!array)
        return true;
    if (!array_holds(array, elementType, refusal))
        return false;
    void* data = nullptr;
    if (g_ole.SafeArrayAccessData(array, &data) != S_OK)
        return true;
    uint32_t const size = array->cbElements;   // the size of elementType: array_holds saw to it
    uint32_t count = 0;
    if (has_byte_form(elementType) && fitting_count(array, size, count)) {
        block = newMemoryBlock(int32_t(count * size));
        if (block && count)
            std::memcpy(reinterpret_cast<MemoryBlockObject*>(block)->data, data, size_t(count) * size);
    } else if (elementType == VT_BSTR && fitting_count(array, sizeof(BSTR), count)) {
        std::string joined;
        for (uint32_t i = 0; i < count; ++i) {
            if (i)
                joined += '\0';
            TALVstring const text = OleBstrToString(static_cast<BSTR*>(data)[i]);
            joined.append(reinterpret_cast<char const*>(text.Bytes()), text.Length());
        }
        if (joined.size() <= size_t(INT32_MAX))
            block = newMemoryBlock(int32_t(joined.size()));
        if (block && !joined.empty())
            std::memcpy(reinterpret_cast<MemoryBlockObject*>(block)->data, joined.data(), joined.size());
    }
    g_ole.SafeArrayUnaccessData(array);
    return true;
}

// One element of an array that array_holds accepted for `elementType`;
// false, after raising, when a VARIANT element is refused.
bool element_value(SAFEARRAY* array, LONG* indices, VARTYPE elementType, RuntimeObject*& value)
{
    value = nullptr;
    if (elementType == 0 || elementType == VT_VARIANT) {
        VARIANT element;
        g_ole.VariantInit(&element);
        g_ole.SafeArrayGetElement(array, indices, &element);
        bool const converted = OleConvertVARIANT(element, false, value);
        // The copy the read made; its interface, if any, went to the value.
        if (element.vt == VT_BSTR)
            OleClearArgument(element);
        else if (element.vt & VT_ARRAY && !(element.vt & VT_BYREF))
            g_ole.SafeArrayDestroy(element.parray);
        else if (element.vt == VT_UNKNOWN)
            ComRelease(element.punkVal);
        return converted;
    }
    uint8_t buffer[8] = {};
    g_ole.SafeArrayGetElement(array, indices, buffer);
    switch (elementType) {
    case VT_I2: value = Int32ToVariant(read_as<int16_t>(buffer)); break;
    case VT_UI2: value = Int32ToVariant(read_as<uint16_t>(buffer)); break;
    case VT_I4:
    case VT_UI4: value = Int32ToVariant(read_as<int32_t>(buffer)); break;
    case VT_R4: value = DoubleToVariant(read_as<float>(buffer)); break;
    case VT_R8: value = DoubleToVariant(read_as<double>(buffer)); break;
    case VT_CY: value = DoubleToVariant(double(read_as<int64_t>(buffer)) / 10000.0); break;
    case VT_I8: value = Int64ToVariant(read_as<int64_t>(buffer)); break;
    case VT_UI8: value = UInt64ToVariant(read_as<uint64_t>(buffer)); break;
    case VT_BSTR: {
        BSTR const text = read_as<BSTR>(buffer);
        if (text) {
            TALVstring const string = OleBstrToString(text);
            g_ole.SysFreeString(text);
            value = StringToVariant(string.record());
        }
        break;
    }
    case VT_BOOL: value = BooleanToVariant((read_as<uint16_t>(buffer) & 0xFF) != 0); break;
    case VT_I1:
    case VT_UI1: {
        TALVstring const text = TALVstring::FromBytes(buffer, 1, kEncodingASCII);
        value = StringToVariant(text.record());
        break;
    }
    default: break;
    }
    return true;
}

} // namespace

bool OleValueData(VARIANT const& variant, void const*& data, OleRefusal refusal)
{
    data = (variant.vt & VT_BYREF) ? variant.byref : static_cast<void const*>(&variant.llVal);
    return data ? true : refuse(kOleNullReference, refusal);
}

bool OleConvertVARIANT(VARIANT const& start, bool addRef, RuntimeObject*& value, OleRefusal refusal)
{
    value = nullptr;
    // A by-reference VARIANT is followed to the VARIANT it refers to; one
    // that loops (itself among them) ends at the bound as a long chain does.
    VARIANT const* variant = &start;
    for (int links = 0; variant->vt == VARTYPE(VT_BYREF | VT_VARIANT); ++links) {
        if (links == kOleLargestReferenceChain)
            return refuse(kOleReferenceChainTooLong, refusal);
        if (!variant->pvarVal)
            return refuse(kOleNullReference, refusal);
        variant = variant->pvarVal;
    }
    void const* data = nullptr;
    if (!OleValueData(*variant, data, refusal))
        return false;
    // What a reference reaches stays its holder's.
    bool const ownReference = addRef || variant != &start || (variant->vt & VT_BYREF);
    VARTYPE const base = variant->vt & VARTYPE(~VT_BYREF);
    if (base & VT_ARRAY) {
        return memory_block_of(read_as<SAFEARRAY*>(data), VARTYPE(base & ~VT_ARRAY), value, refusal);
    }
    switch (base) {
    case VT_I1: value = Int32ToVariant(read_as<int8_t>(data)); break;
    case VT_UI1: value = Int32ToVariant(read_as<uint8_t>(data)); break;
    case VT_I2: value = Int32ToVariant(read_as<int16_t>(data)); break;
    case VT_UI2: value = Int32ToVariant(read_as<uint16_t>(data)); break;
    case VT_I4:
    case VT_UI4: value = Int32ToVariant(read_as<int32_t>(data)); break;
    case VT_R4: value = DoubleToVariant(read_as<float>(data)); break;
    case VT_R8: value = DoubleToVariant(read_as<double>(data)); break;
    case VT_CY:
        value = as_text_or(*variant, [&] { return DoubleToVariant(double(read_as<int64_t>(data)) / 10000.0); });
        break;
    case VT_I8: value = as_text_or(*variant, [&] { return Int64ToVariant(read_as<int64_t>(data)); }); break;
    case VT_UI8: value = as_text_or(*variant, [&] { return UInt64ToVariant(read_as<uint64_t>(data)); }); break;
    case VT_DATE: value = DoubleToVariant(OleSecondsFromDate(read_as<double>(data))); break;
    case VT_BSTR: value = StringToVariant(OleBstrToString(read_as<BSTR>(data)).record()); break;
    case VT_DISPATCH: value = dispatch_to_variant(read_as<IDispatch*>(data), ownReference); break;
    case VT_BOOL: value = BooleanToVariant((read_as<uint16_t>(data) & 0xFF) != 0); break;
    default: break;   // VT_VARIANT by value among them
    }
    return true;
}

RuntimeObject* VARIANTToVariant(VARIANT const& variant, bool addRef)
{
    RuntimeObject* value = nullptr;
    OleConvertVARIANT(variant, addRef, value);
    return value;
}

VARIANT VariantToVARIANT(RuntimeObject* value)
{
    VARIANT out;
    g_ole.VariantInit(&out);
    switch (VarType(value)) {
    case kVarTypeInteger:
        out.vt = VT_I4;
        out.lVal = VariantToInt32(value);
        break;
    case kVarTypeLong:
        if (is_uint64(value)) {
            out.vt = VT_UI8;
            out.ullVal = VariantToUInt64(value);
        } else {
            out.vt = VT_I8;
            out.llVal = VariantToInt64(value);
        }
        break;
    case kVarTypeSingle:
        out.vt = VT_R4;
        out.fltVal = VariantToSingle(value);
        break;
    case kVarTypeDouble:
        out.vt = VT_R8;
        out.dblVal = VariantToDouble(value);
        break;
    case kVarTypeCurrency:
        out.vt = VT_CY;
        out.cyVal.int64 = VariantToCurrency(value);
        break;
    case kVarTypeDate:
        out.vt = VT_DATE;
        out.date = OleDateFromSeconds(VariantToDouble(value));
        break;
    case kVarTypeString: {
        TALVstring const text = TALVstring::adopt(VariantToString(value));
        out.vt = VT_BSTR;
        out.bstrVal = OleStringToBstr(text);
        break;
    }
    case kVarTypeBoolean:
        out.vt = VT_BOOL;
        out.boolVal = VariantToBoolean(value) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case kVarTypeColor:
        out.vt = VT_I4;
        out.lVal = int32_t(VariantToColor(value));
        break;
    case kVarTypeObject:
        if (OleIsOLEObject(value)) {
            auto* const object = reinterpret_cast<OLEObjectObject*>(value);
            if (object->holdsValue)
                return VariantToVARIANT(object->heldValue);
            out.vt = VT_DISPATCH;
            out.pdispVal = object->imp ? object->imp->Server() : nullptr;
            ComAddRef(out.pdispVal);
        } else if (OleIsOLEParameter(value)) {
            parameter_to_variant(reinterpret_cast<OLEParameterObject*>(value), out);
        }
        break;
    default:
        break;
    }
    return out;
}

bool OleParameterToVARIANT(RuntimeObject* parameter, VARIANT& out)
{
    return parameter_to_variant(reinterpret_cast<OLEParameterObject*>(parameter), out);
}

void OleClearArgument(VARIANT& variant)
{
    if (variant.vt == VT_BSTR && variant.bstrVal) {
        g_ole.SysFreeString(variant.bstrVal);
        variant.bstrVal = nullptr;
    } else if (variant.vt == VT_DISPATCH && variant.pdispVal) {
        ComRelease(variant.pdispVal);
        variant.pdispVal = nullptr;
    }
}

double OleDateFromSeconds(double seconds) { return (seconds - ole_epoch()) / 60 / 60 / 24; }

double OleSecondsFromDate(double days) { return days * kSecondsPerDay + ole_epoch(); }

int64_t OleCurrencyCount(RuntimeObject* value)
{
    if (is_int32_class(value))
        return int64_t(VariantToInt32(value)) * 10000;   // exact, whatever its size
    double const count = std::nearbyint(VariantToDouble(value) * 10000.0);
    if (!(count > -9.2e18))
        return INT64_MIN;
    if (!(count < 9.2e18))
        return INT64_MAX;
    return int64_t(count);
}

RuntimeObject* SafeArrayToMemoryBlock(SAFEARRAY* array, VARTYPE elementType)
{
    RuntimeObject* block = nullptr;
    memory_block_of(array, elementType, block);
    return block;
}

bool SafeArrayToArray(SAFEARRAY* array, VARTYPE elementType, ArrayObject* target)
{
    if (!array || !target)
        return true;
    if (!array_holds(array, elementType))
        return false;
    if (target->dimensions != int32_t(array->cDims))
        return true;
    // Every element is converted before any is stored: a refused element
    // leaves the target as it was.
    bool const two = target->dimensions == 2;
    int32_t const outer = target->upperBounds[0] + 1;
    int32_t const inner = two ? target->upperBounds[1] + 1 : 1;
    std::vector<RuntimeObject*> values;   // one reference each, or nil
    values.reserve(size_t(outer) * size_t(inner));
    bool converted = true;
    for (int32_t i = 0; converted && i < outer; ++i) {
        for (int32_t j = 0; converted && j < inner; ++j) {
            // An index past the LONG range reads as a failed read: the zero value.
            LONG indices[2] = {};
            bool const exists = shifted_index(array->rgsabound[0].lLbound, i, indices[0])
                                && (!two || shifted_index(array->rgsabound[1].lLbound, j, indices[1]));
            RuntimeObject* value = nullptr;
            converted = element_value(array, exists ? indices : nullptr, elementType, value);
            values.push_back(value);
        }
    }
    size_t next = 0;
    for (int32_t i = 0; converted && i < outer; ++i) {
        for (int32_t j = 0; j < inner; ++j) {
            RuntimeObject* const value = values[next++];
            if (two)
                ArraySetElement2D(target, i, j, value);
            else
                RuntimeDirectWriteObjectArray(target, i, reinterpret_cast<uintptr_t>(value));
        }
    }
    for (RuntimeObject* value : values)
        RuntimeUnlockObject(value);
    return converted;
}

RuntimeObject* SafeArrayElementToVariant(SAFEARRAY* array, LONG* indices, VARTYPE elementType)
{
    RuntimeObject* value = nullptr;
    if (!array || array_holds(array, elementType))
        element_value(array, indices, elementType, value);
    return value;
}

void VariantToSafeArrayElement(SAFEARRAY* array, LONG* indices, VARTYPE elementType, RuntimeObject* value)
{
    if (array && !array_holds(array, elementType))
        return;
    uint8_t buffer[8] = {};
    auto put = [&](auto number) {
        std::memcpy(buffer, &number, sizeof number);
        g_ole.SafeArrayPutElement(array, indices, buffer);
    };
    switch (elementType) {
    case VT_I1:
    case VT_UI1: put(uint8_t(VariantToInt32(value))); break;
    case VT_I2:
    case VT_UI2: put(uint16_t(VariantToInt32(value))); break;
    case VT_I4:
    case VT_UI4: put(VariantToInt32(value)); break;
    case VT_R4: put(float(VariantToDouble(value))); break;
    case VT_R8: put(VariantToDouble(value)); break;
    case VT_CY: put(OleCurrencyCount(value)); break;
    case VT_I8: put(VariantToInt64(value)); break;
    case VT_UI8: put(VariantToUInt64(value)); break;
    case VT_BOOL: put(VariantToBoolean(value) ? VARIANT_TRUE : VARIANT_FALSE); break;
    case VT_BSTR: {
        TALVstring const text = TALVstring::adopt(VariantToString(value));
        BSTR const made = OleStringToBstr(text);
        g_ole.SafeArrayPutElement(array, indices, made);   // the array keeps a copy
        g_ole.SysFreeString(made);
        break;
    }
    default: break;
    }
}

RuntimeObject* ArrayGetElement2D(ArrayObject* array, int32_t i, int32_t j)
{
    auto const get = reinterpret_cast<Get2Slot>(ArraySlotOf(array, kArraySlotGet));
    return get ? get(array, i, j) : nullptr;
}

void ArraySetElement2D(ArrayObject* array, int32_t i, int32_t j, RuntimeObject* value)
{
    if (auto const set = reinterpret_cast<Set2Slot>(ArraySlotOf(array, kArraySlotSet)))
        set(array, value, i, j);
}
