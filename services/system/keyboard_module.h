// services/system/keyboard_module.h
//
// The Keyboard module: modifier keys, whether a key is down now, and key
// names. Key codes are Macintosh virtual key codes (0 to 127), translated to
// Windows virtual-key codes before the system is asked; a code above 127
// carries a Windows virtual-key code plus 1 in its upper 16 bits.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

ObjectDefinition* KeyboardDefinition();

extern "C" {
RuntimeObject* getKeyboardObject();
bool modifierKeyGetter(RuntimeObject* self, int32_t parameter);
bool asyncModifierKeyGetter(RuntimeObject* self, int32_t parameter);
bool menuModifierKeyGetter(bool async);
bool alternateMenuShortcutKeyGetter(bool async);
bool keyboardAsyncKeyDown(RuntimeObject* self, int32_t keyCode);
StringRecord* keyboardKeyName(RuntimeObject* self, int32_t keyCode);
// -1 for a code without a key.
int32_t ConvertToWin32KeyCode(int32_t keyCode);
// 0 for a name that is not known; names compare without regard to case.
uint32_t ConvertStringToWin32KeyCode(StringRecord* name);
// Nil when the code has no fixed name.
StringRecord* keyboardFixedKeyName(int32_t keyCode);
}
