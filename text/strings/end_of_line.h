// text/strings/end_of_line.h
//
// The EndOfLine class (its three line ends as read-only properties, and its
// conversion to, joining with and comparison with a String) and
// ReplaceLineEndings. The platform's line end is carriage return and line
// feed.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
// A new string of the two bytes 13, 10, tagged ASCII. New reference.
StringRecord* RuntimeEndOfLine();
StringRecord* RuntimeEndOfLineAdd(RuntimeObject* self, StringRecord* value);
StringRecord* RuntimeEndOfLineAddRight(RuntimeObject* self, StringRecord* value);
int32_t RuntimeEndOfLineCompare(RuntimeObject* self, StringRecord* value);
// The property strings, made once and handed out shared.
StringRecord* getMacEndOfLine(RuntimeObject* self, int32_t parameter);
StringRecord* getWin32EndOfLine(RuntimeObject* self, int32_t parameter);
StringRecord* getUNIXEndOfLine(RuntimeObject* self, int32_t parameter);
// A new EndOfLine object.
RuntimeObject* RuntimeGetEndOfLineObject();
// Every CR LF, CR and LF of the source becomes the replacement.
StringRecord* RuntimeReplaceLineEndings(StringRecord* source, StringRecord* replaceWith);
}

ObjectDefinition* EndOfLineDefinition();
