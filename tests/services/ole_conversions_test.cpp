// tests/services/ole_conversions_test.cpp
//
// The texts of HRESULTs, and every conversion between the runtime's values
// and automation values: VARIANT to Variant and back, OLEParameter records,
// dates (against Python's datetime: days since 1899-12-30), currency texts
// (against Python's decimal) and SAFEARRAYs to MemoryBlocks and arrays.
#include "arrays/array_object.h"
#include "platform/com/ole_automation.h"
#include "runtime/application/common_globals.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/ole/ole_binding.h"
#include "services/ole/ole_conversions.h"
#include "services/ole/ole_objects.h"
#include "tests/services/ole_test_server.h"
#include "tests/support/raise_capture.h"
#include "tests/support/start_up_classes.h"
#include "tests/support/string_bytes.h"
#include "text/dates/date_class.h"
#include "text/memory_block/memory_block.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks that values keep their meaning on the way between the runtime and automation, and that
// input which cannot be converted is refused in a defined way. Most tests are tables of a source
// value, the expected type and the expected number or text. Array tests build a SAFEARRAY, convert
// it and compare bytes or elements, then destroy the array themselves. Runtime objects are
// counted, so results are wrapped in Held, which drops one reference at the end of its scope.
// Tests of refused input put a RaiseRecorder in place first and take the exception from it.
struct Held {
    RuntimeObject* object;
    explicit Held(RuntimeObject* o) : object(o) { }
    ~Held() { RuntimeUnlockObject(object); }
    // A copy would unlock the same object a second time when it ends, so copying is ruled out.
    Held(Held const&) = delete;
};

std::string string_of(RuntimeObject* variant) { return bytes_of(TALVstring::adopt(VariantToString(variant))); }

class OleConversions : public testing::Test {
protected:
    void SetUp() override
    {
        StartUpClassesOnce();
        ASSERT_TRUE(OleBindLibraries());
        m_tz = std::getenv("TZ") ? std::getenv("TZ") : "";
        // With UTC the date tests do not depend on the machine's zone or daylight saving. tzset is
        // needed after each change, because the C library keeps the zone it read earlier.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        if (m_tz.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_tz.c_str(), 1);
        tzset();
    }
    std::string m_tz;
};

// The bits fill the whole 64-bit member of the union, and a narrower type then reads its low
// bytes: 0xC8 as VT_I1 is -56. Passing 0 for a pointer type gives a null pointer.
VARIANT variant_of(VARTYPE type, uint64_t bits)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    v.ullVal = bits;
    return v;
}

// The setter keeps a reference of its own, so the caller still has to drop the one it got when
// creating the value.
RuntimeObject* new_parameter(int32_t type, RuntimeObject* value, bool byRef = false)
{
    RuntimeObject* const parameter = CreateInstance(OLEParameterDefinition());
    reinterpret_cast<OLEParameterObject*>(parameter)->Type = type;
    reinterpret_cast<OLEParameterObject*>(parameter)->PassByref = byRef;
    OLEParameterValueSetter(parameter, value);
    return parameter;
}

RuntimeObject* text_variant(char const* text)
{
    TALVstring const s = TALVstring::FromCString(text, kEncodingUTF8);
    return StringToVariant(s.record());
}

} // namespace

TEST(OleErrorTexts, EveryHresultHasItsText)
{
    struct Case { uint32_t code; char const* text; };
    // A code without a text of its own is printed as a signed 32-bit number: 0x80004005 is
    // 2147500037, less 4294967296 gives -2147467259. The code 1 is not negative, yet it gets such
    // a text too.
    static constexpr Case cases[] = {
        { 0x80020001u, "Unknown interface" },         { 0x80020003u, "Member not found" },
        { 0x80020004u, "Parameter not found" },       { 0x80020005u, "Type mismatch" },
        { 0x80020006u, "Unknown name" },              { 0x80020007u, "No named arguments" },
        { 0x80020008u, "Bad variable type" },         { 0x80020009u, "Exception" },
        { 0x8002000Au, "Out of present range" },      { 0x8002000Bu, "Invalid index" },
        { 0x8002000Cu, "Unknown language" },          { 0x8002000Du, "Memory is locked" },
        { 0x8002000Eu, "Invalid number of parameters" }, { 0x8002000Fu, "Parameter not optional" },
        { 0x80020010u, "Invalid callee" },            { 0x80020011u, "Does not support a collection" },
        { 0x80020012u, "Division by zero" },          { 0x80020013u, "Buffer too small" },
        { 0x80040154u, "Class not registered" },      { 0x800401F2u, "Class of object cannot be determined" },
        { 0x800401F3u, "Invalid class string" },      { 0x800401F8u, "DLL for class not found" },
        { 0x80004005u, "Unknown error: -2147467259" }, { 0x800401E3u, "Unknown error: -2147221021" },
        { 0x00000001u, "Unknown error: 1" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        OleError const error = OleErrorText(HRESULT(c.code), nullptr, TALVstring());
        EXPECT_EQ(uint32_t(error.code), c.code);
        EXPECT_EQ(bytes_of(error.text), c.text);
        EXPECT_EQ(error.text.Encoding(), kEncodingASCII);
    }
    // Success gives a nil text even though a member name is passed in.
    OleError const none = OleErrorText(S_OK, nullptr, TALVstring::FromCString("Member"));
    EXPECT_EQ(none.code, 0);
    EXPECT_TRUE(none.text.IsNil());
}

TEST(OleErrorTexts, ServerExceptionsAndMemberNames)
{
    // This test does not use the fixture, so it binds the libraries itself before the first BSTR
    // is allocated.
    ASSERT_TRUE(OleBindLibraries());
    EXCEPINFO exception {};
    exception.wCode = 5;
    exception.bstrDescription = SysAllocString(u"Broken \u00e9");
    OleError const described = OleErrorText(DISP_E_EXCEPTION, &exception, TALVstring::FromCString("Fail"));
    // This is 0x80020009 read as a signed number.
    EXPECT_EQ(described.code, -2147352567);
    EXPECT_EQ(bytes_of(described.text.ToUTF8()), "Exception code 5: Broken \xc3\xa9, (failed on \"Fail\")");
    // OleErrorText only reads the description; freeing it stays with the caller.
    SysFreeString(exception.bstrDescription);

    exception.bstrDescription = nullptr;   // no description: the plain text
    EXPECT_EQ(bytes_of(OleErrorText(DISP_E_EXCEPTION, &exception, TALVstring()).text), "Exception");
    EXPECT_EQ(bytes_of(OleErrorText(DISP_E_UNKNOWNNAME, nullptr, TALVstring::FromCString("Nope")).text),
              "Unknown name, (failed on \"Nope\")");
}

TEST_F(OleConversions, VariantsBecomeValues)
{
    int32_t referenced = 77;
    // The by-reference cases hold the addresses of these two variables, so both must live as long
    // as the table.
    VARIANT inner = variant_of(VT_I4, 12);
    struct Case { VARIANT variant; int32_t varType; char const* text; char const* why; };
    // Integer results are signed 32-bit, so 0xFFFFFFFF in a VT_UI4 becomes -1, while narrower
    // types are widened by their own sign rule. The boolean 0x0100 is non-zero as a whole, but its
    // low byte is 0 and so it is False. A currency is a count of ten-thousandths: 12345 reads as
    // 1.2345.
    Case const cases[] = {
        { variant_of(VT_UI4, 0xFFFFFFFFu), kVarTypeInteger, "-1", "UI4 keeps its 32 bits" },
        { variant_of(VT_UI1, 200), kVarTypeInteger, "200", "UI1 zero-extended" },
        { variant_of(VT_I1, 0xC8), kVarTypeInteger, "-56", "I1 sign-extended" },
        { variant_of(VT_I2, 0xFFFE), kVarTypeInteger, "-2", "I2 sign-extended" },
        { variant_of(VT_UI2, 0xFFFF), kVarTypeInteger, "65535", "UI2 zero-extended" },
        { variant_of(VT_I4, 0x7FFFFFFF), kVarTypeInteger, "2147483647", "I4" },
        { variant_of(VT_BOOL, 0x0100), kVarTypeBoolean, "False", "only the low byte of a VARIANT_BOOL counts" },
        { variant_of(VT_BOOL, 0xFFFF), kVarTypeBoolean, "True", "VARIANT_TRUE" },
        { variant_of(VT_CY, 12345), kVarTypeString, "1.2345", "currency as the library's text" },
        { variant_of(VT_I8, uint64_t(-9000000000ll)), kVarTypeString, "-9000000000", "I8 as text" },
        { variant_of(VT_UI8, ~0ull), kVarTypeString, "18446744073709551615", "UI8 as text" },
        { variant_of(VT_BSTR, 0), kVarTypeString, "", "a null BSTR is the empty string" },
        { VariantByRef(VT_I4, &referenced), kVarTypeInteger, "77", "read through the reference" },
        { VariantByRef(VT_VARIANT, &inner), kVarTypeInteger, "12", "a referenced VARIANT" },
        { variant_of(VT_VARIANT, 0), kVarTypeNil, "", "VT_VARIANT only by reference" },
        { variant_of(VT_EMPTY, 0), kVarTypeNil, "", "empty" },
        { variant_of(VT_NULL, 0), kVarTypeNil, "", "null" },
        { variant_of(VT_ERROR, 5), kVarTypeNil, "", "error codes" },
        { variant_of(VT_UNKNOWN, 0), kVarTypeNil, "", "bare interfaces" },
        { variant_of(VT_DISPATCH, 0), kVarTypeNil, "", "a null dispatch" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        Held value(VARIANTToVariant(c.variant, true));
        EXPECT_EQ(VarType(value.object), c.varType);
        if (c.varType != kVarTypeNil) {
            EXPECT_EQ(string_of(value.object), c.text);
        }
    }
    VARIANT real = variant_of(VT_R4, 0);
    // The number has to go in through fltVal, since variant_of stores integer bits. 1.5 is exact
    // in both float and double, so the comparison needs no tolerance.
    real.fltVal = 1.5f;
    Held single(VARIANTToVariant(real, true));
    EXPECT_EQ(VarType(single.object), kVarTypeDouble);
    EXPECT_EQ(VariantToDouble(single.object), 1.5);

    VARIANT text = VariantOfText(u"h\u00e9llo");
    Held converted(VARIANTToVariant(text, true));
    EXPECT_EQ(string_of(converted.object), "h\xc3\xa9llo");
    // The conversion leaves the BSTR with the VARIANT, which is therefore cleared here.
    VariantClear(&text);
}

TEST_F(OleConversions, ValuesBecomeVariants)
{
    struct Case { RuntimeObject* value; VARTYPE vt; int64_t bits; char const* why; };
    // Expected bits are signed 64-bit, so the UInt64 with every bit set is listed as -1. UInt32
    // 0xFFFFFFFF has the same entry for another reason: it travels as a VT_I4.
    Case const cases[] = {
        { Int32ToVariant(-7), VT_I4, -7, "Integer" },
        { UInt32ToVariant(0xFFFFFFFFu), VT_I4, -1, "UInt32 goes as I4" },
        { BooleanToVariant(true), VT_BOOL, -1, "True is VARIANT_TRUE" },
        { BooleanToVariant(false), VT_BOOL, 0, "False" },
        { Int64ToVariant(-5000000000ll), VT_I8, -5000000000ll, "Int64 keeps its width" },
        { UInt64ToVariant(~0ull), VT_UI8, -1, "UInt64" },
        { CurrencyToVariant(12345), VT_CY, 12345, "Currency keeps its count" },
        { ColorToVariant(0x00FF8000u), VT_I4, 0x00FF8000, "Color as its integer" },
        { nullptr, VT_EMPTY, 0, "nil" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        VARIANT v = VariantToVARIANT(c.value);
        EXPECT_EQ(v.vt, c.vt);
        int64_t bits = 0;
        // Each type is read through its own union member, so bytes outside a narrow value do not
        // enter the comparison.
        if (c.vt == VT_I4)
            bits = v.lVal;
        else if (c.vt == VT_BOOL)
            bits = v.boolVal;
        else
            bits = v.llVal;
        EXPECT_EQ(bits, c.bits);
        // The table creates its values with a reference each, which is dropped once the case is
        // done. The VARIANT made from such a number needs no clearing.
        RuntimeUnlockObject(c.value);
    }
    Held text(text_variant("a\xc3\xa9"));
    VARIANT v = VariantToVARIANT(text.object);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(v.bstrVal), u"a\u00e9");
    // The text was allocated for the VARIANT, so it must be freed here; the null pointer
    // afterwards keeps it from being freed again.
    OleClearArgument(v);
    EXPECT_EQ(v.bstrVal, nullptr);

    Held real(DoubleToVariant(2.25));
    v = VariantToVARIANT(real.object);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 2.25);
}

TEST_F(OleConversions, DatesCountDaysFromTheEndOf1899)
{
    // Expected days from Python: (datetime(...) - datetime(1899, 12, 30)).total_seconds() / 86400.
    struct Case { char const* when; double days; };
    // The whole part counts days and the fraction is the time of day: 13:30 is 13.5 / 24 = 0.5625.
    // 1 March 1900 is day 61, because 31 December 1899 is day 1 and 1900 had no 29 February.
    // Before the start the count stays linear: 15 June 1850 begins at -18095, and 18:00 adds 0.75,
    // giving -18094.25.
    static constexpr Case cases[] = {
        { "1899-12-31 00:00:00", 1.0 },
        { "2024-02-29 13:30:00", 45351.5625 },
        { "1900-03-01 06:00:00", 61.25 },
        { "1850-06-15 18:00:00", -18094.25 },
        { "2038-01-19 03:14:07", 50424.13480324074 },
    };
    // Day 0 converted to the runtime's seconds gives the offset between the two scales.
    // Subtracting it turns a result back into seconds since 1899-12-30, for example 61.25 * 86400
    // = 5292000.
    Held epoch(VARIANTToVariant(variant_of(VT_DATE, 0), false));
    double const e = VariantToDouble(epoch.object);
    EXPECT_EQ(VarType(epoch.object), kVarTypeDouble);   // a Double, not a Date
    for (Case const& c : cases) {
        SCOPED_TRACE(c.when);
        Held date(CreateInstance(DateDefinition()));
        dateSQLDateTimeSetter(date.object, 0, TALVstring::FromCString(c.when).record());
        VARIANT v = VariantToVARIANT(date.object);
        EXPECT_EQ(v.vt, VT_DATE);
        // The tolerance of 1e-9 days is under a tenth of a millisecond; the checks in seconds
        // below allow a whole one.
        EXPECT_NEAR(v.date, c.days, 1e-9);
        // And back: seconds from the epoch again.
        Held back(VARIANTToVariant(v, false));
        EXPECT_NEAR(VariantToDouble(back.object), dateTotalSecondsGetter(date.object, 0), 1e-3);
        EXPECT_NEAR(VariantToDouble(back.object) - e, c.days * 86400, 1e-3);
    }
}

TEST_F(OleConversions, CurrencyTextsMatchDecimalNotation)
{
    // Expected texts from Python: format(Decimal(count).scaleb(-4).normalize(), 'f').
    struct Case { int64_t count; char const* text; };
    // Zeros at the end of the fraction are dropped, so 50000 is 5, but those of the whole part
    // stay, so 100000 is 10. A small count is padded: -5 becomes -0.0005. INT64_MIN has no
    // positive counterpart in 64 bits, which makes it the hard case for the sign.
    static constexpr Case cases[] = {
        { 12345, "1.2345" }, { 50000, "5" }, { -5, "-0.0005" }, { 100000, "10" }, { 1, "0.0001" },
        { INT64_MAX, "922337203685477.5807" }, { INT64_MIN, "-922337203685477.5808" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Held value(VARIANTToVariant(variant_of(VT_CY, uint64_t(c.count)), false));
        EXPECT_EQ(string_of(value.object), c.text);
    }
}

TEST_F(OleConversions, ParametersConvertByTheirType)
{
    struct Case { int32_t type; VARTYPE vt; int64_t bits; uint32_t width; char const* why; };
    // All rows convert 0x12347000, whose low 16 bits are 0x7000 and whose low 8 bits are 0, so a
    // narrow type shows that the upper part is cut off. Currency multiplies by 10000 instead of
    // copying the bits. The width says how many bytes of the result belong to the type.
    static constexpr Case cases[] = {
        { VT_I2, VT_I2, 0x7000, 2, "low 16 bits" },
        { VT_I4, VT_I4, 0x12347000, 4, "I4" },
        { VT_I1, VT_I1, 0x00, 1, "low 8 bits" },
        { VT_UI1, VT_UI1, 0x00, 1, "low 8 bits" },
        { VT_UI2, VT_UI2, 0x7000, 2, "low 16 bits" },
        { VT_UI4, VT_UI4, 0x12347000, 4, "UI4" },
        { VT_I8, VT_I8, 0x12347000, 8, "I8" },
        { VT_UI8, VT_UI8, 0x12347000, 8, "UI8" },
        { VT_BOOL, VT_BOOL, -1, 2, "non-zero is VARIANT_TRUE" },
        { VT_CY, VT_CY, 0x12347000ll * 10000, 8, "currency scaled to ten-thousandths" },
        { VT_NULL, VT_NULL, 0, 0, "nothing stored" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        Held parameter(new_parameter(c.type, Int32ToVariant(0x12347000)));
        RuntimeUnlockObject(reinterpret_cast<OLEParameterObject*>(parameter.object)->Value);   // the setter's own
        VARIANT v = VariantToVARIANT(parameter.object);
        EXPECT_EQ(v.vt, c.vt);
        int64_t bits = 0;
        std::memcpy(&bits, &v.llVal, c.width);
        // Sixteen-bit results are sign-extended, so that VARIANT_TRUE, stored as 0xFFFF, compares
        // as -1. 0x7000 has its top bit clear and is unchanged.
        if (c.width == 2)
            bits = int16_t(bits);
        EXPECT_EQ(bits, c.bits);
    }
    Held five(new_parameter(VT_CY, nullptr));
    // The temporary Held releases its reference at the end of this statement, and the parameter
    // keeps the value alive through its own. The result is 5 * 10000 = 50000.
    OLEParameterValueSetter(five.object, Held(Int32ToVariant(5)).object);
    EXPECT_EQ(VariantToVARIANT(five.object).cyVal.int64, 50000) << "5 reaches the server as 5, not 0.0005";

    Held real(new_parameter(VT_R4, nullptr, true));
    OLEParameterValueSetter(real.object, Held(DoubleToVariant(0.5)).object);
    VARIANT single = VariantToVARIANT(real.object);
    EXPECT_EQ(single.vt, VT_R4 | VT_BYREF);
    EXPECT_EQ(single.fltVal, 0.5f) << "the value stays inside; the argument list gives it storage";
}

TEST_F(OleConversions, UnsupportedParameterTypesRaise)
{
    for (int32_t type : { 7, 9, 10, 12, 13, 14, 15, -1, 22 }) {
        SCOPED_TRACE(type);
        // The recorder is made before the parameter and anew for each type, so every type must
        // raise exactly once, counting both the setter and the conversion. The result is then an
        // empty VARIANT.
        RaiseRecorder raises;
        Held parameter(new_parameter(type, nullptr));
        VARIANT v = VariantToVARIANT(parameter.object);
        EXPECT_EQ(v.vt, VT_EMPTY);
        EXPECT_TRUE(raises.takeOnly({ "OLEException", "Invalid/Unsupported OLE Parameter Type", 1 }));
    }
}

TEST_F(OleConversions, SafeArraysBecomeMemoryBlocks)
{
    // The bound gives the number of elements first and the lowest index second.
    SAFEARRAYBOUND three { 3, 0 };
    SAFEARRAY* numbers = SafeArrayCreate(VT_I4, 1, &three);
    for (LONG i = 0; i < 3; ++i) {
        // The elements are 0x01020304, 0x02040608 and 0x0306090C. Their bytes differ within each
        // number, so the expected bytes below show both the element order and the low-byte-first
        // order.
        int32_t value = int32_t(0x01020304 * (i + 1));
        SafeArrayPutElement(numbers, &i, &value);
    }
    Held block(SafeArrayToMemoryBlock(numbers, VT_I4));
    ASSERT_NE(block.object, nullptr);
    EXPECT_EQ(memoryBlockGetSize(block.object, 0), 12);
    EXPECT_EQ(std::memcmp(reinterpret_cast<MemoryBlockObject*>(block.object)->data,
                          "\x04\x03\x02\x01\x08\x06\x04\x02\x0c\x09\x06\x03", 12), 0);
    EXPECT_EQ(numbers->cLocks, 0u) << "access is ended again";
    SafeArrayDestroy(numbers);

    SAFEARRAYBOUND two { 2, 0 };
    SAFEARRAY* texts = SafeArrayCreate(VT_BSTR, 1, &two);
    LONG index = 0;
    BSTR ab = SysAllocString(u"ab");
    SafeArrayPutElement(texts, &index, ab);
    // SafeArrayPutElement stores a copy of a BSTR, so the original is still the test's to free.
    SysFreeString(ab);
    index = 1;
    BSTR c = SysAllocString(u"c");
    SafeArrayPutElement(texts, &index, c);
    SysFreeString(c);
    Held joined(SafeArrayToMemoryBlock(texts, VT_BSTR));
    // Strings become one byte per character here, with a zero byte between them and none after the
    // last: 2 + 1 + 1 = 4.
    ASSERT_EQ(memoryBlockGetSize(joined.object, 0), 4);
    EXPECT_EQ(std::memcmp(reinterpret_cast<MemoryBlockObject*>(joined.object)->data, "ab\0c", 4), 0);
    SafeArrayDestroy(texts);

    SAFEARRAY* variants = SafeArrayCreate(VT_VARIANT, 1, &two);
    EXPECT_EQ(SafeArrayToMemoryBlock(variants, VT_VARIANT), nullptr) << "no byte form for other element types";
    SafeArrayDestroy(variants);

    SAFEARRAYBOUND grid[2] = { { 2, 0 }, { 3, 0 } };
    SAFEARRAY* shorts = SafeArrayCreate(VT_I2, 2, grid);
    Held all(SafeArrayToMemoryBlock(shorts, VT_I2));
    // Two by three elements of two bytes each make 12.
    EXPECT_EQ(memoryBlockGetSize(all.object, 0), 12) << "every element of both dimensions";
    SafeArrayDestroy(shorts);

    VARIANT wrapped = variant_of(VT_ARRAY | VT_UI1, 0);
    SAFEARRAYBOUND five { 5, 0 };
    wrapped.parray = SafeArrayCreate(VT_UI1, 1, &five);
    Held bytes(VARIANTToVariant(wrapped, false));
    EXPECT_EQ(memoryBlockGetSize(bytes.object, 0), 5) << "an array VARIANT converts to its bytes";
    // The array belongs to the VARIANT, so clearing the VARIANT destroys it and no separate
    // SafeArrayDestroy follows.
    VariantClear(&wrapped);
}

// A server's SAFEARRAY whose bounds claim more than a block can hold (the
// product wraps past 64 bits, or past what a MemoryBlock holds) converts to
// nothing, and its access is ended again.
TEST_F(OleConversions, ASafeArrayWhoseBoundsDoNotFitBecomesNoMemoryBlock)
{
    struct Case { VARTYPE type; ULONG first, second; char const* why; };
    // In the first row 2^31 * 2^30 elements of 8 bytes make 2^64, which a 64-bit product holds as
    // 0 and which would then look like an array that fits. The last row is 2^31 bytes, one above
    // the largest signed 32-bit size.
    static constexpr Case cases[] = {
        { VT_R8, 1u << 31, 1u << 30, "2^64 bytes: the product wraps to 0" },
        { VT_I4, 1u << 31, 1u << 31, "2^64 bytes again" },
        { VT_BSTR, 1u << 31, 1u << 31, "2^62 strings" },
        { VT_UI1, 0x80000000, 1, "one byte more than a MemoryBlock holds" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        SAFEARRAYBOUND one[2] = { { 1, 0 }, { 1, 0 } };
        SAFEARRAY* array = SafeArrayCreate(c.type, 2, one);
        ASSERT_NE(array, nullptr);
        // Only the counts are raised; the storage still holds a single element. The conversion
        // must therefore refuse from the counts alone, before it reads any data.
        array->rgsabound[0].cElements = c.first;
        array->rgsabound[1].cElements = c.second;
        EXPECT_EQ(SafeArrayToMemoryBlock(array, c.type), nullptr);
        EXPECT_EQ(array->cLocks, 0u);
        // Destroying the array goes by these counts, so they have to match the real storage again
        // first.
        array->rgsabound[0].cElements = 1;
        array->rgsabound[1].cElements = 1;
        SafeArrayDestroy(array);
    }
}

// Elements past the last index a LONG holds read as failed reads.
TEST_F(OleConversions, ASafeArrayEndingAtTheLargestIndexFillsAnArray)
{
    // The three elements would have the indexes INT32_MAX - 1, INT32_MAX and one more, which a
    // LONG cannot express. A loop that simply increments a LONG index would overflow at the third.
    SAFEARRAYBOUND bound { 3, INT32_MAX - 1 };
    SAFEARRAY* array = SafeArrayCreate(VT_I4, 1, &bound);
    ASSERT_NE(array, nullptr);
    for (LONG index : { INT32_MAX - 1, INT32_MAX }) {
        int32_t value = index == INT32_MAX ? 6 : 5;
        ASSERT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
    }
    // CreateArray takes the last index, so 2 makes three elements. They receive 5, 6 and, for the
    // element that cannot be addressed, 0.
    ArrayObject* target = CreateArray(1, kArrayObject, 2);
    SafeArrayToArray(array, VT_I4, target);
    for (int32_t k = 0; k <= 2; ++k) {
        Held element(reinterpret_cast<RuntimeObject*>(RuntimeDirectReadObjectArray(target, k)));
        EXPECT_EQ(VariantToInt32(element.object), k == 0 ? 5 : k == 1 ? 6 : 0) << k;
    }
    RuntimeUnlockArray(target);
    SafeArrayDestroy(array);
}

TEST_F(OleConversions, SafeArrayElementsBothWays)
{
    SAFEARRAYBOUND bound { 1, 4 };   // one element, at index 4
    struct Case { VARTYPE type; RuntimeObject* value; int32_t varType; char const* text; };
    // Some types do not come back as they went in: a currency returns as a Double, and a VT_UI1 of
    // 65 as the one-character string A. VT_DATE elements have no conversion and give nil.
    Case const cases[] = {
        { VT_I2, Int32ToVariant(-3), kVarTypeInteger, "-3" },
        { VT_UI2, Int32ToVariant(65535), kVarTypeInteger, "65535" },
        { VT_I4, Int32ToVariant(-70000), kVarTypeInteger, "-70000" },
        { VT_R8, DoubleToVariant(2.5), kVarTypeDouble, "2.5" },
        { VT_CY, DoubleToVariant(1.25), kVarTypeDouble, "1.25" },
        { VT_I8, Int64ToVariant(-5000000000ll), kVarTypeLong, "-5000000000" },
        { VT_BOOL, BooleanToVariant(true), kVarTypeBoolean, "True" },
        { VT_BSTR, text_variant("x\xc3\xa9"), kVarTypeString, "x\xc3\xa9" },
        { VT_UI1, Int32ToVariant(65), kVarTypeString, "A" },
        { VT_DATE, DoubleToVariant(1.0), kVarTypeNil, "" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        SAFEARRAY* array = SafeArrayCreate(c.type, 1, &bound);
        LONG index = 4;
        VariantToSafeArrayElement(array, &index, c.type, c.value);
        Held back(SafeArrayElementToVariant(array, &index, c.type));
        EXPECT_EQ(VarType(back.object), c.varType);
        if (c.varType != kVarTypeNil) {
            EXPECT_EQ(string_of(back.object), c.text);
        }
        SafeArrayDestroy(array);
        RuntimeUnlockObject(c.value);
    }
    SAFEARRAY* texts = SafeArrayCreate(VT_BSTR, 1, &bound);
    LONG index = 4;
    // A newly created BSTR array holds null pointers, so there is no text to read before something
    // is put in.
    EXPECT_EQ(SafeArrayElementToVariant(texts, &index, VT_BSTR), nullptr) << "a null BSTR element gives nil";
    SafeArrayDestroy(texts);
    SAFEARRAY* numbers = SafeArrayCreate(VT_I4, 1, &bound);
    // The array has index 4 alone, so reading index 9 fails.
    index = 9;
    Held outside(SafeArrayElementToVariant(numbers, &index, VT_I4));
    EXPECT_EQ(VarType(outside.object), kVarTypeInteger) << "a failed read converts a zero";
    EXPECT_EQ(VariantToInt32(outside.object), 0);
    SafeArrayDestroy(numbers);
}

TEST_F(OleConversions, ParameterArraysOfTwoDimensions)
{
    ArrayObject* values = CreateArray(2, kArrayObject, 1, 2);   // 2 by 3
    for (int32_t i = 0; i <= 1; ++i) {
        for (int32_t j = 0; j <= 2; ++j) {
            if (i == 1 && j == 1)
                continue;   // a nil element is skipped
            // The value 10 * i + j carries both indexes, so swapped dimensions or a wrong offset
            // would give a different number; position (1, 2) holds 12.
            Held value(Int32ToVariant(10 * i + j));
            ArraySetElement2D(values, i, j, value.object);
        }
    }
    // Type 0 makes an array of VARIANTs, which can hold an empty element. The VT_I4 array has no
    // such value, so the skipped element at (1, 1) comes back as 0 there.
    for (int32_t type : { int32_t(VT_I4), 0 }) {
        SCOPED_TRACE(type);
        Held parameter(new_parameter(type, nullptr));
        OLEParameterValueArraySetter(parameter.object, values);
        VARIANT v = VariantToVARIANT(parameter.object);
        ASSERT_EQ(v.vt, VT_ARRAY | (type ? VT_I4 : VT_VARIANT));
        ASSERT_EQ(v.parray->cDims, 2);
        EXPECT_EQ(v.parray->rgsabound[0].cElements, 2u);
        EXPECT_EQ(v.parray->rgsabound[1].cElements, 3u);
        LONG where[2] = { 1, 2 };
        Held corner(SafeArrayElementToVariant(v.parray, where, VARTYPE(type)));
        EXPECT_EQ(VariantToInt32(corner.object), 12);

        ArrayObject* back = CreateArray(2, kArrayObject, 1, 2);
        SafeArrayToArray(v.parray, VARTYPE(type), back);
        for (int32_t i = 0; i <= 1; ++i) {
            for (int32_t j = 0; j <= 2; ++j) {
                Held element(ArrayGetElement2D(back, i, j));
                if (i == 1 && j == 1 && type == 0) {
                    EXPECT_EQ(element.object, nullptr) << "an empty VARIANT element comes back as nil";
                } else {
                    EXPECT_EQ(VariantToInt32(element.object), i == 1 && j == 1 ? 0 : 10 * i + j);
                }
            }
        }
        // This array has six elements, as many as the 2 by 3 source, so the number of dimensions
        // is the only reason for it to stay unfilled.
        ArrayObject* line = CreateArray(1, kArrayObject, 5);
        SafeArrayToArray(v.parray, VARTYPE(type), line);
        EXPECT_EQ(RuntimeDirectReadObjectArray(line, 0), 0u) << "another dimension count fills nothing";
        RuntimeUnlockArray(line);
        RuntimeUnlockArray(back);
        // The VARIANT made from the parameter carries an array of its own, which the test has to
        // destroy.
        SafeArrayDestroy(v.parray);
    }
    RuntimeUnlockArray(values);
}

// Chains of by-reference VARIANTs are followed up to the bound and refused
// one link past it; the value at the end of an accepted chain is read.
TEST_F(OleConversions, ReferenceChainsAreFollowedUpToTheBound)
{
    for (int links : { 1, kOleLargestReferenceChain, kOleLargestReferenceChain + 1 }) {
        SCOPED_TRACE(links);
        // There is one slot per link and one for the value. The vector gets its full size at once,
        // because growing it would move the elements the links point to.
        std::vector<VARIANT> chain(size_t(links) + 1);
        chain.back() = variant_of(VT_I4, 5);
        // Each element refers to the next one, so converting element 0 has to pass all the links
        // before it finds the 5.
        for (int i = 0; i < links; ++i)
            chain[size_t(i)] = VariantByRef(VT_VARIANT, &chain[size_t(i) + 1]);
        RaiseRecorder raises;
        Held value(VARIANTToVariant(chain[0], false));
        if (links <= kOleLargestReferenceChain) {
            EXPECT_EQ(VariantToInt32(value.object), 5);
        } else {
            EXPECT_EQ(value.object, nullptr);
            EXPECT_TRUE(raises.takeOnly({ "OLEException", kOleReferenceChainTooLong, 1 }));
        }
    }
}

// An array is read only as the elements its own description says it holds:
// the element size and the kind flag (BSTR, interface, VARIANT) both count.
TEST_F(OleConversions, ArraysAreReadOnlyAsTheElementsTheyHold)
{
    struct Case { VARTYPE made; VARTYPE readAs; bool refused; char const* why; };
    // The sizes must agree first: VT_I4 read as VT_I2 is 4 bytes against 2. VT_UNKNOWN and
    // VT_DISPATCH are both pointers of one size, so there the kind flag alone tells them apart.
    // Plain numbers of equal size carry no such flag and may be read as each other.
    static constexpr Case cases[] = {
        { VT_I4, VT_R4, false, "the same size without a kind flag reads" },
        { VT_I2, VT_BOOL, false, "two bytes either way" },
        { VT_I4, VT_I2, true, "another size" },
        { VT_UNKNOWN, VT_DISPATCH, true, "the same size, another kind of interface" },
        { VT_BSTR, VT_I4, true, "pointers are not read as numbers" },
        { VT_I4, VT_BSTR, true, "nor numbers as pointers" },
        { VT_VARIANT, VT_R8, true, "VARIANTs are not read as doubles" },
        { VT_I4, 0, true, "element type 0 reads VARIANTs" },
        { VT_I4, VARTYPE(0x1003), true, "a type with an unknown flag holds nothing" },
    };
    SAFEARRAYBOUND one { 1, 0 };
    LONG index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        SAFEARRAY* const array = SafeArrayCreate(c.made, 1, &one);
        ASSERT_NE(array, nullptr);
        RaiseRecorder raises;
        Held value(SafeArrayElementToVariant(array, &index, c.readAs));
        if (c.refused) {
            EXPECT_EQ(value.object, nullptr);
            EXPECT_TRUE(raises.takeOnly({ "OLEException", kOleArrayOfAnotherType, 1 }));
        } else {
            // A new array is filled with zeros, and zero bits mean 0 in each of the accepted
            // types.
            EXPECT_EQ(VariantToInt32(value.object), 0);
            EXPECT_EQ(raises.count(), 0u);
        }
        SafeArrayDestroy(array);
    }
}

// Every element is converted before any is stored, so a refused element
// (here one that refers to itself) leaves the whole target as it was.
TEST_F(OleConversions, ARefusedElementLeavesTheTargetAsItWas)
{
    // The VARIANT refers to its own address, so following it has no end and the bound on links has
    // to stop it.
    VARIANT self = VariantByRef(VT_VARIANT, &self);
    SAFEARRAYBOUND three { 3, 0 };
    SAFEARRAY* const array = SafeArrayCreate(VT_VARIANT, 1, &three);
    // The copy in the middle still points to self, so self must outlive the conversion. The 5 in
    // front of it matters most: a conversion that stored elements as it went would already have
    // replaced the first target value.
    VARIANT elements[3] = { variant_of(VT_I4, 5), self, variant_of(VT_I4, 7) };
    for (LONG i = 0; i < 3; ++i)
        SafeArrayPutElement(array, &i, &elements[i]);
    ArrayObject* const target = CreateArray(1, kArrayObject, 2);
    for (int32_t k = 0; k < 3; ++k) {
        Held old(Int32ToVariant(100 + k));
        // The array keeps the value alive by itself, since old drops its reference at the end of
        // each pass.
        RuntimeDirectWriteObjectArray(target, k, reinterpret_cast<uintptr_t>(old.object));
    }
    RaiseRecorder raises;
    EXPECT_FALSE(SafeArrayToArray(array, VT_VARIANT, target));
    EXPECT_TRUE(raises.takeOnly({ "OLEException", kOleReferenceChainTooLong, 1 }));
    // The target must still hold 100, 101 and 102, with neither 5 nor 7 stored.
    for (int32_t k = 0; k < 3; ++k) {
        Held element(reinterpret_cast<RuntimeObject*>(RuntimeDirectReadObjectArray(target, k)));
        EXPECT_EQ(VariantToInt32(element.object), 100 + k) << k;
    }
    RuntimeUnlockArray(target);
    SafeArrayDestroy(array);
}
