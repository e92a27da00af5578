// platform/system/command_line.h: the process command line of the stand-in.
//
// Linux hands a process its arguments already split; Win32 callers expect one
// line. The line is formed once, as Windows forms it, from the host's
// arguments: the program path in its Windows form (drive C: is the host's
// root), then each argument after one blank, quoted by the Windows rules when
// it holds blanks, tabs or quotes (or is empty), so that splitting the line
// the Windows way gives the arguments back.
#pragma once

#include "platform/win_types.h"

#include <string>
#include <vector>

// The line in the ANSI code page (characters it lacks become "?") and in
// UTF-16. Both stay valid, unchanged, for the life of the process; the line
// is empty when the host does not tell the arguments.
LPSTR GetCommandLineA();
LPWSTR GetCommandLineW();

// Splits a line by the Windows rules into its words (the first read as a
// program path: up to the closing quote or the first blank). Returns one
// block, freed with LocalFree, holding the pointer list and the words; the
// count goes to *count. An empty line gives the running module's path alone.
// Null for a null count pointer.
LPWSTR* CommandLineToArgvW(LPCWSTR line, int* count);
// Splits parameters by the rules of the arguments after the program path.
std::vector<std::u16string> PlatformSplitArguments(std::u16string const& parameters);
// Frees a block from CommandLineToArgvW; null is fine. Returns null.
void* LocalFree(void* block);

// The line, as UTF-8, for host arguments given as UTF-8 (the first one is the
// program path).
std::string PlatformFormCommandLine(std::vector<std::string> const& arguments);

// Replaces the process's line by `utf8Line` (in its final form) for every
// later call; null goes back to the host's arguments.
void PlatformSetCommandLineForTesting(char const* utf8Line);
