// tests/runtime/image_format_test.cpp
#include "runtime/image_format.h"

#include "tests/support/image_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {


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

} // namespace

TEST(ImportReader, ReadsTheRecordKinds)
{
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

TEST(ImportReader, RefusesRecordsCutShort)
{
    struct Case { Bytes bytes; char const* why; };
    Case const cases[] = {
        { { 0x02, 0x01, 0x00 }, "offset word cut short" },
        { { 0x01, 0x01, 0, 0, 0, 0, 5, 'a', 'b' }, "name longer than the part" },
        { { 0x01, 0x01, 0, 0, 0, 0, 2, 'a', 'b', 'c' }, "name without its zero byte" },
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

TEST(FixupChain, WalksSitesAndStopsOnDamage)
{
    Bytes code = code_of(8);
    WriteLE32(code.data() + 4, 12);   // 4 -> 12 -> 20 -> end
    WriteLE32(code.data() + 12, 20);
    std::vector<uint32_t> sites;
    EXPECT_TRUE(WalkFixupChain(code.data(), uint32_t(code.size()), 4, [&](uint32_t s) { sites.push_back(s); }));
    EXPECT_EQ(sites, (std::vector<uint32_t> { 4, 12, 20 }));

    WriteLE32(code.data() + 20, 4);   // back to the first site: a cycle
    EXPECT_FALSE(WalkFixupChain(code.data(), uint32_t(code.size()), 4, [](uint32_t) { }));
    WriteLE32(code.data() + 20, 30);  // a site whose word would end past the code
    EXPECT_FALSE(WalkFixupChain(code.data(), uint32_t(code.size()), 4, [](uint32_t) { }));
    EXPECT_TRUE(WalkFixupChain(code.data(), uint32_t(code.size()), 0, [](uint32_t) { FAIL(); }))
        << "an offset of 0 is an empty chain";
}

TEST(ImageValidation, ChecksEveryPartAgainstItsBounds)
{
    Bytes code = code_of(4);
    Bytes data(40, 0);
    // A literal record at data offset 4: {1, 0, 5, 3, UTF-8}, 03 'a' 'b' 'c' 00.
    WriteLE32(data.data() + 4, 1);
    WriteLE32(data.data() + 12, 5);
    WriteLE32(data.data() + 16, 3);
    WriteLE32(data.data() + 20, 0x08000100);
    WriteLE32(code.data() + 8, 4);   // the code word that points at the literal

    auto parts_with = [&](Bytes const& imports, Bytes const& resources, Bytes const& options,
                          Bytes const& symbols) {
        return ImageParts { code.data(), uint32_t(code.size()), data.data(), uint32_t(data.size()),
                            imports.data(), uint32_t(imports.size()), symbols.data(), uint32_t(symbols.size()),
                            resources.data(), uint32_t(resources.size()), options.data(), uint32_t(options.size()) };
    };
    Bytes none;
    Bytes literal = { 0x05 }; put32(literal, 8);
    Bytes resource; put32(resource, 0x54455854); resource.push_back(1); resource.push_back(0);
    put32(resource, 0); put32(resource, 2); resource.push_back('h'); resource.push_back('i');
    Bytes option = { 0x00 }; put32(option, 0);   // kind 0 of length 0: five bytes
    Bytes symbols; put32(symbols, 1); put32(symbols, 0); put32(symbols, 0);
    symbols.push_back('m'); symbols.push_back(0);
    EXPECT_TRUE(ValidateImageParts(parts_with(literal, resource, option, symbols)));

    struct Case { Bytes imports, resources, options, symbols; char const* why; };
    Bytes badData = { 0x02 }; put32(badData, 14);
    Bytes shortResource = resource; shortResource.pop_back();
    Bytes longOption = { 0x00 }; put32(longOption, 9); longOption.push_back('x');
    Bytes badSymbol; put32(badSymbol, 1); put32(badSymbol, 0); put32(badSymbol, 7); badSymbol.push_back('m');
    Bytes tooManySymbols; put32(tooManySymbols, 1000);
    Case const cases[] = {
        { badData, none, none, none, "data fix-up word past the code" },
        { none, shortResource, none, none, "resource data past the part" },
        { none, none, longOption, none, "option text past the part" },
        { none, none, none, badSymbol, "symbol name offset outside the names" },
        { none, none, none, tooManySymbols, "more pairs than the part holds" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(ValidateImageParts(parts_with(c.imports, c.resources, c.options, c.symbols)));
    }
    WriteLE32(data.data() + 12, 100);   // the literal's buffer runs past the data
    EXPECT_FALSE(ValidateImageParts(parts_with(literal, none, none, none)));
}
