// runtime/application/common_globals.cpp
//
// The exported entry point _NumericType that compiled code calls directly
// and the functions behind a group of global methods:
// Ticks, Microseconds, Beep, UserCancelled, the system colours, App, and the
// user-interface globals that have nothing to do in a console program.
// Strings returned carry one reference for the caller; string arguments are
// borrowed.
#include "runtime/application/common_globals.h"

#include "platform/process/time.h"
#include "platform/system/keyboard.h"
#include "platform/windows/user_interface.h"
#include "runtime/application/application_state.h"
#include "runtime/application/idle_flags.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

#include <cmath>

// The focus functions of the plug-in interface; nil until it is built.
extern "C" void ClearFocusPane() __attribute__((weak));

namespace {

constexpr int kVirtualKeyCancel = 3;

// The system colour (red in the low byte) as a Color (red in the third).
uint32_t system_color(int index)
{
    DWORD const value = GetSysColor(index);
    return (value & 0xFF) << 16 | (value & 0xFF00) | (value >> 16 & 0xFF);
}

bool is_hex_digit(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

int32_t radix_literal_type(uint8_t const* text, uint32_t length)
{
    if (length < 2)
        return 0;
    bool (*accepts)(uint8_t) = nullptr;
    switch (text[1]) {
    case 'h': case 'H': accepts = is_hex_digit; break;
    case 'o': case 'O': accepts = [](uint8_t c) { return c >= '0' && c <= '7'; }; break;
    case 'b': case 'B': accepts = [](uint8_t c) { return c == '0' || c == '1'; }; break;
    default: return 0;
    }
    for (uint32_t i = 2; i < length; ++i) {
        if (!accepts(text[i]))
            return 0;
    }
    return 1;
}

} // namespace

int32_t NumericTextType(uint8_t const* text, uint32_t length)
{
    if (!text || length == 0)
        return 0;
    if (text[0] == '&')
        return radix_literal_type(text, length);
    if (!is_digit(text[0]) && text[0] != '.')
        return 0;
    uint32_t i = 0;
    double value = 0;
    bool floating = false;
    uint32_t digits = 0;
    for (; i < length && is_digit(text[i]); ++i, ++digits)
        value = value * 10 + (text[i] - '0');
    if (i < length && text[i] == '.') {
        floating = true;
        double scale = 0.1;
        for (++i; i < length && is_digit(text[i]); ++i, ++digits, scale /= 10)
            value += (text[i] - '0') * scale;
    }
    if (digits == 0)
        return 0;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        floating = true;
        ++i;
        bool negative = false;
        if (i < length && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        double exponent = 0;
        for (; i < length && is_digit(text[i]); ++i)
            exponent = exponent * 10 + (text[i] - '0');
        value *= std::pow(10.0, negative ? -exponent : exponent);
    }
    if (i != length)
        return 0;
    if (value > 2147483647.0 || value < -2147483647.0)
        floating = true;
    return floating ? 2 : 1;
}

extern "C" {

// ---- Time, sound and the user-cancel flag ----

uint32_t RuntimeTicks() { return TickCount60(); }
double RuntimeMicroseconds() { return double(uint32_t(GetTickCount())) * 1000.0; }
void RuntimeBeep() { MessageBeep(0); }
bool getUserCancelled() { return UserCancelledFlag(); }
bool BreakKeyDown() { return (GetAsyncKeyState(kVirtualKeyCancel) & 0x8000) != 0; }

// ---- Colours ----

uint32_t getFrameColor() { return 0; }
uint32_t getFillColor() { return 0; }
uint32_t getTextColor() { return 0; }
uint32_t getLightTingeColor() { return 0; }
uint32_t getDarkTingeColor() { return 0; }
uint32_t getLightBevelColor() { return 0; }
uint32_t getDarkBevelColor() { return 0; }
uint32_t GetDisabledTextColor() { return system_color(kColorGrayText); }
uint32_t getHilightColor() { return system_color(kColorHighlight); }

// ---- The application and the user-interface globals ----

RuntimeObject* getAppObject()
{
    RuntimeObject* app = GetConsoleAppObject();
    RuntimeLockObject(app);
    return app;
}

RuntimeObject* newAppleEventObject(StringRecord*, StringRecord*, StringRecord*) { return nullptr; }
RuntimeObject* getAppleEventTarget(StringRecord*, StringRecord*) { return nullptr; }
RuntimeObject* newAppleEventTarget(StringRecord*, StringRecord*, StringRecord*, StringRecord*)
{
    return nullptr;
}
int32_t getWindowCount() { return 0; }
RuntimeObject* getWindow(int32_t) { return nullptr; }
bool IsCMMClick() { return RuntimeContextualClick(); }

void clearFocus()
{
    if (ClearFocusPane)
        ClearFocusPane();
}

void GlobalShowURL(StringRecord*) { }

int32_t RuntimeTypeOfNumeric(StringRecord* text)
{
    return text ? NumericTextType(reinterpret_cast<uint8_t const*>(StringRecordCString(text)), text->length)
                : 0;
}

bool RuntimeObjectIsaDefinition(RuntimeObject* object, ObjectDefinition* definition)
{
    return RuntimeObjectIsa(object, LookupObjectDefinition(definition));
}

} // extern "C"
