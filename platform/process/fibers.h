// platform/process/fibers.h: fibers of the stand-in, on the calling system thread.
//
// A fiber is a stack and a saved context; SwitchToFiber saves the running
// fiber's callee-kept registers, x87 control word and MXCSR and resumes the
// other one exactly where it last switched away (a fresh fiber starts in its
// start routine). Every fiber stack is mapped by itself with an inaccessible
// guard page below it, so running off its end faults instead of writing
// into other memory, and its first frame's saved frame pointer is 0, so that
// a walk of saved frame pointers ends at the fiber's base.
//
// Only the one system thread that called ConvertThreadToFiber uses fibers.
// A start routine must never return (there is nothing to return to); a
// fiber is deleted only from another fiber. Under AddressSanitizer every
// switch is announced to the sanitizer.
#pragma once

#include "platform/win_types.h"

typedef void(WINAPI* LPFIBER_START_ROUTINE)(LPVOID parameter);

// Makes the calling thread a fiber (its own stack); returns it, or the one
// made before when called again.
LPVOID ConvertThreadToFiber(LPVOID parameter);
// A new fiber whose stack holds at least `stackSize` bytes (0: 1 MiB) and
// which starts in `start` with `parameter`; nil when the stack cannot be
// mapped (last error ERROR_NOT_ENOUGH_MEMORY) or no fiber runs yet
// (ERROR_INVALID_PARAMETER).
LPVOID CreateFiber(SIZE_T stackSize, LPFIBER_START_ROUTINE start, LPVOID parameter);
// Resumes the fiber; switching to the running fiber does nothing.
void SwitchToFiber(LPVOID fiber);
// Frees a fiber's stack and record; the running fiber and the thread's own
// fiber are refused (nothing happens).
void DeleteFiber(LPVOID fiber);
// The running fiber, nil before ConvertThreadToFiber.
LPVOID PlatformCurrentFiber();

// The lowest and highest address of a fiber's usable stack (not the guard
// page); both 0 for the thread's own fiber.
void PlatformFiberStackBounds(LPVOID fiber, uintptr_t* low, uintptr_t* high);
