// tests/text/variant/variant_conversions_test.cpp: the conversion matrix of the
// boxed values (source × target, with the cells that raise), the Date
// fallback, ConvertObjectToDate, application classes that convert, VarType,
// the hashes, the string-box pool and the Variant number texts.
#include "tests/text/variant/variant_support.h"

#include "tests/support/raise_capture.h"
#include "tests/support/number_locale_support.h"
#include "text/variant/variant_operators.h"
#include "text/variant/variant_text_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Checks values boxed as Variant objects: conversion to each target type, type numbers, hashes,
// the reuse of string boxes, class layout and number texts. The conversion matrix turns each
// result, or the class of what was raised, into one string, so values and failures stand side by
// side in a table. Boxes are made by small functions inside the tables and held by a Var, which
// releases them. Some tests change state shared by the process, such as the user locale and the
// pool of string boxes, so they first bring it to a known point or restore it afterwards.
enum class To { Int32, UInt32, Int64, UInt64, Boolean, Single, Double, Color, String, Currency };

template <typename T>
std::string number(T value)
{
    return std::to_string(value);
}

// The callers ask for 9 digits for a Single and 17 for a Double, enough to tell any two different
// values of these types apart. %g also drops trailing zeros, so 12.5 stays "12.5".
std::string real(double value, int digits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

// The unboxed value as text, or "!" followed by the class of what was raised.
std::string unbox(RuntimeObject* v, To to)
{
    // A conversion that raises still returns a value, so the recorder collects both and the raise
    // is looked at first. A plain 0 can then not hide a mismatch.
    auto call = CallRecordingRaises([&]() -> std::string {
        switch (to) {
        case To::Int32: return number(VariantToInt32(v));
        case To::UInt32: return number(VariantToUInt32(v));
        case To::Int64: return number(VariantToInt64(v));
        case To::UInt64: return number(VariantToUInt64(v));
        case To::Boolean: return VariantToBoolean(v) ? "true" : "false";
        case To::Single: return real(VariantToSingle(v), 9);
        case To::Double: return real(VariantToDouble(v), 17);
        case To::Color: return number(VariantToColor(v));
        case To::String: return bytes_of(VariantToString(v));
        // Shown as the raw integer, which counts ten-thousandths: 12.5 appears as 125000.
        case To::Currency: return number(VariantToCurrency(v));
        }
        // Reached only if the target is none of the listed values, as each case above returns.
        return "?";
    });
    if (!call.raised.empty())
        return "!" + call.raised[0].className;
    return call.value;
}

// Built as unbox writes a raise, with the leading "!", so a cell can expect a failure in the same
// way as a value.
constexpr char kMismatch[] = "!TypeMismatchException";

// Holds a function that makes the box and not the box itself, so each box is created only when its
// row runs. Targets missing from the cells are simply not checked.
struct Row {
    char const* why;
    std::function<Var()> make;
    std::vector<std::pair<To, std::string>> cells;
};

TEST(VariantConversions, MatrixOfBoxedClassesAndTargets)
{
    // Integers keep their low bits: 4000000000 as Int32 is 4000000000 - 2^32 = -294967296, and -12
    // as UInt32 is 2^32 - 12 = 4294967284. Fractions are cut toward zero, so -2.5 becomes -2, or
    // 2^64 - 2 as UInt64. Currency multiplies by 10000 and may wrap: 2^64 - 1 acts as -1 and gives
    // -10000.
    std::vector<Row> const rows = {
        { "Integer -1: same bits, sign-extended", [] { return Var(Int32ToVariant(-1)); },
          { { To::Int32, "-1" }, { To::UInt32, "4294967295" }, { To::Int64, "-1" },
            { To::UInt64, "18446744073709551615" }, { To::Boolean, "true" }, { To::Single, "-1" },
            { To::Double, "-1" }, { To::Color, "4294967295" }, { To::String, "-1" }, { To::Currency, "-10000" } } },
        { "UInt32 4000000000: zero-extended, unsigned value", [] { return Var(UInt32ToVariant(4000000000u)); },
          { { To::Int32, "-294967296" }, { To::UInt32, "4000000000" }, { To::Int64, "4000000000" },
            { To::Single, "4e+09" }, { To::Double, "4000000000" }, { To::String, "4000000000" },
            { To::Currency, "40000000000000" } } },
        { "Int64 2^32 + 5: low bits", [] { return Var(Int64ToVariant(0x100000005ll)); },
          { { To::Int32, "5" }, { To::UInt32, "5" }, { To::Int64, "4294967301" }, { To::Color, "5" },
            { To::Double, "4294967301" }, { To::String, "4294967301" }, { To::Currency, "42949673010000" } } },
        { "UInt64 2^64 - 1: unsigned value, wrapped Currency", [] { return Var(UInt64ToVariant(~0ull)); },
          { { To::Int32, "-1" }, { To::Int64, "-1" }, { To::Double, "1.8446744073709552e+19" },
            { To::String, "18446744073709551615" }, { To::Currency, "-10000" } } },
        { "String -12.9 through Val", [] { return box_text("-12.9"); },
          { { To::Int32, "-12" }, { To::UInt32, "4294967284" }, { To::Boolean, "false" }, { To::Double, "-12.9" },
            { To::String, "-12.9" }, { To::Currency, "-129000" } } },
        { "String 12.9 truncates", [] { return box_text("12.9"); }, { { To::Int32, "12" } } },
        { "String TRUE is True", [] { return box_text("TRUE"); },
          { { To::Boolean, "true" }, { To::Int32, "0" } } },
        { "String 1 is True", [] { return box_text("1"); }, { { To::Boolean, "true" } } },
        { "String yes is False", [] { return box_text("yes"); }, { { To::Boolean, "false" } } },
        { "String ' 1' is False", [] { return box_text(" 1"); }, { { To::Boolean, "false" } } },
        { "String &cFF0000 reads as &h", [] { return box_text("&cFF0000"); }, { { To::Color, "16711680" } } },
        { "Single 0.1: widened text", [] { return Var(SingleToVariant(0.1f)); },
          { { To::String, "1.0000000149011612e-01" }, { To::Boolean, "true" }, { To::Int32, "0" },
            { To::Double, "0.10000000149011612" }, { To::Currency, "1000" } } },
        { "Double 100 has an exponent", [] { return Var(DoubleToVariant(100.0)); },
          { { To::String, "1.0e+2" }, { To::Int32, "100" }, { To::Currency, "1000000" } } },
        { "Double 1.5 drops a zero exponent", [] { return Var(DoubleToVariant(1.5)); },
          { { To::String, "1.5" }, { To::Int32, "1" }, { To::UInt64, "1" }, { To::Single, "1.5" } } },
        { "Double 1.0 keeps one zero", [] { return Var(DoubleToVariant(1.0)); }, { { To::String, "1.0" } } },
        { "Double 0.5 keeps a negative exponent", [] { return Var(DoubleToVariant(0.5)); },
          { { To::String, "5.0e-01" }, { To::Boolean, "true" } } },
        { "Double 0", [] { return Var(DoubleToVariant(0.0)); },
          { { To::String, "0.0" }, { To::Boolean, "false" } } },
        { "Double -2.5 truncates toward zero", [] { return Var(DoubleToVariant(-2.5)); },
          { { To::Int32, "-2" }, { To::Int64, "-2" }, { To::UInt64, "18446744073709551614" },
            { To::Color, "4294967294" }, { To::Currency, "-25000" } } },
        { "Boolean True: white, no Currency", [] { return Var(BooleanToVariant(true)); },
          { { To::Int32, "1" }, { To::UInt32, "1" }, { To::Int64, "1" }, { To::UInt64, "1" },
            { To::Boolean, "true" }, { To::Double, "1" }, { To::Color, "16777215" }, { To::String, "True" },
            { To::Currency, kMismatch } } },
        { "Boolean False: black", [] { return Var(BooleanToVariant(false)); },
          { { To::Color, "0" }, { To::String, "False" }, { To::Int32, "0" } } },
        { "Color &hFFFFFFFF: signed, eight digits", [] { return Var(ColorToVariant(0xFFFFFFFFu)); },
          { { To::Int32, "-1" }, { To::Int64, "-1" }, { To::UInt64, "18446744073709551615" },
            { To::Double, "-1" }, { To::String, "FFFFFFFF" }, { To::Currency, kMismatch } } },
        { "Color &h0000FF: &h and six digits", [] { return Var(ColorToVariant(0xFFu)); },
          { { To::String, "&h0000FF" }, { To::Boolean, "true" } } },
        { "Color of seven digits: & and seven digits", [] { return Var(ColorToVariant(0xFF00000u)); },
          { { To::String, "&FF00000" } } },
        { "Currency 12.5: whole units toward zero, no Color", [] { return Var(CurrencyToVariant(125000)); },
          { { To::Int32, "12" }, { To::Int64, "12" }, { To::Double, "12.5" }, { To::Single, "12.5" },
            { To::String, "12.5" }, { To::Boolean, "true" }, { To::Currency, "125000" }, { To::Color, kMismatch } } },
        { "Currency -3", [] { return Var(CurrencyToVariant(-30000)); },
          { { To::Int32, "-3" }, { To::String, "-3" } } },
        { "Currency 0 is False", [] { return Var(CurrencyToVariant(0)); }, { { To::Boolean, "false" } } },
        { "nil gives the nil results silently", [] { return Var(); },
          { { To::Int32, "0" }, { To::UInt64, "0" }, { To::Boolean, "false" }, { To::Double, "0" },
            { To::Color, "0" }, { To::String, "" }, { To::Currency, "0" } } },
        { "Date at the epoch: SQL text, no Currency", [] { return date_at_seconds(0); },
          { { To::Int32, "0" }, { To::Boolean, "false" }, { To::String, "1904-01-01 00:00:00" },
            { To::Currency, kMismatch } } },
        { "Date through its seconds", [] { return date_at_seconds(3600.5); },
          { { To::Int32, "3600" }, { To::UInt32, "3600" }, { To::Int64, "3600" }, { To::Double, "3600.5" },
            { To::Single, "3600.5" }, { To::Boolean, "true" }, { To::Color, "3600" } } },
        { "A plain object has no conversion", [] { return plain_object(); },
          { { To::Int32, kMismatch }, { To::String, kMismatch }, { To::Boolean, kMismatch },
            { To::Double, kMismatch }, { To::Currency, kMismatch } } },
    };
    PlatformSetUserLocaleForTesting("de_DE.UTF-8");   // the boxed texts never use the locale
    for (Row const& row : rows) {
        SCOPED_TRACE(row.why);
        // One box serves all the cells of its row, so a conversion that changed the box would show
        // up in the cells after it.
        Var v = row.make();
        for (auto const& [to, expected] : row.cells) {
            SCOPED_TRACE(int(to));
            EXPECT_EQ(unbox(v.get(), to), expected);
        }
    }
    // The locale belongs to the whole process, so it is put back here or later tests would format
    // their numbers the German way.
    PlatformSetUserLocaleForTesting(nullptr);
}

TEST(VariantConversions, ConvertersAnswerFalseAndLeaveOutAlone)
{
    Var object = plain_object();
    // An arbitrary start value that no conversion here produces. It must survive both the object
    // without a conversion and the null object, so a caller can preset its own default.
    int32_t out = 77;
    EXPECT_FALSE(ConvertObjectToInt32(object.get(), &out));
    EXPECT_FALSE(ConvertObjectToInt32(nullptr, &out));
    EXPECT_EQ(out, 77);
    Var box = Var(Int32ToVariant(5));
    EXPECT_TRUE(ConvertObjectToInt32(box.get(), &out));
    EXPECT_EQ(out, 5);
}

// Stands in for a conversion method of an application class. It ignores its object, so a result of
// 7 proves that this function was called.
int32_t seven(RuntimeObject*) { return 7; }

TEST(VariantConversions, ApplicationClassesConvertThroughTheirMethods)
{
    // The method is found by its name and signature. It serves Int32 only: the Double conversion
    // does not go through it and raises a mismatch.
    RuntimeClass* theClass = class_with_method("Seven", "Operator_Convert%i4%o<Seven>", reinterpret_cast<void*>(seven));
    Var object(RuntimeNewObject(theClass));
    EXPECT_EQ(unbox(object.get(), To::Int32), "7");
    EXPECT_EQ(unbox(object.get(), To::Double), kMismatch);
    // Being able to convert to an integer does not change the type number, which stays that of an
    // ordinary object.
    EXPECT_EQ(VarType(object.get()), kVarTypeObject);
}

TEST(VariantConversions, DatesFromVariants)
{
    // Watches the whole test. The successful conversions and the nil one must leave it empty until
    // the count is checked, and after that each failure is taken before the next call.
    RaiseRecorder raises;
    {
        Var date(VariantToDate(Var(Int32ToVariant(-1)).get()));
        // The integer is read as unsigned seconds, so -1 becomes 2^32 - 1 = 4294967295 and not a
        // moment before the epoch.
        EXPECT_EQ(dateTotalSecondsGetter(date.get(), 0), 4294967295.0);
    }
    {
        Var date(VariantToDate(box_text("2001-02-03 04:05:06").get()));
        EXPECT_EQ(bytes_of(DateToSQLDateTime(date.get())), "2001-02-03 04:05:06");
    }
    {
        Var same = date_at_seconds(12);
        Var date(VariantToDate(same.get()));
        // A Date comes back as the same object and not as a copy, so changing the result would
        // change the source too.
        EXPECT_EQ(date.get(), same.get());
    }
    {
        Var date(VariantToDate(Var(DoubleToVariant(86400.0)).get()));
        // 86400 seconds are one day, counted from 1904-01-01.
        EXPECT_EQ(bytes_of(DateToSQLDateTime(date.get())), "1904-01-02 00:00:00");
    }
    EXPECT_EQ(VariantToDate(nullptr), nullptr);
    EXPECT_EQ(raises.count(), 0u);
    // Single is refused although Double is accepted, and Currency is refused as well.
    EXPECT_EQ(VariantToDate(Var(SingleToVariant(1.0f)).get()), nullptr);
    EXPECT_TRUE(raises.takeOnly("TypeMismatchException"));
    EXPECT_EQ(VariantToDate(Var(CurrencyToVariant(1)).get()), nullptr);
    EXPECT_TRUE(raises.takeOnly("TypeMismatchException"));
    // The result is held in a Var so that whatever comes back is released. Only the raise is
    // checked: a text that is not a date gives a format error and not a type mismatch.
    Var notADate(VariantToDate(box_text("not a date").get()));
    EXPECT_TRUE(raises.takeOnly("UnsupportedFormatException"));
    RuntimeObject* out = nullptr;
    // The lower-level converter raises on nil, while VariantToDate above returns null for it
    // without a raise.
    EXPECT_FALSE(ConvertObjectToDate(nullptr, &out));
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
}

TEST(VariantTypes, VarTypeByClass)
{
    RuntimeClass* date = LookupObjectDefinition(DateDefinition());
    // The subclass adds nothing and takes over its parent's counts, so only its descent can make
    // VarType answer 7 for it.
    RuntimeClass* dateSubclass = RuntimeNewClass(date, date->methodCount, 0, date->eventCount, date->accessorCount,
                                                 date->propertyCount);
    // The class keeps the bare record, so the temporary string has to give up its reference, or
    // the name would be released at the end of this statement.
    dateSubclass->name = TALVstring::FromCString("LaterDate").leak();
    // The size must be that of a DateObject, because instances of the subclass carry the date
    // fields as well.
    dateSubclass->objectSize = sizeof(DateObject);
    struct Case {
        char const* why;
        std::function<Var()> make;
        int32_t type;
    };
    Case const cases[] = {
        { "nil", [] { return Var(); }, 0 },
        { "Integer", [] { return Var(Int32ToVariant(1)); }, 2 },
        { "UInt32 counts as Integer", [] { return Var(UInt32ToVariant(1)); }, 2 },
        { "Int64", [] { return Var(Int64ToVariant(1)); }, 3 },
        { "UInt64 counts as Long", [] { return Var(UInt64ToVariant(1)); }, 3 },
        { "Single", [] { return Var(SingleToVariant(1)); }, 4 },
        { "Double", [] { return Var(DoubleToVariant(1)); }, 5 },
        { "Currency has no constant", [] { return Var(CurrencyToVariant(1)); }, 6 },
        { "Date", [] { return date_at_seconds(0); }, 7 },
        { "a subclass of Date", [&] { return Var(RuntimeNewObject(dateSubclass)); }, 7 },
        { "String, nil text included", [] { return Var(StringToVariant(nullptr)); }, 8 },
        { "any other object", [] { return plain_object(); }, 9 },
        { "Boolean", [] { return Var(BooleanToVariant(true)); }, 11 },
        { "Color", [] { return Var(ColorToVariant(1)); }, 16 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        Var v = c.make();
        EXPECT_EQ(VarType(v.get()), c.type);
        EXPECT_EQ(VarType(v.get()), c.type);   // and again, from the cache
    }
}

TEST(VariantTypes, HashesAgainstReferenceValues)
{
    struct Case {
        char const* why;
        std::function<Var()> make;
        uint32_t hash;
    };
    // For numbers the low word is rotated by 16 bits and XORed with the high word: 2^32 + 5 gives
    // 0x00050000 XOR 1 = 0x00050001. For "ABC" the steps are 65, then 65 * 31 + 66 = 2081, then
    // 2081 * 31 + 67 = 64578. The byte E4 is taken as signed, 228 - 256 = -28.
    Case const cases[] = {
        { "nil", [] { return Var(); }, 0 },
        { "Integer 1: halves swapped", [] { return Var(Int32ToVariant(1)); }, 0x00010000u },
        { "UInt32 1 like Integer 1", [] { return Var(UInt32ToVariant(1)); }, 0x00010000u },
        { "Color 1 like Integer 1", [] { return Var(ColorToVariant(1)); }, 0x00010000u },
        { "Int64 1: high word 0", [] { return Var(Int64ToVariant(1)); }, 0x00010000u },
        { "UInt64 1 like Int64 1", [] { return Var(UInt64ToVariant(1)); }, 0x00010000u },
        { "Int64 2^32 + 5: rotated low XOR high", [] { return Var(Int64ToVariant(0x100000005ll)); }, 0x00050001u },
        { "Double 1.0: its high word", [] { return Var(DoubleToVariant(1.0)); }, 0x3FF00000u },
        { "Single 1.0: its bits rotated", [] { return Var(SingleToVariant(1.0f)); }, 0x00003F80u },
        { "Currency 0 and False both 0", [] { return Var(CurrencyToVariant(0)); }, 0 },
        { "Boolean True is 1", [] { return Var(BooleanToVariant(true)); }, 1 },
        { "Boolean False is 0", [] { return Var(BooleanToVariant(false)); }, 0 },
        { "abc: h * 31 + byte, upper case", [] { return box_text("abc"); }, 64578 },
        { "ABC hashes as abc", [] { return box_text("ABC"); }, 64578 },
        { "empty text", [] { return box_text(""); }, 0 },
        { "a byte above 127 counts as negative", [] { return box_text("\xE4"); }, uint32_t(-28) },
        { "Date: the word hash of its seconds", [] { return date_at_seconds(1.0); }, 0x3FF00000u },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        Var v = c.make();
        EXPECT_EQ(uint32_t(VariantHash(v.get())), c.hash);
    }
    // Letters outside a to z are not folded.
    EXPECT_NE(VariantHash(box_text("\xC3\xA4").get()), VariantHash(box_text("\xC3\x84").get()));
    // A plain object hashes by identity: stable, and different for another.
    Var a = plain_object();
    // Both objects are alive at the same time, so they cannot share an address, which the identity
    // hash relies on.
    Var b = plain_object();
    EXPECT_EQ(VariantHash(a.get()), VariantHash(a.get()));
    EXPECT_NE(VariantHash(a.get()), VariantHash(b.get()));
    RuntimeObject* address = a.get();
    // The hash is taken over four bytes of the pointer itself and not over the object's contents,
    // so changing the object's fields does not change it.
    EXPECT_EQ(uint32_t(VariantHash(a.get())), ValueBlockHash(&address, 4));
}

TEST(VariantTypes, StringBoxesAreParkedAndReusedLastFirst)
{
    std::vector<RuntimeObject*> boxes;
    // Takes 20 boxes more than the pool can hold, so boxes parked by earlier tests are used up and
    // the pool is certain to be empty afterwards.
    for (int i = 0; i < int(kStringVariantPoolSize) + 20; ++i)
        boxes.push_back(StringToVariant(TALVstring::FromCString("text").record()));
    uint32_t const before = StringVariantPoolCount();   // taking the boxes emptied the pool
    EXPECT_EQ(before, 0u);
    // Released in order, boxes 0 to 255 are parked and the 20 after them are freed. Those 20
    // pointers must not be used again.
    for (RuntimeObject* box : boxes)
        RuntimeUnlockObject(box);
    // The first 256 are parked (alive, holding no text), the rest freed.
    EXPECT_EQ(StringVariantPoolCount(), kStringVariantPoolSize);
    // The last parked box is at index 255. The pool itself holds the one reference, and the text
    // has been let go so that a parked box keeps no string alive.
    EXPECT_EQ(boxes[kStringVariantPoolSize - 1]->refCount, 1);
    EXPECT_EQ(VariantStringValue(boxes[kStringVariantPoolSize - 1]), nullptr);
    Var reused(StringToVariant(TALVstring::FromCString("again").record()));
    // The box parked last is handed out first, which leaves 255 in the pool. It must carry the new
    // text and nothing of its former use.
    EXPECT_EQ(reused.get(), boxes[kStringVariantPoolSize - 1]);
    EXPECT_EQ(bytes_of(VariantToString(reused.get())), "again");
    EXPECT_EQ(StringVariantPoolCount(), kStringVariantPoolSize - 1);
}

TEST(VariantTypes, ClassShapes)
{
    // The Variant class: 34 methods, four read-only properties.
    RuntimeClass* variant = LookupObjectDefinition(VariantDefinition());
    // The table checks below read through this pointer, so the test stops here if the class is not
    // found.
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->accessorCount, 34);
    EXPECT_EQ(variant->propertyCount, 4);
    // Pins the first and last entries to their places, so a method added, removed or moved across
    // either end of the table is noticed.
    EXPECT_EQ(variant->accessorTable[0].function, reinterpret_cast<void*>(VariantEqual));
    EXPECT_EQ(variant->accessorTable[33].function, reinterpret_cast<void*>(VariantNot));
    // The boxed classes: one method a target, then Operator_Hash; no
    // Currency for Boolean and Color, no Color for Currency; a Destructor
    // for String.
    struct Shape {
        ObjectDefinition* (*definition)();
        int32_t methods;
        uint32_t size;
    };
    // Ten targets and the hash make 11 methods, the destructor makes 12 for String, and one
    // refused target makes 10. The sizes fit a value that starts at byte 24: four bytes end at 28,
    // eight at 32 and a Boolean's single byte at 25.
    Shape const shapes[] = {
        { VariantInt32Definition, 11, 28 },  { VariantUInt32Definition, 11, 28 },
        { VariantInt64Definition, 11, 32 },  { VariantUInt64Definition, 11, 32 },
        { VariantStringDefinition, 12, 28 }, { VariantSingleDefinition, 11, 28 },
        { VariantDoubleDefinition, 11, 32 }, { VariantBooleanDefinition, 10, 25 },
        { VariantColorDefinition, 10, 28 },  { VariantCurrencyDefinition, 10, 32 },
    };
    for (Shape const& shape : shapes) {
        RuntimeClass* theClass = LookupObjectDefinition(shape.definition());
        // Names the class in a failure message, since the table rows have no description of their
        // own.
        SCOPED_TRACE(StringRecordCString(theClass->name));
        EXPECT_EQ(theClass->accessorCount, shape.methods);
        EXPECT_EQ(theClass->objectSize, shape.size);
        // Both calls must give the same pointer, because a second definition would make a second
        // class for the same kind of box.
        EXPECT_EQ(shape.definition(), shape.definition());   // built once
    }
}

class VariantTextForms : public NumberLocaleTest { };

TEST_F(VariantTextForms, StrCStrAndTheRadixForms)
{
    // These checks run before the German locale is set. The same value is converted again after
    // the switch, where CStr changes to a comma and Str keeps the point.
    EXPECT_EQ(bytes_of(StringStrVariant(Var(DoubleToVariant(2.5)).get())), "2.5");
    EXPECT_EQ(bytes_of(runCStr(Var(DoubleToVariant(2.5)).get())), "2.5");
    EXPECT_EQ(bytes_of(runCStr(nullptr)), "");
    UseGermanLocale();
    EXPECT_EQ(bytes_of(runCStr(Var(DoubleToVariant(2.5)).get())), "2,5");
    EXPECT_EQ(bytes_of(runCStr(Var(SingleToVariant(0.25f)).get())), "0,25");
    EXPECT_EQ(bytes_of(runCStr(Var(Int32ToVariant(-4)).get())), "-4");
    EXPECT_EQ(bytes_of(StringStrVariant(Var(DoubleToVariant(2.5)).get())), "2.5");

    EXPECT_EQ(bytes_of(RuntimeHexVariant(Var(Int32ToVariant(-1)).get())), "FFFFFFFF");
    // Hex follows the width of the box: -1 gives 8 digits from an Int32 and 16 from an Int64.
    EXPECT_EQ(bytes_of(RuntimeHexVariant(Var(Int64ToVariant(-1)).get())), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(bytes_of(RuntimeHexVariant(box_text("255").get())), "FF");
    // Hex gives an empty text for a Double, while Oct below accepts one and cuts it first: 8.9
    // becomes 8, which is "10" in octal.
    EXPECT_EQ(bytes_of(RuntimeHexVariant(Var(DoubleToVariant(255)).get())), "");
    EXPECT_EQ(bytes_of(RuntimeBinVariant(Var(Int32ToVariant(5)).get())), "101");
    // Unlike Hex, Oct widens the Int32 to 64 bits with its sign, so -1 gives 22 digits: a 1 and 21
    // sevens.
    EXPECT_EQ(bytes_of(RuntimeOctVariant(Var(Int32ToVariant(-1)).get())), "1777777777777777777777");
    EXPECT_EQ(bytes_of(RuntimeOctVariant(Var(DoubleToVariant(8.9)).get())), "10");
    RaiseRecorder raises;
    // The returned record belongs to the caller even when the call raises, so it is released here
    // instead of being dropped.
    StringRecordRelease(RuntimeBinVariant(plain_object().get()));
    EXPECT_TRUE(raises.takeOnly("TypeMismatchException"));
}

} // namespace
