// platform/com/ole_automation.cpp
//
// BSTR, VARIANT and SAFEARRAY for the "oleaut32" pseudo-module, and the
// running-object table. Memory comes from the C heap; a BSTR is one block
// holding its length word, its units and a zero unit; a SAFEARRAY is one
// block for its descriptor (with the element VARTYPE kept in front of it)
// and one for its elements.
#include "platform/com/ole_automation.h"

#include "platform/com/com_registrations.h"
#include "platform/process/modules.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Implements counted strings, tagged values, arrays and a table of running objects. A VARIANT owns
// its string, reference or array unless VT_BYREF is set, so clearing and copying recurse between
// the VARIANT and SAFEARRAY functions. Conversions take two steps: read_value fills an
// intermediate Value, and change_type builds a new VARIANT from it. Replacements are built before
// the old content is released, so a failed copy leaves the destination as it was. Strings must
// come from SysAllocStringLen and arrays from SafeArrayCreate, because both keep data in front of
// the pointer callers hold.
constexpr uint64_t kLargestArrayBytes = 256u << 20;

// ---- BSTR

uint32_t* bstr_header(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }

// ---- SAFEARRAY

// The descriptor block: the element type in front, then the descriptor,
// whose second bound (for two dimensions) follows its first.
struct SafeArrayBlock {
    VARTYPE type;
    // Fills the gap between the 2-byte type and the descriptor at offset 8.
    uint16_t reserved[3];
    SAFEARRAY descriptor;
    // Lies exactly where rgsabound[1] falls, which lets the loops over cDims reach both bounds
    // through the descriptor's one-element array.
    SAFEARRAYBOUND second;
};
static_assert(offsetof(SafeArrayBlock, descriptor) == 8);
static_assert(offsetof(SafeArrayBlock, second) == offsetof(SafeArrayBlock, descriptor) + sizeof(SAFEARRAY));

// Steps back 8 bytes from the descriptor to its block. Valid only for descriptors made by
// SafeArrayCreate; another one has no type stored in front of it.
SafeArrayBlock* block_of(SAFEARRAY* array)
{
    return reinterpret_cast<SafeArrayBlock*>(reinterpret_cast<char*>(array) - offsetof(SafeArrayBlock, descriptor));
}

// The element count of the bounds, when the array's bytes fit in the
// subset's largest array. A product that would not fit is refused, never
// cut: a wrapped count would make a block smaller than its bounds claim.
bool fitting_count(UINT dimensions, SAFEARRAYBOUND const* bounds, ULONG size, uint64_t& count)
{
    // A zero bound makes the count 0, which fits. For VT_I4, 67,108,864 elements come to exactly
    // 268,435,456 bytes and still pass; one more is refused.
    count = 1;
    uint64_t bytes = 0;
    for (UINT d = 0; d < dimensions; ++d) {
        if (__builtin_mul_overflow(count, uint64_t(bounds[d].cElements), &count))
            return false;
    }
    return !__builtin_mul_overflow(count, uint64_t(size), &bytes) && bytes <= kLargestArrayBytes;
}

// Whether the descriptor still gives the element size and kind flag of
// the type the array was made with. One changed since would have elements
// copied past their slots, or read as pointers that they are not.
bool described_as_made(SAFEARRAY* array)
{
    VARTYPE const type = block_of(array)->type;
    // Reading, storing and copying elements ask this before they step by cbElements.
    // SafeArrayDestroy does not ask, and works from the stored type instead.
    return array->cbElements == SafeArrayElementSize(type)
           && (array->fFeatures & kSafeArrayKindFlags) == SafeArrayKindFlag(type);
}

// The product cannot wrap for bounds that fitting_count has accepted. One zero bound makes the
// whole array empty.
uint64_t element_count(SAFEARRAY const* array)
{
    uint64_t count = 1;
    for (USHORT d = 0; d < array->cDims; ++d)
        count *= array->rgsabound[d].cElements;
    return count;
}

// The flat position of an element, or -1 outside the bounds.
int64_t flat_index(SAFEARRAY const* array, LONG const* indices)
{
    // With bounds of 3 elements from 1 and 4 elements from 0, indices (2, 3) give offset 1 at
    // stride 1 and offset 3 at stride 3, so position 1 + 9 = 10.
    int64_t flat = 0;
    int64_t stride = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        SAFEARRAYBOUND const& bound = array->rgsabound[d];
        // Widened before the subtraction, as a large index less a negative lower bound can exceed
        // 32 bits.
        int64_t const offset = int64_t(indices[d]) - bound.lLbound;
        if (offset < 0 || offset >= int64_t(bound.cElements))
            return -1;
        flat += offset * stride;
        stride *= bound.cElements;
    }
    return flat;
}

void release_element(VARTYPE type, void* element)
{
    switch (type) {
    case VT_BSTR:
        SysFreeString(*static_cast<BSTR*>(element));
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        // Both interface kinds can be released as IUnknown, since their tables begin with the same
        // three slots.
        ComRelease(*static_cast<IUnknown**>(element));
        break;
    case VT_VARIANT:
        VariantClear(static_cast<VARIANT*>(element));
        break;
    default:
        break;
    }
    // Zero is the empty state of these types (a null string, a null interface, VT_EMPTY), so the
    // slot holds no stale pointer afterwards.
    std::memset(element, 0, SafeArrayElementSize(type));
}

// Copies one element into zeroed or released storage. `source` is the
// element's storage (a BSTR slot, an interface slot, a VARIANT or a value).
HRESULT copy_element(VARTYPE type, void* destination, void const* source)
{
    switch (type) {
    case VT_BSTR: {
        BSTR const text = *static_cast<BSTR const*>(source);
        // The length comes from the header, so zero units inside the string are copied too. A null
        // string stays null instead of becoming an empty one.
        BSTR const copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
        if (text && !copy)
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(destination) = copy;
        return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown* const object = *static_cast<IUnknown* const*>(source);
        ComAddRef(object);
        *static_cast<IUnknown**>(destination) = object;
        return S_OK;
    }
    case VT_VARIANT:
        // VariantCopy clears its destination first, and a caller's raw storage could hold bytes
        // that look like an owned pointer. Setting it to VT_EMPTY leaves nothing to release.
        VariantInit(static_cast<VARIANT*>(destination));
        return VariantCopy(static_cast<VARIANT*>(destination), static_cast<VARIANT const*>(source));
    default:
        std::memcpy(destination, source, SafeArrayElementSize(type));
        return S_OK;
    }
}

// ---- Type changes

// A VARIANT's value as one of the forms the conversions pass through.
struct Value {
    // Says which field below is valid. Signed and Currency share `integer`, which for Currency
    // counts ten-thousandths: 12500 stands for 1.25.
    enum Kind { Signed, Unsigned, Real, Currency, Boolean, Text } kind = Signed;
    int64_t integer = 0;
    uint64_t natural = 0;
    double real = 0;
    bool boolean = false;
    std::u16string text;
};

// `data` is the address of the value itself, inside the VARIANT or behind its byref pointer. Types
// without a case, such as VT_NULL, VT_DATE and the interfaces, give false, which the caller
// reports as a type mismatch.
bool read_value(VARTYPE type, void const* data, Value& out)
{
    switch (type) {
    case VT_EMPTY: out.kind = Value::Signed; out.integer = 0; return true;
    case VT_I1: out.kind = Value::Signed; out.integer = *static_cast<int8_t const*>(data); return true;
    case VT_I2: out.kind = Value::Signed; out.integer = *static_cast<int16_t const*>(data); return true;
    case VT_I4: out.kind = Value::Signed; out.integer = *static_cast<int32_t const*>(data); return true;
    case VT_I8: out.kind = Value::Signed; out.integer = *static_cast<int64_t const*>(data); return true;
    case VT_UI1: out.kind = Value::Unsigned; out.natural = *static_cast<uint8_t const*>(data); return true;
    case VT_UI2: out.kind = Value::Unsigned; out.natural = *static_cast<uint16_t const*>(data); return true;
    case VT_UI4: out.kind = Value::Unsigned; out.natural = *static_cast<uint32_t const*>(data); return true;
    case VT_UI8: out.kind = Value::Unsigned; out.natural = *static_cast<uint64_t const*>(data); return true;
    case VT_R4: out.kind = Value::Real; out.real = *static_cast<float const*>(data); return true;
    case VT_R8: out.kind = Value::Real; out.real = *static_cast<double const*>(data); return true;
    case VT_CY: out.kind = Value::Currency; out.integer = *static_cast<int64_t const*>(data); return true;
    case VT_BOOL: out.kind = Value::Boolean; out.boolean = *static_cast<int16_t const*>(data) != 0; return true;
    case VT_BSTR: {
        BSTR const text = *static_cast<BSTR const*>(data);
        out.kind = Value::Text;
        // A null BSTR reads as empty text, and the explicit length keeps zero units inside the
        // string.
        out.text.assign(text ? text : u"", text ? SysStringLen(text) : 0);
        return true;
    }
    default:
        return false;
    }
}

// Maps one char to one unit, which is correct for ASCII only; the callers pass formatted numbers.
std::u16string widen(std::string const& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string currency_text(int64_t count)
{
    bool const negative = count < 0;
    // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude no int64_t can
    // hold.
    uint64_t magnitude = negative ? 0 - uint64_t(count) : uint64_t(count);
    std::string text = std::to_string(magnitude / 10000);
    uint64_t fraction = magnitude % 10000;
    if (fraction) {
        char digits[8];
        // The padding keeps the place of the digits: a fraction of 500 becomes "0500" and then
        // "05". So -12500 gives "-1.25", while 20000 has no fraction and gives "2".
        std::snprintf(digits, sizeof digits, "%04u", unsigned(fraction));
        std::string tail = digits;
        // Ends before the text runs out, because a nonzero fraction has at least one digit other
        // than 0.
        while (tail.back() == '0')
            tail.pop_back();
        text += "." + tail;
    }
    return widen(negative ? "-" + text : text);
}

std::u16string real_text(double value, int digits)
{
    char buffer[40];
    // Prints at most `digits` significant digits without trailing zeros. At 15, the sum 0.1 + 0.2
    // comes out as "0.3", and 1e20 as "1E+20".
    std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
    return widen(buffer);
}

// The text as a number: an integer when it has only digits (and a sign),
// else a real. False for anything that is not a number.
bool parse_text(std::u16string const& text, Value& out)
{
    std::string ascii;
    for (char16_t unit : text) {
        if (unit > 0x7F)
            return false;
        ascii += char(unit);
    }
    size_t first = ascii.find_first_not_of(" \t");
    size_t last = ascii.find_last_not_of(" \t");
    // Empty text and text of blanks only are not numbers; they do not count as 0.
    if (first == std::string::npos)
        return false;
    ascii = ascii.substr(first, last - first + 1);
    // Only these four spellings are taken as booleans. "TRUE" goes on to the number parsers and
    // fails there.
    if (ascii == "True" || ascii == "true" || ascii == "False" || ascii == "false") {
        out.kind = Value::Boolean;
        out.boolean = ascii[0] == 'T' || ascii[0] == 't';
        return true;
    }
    char* end = nullptr;
    errno = 0;
    // Only a candidate for an integer: "1-2" passes this test, but the parser stops at the hyphen,
    // and so does strtod below, so the text is refused.
    if (ascii.find_first_not_of("+-0123456789") == std::string::npos) {
        // strtoull accepts a minus sign and wraps the result, turning "-1" into the largest
        // unsigned value, so negative text goes to strtoll instead.
        if (ascii[0] != '-') {
            unsigned long long const value = std::strtoull(ascii.c_str(), &end, 10);
            // errno reports digits beyond 64 bits. "18446744073709551616" is one too large and
            // falls through to be read as a real.
            if (*end == '\0' && errno == 0) {
                out.kind = Value::Unsigned;
                out.natural = value;
                return true;
            }
        } else {
            long long const value = std::strtoll(ascii.c_str(), &end, 10);
            if (*end == '\0' && errno == 0) {
                out.kind = Value::Signed;
                out.integer = value;
                return true;
            }
        }
    }
    errno = 0;
    double const value = std::strtod(ascii.c_str(), &end);
    // The end test refuses trailing characters and text with no number in it. The finite test
    // refuses the words "inf" and "nan", which strtod accepts, and overflow such as "1e999".
    if (*end != '\0' || end == ascii.c_str() || !std::isfinite(value))
        return false;
    out.kind = Value::Real;
    out.real = value;
    return true;
}

// The value as a real number (currency in units, booleans as -1 and 0).
double as_real(Value const& value)
{
    switch (value.kind) {
    case Value::Signed: return double(value.integer);
    // Integers beyond 53 significant bits are rounded to the nearest double here, which is why
    // as_integer works from the original fields instead.
    case Value::Unsigned: return double(value.natural);
    case Value::Real: return value.real;
    case Value::Currency: return double(value.integer) / 10000.0;
    case Value::Boolean: return value.boolean ? -1.0 : 0.0;
    // Text does not arrive here, as change_type has parsed it for any target other than VT_BSTR.
    default: return 0;
    }
}

// The value as an integer in [low, high], rounding halves to even as the
// automation conversions do. DISP_E_OVERFLOW outside the range and for a
// real that is no number (NaN compares false with both ends, so the test
// is written to fail for it). Each output is only made from a number that
// its type holds.
HRESULT as_integer(Value const& value, long double low, long double high, int64_t* signedOut, uint64_t* unsignedOut)
{
    // The x87 long double has a 64-bit significand, so int64_t and uint64_t values are compared
    // with the limits exactly.
    long double number = 0;
    switch (value.kind) {
    case Value::Signed: number = value.integer; break;
    case Value::Unsigned: number = value.natural; break;
    case Value::Boolean: number = value.boolean ? -1 : 0; break;
    case Value::Currency: number = std::nearbyint(static_cast<long double>(value.integer) / 10000.0L); break;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. For an unsigned target -0.4
    // becomes negative zero, which passes a low limit of 0 and is stored as 0.
    case Value::Real: number = std::nearbyint(static_cast<long double>(value.real)); break;
    default: return DISP_E_TYPEMISMATCH;
    }
    if (!(number >= low && number <= high))
        return DISP_E_OVERFLOW;
    // Integer kinds are copied from their own fields, without a trip back from floating point. The
    // caller uses the output that matches its target's sign; the other one may have wrapped.
    if (value.kind == Value::Unsigned)
        *unsignedOut = value.natural, *signedOut = int64_t(value.natural);
    else if (value.kind == Value::Signed)
        *signedOut = value.integer, *unsignedOut = uint64_t(value.integer);
    else if (number < 0)
        *signedOut = int64_t(number), *unsignedOut = 0;   // a signed target: low is at least INT64_MIN
    else if (number < 0x1p63L)
        *signedOut = int64_t(number), *unsignedOut = uint64_t(number);
    else
        *signedOut = 0, *unsignedOut = uint64_t(number);  // only VT_UI8 reaches past INT64_MAX
    return S_OK;
}

HRESULT change_type(Value value, VARTYPE type, VARIANT& out)
{
    if (value.kind == Value::Text && type != VT_BSTR) {
        // `value` is both input and output. parse_text copies the text before it writes, and then
        // sets only the kind and the number fields.
        if (!parse_text(value.text, value))
            return DISP_E_TYPEMISMATCH;
    }
    // The type stays VT_EMPTY until the last step, so a result abandoned on failure owns nothing.
    VariantInit(&out);
    int64_t s = 0;
    uint64_t u = 0;
    HRESULT result = S_OK;
    switch (type) {
    // The limits are those of the target, so the narrowing casts in these cases lose nothing.
    // After a failure s and u are still 0, and the result is tested once below the switch.
    case VT_I1: result = as_integer(value, -128, 127, &s, &u); out.cVal = int8_t(s); break;
    case VT_I2: result = as_integer(value, -32768, 32767, &s, &u); out.iVal = int16_t(s); break;
    case VT_I4: result = as_integer(value, INT32_MIN, INT32_MAX, &s, &u); out.lVal = int32_t(s); break;
    case VT_I8: result = as_integer(value, INT64_MIN, INT64_MAX, &s, &u); out.llVal = s; break;
    case VT_UI1: result = as_integer(value, 0, 255, &s, &u); out.bVal = uint8_t(u); break;
    case VT_UI2: result = as_integer(value, 0, 65535, &s, &u); out.uiVal = uint16_t(u); break;
    case VT_UI4: result = as_integer(value, 0, UINT32_MAX, &s, &u); out.ulVal = uint32_t(u); break;
    case VT_UI8: result = as_integer(value, 0, UINT64_MAX, &s, &u); out.ullVal = u; break;
    case VT_R4: {
        double const real = as_real(value);
        // Infinity and values beyond the float range are refused. NaN compares false and is
        // carried over as NaN.
        if (std::fabs(real) > std::numeric_limits<float>::max())
            return DISP_E_OVERFLOW;
        out.fltVal = float(real);
        break;
    }
    case VT_R8: out.dblVal = as_real(value); break;
    // Any nonzero value is true, with no rounding first, so 0.5 becomes VARIANT_TRUE.
    case VT_BOOL: out.boolVal = as_real(value) != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_CY: {
        long double count = 0;
        // Scales to ten-thousandths: the integer 3 becomes 30000 and the real 1.25 becomes 12500.
        // A currency value is already a count and must not be scaled again.
        if (value.kind == Value::Currency)
            count = value.integer;
        else if (value.kind == Value::Signed)
            count = static_cast<long double>(value.integer) * 10000;
        else if (value.kind == Value::Unsigned)
            count = static_cast<long double>(value.natural) * 10000;
        else
            count = std::nearbyint(static_cast<long double>(as_real(value)) * 10000);
        // The upper end is exclusive because 2^63 itself is one past INT64_MAX, and converting it
        // would be undefined.
        if (!(count >= static_cast<long double>(INT64_MIN) && count < 0x1p63L))
            return DISP_E_OVERFLOW;   // NaN among them
        out.cyVal.int64 = value.kind == Value::Currency ? value.integer : int64_t(count);
        break;
    }
    case VT_BSTR: {
        std::u16string text;
        switch (value.kind) {
        case Value::Signed: text = widen(std::to_string(value.integer)); break;
        case Value::Unsigned: text = widen(std::to_string(value.natural)); break;
        case Value::Real: text = real_text(value.real, 15); break;
        case Value::Currency: text = currency_text(value.integer); break;
        case Value::Boolean: text = value.boolean ? u"True" : u"False"; break;
        case Value::Text: text = value.text; break;
        }
        // Passing the size keeps zero units inside the text, and an empty text still gives a real,
        // non-null BSTR.
        out.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        if (!out.bstrVal)
            return E_OUTOFMEMORY;
        break;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(result))
        return result;
    // Set only now that the union holds a finished value of this type.
    out.vt = type;
    return S_OK;
}

// ---- Running objects

ComRegistrations g_running;

} // namespace

extern "C" {

BSTR SysAllocStringLen(OLECHAR const* text, UINT length)
{
    // At this limit the byte count is 0x7FFFFFE0, so neither it nor the block size with 6 more
    // bytes wraps in 32 bits.
    if (length > 0x3FFFFFF0u)
        return nullptr;
    // Length word, units and terminator: two units take 4 + 4 + 2 = 10 bytes.
    auto* block = static_cast<uint32_t*>(std::malloc(4 + size_t(length) * 2 + 2));
    if (!block)
        return nullptr;
    // The header counts bytes, not units, and leaves out the terminator; SysStringLen halves it
    // again.
    block[0] = length * 2;
    BSTR const units = reinterpret_cast<BSTR>(block + 1);
    // A null text asks for a zeroed string of the given length that the caller fills in.
    if (text)
        std::memcpy(units, text, size_t(length) * 2);
    else
        std::memset(units, 0, size_t(length) * 2);
    units[length] = 0;
    return units;
}

BSTR SysAllocString(OLECHAR const* text)
{
    // Null gives null, whereas a text that starts with its terminator gives an allocated BSTR of
    // length 0.
    if (!text)
        return nullptr;
    UINT length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(bstr_header(text));
}

UINT SysStringLen(BSTR text) { return text ? *bstr_header(text) / 2 : 0; }

// Overwrites without releasing. It is meant for new storage; a VARIANT that owns something goes
// through VariantClear.
void VariantInit(VARIANT* variant)
{
    if (variant)
        std::memset(variant, 0, sizeof *variant);
}

HRESULT VariantClear(VARIANT* variant)
{
    if (!variant)
        return E_INVALIDARG;
    VARTYPE const type = variant->vt;
    // A by-reference VARIANT only points at someone else's value, so it is zeroed and nothing is
    // freed.
    if (!(type & VT_BYREF)) {
        if (type & VT_ARRAY) {
            HRESULT const destroyed = SafeArrayDestroy(variant->parray);
            // A locked array cannot be destroyed. Returning here keeps the VARIANT as it was,
            // still owning the array.
            if (FAILED(destroyed))
                return destroyed;
        } else if (type == VT_BSTR) {
            SysFreeString(variant->bstrVal);
        } else if (type == VT_DISPATCH || type == VT_UNKNOWN) {
            // The union lets punkVal stand for pdispVal as well.
            ComRelease(variant->punkVal);
        } else if (type > VT_UI8 || (type > VT_UNKNOWN && type < VT_I1) || type == VT_VARIANT) {
            // Refuses types 14 and 15, anything above VT_UI8, and a VT_VARIANT held by value. The
            // contents are left untouched, since what they own is unknown.
            return DISP_E_BADVARTYPE;
        }
    }
    VariantInit(variant);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, VARIANT const* source)
{
    if (!destination || !source)
        return E_INVALIDARG;
    if (destination == source)
        return S_OK;
    VARIANT copy;
    // Starts from the raw bytes, which is enough for plain numbers and by-reference pointers. The
    // branches below give the copy its own array, string or reference.
    std::memcpy(&copy, source, sizeof copy);
    VARTYPE const type = source->vt;
    if (!(type & VT_BYREF)) {
        if (type & VT_ARRAY) {
            HRESULT const copied = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(copied))
                return copied;
        } else if (type == VT_BSTR && source->bstrVal) {
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if (type == VT_DISPATCH || type == VT_UNKNOWN) {
            ComAddRef(source->punkVal);
        }
    }
    // Cleared only after the copy is complete, because the source may live inside the destination,
    // for example as an element of its array. The destination must already be initialised.
    HRESULT const cleared = VariantClear(destination);
    if (FAILED(cleared)) {
        // The destination kept its old value, so the finished copy is released here or it would
        // leak.
        VariantClear(&copy);
        return cleared;
    }
    *destination = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, VARIANT const* source, USHORT, VARTYPE type)
{
    if (!destination || !source)
        return E_INVALIDARG;
    VARTYPE const from = source->vt & VARTYPE(~VT_BYREF);
    // The union members share one address, so the address of llVal serves for a value of any type.
    void const* data = (source->vt & VT_BYREF) ? source->byref : static_cast<void const*>(&source->llVal);
    // Arrays are not converted, not even to their own type, and a null by-reference pointer counts
    // as a mismatch.
    if ((source->vt & VT_ARRAY) || (type & (VT_ARRAY | VT_BYREF)) || !data)
        return DISP_E_TYPEMISMATCH;
    // Copying also covers types that read_value does not know, such as VT_DATE to VT_DATE. A
    // by-reference source skips this, since a plain copy would keep the pointer instead of the
    // value.
    if (from == type && !(source->vt & VT_BYREF))
        return VariantCopy(destination, source);
    Value value;
    if (!read_value(from, data, value))
        return DISP_E_TYPEMISMATCH;
    // Built apart from the destination, which may be the same VARIANT as the source, so a failed
    // conversion changes neither.
    VARIANT result;
    HRESULT const changed = change_type(std::move(value), type, result);
    if (FAILED(changed))
        return changed;
    VariantClear(destination);   // the source's value has been read out already
    *destination = result;
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds)
{
    ULONG const size = SafeArrayElementSize(type);
    if (!size || dimensions < 1 || dimensions > 2 || !bounds)
        return nullptr;
    uint64_t count = 0;
    if (!fitting_count(dimensions, bounds, size, count))
        return nullptr;
    // Zeroed memory starts the lock count at 0 and leaves the second bound empty for a
    // one-dimensional array.
    auto* block = static_cast<SafeArrayBlock*>(std::calloc(1, sizeof(SafeArrayBlock)));
    if (!block)
        return nullptr;
    // An empty array has no data block, so pvData is null. Otherwise the zeroed elements already
    // are valid empty values that can be released or replaced.
    void* data = count ? std::calloc(size_t(count), size) : nullptr;
    if (count && !data) {
        std::free(block);
        return nullptr;
    }
    block->type = type;
    SAFEARRAY* const array = &block->descriptor;
    array->cDims = USHORT(dimensions);
    array->fFeatures = FADF_HAVEVARTYPE | SafeArrayKindFlag(type);
    array->cbElements = size;
    array->pvData = data;
    // For two dimensions the second pass writes through rgsabound[1] into the block's `second`
    // field.
    for (UINT d = 0; d < dimensions; ++d)
        array->rgsabound[d] = bounds[d];
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return S_OK;
    // A holder of SafeArrayAccessData's pointer may still be using the elements, so nothing is
    // freed until the count is back to 0.
    if (array->cLocks)
        return DISP_E_ARRAYISLOCKED;
    SafeArrayBlock* const block = block_of(array);
    uint64_t const count = element_count(array);
    ULONG const size = SafeArrayElementSize(block->type);   // the made size, whatever the descriptor says now
    // The elements release what they own before the data block goes. The count comes from the
    // current bounds, so these must still be the ones the array was made with.
    for (uint64_t i = 0; i < count; ++i)
        release_element(block->type, static_cast<char*>(array->pvData) + i * size);
    std::free(array->pvData);
    std::free(block);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data)
        return E_INVALIDARG;
    // Hands out the storage itself, not a copy. The caller must balance this with
    // SafeArrayUnaccessData, or SafeArrayDestroy keeps answering DISP_E_ARRAYISLOCKED.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    // The count is unsigned: taking one from 0 would wrap to 4,294,967,295 and leave the array
    // locked.
    if (!array->cLocks)
        return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* element)
{
    if (!array || !indices || !element)
        return E_INVALIDARG;
    if (!described_as_made(array))
        return DISP_E_BADVARTYPE;
    int64_t const flat = flat_index(array, indices);
    if (flat < 0)
        return DISP_E_BADINDEX;
    // The caller receives its own string, reference or VARIANT to release. What `element` held
    // before is overwritten, not freed.
    return copy_element(block_of(array)->type, element,
                        static_cast<char*>(array->pvData) + flat * array->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* element)
{
    if (!array || !indices)
        return E_INVALIDARG;
    if (!described_as_made(array))
        return DISP_E_BADVARTYPE;
    VARTYPE const type = block_of(array)->type;
    // For strings and interfaces a null pointer is itself a value to store; other types need
    // storage to copy from.
    if (!element && type != VT_BSTR && type != VT_DISPATCH && type != VT_UNKNOWN)
        return E_INVALIDARG;
    int64_t const flat = flat_index(array, indices);
    if (flat < 0)
        return DISP_E_BADINDEX;
    void* const slot = static_cast<char*>(array->pvData) + flat * array->cbElements;
    // A BSTR or interface is passed as the pointer itself.
    void const* const source = (type == VT_BSTR || type == VT_DISPATCH || type == VT_UNKNOWN)
                                   ? static_cast<void const*>(&element) : element;
    // A VARIANT takes 16 bytes and would not fit in the 8-byte buffer below. VariantCopy itself
    // copies first and clears the slot afterwards.
    if (type == VT_VARIANT) {
        return VariantCopy(static_cast<VARIANT*>(slot), static_cast<VARIANT const*>(source));
    }
    // Eight bytes hold the largest remaining element type. Copying here first keeps the old
    // element if the copy fails, and allows storing the very string or interface the slot already
    // holds.
    uint8_t fresh[8] = {};
    HRESULT const copied = copy_element(type, fresh, source);
    if (FAILED(copied))
        return copied;
    release_element(type, slot);
    // Moves ownership into the slot, so `fresh` is not released.
    std::memcpy(slot, fresh, array->cbElements);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy)
{
    if (!copy)
        return E_INVALIDARG;
    *copy = nullptr;
    // Copying no array succeeds with no array, which lets VariantCopy handle an array VARIANT
    // whose pointer is null.
    if (!array)
        return S_OK;
    if (!described_as_made(array))
        return DISP_E_BADVARTYPE;
    VARTYPE const type = block_of(array)->type;
    // The copy takes the type and bounds but not the lock count, so it starts unlocked even when
    // the source is locked.
    SAFEARRAY* const made = SafeArrayCreate(type, array->cDims, array->rgsabound);
    if (!made)
        return E_OUTOFMEMORY;
    uint64_t const count = element_count(array);
    for (uint64_t i = 0; i < count; ++i) {
        HRESULT const copied = copy_element(type, static_cast<char*>(made->pvData) + i * made->cbElements,
                                            static_cast<char const*>(array->pvData) + i * array->cbElements);
        if (FAILED(copied)) {
            // The elements not reached yet are still zero, so destroying the partial array
            // releases just the copies already made.
            SafeArrayDestroy(made);
            return copied;
        }
    }
    *copy = made;
    return S_OK;
}

// Answers from the type stored in front of the descriptor, so a caller's change to fFeatures or
// cbElements has no influence.
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type)
{
    if (!array || !type)
        return E_INVALIDARG;
    *type = block_of(array)->type;
    return S_OK;
}

// The flags are ignored: the table always takes a full reference, which keeps the object alive
// until its cookie is revoked.
HRESULT RegisterActiveObject(IUnknown* object, CLSID const* clsid, DWORD, DWORD* cookie)
{
    if (!object || !clsid || !cookie)
        return E_INVALIDARG;
    *cookie = g_running.Add(*clsid, object);
    return S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void*)
{
    // The entry is gone after the first call, so revoking a cookie twice gives E_INVALIDARG and
    // releases the object only once.
    IUnknown* const object = g_running.Remove(cookie);
    if (!object)
        return E_INVALIDARG;
    ComRelease(object);
    return S_OK;
}

// Finds the newest object registered for the class and passes on the reference Find added, which
// the caller must release. Without one, `*object` is null and the answer is MK_E_UNAVAILABLE.
HRESULT GetActiveObject(CLSID const* clsid, void*, IUnknown** object)
{
    if (!clsid || !object)
        return E_INVALIDARG;
    *object = g_running.Find(*clsid);
    return *object ? S_OK : MK_E_UNAVAILABLE;
}

} // extern "C"

PLATFORM_EXPORT("oleaut32", SysAllocString);
PLATFORM_EXPORT("oleaut32", SysAllocStringLen);
PLATFORM_EXPORT("oleaut32", SysFreeString);
PLATFORM_EXPORT("oleaut32", SysStringLen);
PLATFORM_EXPORT("oleaut32", VariantInit);
PLATFORM_EXPORT("oleaut32", VariantClear);
PLATFORM_EXPORT("oleaut32", VariantCopy);
PLATFORM_EXPORT("oleaut32", VariantChangeType);
PLATFORM_EXPORT("oleaut32", SafeArrayCreate);
PLATFORM_EXPORT("oleaut32", SafeArrayDestroy);
PLATFORM_EXPORT("oleaut32", SafeArrayAccessData);
PLATFORM_EXPORT("oleaut32", SafeArrayUnaccessData);
PLATFORM_EXPORT("oleaut32", SafeArrayGetElement);
PLATFORM_EXPORT("oleaut32", SafeArrayPutElement);
PLATFORM_EXPORT("oleaut32", SafeArrayCopy);
PLATFORM_EXPORT("oleaut32", SafeArrayGetVartype);
PLATFORM_EXPORT("oleaut32", RegisterActiveObject);
PLATFORM_EXPORT("oleaut32", RevokeActiveObject);
PLATFORM_EXPORT("oleaut32", GetActiveObject);
