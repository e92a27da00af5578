// runtime/application/console_output.h
//
// The one writer under all console output, and the two output entry points
// built on it: Print to standard output and the error text of the
// unhandled-exception report to standard error.
//
// A string is written whole, bytes after a zero byte included. Text that is
// not 7-bit, in any encoding but ASCII, is converted to UTF-16 and reaches
// the terminal as UTF-8, the encoding of Linux consoles; any other text is
// written byte for byte. Output errors only set the stream's error
// indicator.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdio>

// Writes the whole string to the stream and flushes it; nil writes nothing.
void WriteStringToStdStream(FILE* stream, TALVstring const& text);

extern "C" {
// Borrowed argument. A non-empty text goes to standard output followed by
// CR LF; an empty one writes nothing at all, not even the line end.
void RuntimeConsolePrint(StringRecord* text);
// Borrowed argument. A non-empty text goes to standard error, without a line
// end.
void RuntimeConsolePrintError(StringRecord* text);
}
