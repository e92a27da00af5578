// platform/system/keyboard.h: the stand-in's key state and key names.
#pragma once

#include "platform/win_types.h"

// The state of a virtual key: high bit set while it is down. A console
// process reads no keyboard state, so no key is reported down unless a test
// has set it.
int16_t GetAsyncKeyState(int virtualKey);

// Virtual key to scan code (type 0, MAPVK_VK_TO_VSC) of a US keyboard; 0
// for a key without one or another type.
UINT MapVirtualKeyA(UINT code, UINT mapType);
// The name of the key whose scan code is in bits 16 to 23 of `keyParameter`
// (bit 24: an extended key), with its terminator; the result is the number
// of characters written without it, 0 for no such key.
int GetKeyNameTextW(LONG keyParameter, LPWSTR buffer, int size);
int GetKeyNameTextA(LONG keyParameter, LPSTR buffer, int size);

// Test seam: holds a virtual key down (or lets it up again).
void PlatformSetKeyDownForTesting(int virtualKey, bool down);
void PlatformReleaseAllKeysForTesting();

// System metrics: only SM_SWAPBUTTON (23) is answered, 0 (the primary
// button is the left one); every other index gives 0.
int GetSystemMetrics(int index);
