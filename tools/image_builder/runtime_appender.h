// tools/image_builder/runtime_appender.h
//
// Makes an application executable from the runtime executable and an image:
// a copy of the runtime with the image appended at its end and the locator
// entry ("PICKLE", id 101, in the runtime's resource section) patched to the
// image's file offset (of the magic) and length (after the magic).
#pragma once

#include "tools/image_builder/build_error.h"

#include <cstdint>
#include <string>

namespace imagetool {

// File offset of the locator entry's eight data bytes in an ELF32
// executable, found through its section headers. A BuildError when the file
// has no resource section, no such entry, or one that does not fit.
uint32_t FindImageLocator(Bytes const& executable, std::string const& path);

// Where the resource directory and the locator lie in the file.
struct LocatorPlace {
    uint32_t directory;   // the directory's first byte (its magic)
    uint32_t entry;       // the locator's directory entry
    uint32_t data;        // the locator's eight data bytes
};
LocatorPlace FindLocatorPlace(Bytes const& executable, std::string const& path);

struct AppendedImage {
    Bytes file;
    uint32_t imageOffset;     // of the magic
    uint32_t locatorOffset;   // of the locator's data bytes
    LocatorPlace locator;
};

// The runtime must still carry the placeholder ("PICK" and a zero word, or
// all zeros): appending to an application executable is refused.
AppendedImage AppendImage(Bytes runtime, std::string const& runtimePath, Bytes const& image);

} // namespace imagetool
