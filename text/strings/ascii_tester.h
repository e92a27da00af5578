// text/strings/ascii_tester.h
//
// The test that a run of bytes is pure ASCII (no byte with the top bit
// set; an empty run is ASCII), behind one process-wide tester object.
#pragma once

#include <cstdint>

class ASCIIByteTester {
public:
    virtual bool IsASCIIRange(uint8_t const* bytes, uint32_t count) const = 0;

protected:
    ~ASCIIByteTester() = default;
};

// Made on first use and never released.
ASCIIByteTester const& GetASCIIByteTester();
