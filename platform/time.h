// platform/time.h: the stand-in's millisecond clock.
#pragma once

#include "platform/win_types.h"

// Milliseconds since an arbitrary start, 32 bits, wrapping after 49.7 days.
DWORD GetTickCount();

// Suspends the calling thread for at least that many milliseconds.
void Sleep(DWORD milliseconds);

// Adds a fixed offset to every later GetTickCount result, so that tests reach
// the 32-bit wrap at once.
void PlatformSetTickOffsetForTesting(uint32_t offset);
