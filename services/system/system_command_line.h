// services/system/system_command_line.h
//
// The process command line: the CommandLine method of the System module,
// the whole line, program path included, exactly as the system passed it;
// and the arguments alone, the line without the program path.
#pragma once

#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

struct RuntimeObject;

extern "C" {
// The module instance is ignored (nil is fine). On Windows NT the wide line
// in UTF-8, else the ANSI line tagged with the system encoding; nil for an
// empty line. New reference.
StringRecord* SystemGetCommandLine(RuntimeObject* self);
}

// The process command line without the program path (and the blank after
// it); the whole line when no program path can be told apart.
TALVstring CommandLineArguments();
