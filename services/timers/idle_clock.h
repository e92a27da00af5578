// services/timers/idle_clock.h
//
// The tick clock of the idle pass, the background step and the background
// tasks: TickCount60 unless a test installs its own (nil restores it).
#pragma once

#include <cstdint>

using IdleClock = uint32_t (*)();
void IdleSetClockForTesting(IdleClock clock);
uint32_t IdleTickCount();
