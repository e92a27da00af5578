// tools/image_builder/tests/elf_object_test.cpp
//
// Objects that are damaged or foreign are refused with a message, never
// read out of bounds.
#include "tools/image_builder/tests/image_decoder.h"

#include "tools/image_builder/elf_object.h"

#include <gtest/gtest.h>

#include <functional>

using namespace imagetool;

namespace {

// Feeds the ELF parser a known good object damaged in one way at a time and expects a BuildError
// rather than a parse. The first test runs a table of byte edits, each on its own copy, and checks
// the message. The second follows the section headers to a relocation entry and spoils its symbol
// index, checking only that the parse throws.
TEST(ElfObject, RefusesDamagedAndForeignObjects)
{
    Bytes const good = ReadFileBytes(decode::Fixture("round_trip_helper.c.o"));
    // Shows that the undamaged fixture parses, so a later refusal comes from the damage alone.
    ASSERT_NO_THROW(ParseElfObject("good.o", good));
    // The word at 32 is the file offset of the section headers, 40 bytes each. The lambdas add to
    // it: +40 reaches header 1, and a further +16 its file offset field.
    uint32_t sectionTable = ReadLE32(good.data() + 32);

    struct Case { std::function<void(Bytes&)> damage; char const* message; char const* why; };
    Case const cases[] = {
        { [](Bytes& b) { b.resize(20); }, "the ELF header lies beyond", "cut inside the header" },
        { [](Bytes& b) { b[0] = 'X'; }, "not an ELF object", "no ELF magic" },
        { [](Bytes& b) { b = { 'i', 'n', 't', ' ', 'x', ';', '\n' }; }, "not an ELF object (give the .o files",
          "a short text file is no ELF object, not a cut header" },
        { [](Bytes& b) { b = { 0x7F, 'E' }; }, "not an ELF object", "shorter than the magic" },
        { [](Bytes& b) { b.clear(); }, "is empty: not an ELF object", "an empty file" },
        { [](Bytes& b) { b[4] = 2; }, "not a little-endian 32-bit", "a 64-bit object" },
        { [](Bytes& b) { b[16] = 2; }, "not a relocatable object", "a linked executable" },
        { [](Bytes& b) { b[18] = 62; }, "not an i386 object", "x86-64 machine" },
        { [](Bytes& b) { WriteLE32(b.data() + 32, 0xFFFFFF00); }, "section header table lies beyond",
          "section headers past the end" },
        { [&](Bytes& b) { b.resize(sectionTable + 40 * 2); }, "section header table lies beyond",
          "the file cut inside the section headers" },
        { [&](Bytes& b) { WriteLE32(b.data() + sectionTable + 40 + 16, 0x7FFFFFF0); }, "lies beyond the end",
          "a section's bytes past the end" },
        { [&](Bytes& b) { WriteLE32(b.data() + sectionTable + 40, 0xFFFFFF); }, "outside its string table",
          "a section name out of range" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes bytes = good;
        c.damage(bytes);
        try {
            ParseElfObject("damaged.o", bytes);
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << "parsed without complaint";
        } catch (BuildError const& error) {
            std::string message = error.what();
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(message.rfind("damaged.o: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

TEST(ElfObject, RefusesARelocationThatNamesAMissingSymbol)
{
    // Find the relocation section of .text and point its first entry at a
    // symbol index past the table.
    Bytes bytes = ReadFileBytes(decode::Fixture("round_trip_helper.c.o"));
    uint32_t table = ReadLE32(bytes.data() + 32);
    uint16_t count = ReadLE16(bytes.data() + 48);
    bool patched = false;
    // Starts at 1 because ELF reserves section header 0 as a null entry.
    for (uint32_t i = 1; i < count && !patched; ++i) {
        uint8_t const* header = bytes.data() + table + i * 40;
        if (ReadLE32(header + 4) != kSectionRel)
            continue;
        uint32_t entry = ReadLE32(header + 16);
        // The entry's second word holds the symbol index above the low type byte, so this names
        // symbol 65535 and sets the type to kReloc32.
        WriteLE32(bytes.data() + entry + 4, (0xFFFFu << 8) | kReloc32);
        patched = true;
    }
    ASSERT_TRUE(patched);
    EXPECT_THROW(ParseElfObject("damaged.o", bytes), BuildError);
}

} // namespace
