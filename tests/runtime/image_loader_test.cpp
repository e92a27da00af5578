// tests/runtime/image_loader_test.cpp
//
// The loader's passes over parts that a test builds in memory: linking,
// resources, options and the symbol lookup.
#include "runtime/image/image_format.h"
#include "runtime/image/image_loader.h"
#include "runtime/image/resource_manager.h"
#include "runtime/strings/string_boundary.h"
#include "tests/support/report_capture.h"

#include "tests/support/image_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {


// The offset is in bytes and is not checked, so four bytes must remain in the part from there on.
uint32_t word(Bytes const& b, uint32_t offset) { return ReadLE32(b.data() + offset); }

// Code and data buffers that the loader links in place.
struct Image {
    Bytes code = Bytes(64, 0);
    Bytes data = Bytes(64, 0);
    Bytes symbols;
    // The loader gets pointers to these vectors and patches them in place, which is how a test
    // reads the linked words back. After this call a test may change bytes but not the size of a
    // part; to change the size it must install again.
    void install()
    {
        LoaderSetImageForTesting(code.data(), uint32_t(code.size()), data.data(),
                                 uint32_t(data.size()), symbols.empty() ? nullptr : symbols.data(),
                                 uint32_t(symbols.size()));
    }
    // Gives the address as the 32-bit word that an absolute fix-up stores.
    uint32_t address(Bytes const& part, uint32_t offset) const
    {
        return uint32_t(uintptr_t(part.data() + offset));
    }
};

} // namespace

TEST(ImageLinker, BindsRuntimeFunctionChainsIgnoringCase)
{
    Image image;
    // Relative chain 4 -> 12 -> end; absolute chain 20 -> 28 -> end.
    WriteLE32(image.code.data() + 4, 12);
    WriteLE32(image.code.data() + 20, 28);
    image.install();
    Bytes imports;
    imports.push_back(1); imports.push_back(1); put32(imports, 4); put_name(imports, "runtimelockstring");
    imports.push_back(1); imports.push_back(0); put32(imports, 20); put_name(imports, "RUNTIMEADDSTRING");
    // The links of a chain lie in the very words that get patched, so the next offset has to be
    // read before a site is written.
    LinkImageImports(imports.data(), uint32_t(imports.size()));

    uint32_t lock = uint32_t(uintptr_t(&RuntimeLockString));
    uint32_t add = uint32_t(uintptr_t(&RuntimeAddString));
    for (uint32_t site : { 4u, 12u }) {
        SCOPED_TRACE(site);
        // A relative word counts from the byte after itself, hence the + 4. Sites 4 and 12 reach
        // the same function with values that differ by 8, while the absolute sites below hold
        // equal words.
        EXPECT_EQ(word(image.code, site), lock - (image.address(image.code, site) + 4));
    }
    EXPECT_EQ(word(image.code, 20), add);
    EXPECT_EQ(word(image.code, 28), add);
}

TEST(ImageLinker, ReportsNamesThatAreNotExportedAndLinksThemToTheTrap)
{
    Image image;
    // Relative chain 4 -> 16 -> end, absolute chain 20 -> 24 -> end.
    WriteLE32(image.code.data() + 4, 16);
    WriteLE32(image.code.data() + 8, 0x1234);   // a data offset, for the kind-2 record
    WriteLE32(image.code.data() + 20, 24);
    image.install();
    Bytes imports;
    imports.push_back(1); imports.push_back(1); put32(imports, 4); put_name(imports, "NoSuchFunction");
    // Stands between the two unknown names, so its patched word shows that the first one did not
    // stop the pass.
    imports.push_back(2); put32(imports, 8);
    imports.push_back(1); imports.push_back(0); put32(imports, 20); put_name(imports, "NorThisOne");
    ReportRecorder recorder;
    // An unknown name is reported but does not make linking fail.
    EXPECT_TRUE(LinkImageImports(imports.data(), uint32_t(imports.size())));
    auto reports = recorder.take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].module, "loaderX86");
    EXPECT_EQ(reports[0].line, 211);
    EXPECT_EQ(reports[0].condition, "foundFunction");
    EXPECT_EQ(reports[0].message, "Function 'NoSuchFunction' was not exported");
    EXPECT_EQ(word(image.code, 8), 0x1234 + image.address(image.data, 0)) << "linking went on";

    // Every site of a chain reaches the same stub, outside the image's code.
    auto relative_target = [&](uint32_t site) {
        // Turns a relative word back into the address it reaches. The sum is taken modulo 2^32, so
        // a target below the code comes out right too.
        return word(image.code, site) + image.address(image.code, site) + 4;
    };
    uint32_t first = relative_target(4);
    EXPECT_EQ(relative_target(16), first);
    uint32_t second = word(image.code, 20);
    EXPECT_EQ(word(image.code, 24), second);
    for (uint32_t target : { first, second })
        EXPECT_TRUE(target < image.address(image.code, 0)
                    || target >= image.address(image.code, uint32_t(image.code.size())));

    // A call of either ends the process with exit code 1 (the report that
    // names the function is compared byte for byte by the test application).
    using Function = void (*)();
    // The call runs in a child process, so the exit does not end the test run.
    EXPECT_EXIT(reinterpret_cast<Function>(uintptr_t(first))(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(reinterpret_cast<Function>(uintptr_t(second))(), testing::ExitedWithCode(1), "");
}

TEST(ImageLinker, AppliesDataCodeAndLiteralFixups)
{
    Image image;
    WriteLE32(image.code.data() + 0, 8);    // kind 2: data offset 8
    WriteLE32(image.code.data() + 4, 40);   // kind 3: code offset 40
    WriteLE32(image.code.data() + 8, 16);   // kind 5: literal at data 16
    WriteLE32(image.code.data() + 12, 16);  // kind 5: the same literal again
    image.install();
    Bytes imports;
    imports.push_back(2); put32(imports, 0);
    imports.push_back(3); put32(imports, 4);
    imports.push_back(5); put32(imports, 8);
    // By now the first record has filled in the literal's buffer pointer. The linker must accept
    // that value as its own, though it refuses a foreign one.
    imports.push_back(5); put32(imports, 12);
    EXPECT_TRUE(LinkImageImports(imports.data(), uint32_t(imports.size())));
    EXPECT_EQ(word(image.code, 0), image.address(image.data, 8));
    EXPECT_EQ(word(image.code, 4), image.address(image.code, 40));
    EXPECT_EQ(word(image.code, 8), image.address(image.data, 16));
    EXPECT_EQ(word(image.code, 12), image.address(image.data, 16));
    // The record begins at 16, so its pointer field is at 16 + 4 = 20 and its buffer at 16 + 20 =
    // 36.
    EXPECT_EQ(word(image.data, 20), image.address(image.data, 36)) << "buffer = record + 20";
}

TEST(ImageLinker, FailsRatherThanLinkWhatChangedUnderIt)
{
    struct Case { std::function<Bytes(Image&)> setUp; char const* why; };
    Case const cases[] = {
        { [](Image& image) {
              // Chain 4 -> 12; a kind-2 record on site 12, linked first, makes
              // the next offset an address.
              WriteLE32(image.code.data() + 4, 12);
              Bytes imports;
              // Word 12 was 0, the end of the chain, and now becomes the address of the data. The
              // walk from 4 then takes that address for the next site, far outside the 64 bytes of
              // code.
              imports.push_back(2); put32(imports, 12);
              imports.push_back(1); imports.push_back(1); put32(imports, 4); put_name(imports, "RuntimeLockString");
              return imports;
          }, "a chain whose walk fails" },
        { [](Image& image) {
              WriteLE32(image.code.data() + 8, 16);
              // The pointer field of the literal at 16. It may hold 0 or the address of the
              // literal's own buffer, and this is neither.
              WriteLE32(image.data.data() + 20, 0xCAFEF00D);
              Bytes imports;
              imports.push_back(5); put32(imports, 8);
              return imports;
          }, "a literal whose buffer pointer is foreign" },
        { [](Image& image) {
              // The header alone would end at 60 + 20 = 80, past the 64 data bytes.
              WriteLE32(image.code.data() + 8, 60);
              Bytes imports;
              imports.push_back(5); put32(imports, 8);
              return imports;
          }, "a literal past the data" },
        { [](Image&) { Bytes imports = { 3 }; put32(imports, 61); return imports; }, "a word past the code" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        Image image;
        image.install();
        Bytes imports = c.setUp(image);
        // Copied after setUp, so the bytes the case wrote itself are not taken for changes by the
        // linker. The code is not compared, since records before the failing one may already have
        // been applied.
        Bytes data = image.data;
        EXPECT_FALSE(LinkImageImports(imports.data(), uint32_t(imports.size())));
        EXPECT_EQ(image.data, data) << "nothing is written to the data, no foreign pointer kept";
    }
}

TEST(ImageLinker, EscapesControlBytesOfNamesItReports)
{
    Image image;
    image.install();
    Bytes imports;
    // Offset 0 is an empty chain, so no code is patched and the report is the whole effect. Bytes
    // such as 0x1B, 0x7F and 0xE9 come out as \x and two capital hex digits, while the printable
    // backslash stays as it is.
    imports.push_back(1); imports.push_back(1); put32(imports, 0); put_name(imports, "Run\x1b[2J\x7f\xe9\\");
    imports.push_back(4); put32(imports, 0); put_name(imports, "no_such\r"); put_name(imports, "libc.so.6\n");
    ReportRecorder recorder;
    EXPECT_TRUE(LinkImageImports(imports.data(), uint32_t(imports.size())));
    auto reports = recorder.take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].message, "Function 'Run\\x1B[2J\\x7F\\xE9\\' was not exported");
    EXPECT_EQ(reports[1].message, "Could not resolve function 'no_such\\x0D' in libc.so.6\\x0A");
}

TEST(ImageLinker, LoadsALibraryOnceForNamesThatDifferInCase)
{
    Image image;
    image.install();
    Bytes imports;
    imports.push_back(4); put32(imports, 4); put_name(imports, "strlen"); put_name(imports, "libc.so.6");
    imports.push_back(4); put32(imports, 8); put_name(imports, "strlen"); put_name(imports, "LIBC.SO.6");
    imports.push_back(4); put32(imports, 12); put_name(imports, "no_such_function"); put_name(imports, "libc.so.6");
    ReportRecorder recorder;
    LinkImageImports(imports.data(), uint32_t(imports.size()));
    auto reports = recorder.take();
    // On a file system that tells case apart, LIBC.SO.6 would not open by itself. The single
    // report, for the missing function, shows that the second spelling was matched to the library
    // already loaded.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line, 285);
    EXPECT_EQ(reports[0].message, "Could not resolve function 'no_such_function' in libc.so.6");
    uint32_t target4 = word(image.code, 4) + image.address(image.code, 4) + 4;
    uint32_t target8 = word(image.code, 8) + image.address(image.code, 8) + 4;
    EXPECT_EQ(target4, target8);
    using Strlen = size_t (*)(char const*);
    // Calls through the linked address, which shows that it is the real function and not merely
    // the same value twice.
    EXPECT_EQ(reinterpret_cast<Strlen>(uintptr_t(target4))("four"), 4u);
    EXPECT_EQ(word(image.code, 12) + image.address(image.code, 12) + 4, 0u)
        << "an unresolved site gets the relative form of address 0";
}

TEST(ImageResources, RegistersRecordsWithTheirFilePositions)
{
    // The resource manager outlives a single test, so entries left by others would upset the count
    // and the places.
    ResourceManagerClearForTesting();
    Bytes records;
    for (uint16_t i = 0; i < 2; ++i) {
        put32(records, 0x54455854);   // 'TEXT', both with id 128
        records.push_back(128); records.push_back(0);
        put32(records, 0);
        put32(records, 2);
        records.push_back(uint8_t('a' + i)); records.push_back('!');
    }
    // The last argument is the file position of the first record. A record has a 14-byte header
    // and 2 data bytes, so the data lie at 14 and 30, giving 1014 and 1030.
    RegisterImageResources(records.data(), uint32_t(records.size()), 1000);
    ASSERT_EQ(ResourceManagerGetCount(), 2u);
    ResourceManagerEntry found = ResourceManagerFind(0x54455854, 128);
    EXPECT_EQ(found.data, records.data() + 14) << "the first of two equal ids wins";
    EXPECT_EQ(found.filePosition, 1014u);
    EXPECT_EQ(ResourceManagerGetEntry(1).filePosition, 1030u);
    ResourceManagerClearForTesting();
    // A base of 0 means that no position is known, so the entry gets 0 and not 14.
    RegisterImageResources(records.data(), uint32_t(records.size()), 0);
    EXPECT_EQ(ResourceManagerGetEntry(0).filePosition, 0u) << "development mode";
    // The entries point into records, which is about to go away.
    ResourceManagerClearForTesting();
}

TEST(ImageOptions, KeepsTheTextAndReportsUnknownKinds)
{
    Bytes options = { 0x00 };
    put32(options, 0);                       // kind 0 of length 0: five bytes
    // Has no length to skip by, so it is reported and passed over as a single byte; the record
    // after it must still be read.
    options.push_back(0x07);                 // an unknown kind
    options.push_back(0x00);
    // A text that is not empty is followed by a word with its encoding, so this record takes 1 + 4
    // + 2 + 4 = 11 bytes, where the empty one above takes five.
    put32(options, 2); options.push_back('o'); options.push_back('k'); put32(options, 0x600);
    ReportRecorder recorder;
    ApplyImageOptions(options.data(), uint32_t(options.size()));
    EXPECT_TRUE(recorder.takeAssertion("loaderX86", 431));
    EXPECT_TRUE(LoaderOptionGiven());
    EXPECT_STREQ(LoaderOptionText().CString(), "ok");
    EXPECT_EQ(LoaderOptionText().Encoding(), 0x600u);
}

TEST(LoaderLookupSymbol, MapsAddressesToMethods)
{
    Image image;
    // The number of pairs, then a code offset and a name offset for each, then the names. "first"
    // and its zero byte take 6 bytes, so "second" starts at 6.
    put32(image.symbols, 2);
    put32(image.symbols, 8); put32(image.symbols, 0);    // "first" at 8
    put32(image.symbols, 32); put32(image.symbols, 6);   // "second" at 32
    for (char c : std::string("first")) image.symbols.push_back(uint8_t(c));
    image.symbols.push_back(0);
    for (char c : std::string("second")) image.symbols.push_back(uint8_t(c));
    image.symbols.push_back(0);
    image.install();

    struct Case { uint32_t offset; char const* name; uint32_t within; char const* why; };
    // A method is matched from the byte after its start: 9 lies 1 into "first" and 40 lies 8 into
    // "second", but 8 itself still counts as below the first method. The lookup succeeds there
    // too, with an empty name and the code size of 64.
    static constexpr Case cases[] = {
        { 4, "", 64, "below the first method: empty name, offset = code size" },
        { 8, "", 64, "at a method's first byte the method is not yet entered" },
        { 9, "first", 1, "just inside the first method" },
        { 40, "second", 8, "between later methods" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring name;
        // No case expects 99, so the check shows that the lookup wrote the offset.
        uint32_t offset = 99;
        ASSERT_TRUE(LoaderLookupSymbol(image.code.data() + c.offset, &name, &offset));
        EXPECT_STREQ(name.CString(), c.name);
        EXPECT_EQ(offset, c.within);
    }
    TALVstring name = TALVstring::FromCString("kept");
    uint32_t offset = 7;
    // The two failures treat the results differently. An address outside the code leaves the name
    // and offset as they were; a missing symbols part clears both.
    EXPECT_FALSE(LoaderLookupSymbol(image.code.data() + 64, &name, &offset)) << "outside the code";
    EXPECT_STREQ(name.CString(), "kept");
    EXPECT_EQ(offset, 7u);

    image.symbols.clear();
    // The loader was given the size and address of the symbols, so clearing the vector has no
    // effect on it until the image is installed again.
    image.install();
    EXPECT_FALSE(LoaderLookupSymbol(image.code.data() + 9, &name, &offset)) << "no symbols part";
    EXPECT_TRUE(name.IsNil());
    EXPECT_EQ(offset, 0u);
}
