// tools/image_builder/tests/runtime_debug_file_test.cpp
//
// The CRC-32 by which the builder tells a runtime's own debug file from
// another, against zlib's, which the debuggers' check agrees with: every
// length around the four-byte steps, at every alignment, and continued
// across a split as a file read piece by piece is.
#include "tools/image_builder/runtime_debug_file.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace imagetool;

namespace {

TEST(DebugLinkCrc32, IsZlibsAtEveryLengthAlignmentAndSplit)
{
    Bytes bytes(80);
    uint32_t seed = 12345;
    for (uint8_t& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    for (size_t offset = 0; offset < 4; ++offset) {
        for (size_t length = 0; offset + length <= bytes.size(); ++length) {
            uint8_t const* start = bytes.data() + offset;
            uint32_t const expected = uint32_t(crc32(0, start, uInt(length)));
            ASSERT_EQ(DebugLinkCrc32(0, start, length), expected) << "offset " << offset << ", length " << length;
            for (size_t split = 0; split <= length; split += 3)
                ASSERT_EQ(DebugLinkCrc32(DebugLinkCrc32(0, start, split), start + split, length - split), expected)
                    << "offset " << offset << ", length " << length << ", split at " << split;
        }
    }
}

} // namespace
