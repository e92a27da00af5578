// text/variant/variant_values.cpp
//
// The ten boxed value classes: their definitions (one Operator_Convert
// method a target type, then Operator_Hash), the conversion matrix behind
// those methods, the boxing entry points and the pool of parked string
// boxes. Truncating rounds toward zero; "low bits" keeps the low 32 bits of
// a 64-bit value; integer products wrap around in 64 bits.
#include "text/variant/variant_values.h"

#include "runtime/memory/simple_vector.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "runtime/utility.h"
#include "text/numbers/format_engine.h"
#include "text/numbers/number_to_text.h"
#include "text/numbers/numeric_conversions.h"
#include "text/numbers/radix_digits.h"
#include "text/numbers/text_to_number.h"

#include <cstring>
#include <iterator>

namespace {

// Turns plain values into objects and back. For the ten boxed classes, a boxing function gets the
// class record, makes an object and stores the value raw; the converters read it through the cast
// below and return it in another type. boxed_class lists the converters in rows, and
// boxed_definition turns a row into the methods the class offers. String boxes alone hold a
// counted text and pass through a shared pool, which StringObjectDestructor fills and
// StringToVariant empties. The cast checks nothing, so a converter must be given a box of its own
// class.
template <typename Box>
Box* as(RuntimeObject* self)
{
    return reinterpret_cast<Box*>(self);
}

using class_tables::fn;

// A method's function and the name it enters the symbol table under.
struct Method {
    void* function;   // nil: the class has no such method
    char const* name;
};

// The target types of the Operator_Convert methods, in the order of each
// class's methods.
constexpr IntrinsicType kConvertTargets[] = {
    IntrinsicType::Integer, IntrinsicType::UInt32, IntrinsicType::Int64,  IntrinsicType::UInt64,
    IntrinsicType::Boolean, IntrinsicType::Single, IntrinsicType::Double, IntrinsicType::Color,
    IntrinsicType::String,  IntrinsicType::Currency,
};
// Sizes the converter array of a row and bounds the loop that registers it, so the columns of
// BOXED must match kConvertTargets in number and order.
constexpr size_t kConvertTargetCount = std::size(kConvertTargets);

// A boxed class: its name, its instance size, its converter to each target
// type (in the order above), then its Operator_Hash.
struct BoxedClass {
    char const* name;
    uint32_t size;
    Method convert[kConvertTargetCount];
    Method hash;
};

// The converters the classes do not have: Boolean and Color convert to no
// Currency, Currency to no Color.
void* const BooleanObjectToNone = nullptr;
// TO pastes the suffix None into these names, so a gap in a row is written like a converter but
// carries nil, which boxed_definition skips.
void* const ColorObjectToNone = nullptr;
void* const CurrencyObjectToNone = nullptr;

// A row of the table: the class's converter to each target by the suffix of
// its name (Int32 under Boolean is BooleanObjectToInt32), None where there
// is none.
#define BOXED(Box, name, size, i4, u4, i8, u8, b, f4, f8, c, s, cy)                                         \
    BoxedClass {                                                                                             \
        name, size,                                                                                          \
            { TO(Box, i4), TO(Box, u4), TO(Box, i8), TO(Box, u8), TO(Box, b), TO(Box, f4), TO(Box, f8),      \
              TO(Box, c), TO(Box, s), TO(Box, cy) },                                                         \
            { fn(Box##ObjectHash), #Box "ObjectHash" }                                                       \
    }
// Builds both the function and its symbol name from the same two words: Int64 and UInt32 give
// Int64ObjectToUInt32. It may follow BOXED, since macros expand where they are used.
#define TO(Box, suffix) Method { fn(Box##ObjectTo##suffix), #Box "ObjectTo" #suffix }

// Each constant is the index of a row in boxed_class, so a new kind must be added at the same
// place in both lists.
enum BoxedKind : size_t { kBoxedInt32, kBoxedUInt32, kBoxedInt64, kBoxedUInt64, kBoxedString, kBoxedSingle,
                          kBoxedDouble, kBoxedBoolean, kBoxedColor, kBoxedCurrency };

// A function-local table: a creator may run during another file's static
// initialisation.
BoxedClass const& boxed_class(BoxedKind kind)
{
    // A row reuses a converter where the bits come out the same: Int32 serves its UInt32 target
    // with Int32ObjectToInt32, since -1 and 4294967295 are one 32-bit word. Boolean and Color do
    // likewise for UInt64 with their Int64 converter.
    static BoxedClass const s_classes[] = {
        BOXED(Int32, "_VariantInt32", sizeof(VariantInt32Object), Int32, Int32, Int64, UInt64, Boolean, Single, Double, Color, String, Currency),
        BOXED(UInt32, "_VariantUInt32", sizeof(VariantUInt32Object), UInt32, UInt32, Int64, UInt64, Boolean, Single, Double, Color, String, Currency),
        BOXED(Int64, "_VariantInt64", sizeof(VariantInt64Object), Int32, UInt32, Int64, UInt64, Boolean, Single, Double, Color, String, Currency),
        BOXED(UInt64, "_VariantUInt64", sizeof(VariantUInt64Object), Int32, UInt32, Int64, UInt64, Boolean, Single, Double, Color, String, Currency),
        BOXED(String, "_VariantString", sizeof(VariantStringObject), Int32, UInt32, Int64, UInt64, Boolean, Single, Double, Color, String, Currency),
        BOXED(Single, "_VariantSingle", sizeof(VariantSingleObject), Int32, UInt32, Int64, UInt64, Boolean, Single, Double, Color, String, Currency),
        BOXED(Double, "_VariantDouble", sizeof(VariantDoubleObject), Int32, UInt32, Int64, UInt64, Boolean, Single, Double, Color, String, Currency),
        BOXED(Boolean, "_VariantBoolean", kVariantBooleanSize, Int32, Int32, Int64, Int64, Boolean, Single, Double, Color, String, None),
        BOXED(Color, "_VariantColor", sizeof(VariantColorObject), Int32, Int32, Int64, Int64, Boolean, Single, Double, Color, String, None),
        BOXED(Currency, "_VariantCurrency", sizeof(VariantCurrencyObject), Int32, UInt32, Int64, UInt64, Boolean, Single, Double, None, String, Currency),
    };
    return s_classes[kind];
}

#undef TO
#undef BOXED

// The converters of a class all carry the name Operator_Convert, so the return type set here is
// what tells them apart.
MethodDefinition method_of(char const* name, IntrinsicType type, Method method)
{
    return { name, TypeOf(type), nullptr, 0, { method.function, method.name, 0, {}, {} }, {}, 0, 0x4, 0 };
}

// The definition of a boxed class, filled from its row on the first call.
// The string box also parks itself in its destructor (a method) and
// releases its text in its finalizer.
template <BoxedKind Kind>
ObjectDefinition* boxed_definition()
{
    static ObjectDefinition s_definition;
    // A class name already set marks the definition as filled. Each Kind is its own template
    // instance and so has its own static record.
    if (s_definition.className.Length())
        return &s_definition;
    BoxedClass const& boxed = boxed_class(Kind);
    // Room for all ten converters, the hash and the destructor; the string box uses every place.
    MethodDefinition methods[kConvertTargetCount + 2];
    int32_t count = 0;
    for (size_t i = 0; i < kConvertTargetCount; ++i) {
        // Converters that are nil leave no hole, because count moves on only for those added:
        // Currency, without Color, registers nine.
        if (boxed.convert[i].function)
            methods[count++] = method_of("Operator_Convert", kConvertTargets[i], boxed.convert[i]);
    }
    methods[count++] = method_of("Operator_Hash", IntrinsicType::Integer, boxed.hash);
    if (Kind == kBoxedString) {
        methods[count++] = CLASS_TABLE_METHOD("Destructor", nullptr, nullptr, 0, StringObjectDestructor);
        s_definition.finalizer = CLASS_TABLE_MEMBER(StringObjectFinalizer);
    }
    DefinitionBegin(&s_definition, boxed.name, boxed.size, nullptr);
    ClassAddMethods(&s_definition, methods, count);
    s_definition.built = 1;
    return &s_definition;
}

// A class record a definition, found once: boxing is on every hot path.
template <ObjectDefinition* (*Definition)()>
RuntimeClass* class_of()
{
    // The first answer is kept for good, whatever it is, so the class has to be obtainable by the
    // time a value is first boxed.
    static RuntimeClass* s_class = LookupObjectDefinition(Definition());
    return s_class;
}

// String boxes do not go through class_of, because their class record also needs its destructor
// set before a box is made from it.
RuntimeClass* variant_string_class()
{
    static RuntimeClass* s_class = [] {
        RuntimeClass* theClass = LookupObjectDefinition(VariantStringDefinition());
        // Parking happens in the destructor, which the class record runs
        // when the last reference goes.
        if (theClass)
            theClass->destructor = StringObjectDestructor;
        return theClass;
    }();
    return s_class;
}

// The value is stored without conversion, so callers pass it in the type the box holds. If no
// object could be made, the result is nil.
template <typename Box, ObjectDefinition* (*Definition)(), typename T>
RuntimeObject* box(T value)
{
    RuntimeObject* object = RuntimeNewObject(class_of<Definition>());
    if (object)
        as<Box>(object)->value = value;
    return object;
}

// The pool owns one reference to each parked box, and a parked box has a nil text.
SimpleVector<RuntimeObject*>& string_pool()
{
    static SimpleVector<RuntimeObject*>* s_pool = new SimpleVector<RuntimeObject*>(0);   // lives to the end
    return *s_pool;
}

// The product is formed unsigned so that it wraps instead of overflowing. Signed callers widen to
// 64 bits first: -3 arrives as 2^64 - 3, and the wrapped product reads back as -30000.
int64_t times_10000(uint64_t value) { return int64_t(value * 10000u); }

// Shares the record, so the box keeps its own reference while the returned string has another.
TALVstring text_of(RuntimeObject* self) { return TALVstring::share(as<VariantStringObject>(self)->value); }

double val_of(RuntimeObject* self) { return StringVal(as<VariantStringObject>(self)->value); }

// The 17-digit exponent form with a zero exponent dropped and the
// mantissa's trailing zeros removed (one kept after the point).
StringRecord* floating_text(double value)
{
    TALVstring text = StringFromDouble(value, kDoubleFormExponent, 17);
    // chars and e point into text, so text must stay alive and unchanged until both parts have
    // been copied out.
    char const* chars = text.CString();
    uint32_t length = text.Length();
    char const* e = static_cast<char const*>(memrchr(chars, 'e', length));
    // A text without an exponent is returned as it came, since there is no mantissa to trim.
    if (!e)
        return text.leak();
    uint32_t mantissa = uint32_t(e - chars);
    // The distance from the e to the end covers the e, a sign and the digits: e+0 is three long,
    // e+00 four. Only digits that are all zero count as a zero exponent.
    bool const zeroExponent = (length - mantissa == 3 && chars[length - 1] == '0') ||
                              (length - mantissa == 4 && chars[length - 1] == '0' && chars[length - 2] == '0');
    uint32_t kept = mantissa;
    // Zeros are dropped back to the first other character, the point included. 1.500e+00 becomes
    // 1.5, while 1.000e+02 is cut to "1.", gets its zero back and ends as 1.0e+02.
    while (kept > 0 && chars[kept - 1] == '0')
        --kept;
    TALVstring out = TALVstring::FromBytes(chars, kept, kEncodingASCII);
    if (kept > 0 && chars[kept - 1] == '.')
        out.AppendCString("0");
    if (!zeroExponent)
        out.Append(TALVstring::FromBytes(e, length - mantissa, kEncodingASCII));
    return out.leak();
}

StringRecord* currency_text(int64_t count)
{
    // The count 12345 becomes 1.2345. It passes through Double, which holds whole numbers exactly
    // up to 2^53, so larger counts may be rounded.
    return StringFromDouble(double(count) / 10000.0, kDoubleFormFixed, 15).leak();
}

// The upper-case digits after as much of "&h000000" as makes eight
// characters: a colour below 2^24 reads &h and six digits.
StringRecord* colour_text(uint32_t value)
{
    TALVstring digits = TALVstring::adopt(RuntimeHex(int32_t(value)));
    uint32_t const n = digits.Length();
    // Eight digits leave no room for a prefix and go out bare. The test also keeps 8 - n below
    // from wrapping.
    if (n >= 8)
        return digits.leak();
    // 0xFF00 has the four digits FF00, so four characters of the prefix are taken and the text is
    // &h00FF00.
    TALVstring out = TALVstring::FromBytes("&h000000", 8 - n, kEncodingASCII);
    out.Append(digits);
    return out.leak();
}

} // namespace

extern "C" {

// ---- Definitions ----

ObjectDefinition* VariantInt32Definition() { return boxed_definition<kBoxedInt32>(); }
ObjectDefinition* VariantUInt32Definition() { return boxed_definition<kBoxedUInt32>(); }
ObjectDefinition* VariantInt64Definition() { return boxed_definition<kBoxedInt64>(); }
ObjectDefinition* VariantUInt64Definition() { return boxed_definition<kBoxedUInt64>(); }
ObjectDefinition* VariantStringDefinition() { return boxed_definition<kBoxedString>(); }
ObjectDefinition* VariantSingleDefinition() { return boxed_definition<kBoxedSingle>(); }
ObjectDefinition* VariantDoubleDefinition() { return boxed_definition<kBoxedDouble>(); }
ObjectDefinition* VariantBooleanDefinition() { return boxed_definition<kBoxedBoolean>(); }
ObjectDefinition* VariantColorDefinition() { return boxed_definition<kBoxedColor>(); }
ObjectDefinition* VariantCurrencyDefinition() { return boxed_definition<kBoxedCurrency>(); }

void RegisterVariantValueClasses()
{
    RegisterIntrinsicClass(VariantStringDefinition());
    // Called for its effect on the class record, not its result. It follows the registration
    // because its static keeps the first look-up.
    variant_string_class();
    RegisterIntrinsicClass(VariantInt32Definition());
    RegisterIntrinsicClass(VariantUInt32Definition());
    RegisterIntrinsicClass(VariantInt64Definition());
    RegisterIntrinsicClass(VariantUInt64Definition());
    RegisterIntrinsicClass(VariantSingleDefinition());
    RegisterIntrinsicClass(VariantDoubleDefinition());
    RegisterIntrinsicClass(VariantColorDefinition());
    RegisterIntrinsicClass(VariantBooleanDefinition());
}

// ---- Boxing ----

RuntimeObject* Int32ToVariant(int32_t value) { return box<VariantInt32Object, VariantInt32Definition>(value); }
RuntimeObject* UInt32ToVariant(uint32_t value) { return box<VariantUInt32Object, VariantUInt32Definition>(value); }
RuntimeObject* Int64ToVariant(int64_t value) { return box<VariantInt64Object, VariantInt64Definition>(value); }
RuntimeObject* UInt64ToVariant(uint64_t value) { return box<VariantUInt64Object, VariantUInt64Definition>(value); }
RuntimeObject* SingleToVariant(float value) { return box<VariantSingleObject, VariantSingleDefinition>(value); }
RuntimeObject* DoubleToVariant(double value) { return box<VariantDoubleObject, VariantDoubleDefinition>(value); }
RuntimeObject* BooleanToVariant(bool value)
{
    // Stored as exactly 1 or 0 in one byte.
    return box<VariantBooleanObject, VariantBooleanDefinition>(uint8_t(value ? 1 : 0));
}
RuntimeObject* ColorToVariant(uint32_t value) { return box<VariantColorObject, VariantColorDefinition>(value); }
RuntimeObject* CurrencyToVariant(int64_t value)
{
    // The value is already a count of ten-thousandths: 1.5 is passed in as 15000.
    return box<VariantCurrencyObject, VariantCurrencyDefinition>(value);
}

RuntimeObject* StringToVariant(StringRecord* text)
{
    RuntimeObject* object = nullptr;
    SimpleVector<RuntimeObject*>& pool = string_pool();
    // A parked box gave up its text when it was parked, so the store below overwrites nil and
    // loses no reference.
    if (pool.Count())
        object = pool.PopLast();   // its one reference becomes the caller's
    else
        object = RuntimeNewObject(variant_string_class());
    // Sharing and then leaking gives the box a reference of its own; the caller still owns the one
    // it passed in.
    if (object)
        as<VariantStringObject>(object)->value = TALVstring::share(text).leak();
    return object;
}

// A Date is already an object and serves as its own Variant, so the caller gets another reference
// to the same object and not a copy.
RuntimeObject* DateToVariant(RuntimeObject* date)
{
    RuntimeLockObject(date);
    return date;
}

// The same object comes back with one more reference, so changes made through the Variant show in
// the original.
RuntimeObject* ObjectToVariant(RuntimeObject* object)
{
    RuntimeLockObject(object);
    return object;
}

// ---- _VariantInt32 ----

int32_t Int32ObjectToInt32(RuntimeObject* self) { return as<VariantInt32Object>(self)->value; }
int64_t Int32ObjectToInt64(RuntimeObject* self) { return as<VariantInt32Object>(self)->value; }
// Sign-extends before the cast, so -1 becomes 18446744073709551615.
uint64_t Int32ObjectToUInt64(RuntimeObject* self) { return uint64_t(int64_t(as<VariantInt32Object>(self)->value)); }
bool Int32ObjectToBoolean(RuntimeObject* self) { return as<VariantInt32Object>(self)->value != 0; }
// A Single holds 24 significant bits, so large values are rounded: 16777217 becomes 16777216.
float Int32ObjectToSingle(RuntimeObject* self) { return float(as<VariantInt32Object>(self)->value); }
double Int32ObjectToDouble(RuntimeObject* self) { return as<VariantInt32Object>(self)->value; }
uint32_t Int32ObjectToColor(RuntimeObject* self) { return uint32_t(as<VariantInt32Object>(self)->value); }
StringRecord* Int32ObjectToString(RuntimeObject* self) { return Int32ToString(as<VariantInt32Object>(self)->value).leak(); }
int64_t Int32ObjectToCurrency(RuntimeObject* self)
{
    // Widened with its sign for the unsigned product; an Int32 times 10000 fits in 64 bits.
    return times_10000(uint64_t(int64_t(as<VariantInt32Object>(self)->value)));
}
int32_t Int32ObjectHash(RuntimeObject* self) { return int32_t(ValueBlockHash(&as<VariantInt32Object>(self)->value, 4)); }

// ---- _VariantUInt32 ----

uint32_t UInt32ObjectToUInt32(RuntimeObject* self) { return as<VariantUInt32Object>(self)->value; }
int64_t UInt32ObjectToInt64(RuntimeObject* self) { return as<VariantUInt32Object>(self)->value; }
uint64_t UInt32ObjectToUInt64(RuntimeObject* self) { return as<VariantUInt32Object>(self)->value; }
bool UInt32ObjectToBoolean(RuntimeObject* self) { return as<VariantUInt32Object>(self)->value != 0; }
float UInt32ObjectToSingle(RuntimeObject* self) { return float(as<VariantUInt32Object>(self)->value); }
double UInt32ObjectToDouble(RuntimeObject* self) { return as<VariantUInt32Object>(self)->value; }
uint32_t UInt32ObjectToColor(RuntimeObject* self) { return as<VariantUInt32Object>(self)->value; }
StringRecord* UInt32ObjectToString(RuntimeObject* self)
{
    // Goes through the unsigned 64-bit writer, so 4294967295 does not print as -1.
    return UInt64ToString(as<VariantUInt32Object>(self)->value).leak();
}
// Widened without a sign: 4294967295 becomes the count 42949672950000.
int64_t UInt32ObjectToCurrency(RuntimeObject* self) { return times_10000(as<VariantUInt32Object>(self)->value); }
int32_t UInt32ObjectHash(RuntimeObject* self) { return int32_t(ValueBlockHash(&as<VariantUInt32Object>(self)->value, 4)); }

// ---- _VariantInt64 ----

int32_t Int64ObjectToInt32(RuntimeObject* self) { return int32_t(as<VariantInt64Object>(self)->value); }
// Keeps the low 32 bits and raises nothing on a value out of range: 4294967301 becomes 5.
uint32_t Int64ObjectToUInt32(RuntimeObject* self) { return uint32_t(as<VariantInt64Object>(self)->value); }
int64_t Int64ObjectToInt64(RuntimeObject* self) { return as<VariantInt64Object>(self)->value; }
uint64_t Int64ObjectToUInt64(RuntimeObject* self) { return uint64_t(as<VariantInt64Object>(self)->value); }
bool Int64ObjectToBoolean(RuntimeObject* self) { return as<VariantInt64Object>(self)->value != 0; }
float Int64ObjectToSingle(RuntimeObject* self) { return float(as<VariantInt64Object>(self)->value); }
// Whole numbers beyond 2^53 may be rounded.
double Int64ObjectToDouble(RuntimeObject* self) { return double(as<VariantInt64Object>(self)->value); }
uint32_t Int64ObjectToColor(RuntimeObject* self) { return uint32_t(as<VariantInt64Object>(self)->value); }
StringRecord* Int64ObjectToString(RuntimeObject* self) { return Int64ToString(as<VariantInt64Object>(self)->value).leak(); }
// Amounts beyond about 922337203685477 either way do not fit as ten-thousandths, and the count
// wraps.
int64_t Int64ObjectToCurrency(RuntimeObject* self) { return times_10000(uint64_t(as<VariantInt64Object>(self)->value)); }
int32_t Int64ObjectHash(RuntimeObject* self) { return int32_t(ValueBlockHash(&as<VariantInt64Object>(self)->value, 8)); }

// ---- _VariantUInt64 ----

int32_t UInt64ObjectToInt32(RuntimeObject* self) { return int32_t(as<VariantUInt64Object>(self)->value); }
uint32_t UInt64ObjectToUInt32(RuntimeObject* self) { return uint32_t(as<VariantUInt64Object>(self)->value); }
// Values from 2^63 up come out negative, since the bits are kept.
int64_t UInt64ObjectToInt64(RuntimeObject* self) { return int64_t(as<VariantUInt64Object>(self)->value); }
uint64_t UInt64ObjectToUInt64(RuntimeObject* self) { return as<VariantUInt64Object>(self)->value; }
bool UInt64ObjectToBoolean(RuntimeObject* self) { return as<VariantUInt64Object>(self)->value != 0; }
// Converts to Double first and then narrows, so a large value can be rounded twice.
float UInt64ObjectToSingle(RuntimeObject* self) { return float(RuntimeCvtUInt64ToReal64(as<VariantUInt64Object>(self)->value)); }
double UInt64ObjectToDouble(RuntimeObject* self) { return RuntimeCvtUInt64ToReal64(as<VariantUInt64Object>(self)->value); }
uint32_t UInt64ObjectToColor(RuntimeObject* self) { return uint32_t(as<VariantUInt64Object>(self)->value); }
StringRecord* UInt64ObjectToString(RuntimeObject* self) { return UInt64ToString(as<VariantUInt64Object>(self)->value).leak(); }
int64_t UInt64ObjectToCurrency(RuntimeObject* self) { return times_10000(as<VariantUInt64Object>(self)->value); }
int32_t UInt64ObjectHash(RuntimeObject* self) { return int32_t(ValueBlockHash(&as<VariantUInt64Object>(self)->value, 8)); }

// ---- _VariantString ----

int32_t StringObjectToInt32(RuntimeObject* self) { return RuntimeCvtReal64ToSInt32(val_of(self)); }
// Truncates to 64 bits and keeps the low 32, so "4294967295" keeps its value and "-1" gives the
// same word.
uint32_t StringObjectToUInt32(RuntimeObject* self) { return uint32_t(TruncateToSInt64(val_of(self))); }
// The two 64-bit targets read the text with runCLong, the other numeric ones with StringVal, so a
// change to one parser does not reach the other.
int64_t StringObjectToInt64(RuntimeObject* self) { return runCLong(as<VariantStringObject>(self)->value); }
uint64_t StringObjectToUInt64(RuntimeObject* self) { return uint64_t(runCLong(as<VariantStringObject>(self)->value)); }

bool StringObjectToBoolean(RuntimeObject* self)
{
    // Two texts count as True, "true" and "1". Everything else is False without an exception, "2"
    // and the empty text included.
    TALVstring const text = text_of(self);
    return TALVstring::CompareText(text, TALVstring::FromCString("true")) == 0 ||
           TALVstring::CompareText(text, TALVstring::FromCString("1")) == 0;
}

float StringObjectToSingle(RuntimeObject* self) { return float(val_of(self)); }
double StringObjectToDouble(RuntimeObject* self) { return val_of(self); }

// "&c" reads as "&h": the text &cFF0000 is the colour &hFF0000.
uint32_t StringObjectToColor(RuntimeObject* self)
{
    TALVstring text = text_of(self);
    // The length is tested before the bytes are read. Setting bit 0x20 lets "&C" match as well as
    // "&c".
    if (text.Length() >= 2 && text.Bytes()[0] == '&' && (text.Bytes()[1] | 0x20) == 'c') {
        // text shares its record with the box, so the letter is changed in a copy; writing in
        // place would alter the boxed value.
        TALVstring copy = TALVstring::FromBytes(text.Bytes(), text.Length(), text.Encoding());
        copy.ByteAt(1) = 'h';
        text = copy;
    }
    // The number passes through a signed Int32, and its bits are then read as the colour.
    return uint32_t(RuntimeCvtReal64ToSInt32(StringVal(text.record())));
}

// Returns another reference to the boxed text, not a copy of its bytes.
StringRecord* StringObjectToString(RuntimeObject* self) { return text_of(self).leak(); }
int64_t StringObjectToCurrency(RuntimeObject* self) { return RuntimeCvtReal64ToCurrency(val_of(self)); }
// Letter case is ignored, so "ABC" and "abc" hash alike.
int32_t StringObjectHash(RuntimeObject* self) { return int32_t(TextHash(as<VariantStringObject>(self)->value)); }

// Parks the box instead of freeing it while the pool has room: the
// reference taken here keeps the object alive, and the pool owns it.
void StringObjectDestructor(RuntimeObject* self)
{
    // With a full pool nothing is done here: the box is not kept, and its text is left for the
    // finalizer.
    SimpleVector<RuntimeObject*>& pool = string_pool();
    if (pool.Count() >= kStringVariantPoolSize)
        return;
    RuntimeLockObject(self);
    pool.Append(self);
    // The text is released at once, so a parked box holds no string memory. Nil goes into the
    // field before the release, leaving no stale pointer for the next user of the box.
    StringRecordRelease(std::exchange(as<VariantStringObject>(self)->value, nullptr));
}

void StringObjectFinalizer(RuntimeObject* self)
{
    // The field is cleared as the text is released, so the same reference cannot be dropped twice.
    StringRecordRelease(std::exchange(as<VariantStringObject>(self)->value, nullptr));
}

// ---- _VariantSingle and _VariantDouble ----

int32_t SingleObjectToInt32(RuntimeObject* self) { return RuntimeCvtReal32ToSInt32(as<VariantSingleObject>(self)->value); }
uint32_t SingleObjectToUInt32(RuntimeObject* self) { return RuntimeCvtReal32ToUInt32(as<VariantSingleObject>(self)->value); }
int64_t SingleObjectToInt64(RuntimeObject* self) { return RuntimeCvtReal32ToSInt64(as<VariantSingleObject>(self)->value); }
uint64_t SingleObjectToUInt64(RuntimeObject* self) { return RuntimeCvtReal32ToUInt64(as<VariantSingleObject>(self)->value); }
// Both zeros are False. NaN differs from 0 and so reads as True.
bool SingleObjectToBoolean(RuntimeObject* self) { return as<VariantSingleObject>(self)->value != 0.0f; }
float SingleObjectToSingle(RuntimeObject* self) { return as<VariantSingleObject>(self)->value; }
double SingleObjectToDouble(RuntimeObject* self) { return as<VariantSingleObject>(self)->value; }
uint32_t SingleObjectToColor(RuntimeObject* self) { return uint32_t(RuntimeCvtReal32ToSInt32(as<VariantSingleObject>(self)->value)); }
StringRecord* SingleObjectToString(RuntimeObject* self) { return floating_text(as<VariantSingleObject>(self)->value); }
int64_t SingleObjectToCurrency(RuntimeObject* self)
{
    // Widening to Double is exact, so one Currency conversion serves both floating types.
    return RuntimeCvtReal64ToCurrency(double(as<VariantSingleObject>(self)->value));
}
// Hashes the four bytes of the Single, not its Double form. On a little-endian machine 1.0 gives
// 16256 here and 1072693248 as a Double.
int32_t SingleObjectHash(RuntimeObject* self) { return int32_t(ValueBlockHash(&as<VariantSingleObject>(self)->value, 4)); }

int32_t DoubleObjectToInt32(RuntimeObject* self) { return RuntimeCvtReal64ToSInt32(as<VariantDoubleObject>(self)->value); }
uint32_t DoubleObjectToUInt32(RuntimeObject* self) { return RuntimeCvtReal64ToUInt32(as<VariantDoubleObject>(self)->value); }
int64_t DoubleObjectToInt64(RuntimeObject* self) { return RuntimeCvtReal64ToSInt64(as<VariantDoubleObject>(self)->value); }
uint64_t DoubleObjectToUInt64(RuntimeObject* self) { return RuntimeCvtReal64ToUInt64(as<VariantDoubleObject>(self)->value); }
bool DoubleObjectToBoolean(RuntimeObject* self) { return as<VariantDoubleObject>(self)->value != 0.0; }
// Narrowing rounds to the nearest Single, so digits beyond its 24 significant bits are lost.
float DoubleObjectToSingle(RuntimeObject* self) { return float(as<VariantDoubleObject>(self)->value); }
double DoubleObjectToDouble(RuntimeObject* self) { return as<VariantDoubleObject>(self)->value; }
// Converted as a signed Int32 and then read as unsigned bits, like the Color converter of a
// Single.
uint32_t DoubleObjectToColor(RuntimeObject* self) { return uint32_t(RuntimeCvtReal64ToSInt32(as<VariantDoubleObject>(self)->value)); }
StringRecord* DoubleObjectToString(RuntimeObject* self) { return floating_text(as<VariantDoubleObject>(self)->value); }
int64_t DoubleObjectToCurrency(RuntimeObject* self) { return RuntimeCvtReal64ToCurrency(as<VariantDoubleObject>(self)->value); }
int32_t DoubleObjectHash(RuntimeObject* self) { return int32_t(ValueBlockHash(&as<VariantDoubleObject>(self)->value, 8)); }

// ---- _VariantBoolean ----

int32_t BooleanObjectToInt32(RuntimeObject* self) { return as<VariantBooleanObject>(self)->value ? 1 : 0; }
int64_t BooleanObjectToInt64(RuntimeObject* self) { return as<VariantBooleanObject>(self)->value ? 1 : 0; }
bool BooleanObjectToBoolean(RuntimeObject* self) { return as<VariantBooleanObject>(self)->value != 0; }
float BooleanObjectToSingle(RuntimeObject* self) { return as<VariantBooleanObject>(self)->value ? 1.0f : 0.0f; }
double BooleanObjectToDouble(RuntimeObject* self) { return as<VariantBooleanObject>(self)->value ? 1.0 : 0.0; }
// True is white, False black.
uint32_t BooleanObjectToColor(RuntimeObject* self) { return as<VariantBooleanObject>(self)->value ? 0xFFFFFFu : 0u; }
StringRecord* BooleanObjectToString(RuntimeObject* self)
{
    // StringObjectToBoolean looks for the word "true", so a change to the spelling here has to be
    // matched there.
    return TALVstring::FromCString(as<VariantBooleanObject>(self)->value ? "True" : "False").leak();
}
// ValueBlockHash would read at least four bytes, but the value is stored as one, so the hash is
// simply 1 or 0.
int32_t BooleanObjectHash(RuntimeObject* self) { return as<VariantBooleanObject>(self)->value ? 1 : 0; }

// ---- _VariantColor ----

int32_t ColorObjectToInt32(RuntimeObject* self) { return int32_t(as<VariantColorObject>(self)->value); }
// Read through Int32, so a colour with its top bit set comes out negative: 0xFF000000 gives
// -16777216, the same as the Int32 conversion.
int64_t ColorObjectToInt64(RuntimeObject* self) { return int32_t(as<VariantColorObject>(self)->value); }
bool ColorObjectToBoolean(RuntimeObject* self) { return as<VariantColorObject>(self)->value != 0; }
float ColorObjectToSingle(RuntimeObject* self) { return float(int32_t(as<VariantColorObject>(self)->value)); }
// Uses the signed reading as well, so the numeric conversions of a colour agree on its sign.
double ColorObjectToDouble(RuntimeObject* self) { return int32_t(as<VariantColorObject>(self)->value); }
uint32_t ColorObjectToColor(RuntimeObject* self) { return as<VariantColorObject>(self)->value; }
StringRecord* ColorObjectToString(RuntimeObject* self) { return colour_text(as<VariantColorObject>(self)->value); }
int32_t ColorObjectHash(RuntimeObject* self) { return int32_t(ValueBlockHash(&as<VariantColorObject>(self)->value, 4)); }

// ---- _VariantCurrency ----

int32_t CurrencyObjectToInt32(RuntimeObject* self) { return int32_t(as<VariantCurrencyObject>(self)->value / 10000); }
// Division drops the fraction toward zero before the cast: -1.5 is -15000, which gives -1 and then
// 4294967295.
uint32_t CurrencyObjectToUInt32(RuntimeObject* self) { return uint32_t(as<VariantCurrencyObject>(self)->value / 10000); }
// 2.9999 is the count 29999 and gives 2; nothing is rounded up.
int64_t CurrencyObjectToInt64(RuntimeObject* self) { return as<VariantCurrencyObject>(self)->value / 10000; }
uint64_t CurrencyObjectToUInt64(RuntimeObject* self) { return uint64_t(as<VariantCurrencyObject>(self)->value / 10000); }
// Tests the count, not the whole units: 0.5 is 5000 and reads as True, though its integer
// conversions give 0.
bool CurrencyObjectToBoolean(RuntimeObject* self) { return as<VariantCurrencyObject>(self)->value != 0; }
// Divides in Double and narrows last, so the count is not cut to a Single's precision before the
// division.
float CurrencyObjectToSingle(RuntimeObject* self) { return float(double(as<VariantCurrencyObject>(self)->value) / 10000.0); }
double CurrencyObjectToDouble(RuntimeObject* self) { return double(as<VariantCurrencyObject>(self)->value) / 10000.0; }
StringRecord* CurrencyObjectToString(RuntimeObject* self) { return currency_text(as<VariantCurrencyObject>(self)->value); }
int64_t CurrencyObjectToCurrency(RuntimeObject* self) { return as<VariantCurrencyObject>(self)->value; }
// Hashes the scaled count, so Currency 1, stored as 10000, does not hash like Int32 1.
int32_t CurrencyObjectHash(RuntimeObject* self) { return int32_t(ValueBlockHash(&as<VariantCurrencyObject>(self)->value, 8)); }

} // extern "C"

// Lends the box's own record without adding a reference: it is good only while the box holds it,
// and the caller must not release it. The argument must be a string box, as nothing checks it.
StringRecord* VariantStringValue(RuntimeObject* box) { return as<VariantStringObject>(box)->value; }

// Counts the boxes parked at the moment, not the string boxes in use.
uint32_t StringVariantPoolCount() { return string_pool().Count(); }
