// tests/services/keyboard_module_test.cpp
#include "platform/system/keyboard.h"
#include "runtime/objects/objects.h"
#include "services/system/keyboard_module.h"
#include "tests/support/raise_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the translation of key codes and names, the modifier and key state getters, and the
// creation of keyboard objects. The code tests are plain tables that need no state. The state test
// presses and releases simulated keys and compares the asynchronous getter with the event-based
// one. Simulated keys stay down until released, so the fixture lets go of them all after each test
// that uses it.
class KeyboardTest : public testing::Test {
protected:
    void TearDown() override { PlatformReleaseAllKeysForTesting(); }
};

} // namespace

TEST(KeyboardCodes, MacintoshCodesTranslateToVirtualKeys)
{
    struct Case { int32_t code; int32_t virtualKey; };
    // Code 0 is a real key, so a code without a key gives -1 instead. A virtual key can also be
    // passed in the upper 16 bits, stored plus one: (0x41 + 1) << 16 gives back 0x41. 65535 has
    // nothing in the upper half, so it is treated as an ordinary code and refused.
    Case const cases[] = {
        { 0, 0x41 }, { 49, 0x20 }, { 10, -1 }, { 81, -1 }, { 127, -1 }, { 36, 0x0D }, { 76, 0x0D },
        { 122, 0x70 }, { 105, 0x2C }, { (0x41 + 1) << 16, 0x41 }, { 200, -1 }, { 65535, -1 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(ConvertToWin32KeyCode(c.code), c.virtualKey) << c.code;
}

TEST(KeyboardCodes, NamesMapToVirtualKeysWithoutCase)
{
    struct Case { char const* name; uint32_t virtualKey; };
    // Unlike the numeric translation, an unknown name gives 0, not -1.
    Case const cases[] = {
        { "Page Up", 0x21 }, { "page up", 0x21 }, { "PAGE UP", 0x21 }, { "5", 0x35 }, { "q", 0x51 },
        { "F13", 0x2C },     { "`", 0xC0 },       { "\\", 0xDC },      { "Escape", 0x1B }, { "Nope", 0 },
        { "", 0 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(ConvertStringToWin32KeyCode(TALVstring::FromCString(c.name).record()), c.virtualKey) << c.name;
}

TEST(KeyboardCodes, KeyNamesComeFromTheFixedTableFirst)
{
    struct Case { int32_t code; char const* name; };
    Case const cases[] = {
        { 53, "Esc" }, { 36, "Enter" }, { 52, "Enter" }, { 76, "Enter" }, { 113, "Pause/Break" },
        { 0, "A" },    { 29, "0" },     { 81, "" },      { 10, "" },     { 41, ";" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(bytes_of(TALVstring::adopt(keyboardKeyName(nullptr, c.code)).ToUTF8()), c.name) << c.code;
    // Key 0 has no entry in the fixed table, so the name A expected above must come from the step
    // after it.
    EXPECT_EQ(keyboardFixedKeyName(0), nullptr);
}

TEST_F(KeyboardTest, AsyncStateFollowsTheKeysNonAsyncNever)
{
    struct Case { int virtualKey; int32_t parameter; };
    // The parameters -1 and -2 are accepted beside the bit values: -1 follows key 0x11 just as
    // 0x1000 does, and -2 follows 0x10 like 0x200.
    Case const cases[] = {
        { 0x10, 0x200 }, { 0x5B, 0x100 }, { 0x5C, 0x100 }, { 0x12, 0x800 }, { 0x11, 0x1000 },
        { 0x11, -1 },    { 0x10, -2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.parameter);
        // Being false before the press also shows that the key of the previous case was released.
        EXPECT_FALSE(asyncModifierKeyGetter(nullptr, c.parameter));
        PlatformSetKeyDownForTesting(c.virtualKey, true);
        EXPECT_TRUE(asyncModifierKeyGetter(nullptr, c.parameter));
        EXPECT_FALSE(modifierKeyGetter(nullptr, c.parameter)) << "no event has carried modifiers";
        PlatformSetKeyDownForTesting(c.virtualKey, false);
    }
    EXPECT_FALSE(asyncModifierKeyGetter(nullptr, 0x400));

    PlatformSetKeyDownForTesting(0x41, true);
    EXPECT_TRUE(keyboardAsyncKeyDown(nullptr, 0));
    EXPECT_TRUE(keyboardAsyncKeyDown(nullptr, (0x41 + 1) << 16));
    // A code without a key is simply not down and raises nothing; a negative code is out of bounds
    // and raises.
    EXPECT_FALSE(keyboardAsyncKeyDown(nullptr, 10));
    EXPECT_FALSE(keyboardAsyncKeyDown(nullptr, 200));
    RaiseRecorder raises;
    EXPECT_FALSE(keyboardAsyncKeyDown(nullptr, -1));
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
}

TEST(KeyboardModule, EachCallGivesAFreshObject)
{
    RuntimeObject* a = getKeyboardObject();
    RuntimeObject* b = getKeyboardObject();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
}
