// Tests of Val, the numeric-text check behind IsNumeric, CDbl, CLong and the
// locale's separators.
#include "platform/system/system_info.h"
#include "runtime/windows_helpers.h"
#include "tests/support/number_locale_support.h"
#include "tests/support/string_builtins_support.h"
#include "text/numbers/locale_separators.h"
#include "text/numbers/text_to_number.h"

#include <limits>

using string_test::bytes_of;
using string_test::text;
using string_test::wide;

namespace {

// Checks the three ways text becomes a number: Val's leading number, the numeric-text reader with
// its flag, and CLong and CDbl, each in narrow and UTF-16 text where shown. They differ in what
// they accept, so each has its own table. The later tests switch process-wide settings for locale,
// reported platform and code page, and must put the platform and page back before they end.
TEST(TextToNumber, ValReadsTheLeadingNumber)
{
    // Val stops at the first character that cannot continue the number and keeps what it has:
    // "1,234" gives 1, and an exponent without digits is dropped, so "1e+" is 1.
    struct Case {
        char const* text;
        double value;
    } const cases[] = {
        { "&h1F", 31 },
        { "&HFFFFFFFF", -1 },    // a 32-bit signed result
        { "&hG", 0 },
        { "&o17", 15 },
        { "&b102", 2 },          // the bad digit is skipped
        { "&x1", 0 },
        { "&", 0 },
        { "  12abc", 12 },
        { "", 0 },
        { "1,234", 1 },
        { "-1.5e3x", -1500 },
        { "1e", 1 },
        { "1e+", 1 },
        { ".5", 0.5 },
        { "0.1", 0.1 },
        { "1d5", 1 },            // only e and E start an exponent here
        { "0x10", 0 },           // no hexadecimal floating point
        { "inf", 0 },            // nor words
        { "nan", 0 },
        { "1e400", std::numeric_limits<double>::infinity() },
        { "2.2250738585072011e-308", 2.2250738585072011e-308 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(StringVal(text(c.text).record()), c.value) << c.text;
    EXPECT_EQ(StringVal(nullptr), 0.0);
    // More than 400 characters check that the number is not limited by a short buffer, and that
    // the trailing word still ends it.
    std::string const longText = "3." + std::string(400, '1') + "junk";
    EXPECT_DOUBLE_EQ(StringVal(text(longText).record()), 3.1111111111111111);
    EXPECT_EQ(StringVal(wide(u"&h10").record()), 16);
    EXPECT_EQ(StringVal(wide(u"-2.25").record()), -2.25);
}

TEST(TextToNumber, FlagMarksTextsThatAreNotNumbers)
{
    // The rules are not Val's: grouping commas and a D exponent are accepted here, and text after
    // the number sets the flag.
    struct Case {
        char const* text;
        bool bad;
    } const cases[] = {
        { "1,234.5", false }, { "12 ", true }, { "1e", true }, { "1e5 ", false },
        { ".", true }, { "-", true }, { ".5", false }, { "-.", false },
        { "e5", true }, { "  \t42", false }, { "   ", true }, { "1.2.3", true },
        { "1D-3", false }, { "+7", false }, { "1e5x", true }, { "&hFF", false },
        { "&hFG", true }, { "&q1", true }, { "12abc", true },
    };
    for (auto const& c : cases) {
        bool bad = !c.bad;
        ParseNumericText(text(c.text), &bad);
        EXPECT_EQ(bad, c.bad) << c.text;
    }
    // A nil text must set the flag, so it starts out false here.
    bool bad = false;
    EXPECT_EQ(ParseNumericText(TALVstring(), &bad), 0.0);
    EXPECT_TRUE(bad);
}

TEST(TextToNumber, CLongReadsSixtyFourBitsAndWraps)
{
    // Unlike Val, CLong skips no leading space and takes no plus sign, so both give 0. Digits
    // beyond 64 bits wrap: 123456789012345678901 less 7 * 2^64 is -5670419503621182411.
    struct Case {
        char const* text;
        int64_t value;
    } const cases[] = {
        { "&hFF", 255 },
        { "&HffffFFFFffffFFFF", -1 },
        { "&b101", 5 },
        { "&o777", 511 },
        { "&o78", 7 },
        { "-12", -12 },
        { "+5", 0 },
        { " 5", 0 },
        { "12abc", 12 },
        { "&q1", 0 },
        { "&", 0 },
        { "", 0 },
        { "9223372036854775807", std::numeric_limits<int64_t>::max() },
        { "-9223372036854775808", std::numeric_limits<int64_t>::min() },
        { "18446744073709551617", 1 },          // 2^64 + 1 wraps to 1
        { "123456789012345678901", -5670419503621182411 },   // mod 2^64
    };
    for (auto const& c : cases)
        EXPECT_EQ(runCLong(text(c.text).record()), c.value) << c.text;
    EXPECT_EQ(runCLong(nullptr), 0);
    EXPECT_EQ(runCLong(wide(u"-40").record()), -40);
}

TEST_F(NumberLocaleTest, CDblTakesTheLocalesSeparators)
{
    EXPECT_EQ(runCDbl(text("1,234.5").record()), 1234.5);
    EXPECT_EQ(runCDbl(nullptr), 0.0);
    UseGermanLocale();
    // The two separators trade places, so the period now groups and the comma starts the decimals.
    EXPECT_EQ(runCDbl(text("1.234,5").record()), 1234.5);
    EXPECT_EQ(runCDbl(text("-0,25").record()), -0.25);
    EXPECT_EQ(runCDbl(wide(u"2,5").record()), 2.5);
}

TEST_F(NumberLocaleTest, SeparatorsInBothForms)
{
    for (bool windows9x : { false, true }) {
        PlatformReportWindows9xForTesting(windows9x);
        // The reset follows each change of the reported platform, so an answer kept from the pass
        // before cannot hide the other form.
        SystemResetWindowsNTCacheForTesting();
        // The first pass ends in the German locale, so the second has to set the plain one again.
        PlatformSetUserLocaleForTesting("C");
        TALVstring thousands, decimal, date, time;
        LocaleNumberSeparators(&thousands, &decimal, &date, &time);
        EXPECT_EQ(bytes_of(thousands), ",");
        EXPECT_EQ(bytes_of(decimal), ".");
        EXPECT_EQ(bytes_of(date), "/");
        EXPECT_EQ(bytes_of(time), ":");
        EXPECT_EQ(decimal.Encoding(), kEncodingUTF8);
        UseGermanLocale();
        // A null pointer leaves out a separator the caller does not want.
        LocaleNumberSeparators(&thousands, &decimal, nullptr, nullptr);
        EXPECT_EQ(bytes_of(thousands), ".");
        EXPECT_EQ(bytes_of(decimal), ",");
    }
    PlatformReportWindows9xForTesting(false);
    SystemResetWindowsNTCacheForTesting();
}

// Format's two separators are kept, and asked again when what they depend
// on changes. In the ANSI form the locale's text comes through the ANSI code
// page; a page this system cannot convert gives no separator at all, so a
// kept answer from another page shows.
TEST_F(NumberLocaleTest, FormatSeparatorsFollowTheLocaleAndTheCodePage)
{
    PlatformReportWindows9xForTesting(true);
    SystemResetWindowsNTCacheForTesting();
    // The page is read before the steps change it, so the end of the test can put it back.
    UINT const saved = GetACP();
    // Each step changes one thing: the locale or the code page.
    struct Step { UINT page; bool toGerman; char const* thousands; char const* decimal; };
    // The locale stays German after the second step. The third step's unusable page empties both
    // answers, and the fourth must ask again to get the German pair back, though only the page
    // changed.
    static constexpr Step steps[] = {
        { 1252, false, ",", "." },
        { 1252, true, ".", "," },
        { 59999, false, "", "" },
        { 1252, false, ".", "," },
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(testing::Message() << "page " << step.page << (step.toGerman ? ", now German" : ""));
        PlatformSetAnsiCodePageForTesting(step.page);
        if (step.toGerman)
            UseGermanLocale();
        // Page and locale are set before asking, and the reference is read within its own step
        // because the next step may change what is kept.
        FormatSeparators const& kept = LocaleFormatSeparators();
        EXPECT_EQ(kept.thousands.text(), step.thousands);
        EXPECT_EQ(kept.decimal.text(), step.decimal);
    }
    PlatformSetAnsiCodePageForTesting(saved);
    PlatformReportWindows9xForTesting(false);
    SystemResetWindowsNTCacheForTesting();
}

} // namespace
