// services/timers/idle_clock.cpp
//
// The tick clock of the idle pass and the background tasks, which a test
// may replace.
#include "services/timers/idle_clock.h"

#include "runtime/memory/memory.h"

namespace {

IdleClock g_clock = nullptr;

} // namespace

uint32_t IdleTickCount() { return g_clock ? g_clock() : TickCount60(); }

void IdleSetClockForTesting(IdleClock clock) { g_clock = clock; }
