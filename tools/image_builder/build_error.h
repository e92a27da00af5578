// tools/image_builder/build_error.h
//
// The one error of the image builder: something in its input that an image
// cannot express, or a file it cannot read or write. The message names the
// file and the place, so that the builder's single line of output says what
// to change. Also the byte helpers that every part of the builder shares:
// all numbers of an object file and of an image are little-endian, read and
// written with the loader's own helpers (ReadLE32, ReadLE16, WriteLE32).
#pragma once

#include "runtime/image/import_record_format.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The builder lives in its own namespace: its tests link the runtime, whose
// image reader has types of the same names.
namespace imagetool {

using Bytes = std::vector<uint8_t>;

class BuildError : public std::runtime_error {
public:
    explicit BuildError(std::string const& message) : std::runtime_error(message) { }
};

inline void AppendLE32(Bytes& out, uint32_t value)
{
    uint8_t word[4];
    WriteLE32(word, value);
    out.insert(out.end(), word, word + 4);
}

inline void AppendLE16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Whole files in and out; failures are BuildErrors naming the path. A
// file is written to a temporary file beside it and renamed into place
// (staged_files.h): a failed write leaves the file as it was.
Bytes ReadFileBytes(std::string const& path);
void WriteFileBytes(std::string const& path, Bytes const& bytes);

// "0x1c" for messages.
std::string Hex(uint32_t value);

} // namespace imagetool
