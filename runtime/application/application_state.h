// runtime/application/application_state.h
//
// The running application as the subsystems see it: the application object
// (its layout, and the one object of the process), whether Quit was called,
// the application's path and the system's script code, which the program
// sets as it starts; and the entry code's first and last calls, RuntimeInit
// and RuntimeExit. What only the program calls (the ConsoleApplication
// class, start-up, run and Quit) is declared beside its code in
// program/application/.
//
// State is process-wide and used by the main thread only.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

// The application object's layout: the header and the exit code.
struct ConsoleApplicationObject {
    RuntimeObject header;
    int32_t exitCode;   // +24: the process exit code
};
static_assert(sizeof(ConsoleApplicationObject) == 28, "console application instance");
static_assert(offsetof(ConsoleApplicationObject, exitCode) == 24, "exit code at +24");

inline constexpr char kApplicationModule[] = "application";
inline constexpr char kConsoleModule[] = "ConsoleApplication";
inline constexpr char kRuntimeMainModule[] = "RuntimeMain";

extern "C" {
// The application object, nil until the program makes or registers one.
RuntimeObject* GetConsoleAppObject();
// Keeps a new reference to the object and releases the previous one.
void SetConsoleAppObject(RuntimeObject* app);
// The entry code's first call: start-up ran before the image was loaded.
void RuntimeInit();
// The entry code's last call: the application object's exit code (without
// one, a failed assertion and 0).
int32_t RuntimeExit();
void RuntimeSetApplicationPath(StringRecord* path);
}

// The application path, empty until set.
StringRecord* RuntimeApplicationPath();
// Set by the process start-up from the user's language.
int32_t RuntimeSystemScriptCode();
void RuntimeSetSystemScriptCode(int32_t scriptCode);
// Whether Quit was called; set once, by Quit.
bool RuntimeQuitRequested();
void RuntimeSetQuitRequested();
