// tests/runtime/common_globals_test.cpp
#include "runtime/application/common_globals.h"

#include "arrays/array_object.h"
#include "program/application/console_application.h"
#include "program/application/service_application.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks global runtime functions against fixed answers: sorting numeric texts into types, the
// colours, user interface calls in a console program, the current application object, and direct
// access to array elements. Where a call is meant to fail, a recorder catches the raise or the
// report, so the test can go on and check which one it was. The application test changes a global
// and clears it again before it gives up its object.
TEST(NumericType, ClassifiesWholeTexts)
{
    struct Case { char const* text; int32_t type; };
    // Type 1 takes the &h, &o and &b forms, even "&h" without digits, and decimals up to
    // 2147483647. One more than that gives 2, as a point or an exponent does. A sign, a blank or a
    // trailing character gives 0, because the whole text has to fit.
    static constexpr Case cases[] = {
        { "&hFF", 1 }, { "&h", 1 }, { "&o17", 1 }, { "&b101", 1 }, { "123", 1 }, { "0", 1 },
        { "2147483647", 1 }, { "2147483648", 2 }, { "1.", 2 }, { ".5", 2 }, { "1e3", 2 },
        { "1E+3", 2 }, { "2e-1", 2 }, { "&hFG", 0 }, { "&o8", 0 }, { "&b2", 0 }, { "&x1", 0 },
        { "&", 0 }, { "-1", 0 }, { "+1", 0 }, { " 1", 0 }, { "1 ", 0 }, { ".", 0 }, { "1e3x", 0 },
        { "abc", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TALVstring text = TALVstring::FromCString(c.text);
        EXPECT_EQ(RuntimeTypeOfNumeric(text.record()), c.type);
    }
    EXPECT_EQ(RuntimeTypeOfNumeric(nullptr), 0);
}

TEST(CommonGlobals, ColoursAreInRedGreenBlueOrder)
{
    EXPECT_EQ(getFrameColor(), 0u);
    EXPECT_EQ(getDarkBevelColor(), 0u);
    EXPECT_EQ(GetDisabledTextColor(), 0x808080u);
    // Red is the highest of the three bytes: 0x0A is 10, 0x24 is 36 and 0x6A is 106. Black and
    // grey read the same in either order, so this is the colour that settles it.
    EXPECT_EQ(getHilightColor(), 0x0A246Au) << "red 10, green 36, blue 106";
}

TEST(CommonGlobals, UserInterfaceGlobalsOfAConsoleProgram)
{
    EXPECT_EQ(getWindowCount(), 0);
    EXPECT_EQ(getWindow(1), nullptr);
    EXPECT_EQ(newAppleEventObject(nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(IsCMMClick());
    EXPECT_FALSE(BreakKeyDown());
    // These three give no result to compare. The test shows only that they return in a console
    // program, with a null URL too.
    clearFocus();
    GlobalShowURL(nullptr);
    RuntimeBeep();
    EXPECT_FALSE(getUserCancelled());
    EXPECT_GT(RuntimeMicroseconds(), 0.0);
    // A remainder of 0 means the clock moves in whole milliseconds: 5000.0 passes, 5250.0 would
    // not.
    EXPECT_EQ(std::fmod(RuntimeMicroseconds(), 1000.0), 0.0);
}

TEST(CommonGlobals, AppGivesTheApplicationWithAReference)
{
    RuntimeObject* app = CreateInstance(ConsoleApplicationDefinition());   // becomes the current one
    // Read after the creation and not assumed to be 1, so the test does not depend on what
    // becoming the current application adds.
    int32_t const refs = app->refCount;
    RuntimeObject* got = getAppObject();
    EXPECT_EQ(got, app);
    EXPECT_EQ(app->refCount, refs + 1);
    RuntimeUnlockObject(got);
    EXPECT_TRUE(RuntimeObjectIsaDefinition(app, ConsoleApplicationDefinition()));
    EXPECT_FALSE(RuntimeObjectIsaDefinition(app, ServiceApplicationDefinition()));
    // Comes before the last unlock, so that the global does not go on naming an object that may be
    // gone.
    SetConsoleAppObject(nullptr);
    RuntimeUnlockObject(app);
}

TEST(DirectArrayAccess, ReadWriteAndAppendThroughTheTable)
{
    // The bound is 2, which gives elements 0 to 2. The append below therefore lands in element 3.
    ArrayObject* array = CreateArray(1, kArrayInt32, 2);
    RuntimeDirectWriteObjectArray(array, 1, 41);
    RuntimeIntArrayAppend(array, 7);
    EXPECT_EQ(RuntimeUBound(array), 3);
    EXPECT_EQ(RuntimeDirectReadIntArray(array, 1), 41u);
    EXPECT_EQ(RuntimeDirectReadIntArray(array, 3), 7u);
    {
        ReportRecorder reports;
        RuntimeDirectReadStructureArray(array, 0, nullptr);
        EXPECT_TRUE(reports.takeAssertion("commonruntime", 435));
    }
    RuntimeUnlockArray(array);
}

TEST(DirectArrayAccess, ANilArrayRaisesNilObjectException)
{
    RaiseRecorder raises;
    // Zeroed, so that the check at the end can tell if the structure read wrote to it.
    uint8_t record[8] = {};
    EXPECT_EQ(RuntimeDirectReadIntArray(nullptr, 0), 0u);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    EXPECT_EQ(RuntimeDirectReadStringArray(nullptr, 0), 0u);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    EXPECT_EQ(RuntimeDirectReadObjectArray(nullptr, 0), 0u);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    RuntimeDirectReadStructureArray(nullptr, 0, record);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    RuntimeDirectWriteObjectArray(nullptr, 0, 1);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    RuntimeDirectWriteStructureArray(nullptr, 0, uintptr_t(record));
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    RuntimeIntArrayAppend(nullptr, 7);
    EXPECT_TRUE(raises.takeOnly("NilObjectException")) << "one raise, not a second from UBound";
    EXPECT_EQ(record[0], 0) << "nothing was copied";
}
