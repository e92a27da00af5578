// tests/runtime/image_format_test.cpp
//
// The import-record format, splitting an image into its parts, and the
// check of a whole image: one small image for each kind of damage, with the
// fault that must refuse it.
#include "runtime/image/image_format.h"

#include "tests/support/image_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A false result from next means either the end or damage, so failed is asked once the loop is
// over. Records read before the damage are still returned.
std::vector<ImportRecord> read_all(Bytes const& b, bool* failed = nullptr)
{
    ImportReader reader(b.data(), uint32_t(b.size()));
    std::vector<ImportRecord> out;
    ImportRecord record;
    while (reader.next(record))
        out.push_back(record);
    if (failed)
        *failed = reader.failed();
    return out;
}

// A code part of `words` zero words.
Bytes code_of(uint32_t words) { return Bytes(words * 4, 0); }

// Writes a literal record at byte w: a reference count, a buffer pointer left at 0, the buffer
// size, the text length and one more word make a 20-byte header, and the buffer follows with a
// length byte, the text and a zero byte. Hence the default size of text + 2: "abc" has a buffer of
// 5 and takes 25 bytes. The caller must supply enough data, and a text of at most 255 bytes, since
// the length byte holds no more.
void put_literal(Bytes& data, uint32_t w, std::string const& text, uint32_t bufferSize = 0)
{
    uint8_t* p = data.data() + w;
    WriteLE32(p, 1);
    WriteLE32(p + 4, 0);
    WriteLE32(p + 8, bufferSize ? bufferSize : uint32_t(text.size()) + 2);
    WriteLE32(p + 12, uint32_t(text.size()));
    WriteLE32(p + 16, 0x08000100);
    p[20] = uint8_t(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        p[21 + i] = uint8_t(text[i]);
    p[21 + text.size()] = 0;
}

// A sound image with one record of each kind:
//   kind 1 "RuntimeLockString", chain 4 -> 12; kind 4 strlen in libc, chain 32
//   kind 2 at 20 (data offset 16), kind 3 at 24 (code offset 40)
//   kind 5 at 28 (the literal "abc" at data offset 8)
struct TestImage {
    // 16 words are 64 bytes, so the last place where a whole word fits is 60. The damage cases
    // further down are built around that edge.
    Bytes code = code_of(16);
    Bytes data = Bytes(96, 0);
    Bytes imports, symbols, resources, options;

    TestImage()
    {
        // Before linking, a code word holds what its fix-up needs. Word 4 holds the next site of
        // its chain, and word 12 stays 0, which ends it. Words 20, 24 and 28 hold plain offsets
        // into the data or the code.
        WriteLE32(code.data() + 4, 12);
        WriteLE32(code.data() + 20, 16);
        WriteLE32(code.data() + 24, 40);
        WriteLE32(code.data() + 28, 8);
        put_literal(data, 8, "abc");
        runtime_import(4);
        address_import(ImportKind::DataAddress, 20);
        address_import(ImportKind::CodeAddress, 24);
        address_import(ImportKind::StringLiteral, 28);
        // Comes last so that a test can drop the final byte of the imports and cut this record
        // short. Word 32 is 0, so its chain has a single site.
        imports.push_back(4); put32(imports, 32); put_name(imports, "strlen"); put_name(imports, "libc.so.6");
        // One pair, with code offset 0 and name offset 0, followed by the names. Name offsets
        // count from the end of the pairs, so 0 is the "m" and 2 would already be past the names.
        put32(symbols, 1); put32(symbols, 0); put32(symbols, 0);
        symbols.push_back('m'); symbols.push_back(0);
        // A 14-byte header (type, two-byte id, a word, data size) and then the two bytes that the
        // size word promises.
        put32(resources, 0x54455854); resources.push_back(1); resources.push_back(0);
        put32(resources, 0); put32(resources, 2); resources.push_back('h'); resources.push_back('i');
        options.push_back(0); put32(options, 0);   // kind 0 of length 0: five bytes
    }
    void runtime_import(uint32_t first)
    {
        imports.push_back(1); imports.push_back(1); put32(imports, first); put_name(imports, "RuntimeLockString");
    }
    void address_import(ImportKind kind, uint32_t offset)
    {
        imports.push_back(uint8_t(kind)); put32(imports, offset);
    }
    void set_code(uint32_t offset, uint32_t value) { WriteLE32(code.data() + offset, value); }
    void set_data(uint32_t offset, uint32_t value) { WriteLE32(data.data() + offset, value); }
    // The result points into the vectors. Take it after the last change to the image, because a
    // vector that grows may move its bytes.
    ImageParts parts() const
    {
        return ImageParts { code.data(), uint32_t(code.size()), data.data(), uint32_t(data.size()),
                            imports.data(), uint32_t(imports.size()), symbols.data(), uint32_t(symbols.size()),
                            resources.data(), uint32_t(resources.size()), options.data(), uint32_t(options.size()) };
    }
};

// Puts a size word before each part, in the fixed order that SplitImageParts reads back. Nothing
// follows the options.
Bytes serialize(TestImage const& image)
{
    Bytes out;
    for (Bytes const* part : { &image.code, &image.data, &image.imports, &image.symbols,
                               &image.resources, &image.options }) {
        put32(out, uint32_t(part->size()));
        out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

} // namespace

TEST(ImportReader, ReadsTheRecordKinds)
{
    // Kind 1, flag 1, offset 0x10, then the name length 0x0B, which is the 11 letters of
    // "RuntimeInit".
    Bytes b = { 0x01, 0x01, 0x10, 0x00, 0x00, 0x00, 0x0B };
    for (char c : std::string("RuntimeInit")) b.push_back(uint8_t(c));
    b.push_back(0);
    b.push_back(0x00);                 // a kind of 0 is skipped
    b.push_back(0x02); put32(b, 8);
    b.push_back(0x07);                 // and so is one above 5
    b.push_back(0x03); put32(b, 12);
    b.push_back(0x04); put32(b, 20); put_name(b, "strlen"); put_name(b, "libc.so.6");
    b.push_back(0x05); put32(b, 24);
    b.push_back(0x01); b.push_back(0x00); put32(b, 4); put_name(b, "x");

    // Starts as the opposite of the expected result, so the check also shows that read_all set it.
    bool failed = true;
    auto records = read_all(b, &failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].kind, ImportKind::RuntimeFunction);
    EXPECT_TRUE(records[0].relative);
    EXPECT_EQ(records[0].offset, 0x10u);
    EXPECT_EQ(records[0].name, "RuntimeInit");
    EXPECT_EQ(records[1].kind, ImportKind::DataAddress);
    EXPECT_EQ(records[1].offset, 8u);
    EXPECT_EQ(records[2].kind, ImportKind::CodeAddress);
    EXPECT_EQ(records[3].kind, ImportKind::LibraryFunction);
    EXPECT_EQ(records[3].name, "strlen");
    EXPECT_EQ(records[3].library, "libc.so.6");
    EXPECT_EQ(records[4].kind, ImportKind::StringLiteral);
    EXPECT_FALSE(records[5].relative) << "a flag other than 1 is absolute";
}

TEST(ImportReader, RefusesRecordsCutShortOrWithZeroInAName)
{
    struct Case { Bytes bytes; char const* why; };
    // Each entry breaks one step of reading a record. In the third, the length 2 covers "ab" and a
    // 'c' stands where the zero byte belongs; in the fourth, the length and the last byte are
    // right and only the zero within the 3 letters is wrong.
    Case const cases[] = {
        { { 0x02, 0x01, 0x00 }, "offset word cut short" },
        { { 0x01, 0x01, 0, 0, 0, 0, 5, 'a', 'b' }, "name longer than the part" },
        { { 0x01, 0x01, 0, 0, 0, 0, 2, 'a', 'b', 'c' }, "name without its zero byte" },
        { { 0x01, 0x01, 0, 0, 0, 0, 3, 'a', 0, 'c', 0 }, "a zero byte inside the name" },
        { { 0x04, 0, 0, 0, 0, 1, 'f', 0 }, "library name missing" },
        { { 0x01 }, "kind byte alone" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        bool failed = false;
        read_all(c.bytes, &failed);
        EXPECT_TRUE(failed);
    }
}

TEST(ImportRecordFormat, EncodedRecordsReadBackAsWritten)
{
    // Names of the greatest length, used for both the function and the library in one record,
    // bring the encoder close to the size that kImportRecordMaxSize has to allow for.
    std::string const longest(kImportNameMaxLength, 'n');
    ImportRecord const records[] = {
        { ImportKind::RuntimeFunction, true, 0x10, "RuntimeInit", { } },
        { ImportKind::RuntimeFunction, false, 0xFFFFFFFC, longest, { } },
        { ImportKind::DataAddress, false, 8, { }, { } },
        { ImportKind::CodeAddress, false, 0x01020304, { }, { } },
        { ImportKind::LibraryFunction, true, 20, longest, longest },
        { ImportKind::StringLiteral, false, 24, { }, { } },
    };
    Bytes bytes;
    for (ImportRecord const& r : records) {
        uint8_t buffer[kImportRecordMaxSize];
        uint32_t n = EncodeImportRecord(r, buffer);
        ASSERT_LE(n, kImportRecordMaxSize);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // Compares the first record with bytes written by hand. Reading back alone would not notice an
    // encoder and a reader that agree on the same wrong layout.
    Bytes example = { 0x01, 0x01, 0x10, 0x00, 0x00, 0x00, 0x0B };
    for (char c : std::string("RuntimeInit")) example.push_back(uint8_t(c));
    example.push_back(0);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + long(example.size())), example);

    bool failed = true;
    auto back = read_all(bytes, &failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(back.size(), std::size(records));
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].kind, records[i].kind);
        // Only the runtime function kind stores the flag. The library record is given relative =
        // true and must come back with false.
        EXPECT_EQ(back[i].relative, records[i].kind == ImportKind::RuntimeFunction && records[i].relative);
        EXPECT_EQ(back[i].offset, records[i].offset);
        EXPECT_EQ(back[i].name, records[i].name);
        EXPECT_EQ(back[i].library, records[i].library);
    }
}

TEST(FixupChain, WalksSitesAndStopsOnDamage)
{
    Bytes code = code_of(8);
    // A word holds the offset of the next site and 0 ends the chain, which is why word 20 needs no
    // write here.
    WriteLE32(code.data() + 4, 12);   // 4 -> 12 -> 20 -> end
    WriteLE32(code.data() + 12, 20);
    std::vector<uint32_t> sites;
    EXPECT_TRUE(WalkFixupChain(code.data(), uint32_t(code.size()), 4, [&](uint32_t s) { sites.push_back(s); }));
    EXPECT_EQ(sites, (std::vector<uint32_t> { 4, 12, 20 }));

    // The chain is now 4 -> 12 -> 20 -> 4, with every site in range, so a range check alone would
    // let the walk go round forever.
    WriteLE32(code.data() + 20, 4);   // back to the first site: a cycle
    EXPECT_FALSE(WalkFixupChain(code.data(), uint32_t(code.size()), 4, [](uint32_t) { }));
    // The code is 32 bytes long and 30 + 4 is 34; the last site that fits is 28.
    WriteLE32(code.data() + 20, 30);  // a site whose word would end past the code
    EXPECT_FALSE(WalkFixupChain(code.data(), uint32_t(code.size()), 4, [](uint32_t) { }));
    // The visitor fails the test if it is called, so this also shows that no site is visited.
    EXPECT_TRUE(WalkFixupChain(code.data(), uint32_t(code.size()), 0, [](uint32_t) { FAIL(); }))
        << "an offset of 0 is an empty chain";
}

TEST(SplitImageParts, ThePartsMustFillTheImageExactly)
{
    TestImage image;
    Bytes bytes = serialize(image);
    ImageParts parts {};
    ASSERT_EQ(SplitImageParts(bytes.data(), uint32_t(bytes.size()), parts), ImageFault::None);
    // The parts are views into the caller's bytes, not copies: the code begins right after its own
    // size word, and the buffer must outlive the parts.
    EXPECT_EQ(parts.code, bytes.data() + 4);
    EXPECT_EQ(parts.codeSize, image.code.size());
    EXPECT_EQ(parts.options + parts.optionsSize, bytes.data() + bytes.size());

    // Cut at every byte: no prefix of an image is an image.
    for (uint32_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(SplitImageParts(bytes.data(), length, parts), ImageFault::PartsDoNotFill);
    }
    Bytes longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(SplitImageParts(longer.data(), uint32_t(longer.size()), parts), ImageFault::PartsDoNotFill)
        << "a byte after the options part";

    struct Case { uint32_t sizeWord; uint32_t value; char const* why; };
    // The data size word follows the code's size word and the code itself: 4 + 64 = 68.
    uint32_t const dataWord = 4 + uint32_t(image.code.size());
    // With a data size of 80, the next four sizes are read from the last 16 data bytes. These are
    // zeros, so four empty parts follow and the rest of the image is left over. One byte too many
    // makes the next size take in the first import byte, 1, as its top byte, which gives at least
    // 0x01000000. In the last case 4 + 0xFFFFFFFC is 0 in 32 bits, so a check on the wrapped sum
    // would pass.
    Case const cases[] = {
        { dataWord, uint32_t(image.data.size()) - 16, "data size 16 too small: the next sizes come from the data" },
        { dataWord, uint32_t(image.data.size()) + 1, "data size one too large" },
        { 0, 0xFFFFFFFF, "a code size beyond the image" },
        { 0, 0xFFFFFFFC, "a size that wraps the position" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes damaged = bytes;
        WriteLE32(damaged.data() + c.sizeWord, c.value);
        EXPECT_EQ(SplitImageParts(damaged.data(), uint32_t(damaged.size()), parts), ImageFault::PartsDoNotFill);
    }
}

TEST(ImageValidation, RefusesEachKindOfDamageWithItsFault)
{
    // The untouched image has to pass first; otherwise a refusal below might come from the image
    // and not from the damage.
    EXPECT_EQ(ValidateImageParts(TestImage().parts()), ImageFault::None);

    using Damage = std::function<void(TestImage&)>;
    // One change to a sound image, with the fault it must give. Where a change breaks several
    // rules, the expected fault also fixes the order of the checks: without code, the import words
    // are out of range as well, yet NoCode is the answer.
    struct Case { Damage damage; ImageFault fault; char const* why; };
    // A fix-up needs four whole bytes, so sites 62 and 61 fail in 64 bytes of code. An offset held
    // in a word may equal the size of its part, so 96 and 64 pass while 97 and 65 do not. A
    // literal needs its 20-byte header and then its buffer: 77 + 20 is 97, past the 96 data bytes,
    // and a buffer of 100 from byte 28 ends at 128. A length of 4 needs 6 buffer bytes with the
    // length byte and the zero, but "abc" has 5.
    Case const cases[] = {
        // Sound variations at the edges.
        { [](TestImage& i) { i.set_code(20, 96); }, ImageFault::None, "a data offset at the end of the data" },
        { [](TestImage& i) { i.set_code(24, 64); }, ImageFault::None, "a code offset at the end of the code" },
        { [](TestImage& i) { i.set_code(60, 8); i.address_import(ImportKind::StringLiteral, 60); },
          ImageFault::None, "two words name one literal" },
        { [](TestImage& i) { i.symbols.back() = 'x'; i.symbols.push_back(0); }, ImageFault::None,
          "a name that ends at the last byte" },

        { [](TestImage& i) { i.code.clear(); }, ImageFault::NoCode, "no code" },
        { [](TestImage& i) { i.imports.pop_back(); }, ImageFault::ImportRecordDamaged, "a record cut short" },

        { [](TestImage& i) { i.set_code(12, 62); }, ImageFault::ChainSiteOutOfRange, "a site past the last word" },
        { [](TestImage& i) { i.address_import(ImportKind::DataAddress, 61); }, ImageFault::FixupOutOfRange,
          "a data word past the last word" },

        { [](TestImage& i) { i.set_code(12, 4); }, ImageFault::FixupsOverlap, "a chain that loops" },
        { [](TestImage& i) { i.runtime_import(4); }, ImageFault::FixupsOverlap, "two records claim one chain" },
        { [](TestImage& i) { i.address_import(ImportKind::StringLiteral, 28); }, ImageFault::FixupsOverlap,
          "a kind-5 record listed twice" },
        { [](TestImage& i) { i.address_import(ImportKind::DataAddress, 28); }, ImageFault::FixupsOverlap,
          "a kind-2 and a kind-5 record on one word" },
        { [](TestImage& i) { i.set_code(12, 28); }, ImageFault::FixupsOverlap,
          "a chain site that is also a kind-5 word" },
        { [](TestImage& i) { i.set_code(12, 32); }, ImageFault::FixupsOverlap, "two chains share a site" },
        { [](TestImage& i) { i.address_import(ImportKind::CodeAddress, 21); }, ImageFault::FixupsOverlap,
          "fix-up words 1 byte apart" },
        { [](TestImage& i) { i.address_import(ImportKind::CodeAddress, 22); }, ImageFault::FixupsOverlap,
          "fix-up words 2 bytes apart" },
        { [](TestImage& i) { i.address_import(ImportKind::DataAddress, 13); }, ImageFault::FixupsOverlap,
          "a fix-up word 3 bytes before a chain site ends" },

        { [](TestImage& i) { i.set_code(20, 97); }, ImageFault::HeldOffsetOutOfRange, "a data offset past the data" },
        { [](TestImage& i) { i.set_code(24, 65); }, ImageFault::HeldOffsetOutOfRange, "a code offset past the code" },

        { [](TestImage& i) { i.set_code(28, 77); }, ImageFault::LiteralOutOfRange, "a literal header past the data" },
        { [](TestImage& i) { i.set_data(16, 100); }, ImageFault::LiteralOutOfRange, "a literal buffer past the data" },
        { [](TestImage& i) { i.set_data(12, 0x12345678); }, ImageFault::LiteralMalformed,
          "a foreign buffer pointer" },
        { [](TestImage& i) { i.set_data(8, 2); }, ImageFault::LiteralMalformed, "reference count 2" },
        { [](TestImage& i) { i.set_data(20, 4); }, ImageFault::LiteralMalformed, "length beyond the buffer" },
        { [](TestImage& i) { i.data[28] = 4; }, ImageFault::LiteralMalformed, "a wrong length byte" },
        { [](TestImage& i) { i.data[32] = '!'; }, ImageFault::LiteralMalformed, "no zero byte after the text" },
        { [](TestImage& i) { i.data.insert(i.data.begin(), 2, 0); i.set_code(28, 10); }, ImageFault::LiteralMalformed,
          "a literal at an offset that is not a multiple of 4" },
        { [](TestImage& i) {
              // The text and its zero byte end at 33, so the second literal, written from 36,
              // overwrites spare buffer bytes only. Both records stay well formed, and the overlap
              // is the one thing left to refuse.
              put_literal(i.data, 8, "abc", 12);   // now spans data 8 to 40
              put_literal(i.data, 36, "xyz");
              // Word 60 is used by no other record, so the new fix-up does not bring in an overlap
              // of its own, which would give a different fault.
              i.set_code(60, 36);
              i.address_import(ImportKind::StringLiteral, 60);
          }, ImageFault::LiteralsOverlap, "a literal that starts inside another" },

        { [](TestImage& i) { i.resources.pop_back(); }, ImageFault::ResourceRecordDamaged,
          "resource data past the part" },
        { [](TestImage& i) { i.options = { 0x00 }; put32(i.options, 9); i.options.push_back('x'); },
          ImageFault::OptionRecordDamaged, "option text past the part" },
        { [](TestImage& i) { i.symbols.pop_back(); }, ImageFault::SymbolsDamaged, "a name without a zero byte" },
        { [](TestImage& i) { WriteLE32(i.symbols.data() + 8, 2); }, ImageFault::SymbolsDamaged,
          "a name offset past the names" },
        { [](TestImage& i) { WriteLE32(i.symbols.data(), 1000); }, ImageFault::SymbolsDamaged,
          "more pairs than the part holds" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh image for each case keeps one damage from reaching the next.
        TestImage image;
        c.damage(image);
        EXPECT_EQ(int(ValidateImageParts(image.parts())), int(c.fault));
    }
}
