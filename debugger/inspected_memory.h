// debugger/inspected_memory.h
//
// How the views read memory that the IDE names. Every address comes from
// the peer and may be anything: unmapped, misaligned, a heap redzone or the
// sanitizers' own shadow in an instrumented build, or readable memory that
// holds something else than the IDE thinks. So nothing here loads through
// such an address: values, string records and class names are byte copies
// that the memory probe allows first (platform/process/memory_probe.h), and
// a string read is a new string of the copied bytes (the record itself is
// never shared, since that would write its count). Before a view calls
// anything through what it was given, it asks what the runtime knows: an
// object must be on the live-object list, an array must carry one of the
// runtime's array operation tables and the shape that table serves.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>
#include <vector>

// Copies `size` bytes from the address; false, nothing copied, when any of
// them cannot be read.
bool DebuggerReadMemory(void* to, uint32_t address, uint32_t size);

template <typename T>
bool DebuggerReadValue(uint32_t address, T& value)
{
    return DebuggerReadMemory(&value, address, sizeof value);
}

// Copies into the address; false, nothing written, when it cannot be.
bool DebuggerWriteMemory(uint32_t address, void const* from, uint32_t size);

// The string whose record is at the address (0 is the empty string), as a
// new string with the record's bytes and encoding; false when the header or
// the bytes cannot be read, or the length is beyond what a record holds.
bool DebuggerReadString(uint32_t record, TALVstring& text);

// True when the address holds a string record as the runtime keeps one:
// a count of at least 1, the text right after the header, a buffer that
// holds the length, and a header that can be written (a release writes the
// count). Anything else is not released through.
bool DebuggerIsReleasableString(uint32_t record);

// The class name of the object at the address, through its class record;
// false when any step cannot be read.
bool DebuggerReadClassName(uint32_t object, TALVstring& name);

// True when the address is that of an object on the live-object list. The
// list is indexed once for each state of it (RuntimeLiveListGeneration), so
// a flood of views costs a lookup each.
bool DebuggerIsLiveObject(uint32_t address);

// An array that the runtime made, as its header says: the storage pointer
// and one upper bound per dimension.
struct DebuggerArrayShape {
    uint32_t buffer { 0 };
    std::vector<int32_t> upperBounds;
};

// True, with the shape, when the address holds an array whose operation
// table is one of the runtime's (an element type's one-, two- or
// many-dimensional table, the structure-array table or the cast wrapper's,
// whose wrapped array must pass the same test), whose count is positive and
// whose dimension count is the one its table serves; all of it read by copy.
bool DebuggerReadArrayShape(uint32_t address, DebuggerArrayShape& shape);
