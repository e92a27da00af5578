// tools/image_builder/tests/image_parts_test.cpp
//
// The byte forms of records and of the image, against layouts written out
// by hand.
#include "tools/image_builder/tests/image_decoder.h"

#include "tools/image_builder/image_parts.h"

#include <gtest/gtest.h>

using namespace imagetool;

namespace {

// Adds neither a length nor a closing zero, so the expected layouts below have to spell both out.
Bytes text_bytes(std::string const& text) { return Bytes(text.begin(), text.end()); }

// Joins raw bytes and text, so that an expected record can be written as its fields in order.
Bytes concat(std::initializer_list<Bytes> pieces)
{
    Bytes out;
    for (Bytes const& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

TEST(ImageParts, EncodesEachRecordKindByteForByte)
{
    struct Case { Bytes actual; Bytes expected; char const* why; };
    // In the last row the second name starts at 2, because "a" and its zero take two bytes. The
    // numbers are written low byte first, so 0x01020304 appears as 04 03 02 01.
    Case const cases[] = {
        { EncodeRuntimeImport(true, 0x10, "RuntimeInit"),
          concat({ { 0x01, 0x01, 0x10, 0x00, 0x00, 0x00, 0x0B }, text_bytes("RuntimeInit"), { 0x00 } }),
          "kind 1, relative, first site 0x10, name length 11" },
        { EncodeRuntimeImport(false, 0x01020304, "X"),
          { 0x01, 0x00, 0x04, 0x03, 0x02, 0x01, 0x01, 'X', 0x00 },
          "kind 1, absolute, little-endian offset" },
        { EncodeLibraryImport(0x20, "abs", "libc.so.6"),
          concat({ { 0x04, 0x20, 0x00, 0x00, 0x00, 0x03 }, text_bytes("abs"), { 0x00, 0x09 },
                   text_bytes("libc.so.6"), { 0x00 } }),
          "kind 4: offset, function name, library name" },
        { EncodeAddressImport(ImportKind::StringLiteral, 0x0A0B),
          { 0x05, 0x0B, 0x0A, 0x00, 0x00 }, "kind 5: one offset" },
        { EncodeOptionText(""), { 0x00, 0x00, 0x00, 0x00, 0x00 }, "an empty option text is five bytes" },
        { EncodeOptionText("ab"), { 0x00, 0x02, 0x00, 0x00, 0x00, 'a', 'b', 0x00, 0x01, 0x00, 0x08 },
          "kind 0: length, text, UTF-8 encoding" },
        { EncodeResources({ { FourCharCode("DBAS"), 0x0102, { 0xEE } } }),
          { 0x53, 0x41, 0x42, 0x44, 0x02, 0x01, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0xEE },
          "'DBAS' is 0x44424153; 14 header bytes, then the data" },
        { EncodeSymbols({ { 0, "a" }, { 0x30, "bc" } }),
          { 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 'c', 0 },
          "count, pairs, names counted from after the pairs" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(ImageParts, RefusesNamesThatAByteCannotCount)
{
    // The length of a name is stored in one byte, so 255 is the longest that fits. Both sides of
    // that limit are tried, and the empty name is refused as well.
    EXPECT_THROW(EncodeRuntimeImport(true, 4, std::string(256, 'x')), BuildError);
    EXPECT_THROW(EncodeRuntimeImport(true, 4, ""), BuildError);
    EXPECT_NO_THROW(EncodeRuntimeImport(true, 4, std::string(255, 'x')));
    EXPECT_THROW(FourCharCode("TEX"), BuildError);
}

TEST(ImageParts, SerializesTheMagicAndSixSizedPartsInOrder)
{
    ImageParts parts;
    parts.code = { 0xC3 };
    parts.data = { 1, 2 };
    parts.imports = { 3 };
    parts.options = { 9, 9, 9 };
    Bytes image = SerializeImage(parts);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 6), "112358");
    // Six bytes of magic, six length words of four bytes and seven bytes of content make 37.
    EXPECT_EQ(image.size(), 6u + 6 * 4 + 1 + 2 + 1 + 3);
    std::vector<Bytes> split = decode::SplitImage(image);
    // The two parts left unset still appear as empty ones: a part without content keeps its length
    // word, and the later parts keep their positions.
    EXPECT_EQ(split, (std::vector<Bytes> { parts.code, parts.data, parts.imports, { }, { }, parts.options }));
}

} // namespace
