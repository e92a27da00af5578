// tests/platform/com_subset_test.cpp
//
// The platform's component-object subset on its own: the exports of the
// "ole32" and "oleaut32" pseudo-modules, class identifiers from text, BSTR
// layout, the type changes of VariantChangeType and the checks of the
// SAFEARRAY functions.
#include "platform/com/com_library.h"
#include "platform/com/ole_automation.h"
#include "platform/process/modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

// Drives the component functions directly, and one of them through its export, mostly from tables
// of cases that check both the result code and what the call left in its output. Variants carry
// values into the type changes and into array elements, while the array tests follow one array
// through creation, access, copying and destruction. Texts belong to whoever allocated them until
// they are freed, cleared with their variant or consumed by a change in place. Arrays take copies
// of the texts put into them.
TEST(ComSubset, TheAutomationFunctionsAreExportedByName)
{
    HMODULE ole32 = LoadLibraryA("ole32.dll");
    // One name has its extension and the other has none and mixed case, so the lookup must accept
    // both spellings.
    HMODULE oleaut32 = LoadLibraryA("OleAut32");
    ASSERT_NE(ole32, nullptr);
    ASSERT_NE(oleaut32, nullptr);
    for (char const* name : { "CoInitialize", "OleInitialize", "CoCreateInstance", "CLSIDFromProgID",
                              "CLSIDFromString", "CoRegisterClassObject", "CoRevokeClassObject" }) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetProcAddress(ole32, name), nullptr);
    }
    for (char const* name : { "GetActiveObject", "SafeArrayAccessData", "SafeArrayUnaccessData", "SafeArrayCreate",
                              "SafeArrayDestroy", "SafeArrayGetElement", "SafeArrayPutElement", "SysFreeString",
                              "SysAllocString", "VariantChangeType", "VariantInit", "RegisterActiveObject" }) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetProcAddress(oleaut32, name), nullptr);
    }
    // Called the way images call it: stdcall through the export.
    auto const allocate = reinterpret_cast<BSTR(WINAPI*)(OLECHAR const*)>(
        reinterpret_cast<void*>(GetProcAddress(oleaut32, "SysAllocString")));
    BSTR text = allocate(u"abc");
    ASSERT_NE(text, nullptr);
    uint32_t bytes = 0;
    // A BSTR points at its first character, and the length stands in the four bytes before it. The
    // three UTF-16 units of "abc" make 6 bytes, the ending zero not counted.
    std::memcpy(&bytes, reinterpret_cast<char*>(text) - 4, 4);
    EXPECT_EQ(bytes, 6u) << "the length word holds bytes";
    EXPECT_EQ(text[3], 0) << "and a zero unit ends the text";
    EXPECT_EQ(SysStringLen(text), 3u);
    SysFreeString(text);
    // A null source gives a null BSTR, not an empty text.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(ComSubset, ClassIdentifiersFromText)
{
    // Only the cases with ok set go on to the field checks, which expect the one identifier in the
    // table.
    struct Case { char16_t const* text; bool ok; char const* why; };
    static constexpr Case cases[] = {
        { u"{5A1E0001-7a1f-4E55-9001-000000000031}", true, "either case" },
        { u"5A1E0001-7A1F-4E55-9001-000000000031", false, "braces are needed" },
        { u"{5A1E0001-7A1F-4E55-9001-00000000003}", false, "a digit short" },
        { u"{5A1E0001-7A1F-4E55-9001-000000000031}x", false, "nothing may follow" },
        { u"{5A1E0001-7A1F-4E55-9001+000000000031}", false, "hyphens where they belong" },
        { u"{5A1E000G-7A1F-4E55-9001-000000000031}", false, "hexadecimal digits only" },
        { u"", false, "empty" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        CLSID clsid {};
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.ok ? S_OK : CO_E_CLASSSTRING);
        if (c.ok) {
            EXPECT_EQ(clsid.Data1, 0x5A1E0001u);
            EXPECT_EQ(clsid.Data2, 0x7A1F);
            // The last byte of Data4 comes from the final two digits of the text.
            EXPECT_EQ(clsid.Data4[7], 0x31);
            OLECHAR back[39] = {};
            // 36 digits and hyphens, two braces and the ending zero make 39 units, and the
            // returned count includes the zero. The text comes back in capitals although 7a1f went
            // in small.
            EXPECT_EQ(StringFromGUID2(&clsid, back, 39), 39);
            EXPECT_EQ(std::u16string(back), u"{5A1E0001-7A1F-4E55-9001-000000000031}");
        }
    }
    CLSID clsid {};
    // Starts as a pointer that isn't null, so the check below proves that a failed creation clears
    // the output.
    void* made = &clsid;
    EXPECT_EQ(CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER, &IID_IUnknown, &made), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(made, nullptr);
    IUnknown* running = nullptr;
    EXPECT_EQ(GetActiveObject(&clsid, nullptr, &running), MK_E_UNAVAILABLE);
}

TEST(ComSubset, VariantTypeChanges)
{
    // Writes all eight bytes of the union whatever the type. On a little-endian machine a narrower
    // member then reads the low bytes, so -17 stored here is also -17 as an I4.
    auto of = [](VARTYPE vt, int64_t bits) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        v.llVal = bits;
        return v;
    };
    // Reals need a helper of their own, since passing one to the other helper would convert it to
    // an integer instead of keeping its bits.
    auto real = [](double value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        return v;
    };
    // A case with text compares the resulting BSTR, one without compares bits; neither is looked
    // at when the change should fail.
    struct Case { VARIANT source; VARTYPE to; HRESULT result; int64_t bits; char16_t const* text; char const* why; };
    BSTR number = SysAllocString(u" 42 ");
    BSTR junk = SysAllocString(u"4x");
    BSTR truth = SysAllocString(u"True");
    // The text variants, and their copies in the table, only borrow these BSTRs. They must not be
    // cleared, because each text is freed once at the end of the test.
    VARIANT text_number = of(VT_BSTR, 0);
    text_number.bstrVal = number;
    VARIANT text_junk = of(VT_BSTR, 0);
    text_junk.bstrVal = junk;
    VARIANT text_truth = of(VT_BSTR, 0);
    text_truth.bstrVal = truth;
    // Currency is an integer count of ten-thousandths: 12345 is 1.2345, 25000 is 2.5 and rounds to
    // the even 2, and 7 becomes 70000. True is -1, all bits set, not 1.
    Case const cases[] = {
        { of(VT_I4, -17), VT_BSTR, S_OK, 0, u"-17", "integers as text" },
        { of(VT_UI8, -1), VT_BSTR, S_OK, 0, u"18446744073709551615", "the whole unsigned range" },
        { of(VT_CY, 12345), VT_BSTR, S_OK, 0, u"1.2345", "currency keeps its fraction" },
        { real(0.1), VT_BSTR, S_OK, 0, u"0.1", "fifteen significant digits" },
        { of(VT_BOOL, -1), VT_BSTR, S_OK, 0, u"True", "booleans by name" },
        { text_number, VT_I4, S_OK, 42, nullptr, "text as a number, blanks around it" },
        { text_junk, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr, "text that is no number" },
        { text_truth, VT_BOOL, S_OK, -1, nullptr, "True" },
        { real(2.5), VT_I4, S_OK, 2, nullptr, "halves round to even" },
        { real(3.5), VT_I4, S_OK, 4, nullptr, "halves round to even" },
        { of(VT_I4, 300), VT_UI1, DISP_E_OVERFLOW, 0, nullptr, "too large for a byte" },
        { of(VT_I4, -1), VT_UI4, DISP_E_OVERFLOW, 0, nullptr, "no negative unsigned numbers" },
        { of(VT_CY, 25000), VT_I2, S_OK, 2, nullptr, "currency to an integer rounds to even" },
        { of(VT_I4, 7), VT_CY, S_OK, 70000, nullptr, "integers scale to ten-thousandths" },
        { of(VT_NULL, 0), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr, "null has no value" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        VARIANT out;
        // The output must be a valid variant before the call, since changing its type releases
        // what it held.
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &c.source, 0, c.to), c.result);
        if (c.result != S_OK) {
            EXPECT_EQ(out.vt, VT_EMPTY) << "a failed change leaves the destination";
            continue;
        }
        EXPECT_EQ(out.vt, c.to);
        // Picks the member as wide as the target type, because the bytes above a narrow value need
        // not be set. A BSTR falls through to the wide member, but its bits are not compared.
        int64_t const bits = c.to == VT_I4 ? out.lVal : (c.to == VT_I2 || c.to == VT_BOOL) ? out.iVal : out.llVal;
        if (c.text) {
            EXPECT_EQ(std::u16string(out.bstrVal), c.text);
        } else {
            EXPECT_EQ(bits, c.bits);
        }
        // Frees the text a change to BSTR allocated; it doesn't touch the borrowed source.
        VariantClear(&out);
    }
    // In place: the source's own BSTR is freed once the value is read.
    VARIANT in_place = of(VT_BSTR, 0);
    in_place.bstrVal = SysAllocString(u"12");
    // Source and destination are the same variant, so the text must be read before it is released.
    // It is gone afterwards, and freeing it here as well would free it twice.
    EXPECT_EQ(VariantChangeType(&in_place, &in_place, 0, VT_I2), S_OK);
    EXPECT_EQ(in_place.vt, VT_I2);
    EXPECT_EQ(in_place.iVal, 12);
    SysFreeString(number);
    SysFreeString(junk);
    SysFreeString(truth);
}

// A real that is no number, or lies outside the target's range, overflows
// an integer type and currency; the destination keeps what it held. The
// ends of each range still convert.
TEST(ComSubset, RealsOutsideTheRangeOfIntegersAndCurrencyOverflow)
{
    // NaN compares false with every limit, so a range check that only asks whether a value is too
    // small or too large lets it through.
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const infinity = std::numeric_limits<double>::infinity();
    // The bits are unsigned so that UI8 results above 2^63 fit; negative results are stored as
    // their two's complement.
    struct Case { VARTYPE from; double value; VARTYPE to; HRESULT result; uint64_t bits; char const* why; };
    // The largest I8, 2^63 - 1, has no exact double and rounds up to 2^63, so a check must refuse
    // 2^63 itself. Currency scales first: 922337203685477.5 * 10000 = 9223372036854775000 still
    // fits below 9223372036854775807, but 922337203685478 * 10000 = 9223372036854780000 doesn't.
    Case const cases[] = {
        { VT_R8, nan, VT_I1, DISP_E_OVERFLOW, 0, "NaN" },
        { VT_R8, nan, VT_I2, DISP_E_OVERFLOW, 0, "NaN" },
        { VT_R8, nan, VT_I4, DISP_E_OVERFLOW, 0, "NaN" },
        { VT_R8, nan, VT_I8, DISP_E_OVERFLOW, 0, "NaN" },
        { VT_R8, nan, VT_UI1, DISP_E_OVERFLOW, 0, "NaN" },
        { VT_R8, nan, VT_UI2, DISP_E_OVERFLOW, 0, "NaN" },
        { VT_R8, nan, VT_UI4, DISP_E_OVERFLOW, 0, "NaN" },
        { VT_R8, nan, VT_UI8, DISP_E_OVERFLOW, 0, "NaN" },
        { VT_R8, nan, VT_CY, DISP_E_OVERFLOW, 0, "NaN" },
        { VT_R4, nan, VT_I4, DISP_E_OVERFLOW, 0, "a single NaN" },
        { VT_R4, nan, VT_CY, DISP_E_OVERFLOW, 0, "a single NaN" },
        { VT_R8, infinity, VT_I8, DISP_E_OVERFLOW, 0, "infinity" },
        { VT_R8, -infinity, VT_CY, DISP_E_OVERFLOW, 0, "minus infinity" },
        { VT_R8, 0x1p63, VT_I8, DISP_E_OVERFLOW, 0, "2^63 is one past the largest I8" },
        { VT_R8, -0x1p63, VT_I8, S_OK, uint64_t(INT64_MIN), "-2^63 is the smallest I8" },
        { VT_R8, 0x1p64, VT_UI8, DISP_E_OVERFLOW, 0, "2^64 is one past the largest UI8" },
        { VT_R8, 1.5e19, VT_UI8, S_OK, 15000000000000000000ull, "above 2^63 in a UI8" },
        { VT_R8, 922337203685477.5, VT_CY, S_OK, 9223372036854775000ull, "near the largest currency" },
        { VT_R8, 922337203685478.0, VT_CY, DISP_E_OVERFLOW, 0, "past the largest currency" },
    };
    for (Case const& c : cases) {
        // The target type is part of the trace because many cases share the same description.
        SCOPED_TRACE(testing::Message() << c.why << ", to " << c.to);
        VARIANT source;
        VariantInit(&source);
        source.vt = c.from;
        // A single must be stored through its own member; written as a double, it would be read
        // back from half of the double's bytes.
        if (c.from == VT_R4)
            source.fltVal = float(c.value);
        else
            source.dblVal = c.value;
        VARIANT out;
        VariantInit(&out);
        // Gives the output a known value, so that a failure which writes anything before giving up
        // is noticed.
        out.vt = VT_I4;
        out.lVal = 77;
        EXPECT_EQ(VariantChangeType(&out, &source, 0, c.to), c.result);
        if (c.result != S_OK) {
            EXPECT_EQ(out.vt, VT_I4) << "a failed change leaves the destination";
            EXPECT_EQ(out.lVal, 77);
        } else {
            EXPECT_EQ(out.vt, c.to);
            // Compares all eight bytes, which works because the successful cases here have
            // eight-byte targets. A narrower one would need its own member.
            EXPECT_EQ(out.ullVal, c.bits);
        }
    }
}

TEST(ComSubset, SafeArraysCheckTheirBoundsAndLocks)
{
    // Each bound is a count followed by the lowest index, so the first dimension runs from -1 to 0
    // and the second from 10 to 12.
    SAFEARRAYBOUND bounds[3] = { { 2, -1 }, { 3, 10 }, { 1, 0 } };
    EXPECT_EQ(SafeArrayCreate(VT_I4, 3, bounds), nullptr) << "one or two dimensions only";
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VARTYPE(15), 1, bounds), nullptr) << "an element type outside the subset";
    struct Oversized { VARTYPE type; ULONG first, second; char const* why; };
    // A 64-bit product isn't enough to judge the size. 16 * 2^30 * 2^30 is 2^64 and wraps to 0,
    // and 16 * 0x40007FF1 * 0x3FFF8010 wraps to 16249088 bytes, which looks acceptable. The size
    // has to be checked before or during the multiplication.
    static constexpr Oversized oversized[] = {
        { VT_I4, 0x10000, 0x10000, "too large for the subset" },
        { VT_UI1, 0x10000001, 1, "one byte more than the subset holds" },
        { VT_VARIANT, 1u << 30, 1u << 30, "2^64 bytes: the product wraps to 0" },
        { VT_R8, 1u << 31, 1u << 30, "2^64 bytes again" },
        { VT_I4, 1u << 31, 1u << 31, "and again" },
        { VT_VARIANT, 0x40007FF1, 0x3FFF8010, "2^64 + 15.5 MiB: wraps to a size that would fit" },
        { VT_UI8, 0xFFFFFFFF, 0xFFFFFFFF, "the largest bounds" },
    };
    for (Oversized const& o : oversized) {
        SCOPED_TRACE(o.why);
        SAFEARRAYBOUND shape[2] = { { o.first, 0 }, { o.second, 0 } };
        EXPECT_EQ(SafeArrayCreate(o.type, 2, shape), nullptr);
    }

    // Uses only the first two bounds, which makes 2 * 3 = 6 elements.
    SAFEARRAY* grid = SafeArrayCreate(VT_VARIANT, 2, bounds);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->cbElements, 16u);
    // The highest index in both dimensions, so the element is the corner of the array.
    LONG inside[2] = { 0, 12 };
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"kept");
    EXPECT_EQ(SafeArrayPutElement(grid, inside, &text), S_OK);
    VariantClear(&text);   // the array holds its own copy
    VARIANT back;
    VariantInit(&back);
    EXPECT_EQ(SafeArrayGetElement(grid, inside, &back), S_OK);
    EXPECT_EQ(std::u16string(back.bstrVal), u"kept");
    // Reading an element also hands out a copy, which the caller must clear.
    VariantClear(&back);
    // One step outside each end in turn: 1 is above 0, -2 below -1, 13 above 12 and 9 below 10,
    // with the other index valid each time.
    LONG cases[][2] = { { 1, 12 }, { -2, 12 }, { 0, 13 }, { 0, 9 } };
    for (auto& outside : cases) {
        SCOPED_TRACE(outside[0] * 100 + outside[1]);
        EXPECT_EQ(SafeArrayGetElement(grid, outside, &back), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPutElement(grid, outside, &back), DISP_E_BADINDEX);
    }
    void* data = nullptr;
    // Access locks the array, and each access needs one matching release before it can be
    // destroyed.
    EXPECT_EQ(SafeArrayAccessData(grid, &data), S_OK);
    EXPECT_EQ(SafeArrayDestroy(grid), DISP_E_ARRAYISLOCKED) << "not while its data is held";
    EXPECT_EQ(SafeArrayUnaccessData(grid), S_OK);
    // A release without an access is refused, so the lock count can't fall below zero.
    EXPECT_EQ(SafeArrayUnaccessData(grid), E_UNEXPECTED);
    SAFEARRAY* copy = nullptr;
    EXPECT_EQ(SafeArrayCopy(grid, &copy), S_OK);
    // The original goes first, so a copy that merely shared its texts would now point at freed
    // memory.
    EXPECT_EQ(SafeArrayDestroy(grid), S_OK);
    EXPECT_EQ(SafeArrayGetElement(copy, inside, &back), S_OK) << "a copy owns its own elements";
    EXPECT_EQ(std::u16string(back.bstrVal), u"kept");
    VariantClear(&back);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

// A caller that changes an array's element size or kind flag after making
// it gets no element copied past its slot, nor read as a pointer it is
// not: element access and copies are refused, and the array is still freed
// by the type it was made with.
TEST(ComSubset, AnArrayDescribedOtherwiseThanMadeRefusesItsElements)
{
    // cleared holds the kind flags to take away and size the element size to claim, both applied
    // only after the array is made.
    struct Case { VARTYPE made; USHORT cleared; ULONG size; char const* why; };
    static constexpr Case cases[] = {
        { VT_VARIANT, FADF_VARIANT, 2, "VARIANTs described as shorts" },
        { VT_BSTR, FADF_BSTR, 4, "texts described as integers" },
        { VT_I4, 0, 16, "integers described as wider elements" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        SAFEARRAYBOUND two { 2, 0 };
        SAFEARRAY* const array = SafeArrayCreate(c.made, 1, &two);
        ASSERT_NE(array, nullptr);
        // The second element, because its place depends on the element size. Integers described as
        // 16 bytes wide would put it at offset 16, past the 8 bytes that two of them occupy.
        LONG index = 1;
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocString(u"kept");
        int32_t number = 9;
        // What is passed depends on the type: the address of a VARIANT or of a number, but for a
        // text the BSTR itself.
        void* const value = c.made == VT_VARIANT ? static_cast<void*>(&text)
                            : c.made == VT_BSTR  ? static_cast<void*>(text.bstrVal)
                                                 : static_cast<void*>(&number);
        // Has to come before the description is changed, as later puts are refused.
        ASSERT_EQ(SafeArrayPutElement(array, &index, value), S_OK);
        array->fFeatures = USHORT(array->fFeatures & ~c.cleared);
        array->cbElements = c.size;

        // A copy of 16 bytes into the 8-byte slot would end inside the guard, so it shows up as a
        // changed byte instead of damaging other variables.
        struct { uint8_t slot[8]; uint8_t guard[16]; } out;
        std::memset(&out, 0xA5, sizeof out);
        EXPECT_EQ(SafeArrayGetElement(array, &index, out.slot), DISP_E_BADVARTYPE);
        for (uint8_t byte : out.slot)
            EXPECT_EQ(byte, 0xA5);
        for (uint8_t byte : out.guard)
            ASSERT_EQ(byte, 0xA5) << "written past the element";
        EXPECT_EQ(SafeArrayPutElement(array, &index, &number), DISP_E_BADVARTYPE);
        SAFEARRAY* copy = nullptr;
        EXPECT_EQ(SafeArrayCopy(array, &copy), DISP_E_BADVARTYPE);
        // A refused copy leaves no half-built array for the caller to free.
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
        // The text is allocated for every case, even where the element is a number, and the array
        // never took it over.
        VariantClear(&text);
    }
}
