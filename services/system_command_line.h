// services/system_command_line.h
//
// The CommandLine method of the System module: the whole command line of the
// process, program path included, exactly as the system passed it.
#pragma once

#include "runtime/talvex_abi.h"

struct RuntimeObject;

extern "C" {
// The module instance is ignored (nil is fine). On Windows NT the wide line
// in UTF-8, else the ANSI line tagged with the system encoding; nil for an
// empty line. New reference.
StringRecord* SystemGetCommandLine(RuntimeObject* self);
}
