// runtime/application/common_globals.h
//
// _NumericType and the functions behind Ticks, Microseconds, Beep,
// UserCancelled, the system colours, App and the user-interface globals of
// a console program. The direct array access of compiled fast paths is
// declared in arrays/direct_array_access.h, included here for the callers
// that reach it through this header.
#pragma once

#include "arrays/direct_array_access.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

// What a text is as a number: 0 not one, 1 an integer, 2 floating point.
int32_t NumericTextType(uint8_t const* text, uint32_t length);

extern "C" {
uint32_t RuntimeTicks();
double RuntimeMicroseconds();
void RuntimeBeep();
bool getUserCancelled();
// True while Ctrl+Break is held.
bool BreakKeyDown();

// Colours as R × 65536 + G × 256 + B.
uint32_t getFrameColor();
uint32_t getFillColor();
uint32_t getTextColor();
uint32_t getLightTingeColor();
uint32_t getDarkTingeColor();
uint32_t getLightBevelColor();
uint32_t getDarkBevelColor();
uint32_t GetDisabledTextColor();
uint32_t getHilightColor();

// The application object with a new reference.
RuntimeObject* getAppObject();
RuntimeObject* newAppleEventObject(StringRecord* eventClass, StringRecord* eventId, StringRecord* target);
RuntimeObject* getAppleEventTarget(StringRecord* prompt, StringRecord* label);
RuntimeObject* newAppleEventTarget(StringRecord* name, StringRecord* computer, StringRecord* zone,
                                   StringRecord* portType);
int32_t getWindowCount();
RuntimeObject* getWindow(int32_t index);
bool IsCMMClick();
void clearFocus();
void GlobalShowURL(StringRecord* url);
int32_t RuntimeTypeOfNumeric(StringRecord* text);
bool RuntimeObjectIsaDefinition(RuntimeObject* object, ObjectDefinition* definition);
}
