// plugins/callbacks/property_values.cpp
//
// The property cache and the 24 typed accessors by name.
#include "plugins/callbacks/property_values.h"

#include "plugins/callbacks/class_callbacks.h"
#include "plugins/registration/plugin_registration.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/memory/stringmap.h"
#include "runtime/objects/objects.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

// The boxed-value conversions of the Variant classes, when this build has them.
extern "C" {
// Weak symbols: when no definition is linked in, the address is nil instead of the link failing.
// Each use must therefore test the function before calling it.
bool ConvertObjectToInt32(RuntimeObject*, int32_t*) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToUInt32(RuntimeObject*, uint32_t*) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToInt64(RuntimeObject*, int64_t*) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToUInt64(RuntimeObject*, uint64_t*) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToColor(RuntimeObject*, int32_t*) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToBoolean(RuntimeObject*, uint8_t*) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToSingle(RuntimeObject*, float*) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToDouble(RuntimeObject*, double*) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToString(RuntimeObject*, StringRecord**) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToCurrency(RuntimeObject*, int64_t*) __attribute__((weak, visibility("hidden")));
bool ConvertObjectToDate(RuntimeObject*, RuntimeObject**) __attribute__((weak, visibility("hidden")));
// Unlike the conversions, this returns its answer directly and has no way to report failure.
int32_t VarType(RuntimeObject*) __attribute__((weak, visibility("hidden")));
}

namespace {

// Passed to ReportFailedAssertion by value_fits: the first for a value without a class, the second
// for an interface entry without one.
constexpr int32_t kLineNoClass = 310;
constexpr int32_t kLineInterfaceClass = 320;

// One property as looked up by name. typeName is the text after " As " in the declaration, with
// "()" added for an array. Either accessor can be nil, which PluginFindPropertyByName reports as
// not found when that accessor is asked for.
struct CachedProperty {
    TALVstring typeName;
    void* getter;
    void* setter;
    int32_t parameter;
};

// A cache in two levels: class pointer to stringmap, then property name to CachedProperty. A nil
// CachedProperty in the second level records that the class has no such property.
IntKeyHash* g_byClass = nullptr;
// Counts property table searches, those that find nothing included; a cache hit leaves it alone.
uint32_t g_walks = 0;

// The numeric kinds a property type or a value type can have.
enum class Kind { I8, U8, I16, U16, I32, U32, I64, U64, F4, F8 };

struct NumericType {
    char const* name;
    Kind kind;
};

// Several names share a kind because only width, signedness and format matter for the call.
// Currency moves as its raw 64-bit integer, with no scaling, and Boolean as one unsigned byte.
constexpr NumericType kNumericTypes[] = {
    { "Integer", Kind::I32 }, { "Color", Kind::I32 },  { "Int32", Kind::I32 },
    { "Single", Kind::F4 },   { "Double", Kind::F8 },  { "Int64", Kind::I64 },
    { "UInt32", Kind::U32 },  { "UInt64", Kind::U64 }, { "Int16", Kind::I16 },
    { "Short", Kind::I16 },   { "UInt16", Kind::U16 }, { "UInt8", Kind::U8 },
    { "Byte", Kind::U8 },     { "Int8", Kind::I8 },    { "Currency", Kind::I64 },
    { "Boolean", Kind::U8 },
};

// The match is exact, letter case included. When no name matches, kind is left unset, so callers
// must test the result before using it.
bool kind_of(TALVstring const& typeName, Kind& kind)
{
    for (NumericType const& t : kNumericTypes) {
        if (std::strcmp(typeName.CString(), t.name) == 0) {
            kind = t.kind;
            return true;
        }
    }
    return false;
}

// Getters accept every numeric type (the set G), the UInt8 member Boolean too;
// setters do not accept "Short" and "Byte".
bool accepted(TALVstring const& typeName, bool setter, bool withBoolean)
{
    char const* n = typeName.CString();
    // Boolean is decided before the table is consulted, since kind_of knows it as U8 and would let
    // it through for every accessor.
    if (std::strcmp(n, "Boolean") == 0)
        return withBoolean;
    if (setter && (std::strcmp(n, "Short") == 0 || std::strcmp(n, "Byte") == 0))
        return false;
    Kind kind;
    return kind_of(typeName, kind);
}

// A numeric value in flight: an integer extended to 64 bits by its source's
// signedness, or a floating-point value.
struct Number {
    // Tells which member holds the value: real when true, integer when false.
    bool floating { false };
    // Needed when a 64-bit integer becomes floating point. All 64 bits set are held as integer -1;
    // to_real gives about 1.8e19 when the source was unsigned and -1.0 when it was signed.
    bool unsignedSource { false };
    int64_t integer { 0 };
    double real { 0 };
};

bool is_unsigned(Kind k) { return k == Kind::U8 || k == Kind::U16 || k == Kind::U32 || k == Kind::U64; }

// The cast to the narrow type drops the upper bits, and the assignment then widens by that type's
// sign. The bits 0xFF become -1 for I8 and 255 for U8.
Number from_bits(Kind kind, uint64_t bits)
{
    Number n;
    n.unsignedSource = is_unsigned(kind);
    switch (kind) {
    case Kind::I8: n.integer = int8_t(bits); break;
    case Kind::U8: n.integer = uint8_t(bits); break;
    case Kind::I16: n.integer = int16_t(bits); break;
    case Kind::U16: n.integer = uint16_t(bits); break;
    case Kind::I32: n.integer = int32_t(bits); break;
    case Kind::U32: n.integer = uint32_t(bits); break;
    // I64 and U64 come here and keep all their bits. Floating-point kinds are built by from_real
    // instead.
    default: n.integer = int64_t(bits); break;
    }
    return n;
}

Number from_real(double value)
{
    Number n;
    n.floating = true;
    n.real = value;
    return n;
}

int64_t truncate_to_int64(double value)
{
    // The test is written as a negation because comparisons with NaN are false, so NaN is caught
    // too. Converting a double that does not fit is undefined in C++, hence the check before the
    // cast. Exactly -2^63 also fails the test, but INT64_MIN is its right value.
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0))
        return INT64_MIN;   // out of range and NaN
    return int64_t(value);
}

int32_t truncate_to_int32(double value)
{
    // The lower bound is one below INT32_MIN and excluded, because truncation goes toward zero:
    // -2147483648.5 is accepted and gives -2147483648, and 2147483647.9 gives 2147483647.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return int32_t(value);
}

// The value as the bits of an integer of that kind (low bits kept).
uint64_t to_bits(Number const& n, Kind kind)
{
    // An integer passes with all its bits whatever the kind; the narrowing is done later by store
    // or call_setter. So 300 sent to a U8 ends as 44.
    if (!n.floating)
        return uint64_t(n.integer);
    switch (kind) {
    case Kind::U64: {
        // Values from 2^63 up do not fit a signed conversion, so 2^64 is subtracted first, which
        // leaves the low 64 bits the same. For 2^63 + 2^62 the difference is -2^62, whose bits
        // read as unsigned are the original value.
        double v = n.real >= 9223372036854775808.0 ? n.real - 18446744073709551616.0 : n.real;
        return uint64_t(truncate_to_int64(v));
    }
    case Kind::I64:
    // U32 goes through 64 bits because its upper half does not fit int32_t: 3000000000.0 converts
    // exactly here, and its low 32 bits are still 3000000000.
    case Kind::U32:
        return uint64_t(truncate_to_int64(n.real));
    default:
        // The remaining kinds go through 32 bits, then lose their upper bits. For I32,
        // 3000000000.0 is out of range and gives -2147483648; for U8, 300.7 gives 300 and then 44.
        return uint64_t(int64_t(truncate_to_int32(n.real)));
    }
}

double to_real(Number const& n)
{
    if (n.floating)
        return n.real;
    // The integer is stored signed, so an unsigned source is read back as uint64_t first. Without
    // this, values from 2^63 up would turn negative.
    return n.unsignedSource ? double(uint64_t(n.integer)) : double(n.integer);
}

// Calls a getter or a no-parameter method giving a value of that kind.
Number call_getter(void* function, Kind kind, RuntimeObject* object, int32_t parameter, bool method)
{
    // The pointer must be cast to the function's real signature, because integer, float and double
    // results can come back in different places. The method flag picks the form without the
    // property parameter.
    switch (kind) {
    case Kind::I64:
    case Kind::U64:
        return from_bits(kind, method ? reinterpret_cast<int64_t (*)(RuntimeObject*)>(function)(object)
                                      : reinterpret_cast<int64_t (*)(RuntimeObject*, int32_t)>(function)(
                                          object, parameter));
    case Kind::F4:
        return from_real(method ? reinterpret_cast<float (*)(RuntimeObject*)>(function)(object)
                                : reinterpret_cast<float (*)(RuntimeObject*, int32_t)>(function)(object,
                                                                                             parameter));
    case Kind::F8:
        return from_real(method ? reinterpret_cast<double (*)(RuntimeObject*)>(function)(object)
                                : reinterpret_cast<double (*)(RuntimeObject*, int32_t)>(function)(
                                    object, parameter));
    default:
        // Narrow results are read as a 32-bit word and from_bits keeps only the bits of the kind,
        // so whatever the function left in the upper bits does not matter.
        return from_bits(kind, method ? reinterpret_cast<uint32_t (*)(RuntimeObject*)>(function)(object)
                                      : reinterpret_cast<uint32_t (*)(RuntimeObject*, int32_t)>(function)(
                                          object, parameter));
    }
}

// Calls a setter (object, parameter, value) or an Assigns method (object,
// value) with the value converted to that kind.
void call_setter(void* function, Kind kind, RuntimeObject* object, int32_t parameter, Number const& n,
                 bool method)
{
    // As in call_getter, the cast must match the callee's argument types. A float is passed as a
    // float, not widened to double, since the two are passed differently.
    switch (kind) {
    case Kind::I64:
    case Kind::U64: {
        int64_t v = int64_t(to_bits(n, kind));
        if (method)
            reinterpret_cast<void (*)(RuntimeObject*, int64_t)>(function)(object, v);
        else
            reinterpret_cast<void (*)(RuntimeObject*, int32_t, int64_t)>(function)(object, parameter, v);
        return;
    }
    case Kind::F4: {
        float v = float(to_real(n));
        if (method)
            reinterpret_cast<void (*)(RuntimeObject*, float)>(function)(object, v);
        else
            reinterpret_cast<void (*)(RuntimeObject*, int32_t, float)>(function)(object, parameter, v);
        return;
    }
    case Kind::F8: {
        double v = to_real(n);
        if (method)
            reinterpret_cast<void (*)(RuntimeObject*, double)>(function)(object, v);
        else
            reinterpret_cast<void (*)(RuntimeObject*, int32_t, double)>(function)(object, parameter, v);
        return;
    }
    default: {
        // Narrow values travel in a full word, extended as their kind is.
        int32_t v = int32_t(from_bits(kind, to_bits(n, kind)).integer);
        if (method)
            reinterpret_cast<void (*)(RuntimeObject*, int32_t)>(function)(object, v);
        else
            reinterpret_cast<void (*)(RuntimeObject*, int32_t, int32_t)>(function)(object, parameter, v);
        return;
    }
    }
}

// Writes exactly as many bytes as the kind has, so out must point to a variable of that width.
// Signed and unsigned kinds share a case because only the bits are stored.
void store(Number const& n, Kind kind, void* out)
{
    switch (kind) {
    case Kind::F4: *static_cast<float*>(out) = float(to_real(n)); return;
    case Kind::F8: *static_cast<double*>(out) = to_real(n); return;
    case Kind::I8:
    case Kind::U8: *static_cast<uint8_t*>(out) = uint8_t(to_bits(n, kind)); return;
    case Kind::I16:
    case Kind::U16: *static_cast<uint16_t*>(out) = uint16_t(to_bits(n, kind)); return;
    case Kind::I32:
    case Kind::U32: *static_cast<uint32_t*>(out) = uint32_t(to_bits(n, kind)); return;
    default: *static_cast<uint64_t*>(out) = to_bits(n, kind); return;
    }
}

// The counterpart of store. Signed values are read as unsigned bits, and from_bits puts the sign
// back: an int8_t of -1 is read as 0xFF and becomes -1 again.
Number load(Kind kind, void const* in)
{
    switch (kind) {
    case Kind::F4: return from_real(*static_cast<float const*>(in));
    case Kind::F8: return from_real(*static_cast<double const*>(in));
    case Kind::I8:
    case Kind::U8: return from_bits(kind, *static_cast<uint8_t const*>(in));
    case Kind::I16:
    case Kind::U16: return from_bits(kind, *static_cast<uint16_t const*>(in));
    case Kind::I32:
    case Kind::U32: return from_bits(kind, *static_cast<uint32_t const*>(in));
    default: return from_bits(kind, *static_cast<uint64_t const*>(in));
    }
}

// Gives the class's name map, making it on the first request. The hash holds 32-bit words, so the
// class pointer is the key and the map pointer the value, both as words.
stringmap* cache_of(RuntimeClass* cls)
{
    if (!g_byClass)
        g_byClass = new IntKeyHash();   // kept for the process
    uint32_t value = 0;
    if (g_byClass->Lookup(uint32_t(uintptr_t(cls)), &value))
        return reinterpret_cast<stringmap*>(uintptr_t(value));
    auto* map = new stringmap(256);
    g_byClass->Set(uint32_t(uintptr_t(cls)), uint32_t(uintptr_t(map)));
    return map;
}

CachedProperty const* find_cached(RuntimeObject* object, char const* name)
{
    // A nil object, name or class is answered before the cache is touched, so nothing is stored
    // for it.
    if (!object || !name || !object->classPtr)
        return nullptr;
    RuntimeClass* cls = object->classPtr;
    stringmap* map = cache_of(cls);
    TALVstring key = TALVstring::FromCString(name, kEncodingUTF8);
    uint32_t value = 0;
    // A hit can carry nil, which means an earlier search found no such property. It is returned as
    // it is, without walking the table again.
    if (map->Find(key, &value))
        return reinterpret_cast<CachedProperty const*>(uintptr_t(value));
    ++g_walks;
    CachedProperty* found = nullptr;
    // The table pointer is tested in the loop condition, so a class with a count but no table
    // gives no rounds. The first property that matches wins.
    for (int32_t i = 0; i < cls->propertyCount && cls->propertyTable; ++i) {
        TALVstring signature = TALVstring::share(cls->propertyTable[i].signature);
        std::string_view s = signature.CString();
        // Only the part before the first '%' is the name: "Width%" followed by anything is
        // compared as "Width". Without a '%', find gives npos and substr takes the whole
        // signature.
        if (!PluginNamesEqual(s.substr(0, s.find('%')), name))
            continue;
        found = new CachedProperty();   // kept for the process
        StringRecord* declaration = nullptr;
        // Fills the accessors and the parameter straight into the new entry. The declaration
        // string comes back through the last argument, and adopt takes over its reference so that
        // it is released at the end of the block.
        TALVGetClassProperty(cls, i, &found->getter, &found->setter, &found->parameter, &declaration);
        TALVstring text = TALVstring::adopt(declaration);
        std::string_view d = text.CString();
        // "Name As Type": the third word. An array ("Name(,) As Type") keeps
        // its parentheses so that no value type accepts it.
        size_t as = d.find(" As ");
        // The 4 is the length of " As ". In "Count As Integer" the marker is at 5, so the type
        // starts at 9 and is "Integer".
        std::string type(as == std::string_view::npos ? std::string_view() : d.substr(as + 4));
        // Parentheses are looked for only before the " As ", where an array's bounds stand:
        // "Grid(,) As Integer" gives "Integer()". When there is no " As ", the whole declaration
        // is searched.
        if (d.substr(0, as).find('(') != std::string_view::npos)
            type += "()";
        found->typeName = TALVstring::FromBytes(type.data(), uint32_t(type.size()), text.Encoding());
        break;
    }
    // Stored even when nothing was found, so a missing name costs one walk for each class. A
    // property added to the table after that is not seen under a name already cached.
    map->Set(key, uint32_t(uintptr_t(found)));
    return found;
}

// Whether an accessor reads a value or assigns one.
enum class Form { Get, Set };

// The method fallback: the first method "name() as T" (a get) or
// "name(assigns foo as T)" (a set) found, for the types T in order (a nil
// ends the list).
void* find_method(RuntimeObject* object, char const* name, Form form, std::span<char const* const> types)
{
    // For the name "Count" and the type "Integer" the declaration is "Count() as Integer" for a
    // get and "Count(assigns foo as Integer)" for a set. The order of the types decides which
    // overload is used when several exist.
    for (char const* type : types) {
        // The rows of kTypedAccessors have room for three types and fill the rest with nil, so the
        // list can end early.
        if (!type)
            break;
        std::string declaration = form == Form::Get ? std::string(name) + "() as " + type
                                                    : std::string(name) + "(assigns foo as " + type + ")";
        if (void* function = TALVLoadObjectMethod(object, declaration.c_str()))
            return function;
    }
    return nullptr;
}

// The property of that name with the accessor the form needs: its type
// name, that accessor and its parameter.
bool find_property(RuntimeObject* object, char const* name, Form form, TALVstring& type, void*& accessor,
                   int32_t& parameter)
{
    StringRecord* typeName = nullptr;
    // Only the accessor that the form needs is asked for, so a property that can't be read counts
    // as not found in a get, and the caller goes on to methods. When the search fails the type
    // name is nil, and adopt is left with nothing to release.
    bool const found = PluginFindPropertyByName(object, name, &typeName, form == Form::Get ? &accessor : nullptr,
                                                form == Form::Set ? &accessor : nullptr, &parameter);
    type = TALVstring::adopt(typeName);
    return found;
}

using Conventional = bool (*)(RuntimeObject* object, char const* name, void* out);

// Exact match, letter case included. The name must not be nil; callers settle that before they try
// conventional names.
bool is(char const* name, char const* a, char const* b = nullptr)
{
    return std::strcmp(name, a) == 0 || (b && std::strcmp(name, b) == 0);
}

// Low bits of a 32-bit conversion, for the narrow conventional names.
template <typename T, typename Source, bool (*&Convert)(RuntimeObject*, Source*)>
bool convert_narrow(RuntimeObject* object, void* out)
{
    // Convert refers to one of the pointer variables below, so its nil test happens at run time.
    // On failure out is not written. On success the low bits are kept: 70000 read as a UInt16
    // gives 4464.
    Source value {};
    if (!Convert || !Convert(object, &value))
        return false;
    *static_cast<T*>(out) = T(value);
    return true;
}

// For conversions whose result already has the width of the output. The template checks T against
// the converter, but out is untyped, so the caller must pass a T.
template <typename T, bool (*&Convert)(RuntimeObject*, T*)>
bool convert(RuntimeObject* object, void* out)
{
    return Convert && Convert(object, static_cast<T*>(out));
}

// Variables rather than the functions themselves, since the templates above take a reference to a
// pointer. One is nil when its weak function is not linked in, which makes the conversion fail
// instead of calling nothing.
bool (*g_toInt32)(RuntimeObject*, int32_t*) = ConvertObjectToInt32;
bool (*g_toUInt32)(RuntimeObject*, uint32_t*) = ConvertObjectToUInt32;
bool (*g_toInt64)(RuntimeObject*, int64_t*) = ConvertObjectToInt64;
bool (*g_toUInt64)(RuntimeObject*, uint64_t*) = ConvertObjectToUInt64;
bool (*g_toColor)(RuntimeObject*, int32_t*) = ConvertObjectToColor;
bool (*g_toBoolean)(RuntimeObject*, uint8_t*) = ConvertObjectToBoolean;
bool (*g_toSingle)(RuntimeObject*, float*) = ConvertObjectToSingle;
bool (*g_toDouble)(RuntimeObject*, double*) = ConvertObjectToDouble;
bool (*g_toCurrency)(RuntimeObject*, int64_t*) = ConvertObjectToCurrency;

bool conventional_int(RuntimeObject* o, char const* n, void* out)
{
    // A failed conversion does not return at once, but the names tested below differ from these
    // two, so the result is still false.
    if (is(n, "Value", "IntegerValue") && convert<int32_t, g_toInt32>(o, out))
        return true;
    if (is(n, "ColorValue"))
        return convert<int32_t, g_toColor>(o, out);
    // Type is answered from the object's variant type and not by a conversion, so it succeeds
    // whenever VarType is present.
    if (is(n, "Type") && VarType) {
        *static_cast<int32_t*>(out) = VarType(o);
        return true;
    }
    return false;
}

bool conventional_int64(RuntimeObject* o, char const* n, void* out)
{
    if (is(n, "Int64Value"))
        return convert<int64_t, g_toInt64>(o, out);
    // The currency's raw 64-bit integer is given, the same form that a Currency property has in
    // kNumericTypes.
    return is(n, "CurrencyValue") && convert<int64_t, g_toCurrency>(o, out);
}

bool conventional_uint64(RuntimeObject* o, char const* n, void* out)
{
    if (is(n, "UInt64Value"))
        return convert<uint64_t, g_toUInt64>(o, out);
    // The signed currency bits are written into the unsigned output unchanged, so a raw -1 reads
    // as 18446744073709551615.
    return is(n, "CurrencyValue") && convert<int64_t, g_toCurrency>(o, out);
}

bool conventional_uint32(RuntimeObject* o, char const* n, void* out)
{
    return is(n, "UInt32Value") && convert<uint32_t, g_toUInt32>(o, out);
}

bool conventional_uint16(RuntimeObject* o, char const* n, void* out)
{
    // There is no 16-bit converter, so the 32-bit one runs and the value is cut to its low 16
    // bits.
    return is(n, "UInt16Value") && convert_narrow<uint16_t, uint32_t, g_toUInt32>(o, out);
}

bool conventional_int16(RuntimeObject* o, char const* n, void* out)
{
    return is(n, "Int16Value") && convert_narrow<int16_t, int32_t, g_toInt32>(o, out);
}

bool conventional_uint8(RuntimeObject* o, char const* n, void* out)
{
    // The UInt8 and Boolean getters share this function, so both names work from either one. Only
    // UInt8Value is cut from 32 bits; the Boolean converter already writes one byte.
    if (is(n, "UInt8Value"))
        return convert_narrow<uint8_t, uint32_t, g_toUInt32>(o, out);
    return is(n, "BooleanValue") && convert<uint8_t, g_toBoolean>(o, out);
}

bool conventional_int8(RuntimeObject* o, char const* n, void* out)
{
    return is(n, "Int8Value") && convert_narrow<int8_t, int32_t, g_toInt32>(o, out);
}

bool conventional_double(RuntimeObject* o, char const* n, void* out)
{
    return is(n, "Value", "DoubleValue") && convert<double, g_toDouble>(o, out);
}

bool conventional_single(RuntimeObject* o, char const* n, void* out)
{
    return is(n, "Value", "SingleValue") && convert<float, g_toSingle>(o, out);
}

// What a typed get or set of each Kind tries after a property: the methods
// "name() as T" and "name(assigns foo as T)" for these types T, then, for a
// get, the conventional names of a boxed value. In the order of Kind.
struct TypedAccessor {
    // Tried from left to right; unused places are nil and end the list. All types of a row must
    // have the row's kind, because the method found is called with that kind's signature.
    char const* getTypes[3];
    char const* setTypes[3];
    Conventional conventional;
};

// Indexed by Kind, so the rows must keep its order. Sets accept fewer types than gets in two rows:
// an Int16 set does not try "Short", and an Integer set does not try "Int32".
constexpr TypedAccessor kTypedAccessors[] = {
    { { "Int8" }, { "Int8" }, conventional_int8 },
    { { "UInt8", "Byte", "Boolean" }, { "UInt8", "Byte", "Boolean" }, conventional_uint8 },
    { { "Int16", "Short" }, { "Int16" }, conventional_int16 },
    { { "UInt16" }, { "UInt16" }, conventional_uint16 },
    { { "Integer", "Int32" }, { "Integer" }, conventional_int },
    { { "UInt32" }, { "UInt32" }, conventional_uint32 },
    { { "Int64" }, { "Int64" }, conventional_int64 },
    { { "UInt64" }, { "UInt64" }, conventional_uint64 },
    { { "Single" }, { "Single" }, conventional_single },
    { { "Double" }, { "Double" }, conventional_double },
};
// Checks only the number of rows. Two rows in the wrong order would still compile and would call
// methods through the wrong signature.
static_assert(std::size(kTypedAccessors) == size_t(Kind::F8) + 1, "a row each Kind");

// A typed get or set of a number of that Kind: through a property of a
// numeric type, else a method, else (a get) a conventional name. The UInt8
// accessors (Boolean's too) also take a Boolean property.
bool numeric_get(RuntimeObject* object, char const* name, void* out, Kind member)
{
    if (!out)
        return false;
    TALVstring type;
    void* getter = nullptr;
    int32_t parameter = 0;
    // Once a readable property is found the outcome is settled here: an unsuitable type gives
    // false, and no method or conventional name is tried.
    if (find_property(object, name, Form::Get, type, getter, parameter)) {
        Kind kind;
        if (!accepted(type, false, member == Kind::U8) || !kind_of(type, kind))
            return false;
        // The getter is called with the property's own kind and the result converted to the
        // caller's. A Double property of 3.9 read as Integer gives 3, and an Integer property of
        // -1 read as UInt8 gives 255.
        store(call_getter(getter, kind, object, parameter, false), member, out);
        return true;
    }
    // A nil object or name also ends up here, because find_property answers false for it. It must
    // stop now, since find_method builds a string from the name.
    if (!object || !name)
        return false;
    TypedAccessor const& typed = kTypedAccessors[size_t(member)];
    if (void* method = find_method(object, name, Form::Get, typed.getTypes)) {
        // The method was found by a type of the caller's own kind, so it is called and stored with
        // the same kind and no value changes. The 0 is not passed on, as methods take no
        // parameter.
        store(call_getter(method, member, object, 0, true), member, out);
        return true;
    }
    return typed.conventional(object, name, out);
}

bool numeric_set(RuntimeObject* object, char const* name, void const* in, Kind member)
{
    TALVstring type;
    void* setter = nullptr;
    int32_t parameter = 0;
    // Read with the caller's kind, which keeps its sign and format, before the kind of the
    // property is known. The conversion to that kind happens in call_setter.
    Number value = load(member, in);
    if (find_property(object, name, Form::Set, type, setter, parameter)) {
        Kind kind;
        // A property of an unsuitable type refuses the value, and a method of the same name is not
        // tried. Boolean properties are open only to the U8 accessors.
        if (!accepted(type, true, member == Kind::U8) || !kind_of(type, kind))
            return false;
        call_setter(setter, kind, object, parameter, value, false);
        return true;
    }
    if (!object || !name)
        return false;
    // The last resort of a set: a boxed value's conventional names can be read but not assigned.
    if (void* method = find_method(object, name, Form::Set, kTypedAccessors[size_t(member)].setTypes)) {
        call_setter(method, member, object, 0, value, true);
        return true;
    }
    return false;
}

// What a get of a String or an object finds: a value, a refusal (a
// property of a type the value cannot have), or nothing, which leaves the
// conventional names.
enum class Got { Value, Refused, Nothing };

// A property whose type name `fits`, else a method "name() as <methodType>".
template <typename T>
Got get_reference(RuntimeObject* object, char const* name, T* value, bool (*fits)(char const* typeName),
                  char const* methodType)
{
    TALVstring type;
    void* getter = nullptr;
    int32_t parameter = 0;
    if (find_property(object, name, Form::Get, type, getter, parameter)) {
        // A property of the wrong type refuses instead of falling through, so a method or
        // conventional name can't stand in for it. The getter is called only after the type fits,
        // since its result is read as a T.
        if (!fits(type.CString()))
            return Got::Refused;
        *value = reinterpret_cast<T (*)(RuntimeObject*, int32_t)>(getter)(object, parameter);
        return Got::Value;
    }
    // Refused rather than Nothing, so that the callers do not go on to compare a nil name or
    // convert a nil object.
    if (!object || !name)
        return Got::Refused;
    char const* const types[] = { methodType };
    if (void* method = find_method(object, name, Form::Get, types)) {
        *value = reinterpret_cast<T (*)(RuntimeObject*)>(method)(object);
        return Got::Value;
    }
    return Got::Nothing;
}

// A set of a String or an object: only through a property whose type
// `fits` the value.
template <typename T>
bool set_reference(RuntimeObject* object, char const* name, T value, bool (*fits)(TALVstring const& type, T value))
{
    TALVstring type;
    void* setter = nullptr;
    int32_t parameter = 0;
    // The order matters: the type is filled in by find_property, so fits may look at it only after
    // that succeeded. The setter then gets the value as it is, with no lock taken here.
    if (!find_property(object, name, Form::Set, type, setter, parameter) || !fits(type, value))
        return false;
    reinterpret_cast<void (*)(RuntimeObject*, int32_t, T)>(setter)(object, parameter, value);
    return true;
}

// The intrinsic type names that an object property never has.
bool is_intrinsic_name(char const* n)
{
    // Names are compared whole and by letter case. The list has each name of kNumericTypes plus
    // String.
    static char const* const kNames[] = { "String", "Double", "Single", "Integer", "Color", "Int32",
                                          "UInt32", "Int64", "UInt64", "Int16", "UInt16", "Int8",
                                          "UInt8", "Short", "Byte", "Currency", "Boolean" };
    for (char const* k : kNames) {
        if (std::strcmp(n, k) == 0)
            return true;
    }
    return false;
}

bool class_name_is(RuntimeClass const* cls, TALVstring const& typeName)
{
    TALVstring name = TALVstring::share(cls->name);
    return PluginNamesEqual(name.CString(), typeName.CString());
}

// A nil value, a value of the type's class or below, one with an interface
// of that name, or any value for "Object".
bool value_fits(RuntimeObject* value, TALVstring const& typeName)
{
    // Nil fits whatever the type is, so an object property can be cleared. It must be answered
    // first, as the next line reads the value's class.
    if (!value)
        return true;
    RuntimeClass* cls = value->classPtr;
    if (!cls) {
        ReportFailedAssertion(kPluginModule, kLineNoClass, "cls");
        return false;
    }
    // Starts at the value's own class and goes up to the root, so a property typed as a base class
    // takes objects of its subclasses.
    for (RuntimeClass const* c = cls; c; c = c->parent) {
        if (class_name_is(c, typeName))
            return true;
    }
    // Reached only when no class in the chain has the name. The interfaces are those in the table
    // of the value's own class.
    for (int32_t i = 0; i < cls->interfaceCount; ++i) {
        RuntimeClass const* face = cls->interfaceTable[i].interfaceClass;
        // An entry without a class is reported and ends the test, so the value is refused even for
        // a property of type "Object".
        if (!face) {
            ReportFailedAssertion(kPluginModule, kLineInterfaceClass, "iface.super");
            return false;
        }
        if (class_name_is(face, typeName))
            return true;
    }
    // Tested last, so that a value whose class chain does not contain that name is still taken by
    // an Object property.
    return std::strcmp(typeName.CString(), "Object") == 0;
}

bool is_string_name(char const* typeName) { return std::strcmp(typeName, "String") == 0; }

bool is_object_type_name(char const* typeName) { return !is_intrinsic_name(typeName); }

bool string_fits(TALVstring const& type, StringRecord*) { return is_string_name(type.CString()); }

// An object property of one of these types refuses every value; any other
// takes a value of its class, and Object takes any.
bool object_fits(TALVstring const& type, RuntimeObject* value)
{
    // These names are tested before value_fits, which accepts nil for any type. Without this order
    // a nil object could be passed to an Integer or String setter.
    static char const* const kRefused[] = { "String", "Double", "Single", "Integer", "Color", "Boolean" };
    for (char const* refused : kRefused) {
        if (std::strcmp(type.CString(), refused) == 0)
            return false;
    }
    return value_fits(value, type);
}

} // namespace

// Lets a caller see the cache at work: the first lookup of a name in a class raises the count by
// one, and repeating it leaves the count the same.
uint32_t PluginPropertyTableWalks() { return g_walks; }

extern "C" {

bool PluginFindPropertyByName(RuntimeObject* object, char const* name, StringRecord** outTypeName,
                              void** outGetter, void** outSetter, int32_t* outParameter)
{
    // When there is no such property the outputs are not written, so callers set their variables
    // beforehand. Each output pointer may be nil when that part is not wanted.
    CachedProperty const* p = find_cached(object, name);
    if (!p)
        return false;
    if (outTypeName)
        *outTypeName = p->typeName.Retain();
    if (outGetter)
        *outGetter = p->getter;
    if (outSetter)
        *outSetter = p->setter;
    if (outParameter)
        *outParameter = p->parameter;
    // An accessor counts as required just because its output was asked for. If it is missing, the
    // type name's reference is taken back and cleared, so a false result leaves the caller nothing
    // to release. The parameter and accessor outputs stay as written.
    if ((outGetter && !p->getter) || (outSetter && !p->setter)) {
        if (outTypeName) {
            StringRecordRelease(*outTypeName);
            *outTypeName = nullptr;
        }
        return false;
    }
    return true;
}

// The typed getters differ only in the Kind they pass. It must match the pointer's type, because
// numeric_get receives the pointer untyped and writes as many bytes as the Kind says.
bool TALVGetPropValueInt(RuntimeObject* o, char const* n, int32_t* v) { return numeric_get(o, n, v, Kind::I32); }
bool TALVGetPropValueInt64(RuntimeObject* o, char const* n, int64_t* v) { return numeric_get(o, n, v, Kind::I64); }
bool TALVGetPropValueUInt64(RuntimeObject* o, char const* n, uint64_t* v) { return numeric_get(o, n, v, Kind::U64); }
bool TALVGetPropValueUInt32(RuntimeObject* o, char const* n, uint32_t* v) { return numeric_get(o, n, v, Kind::U32); }
bool TALVGetPropValueUInt16(RuntimeObject* o, char const* n, uint16_t* v) { return numeric_get(o, n, v, Kind::U16); }
bool TALVGetPropValueInt16(RuntimeObject* o, char const* n, int16_t* v) { return numeric_get(o, n, v, Kind::I16); }
bool TALVGetPropValueUInt8(RuntimeObject* o, char const* n, uint8_t* v) { return numeric_get(o, n, v, Kind::U8); }
// Boolean and UInt8 share one path, so the stored byte is the property's low byte and is not
// reduced to 0 or 1: an Integer property of 2 gives 2.
bool TALVGetPropValueBool(RuntimeObject* o, char const* n, uint8_t* v) { return TALVGetPropValueUInt8(o, n, v); }
bool TALVGetPropValueInt8(RuntimeObject* o, char const* n, int8_t* v) { return numeric_get(o, n, v, Kind::I8); }
bool TALVGetPropValueDouble(RuntimeObject* o, char const* n, double* v) { return numeric_get(o, n, v, Kind::F8); }
bool TALVGetPropValueSingle(RuntimeObject* o, char const* n, float* v) { return numeric_get(o, n, v, Kind::F4); }

bool TALVGetPropValueString(RuntimeObject* object, char const* name, StringRecord** value)
{
    if (!value)
        return false;
    Got const got = get_reference(object, name, value, is_string_name, "String");
    // Only Nothing goes on to the conventional names. A refused property type ends here as false,
    // and a nil object or name does too.
    if (got != Got::Nothing)
        return got == Got::Value;
    return is(name, "Value", "StringValue") && ConvertObjectToString && ConvertObjectToString(object, value);
}

bool TALVGetPropValueObject(RuntimeObject* object, char const* name, RuntimeObject** value)
{
    if (!value)
        return false;
    Got const got = get_reference(object, name, value, is_object_type_name, "Object");
    if (got != Got::Nothing)
        return got == Got::Value;
    if (is(name, "Value", "ObjectValue")) {
        // The object is its own value here, so it is locked before it is handed out and the caller
        // holds a separate reference to it.
        RuntimeLockObject(object);
        *value = object;
        return true;
    }
    // A date is asked of the converter, which gives its object through value; without the
    // converter the answer is false.
    return is(name, "DateValue") && ConvertObjectToDate && ConvertObjectToDate(object, value);
}

// The setters pass the address of their own argument, which is enough because numeric_set reads it
// before returning. The Kind must match the argument's type, since it decides how many bytes are
// read.
bool TALVSetPropValueInt(RuntimeObject* o, char const* n, int32_t v) { return numeric_set(o, n, &v, Kind::I32); }
bool TALVSetPropValueUInt32(RuntimeObject* o, char const* n, uint32_t v) { return numeric_set(o, n, &v, Kind::U32); }
bool TALVSetPropValueUInt64(RuntimeObject* o, char const* n, uint64_t v) { return numeric_set(o, n, &v, Kind::U64); }
bool TALVSetPropValueInt64(RuntimeObject* o, char const* n, int64_t v) { return numeric_set(o, n, &v, Kind::I64); }
bool TALVSetPropValueUInt16(RuntimeObject* o, char const* n, uint16_t v) { return numeric_set(o, n, &v, Kind::U16); }
bool TALVSetPropValueInt16(RuntimeObject* o, char const* n, int16_t v) { return numeric_set(o, n, &v, Kind::I16); }
bool TALVSetPropValueUInt8(RuntimeObject* o, char const* n, uint8_t v) { return numeric_set(o, n, &v, Kind::U8); }
bool TALVSetPropValueBoolean(RuntimeObject* o, char const* n, uint8_t v) { return TALVSetPropValueUInt8(o, n, v); }
bool TALVSetPropValueInt8(RuntimeObject* o, char const* n, int8_t v) { return numeric_set(o, n, &v, Kind::I8); }
bool TALVSetPropValueSingle(RuntimeObject* o, char const* n, float v) { return numeric_set(o, n, &v, Kind::F4); }
bool TALVSetPropValueDouble(RuntimeObject* o, char const* n, double v) { return numeric_set(o, n, &v, Kind::F8); }

bool TALVSetPropValueString(RuntimeObject* object, char const* name, StringRecord* value)
{
    // Works only through a property declared exactly "String"; a method that assigns a String is
    // not looked for.
    return set_reference(object, name, value, string_fits);
}

bool TALVSetPropValueObject(RuntimeObject* object, char const* name, RuntimeObject* value)
{
    // The type test looks at the value itself, so the same property can take one object and refuse
    // another by its class.
    return set_reference(object, name, value, object_fits);
}

} // extern "C"
