// program/application/standard_streams.h
//
// Standard input, output and error as objects (StandardInputStream,
// StandardOutputStream; one of each kind per process, made on first use and
// never released) and the global Input. Input reads one byte at a time:
// a line ends at LF, CR or a zero byte; after a CR the next byte is taken
// when it is ready, dropped when it is the LF of a CR LF pair and kept for
// the next read otherwise. Every byte value is data, 0xFF included; only
// the end of input ends a read early.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

struct StandardOutputStreamObject {
    RuntimeObject header;
    uint8_t isOutput;   // +24: 1 standard output, 0 standard error
    uint8_t unused[3];
};
static_assert(sizeof(StandardOutputStreamObject) == 28, "standard output stream instance");
static_assert(offsetof(StandardOutputStreamObject, isOutput) == 24, "stream flag at +24");

extern "C" {
ObjectDefinition* StandardInputStreamDefinition();
ObjectDefinition* StandardOutputStreamDefinition();

// Each returns its object with a reference for the caller.
RuntimeObject* RuntimeGetStdIn();
RuntimeObject* RuntimeGetStdOut();
RuntimeObject* RuntimeGetStdErr();

// One line without its terminator, ASCII; nil for an empty line.
StringRecord* RuntimeConsoleInput();
// Up to count bytes (a byte left by the last line read counts as one);
// fewer at the end of input.
StringRecord* RuntimeConsoleInputAmount(int32_t count);

StringRecord* RuntimeStdInputReadLine(RuntimeObject* self);
// The bytes come back tagged with the encoding object's encoding, ASCII
// without one.
StringRecord* RuntimeStdInputRead(RuntimeObject* self, int32_t count, RuntimeObject* encoding);
bool RuntimeStdInputEof(RuntimeObject* self);
bool RuntimeStdInputError(RuntimeObject* self);
// Operator_Convert: a new TCPSocket over the stream's descriptor.
RuntimeObject* RuntimeStdInputAsSocket(RuntimeObject* self);

void RuntimeStdOutputStreamWriteLine(RuntimeObject* self, StringRecord* text);
void RuntimeStdOutputStreamWrite(RuntimeObject* self, StringRecord* text);
void RuntimeStdOutFlush(RuntimeObject* self);
bool RuntimeStdOutputError(RuntimeObject* self);
RuntimeObject* RuntimeStdOutputAsSocket(RuntimeObject* self);
}
