// program/application/idle_pass.h
//
// What happens while the application runs without a message loop: the idle
// pass that DoEvents runs and the background step that compiled loops call
// at their heads.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
// DoEvents: one pass, then a sleep when milliseconds >= 0.
void RuntimeDoEvents(RuntimeObject* self, int32_t milliseconds);
// One guarded idle pass on the main thread, a yield on any other.
void RuntimeDoEventsPass(bool unused);
void RuntimeIdle();
// The background step of compiled loops: at most one task run per tick,
// Escape sampled at most once a second; not guarded.
void RuntimeBackgroundTask();
}
// Resets the background step's tick memory and the user-cancel flag (tests).
void IdleResetForTesting();
