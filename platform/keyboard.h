// platform/keyboard.h: the stand-in's key state.
#pragma once

#include "platform/win_types.h"

// The state of a virtual key: high bit set while it is down. A console
// process reads no keyboard state, so no key is ever reported down.
int16_t GetAsyncKeyState(int virtualKey);
