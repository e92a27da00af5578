// tools/image_builder/tests/image_linker_test.cpp
//
// Linking real objects (compiled from the fixtures with the application
// flags) and reading the result back with the independent decoder.
#include "tools/image_builder/tests/image_decoder.h"

#include "tools/image_builder/builder_command.h"
#include "tools/image_builder/image_linker.h"
#include "tools/image_builder/image_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

using namespace imagetool;
using namespace imagetool::decode;

namespace {

// These two objects are the input of the shared test class and of many table rows below. Their
// order in the list matters: with no entry named and no conventional name present, the first
// function of the first object lands at code offset 0.
std::string const kLinkedEntryObject = Fixture("round_trip_entry.S.o");
std::string const kLinkedHelperObject = Fixture("round_trip_helper.c.o");

// The code offsets that the entry fixture publishes as SITE_<name>.
std::map<std::string, uint32_t> published_sites()
{
    std::map<std::string, uint32_t> sites;
    // The values are later used directly as offsets into the linked code part. That holds because
    // the entry object is linked first and its code begins at offset 0, as the check on
    // fixture_entry confirms.
    for (ElfSymbol const& symbol : LoadElfObject(kLinkedEntryObject).symbols) {
        // rfind with start position 0 can match at the beginning alone, so this is a prefix test.
        // Absolute symbols are plain numbers rather than places in a section. substr(5) drops
        // "SITE_", so SITE_init_1 is stored as init_1.
        if (symbol.name.rfind("SITE_", 0) == 0 && symbol.section == kIndexAbsolute)
            sites[symbol.name.substr(5)] = symbol.value;
    }
    return sites;
}

// Before each test the image is built afresh in memory and taken apart again. The raw parts stay
// beside the decoded records, so a test can compare a word in the code with the record that
// describes it. Symbols come from the image, sites from the object file, which makes the two
// independent witnesses of the same offsets.
class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuilderRequest request;
        request.objects = { kLinkedEntryObject, kLinkedHelperObject };
        request.datFolder = "unused";
        // The decoding steps that follow read the parts returned here, so this call has to come
        // before them. The tests look at these parts in memory and not at files in the folder
        // named above.
        parts = BuildImageParts(request);
        imports = DecodeImports(parts.imports);
        // The decoder yields pairs of offset and name, and the map turns them round for lookup by
        // name. Two functions of one name would collapse into one entry, so a test that counts
        // functions has to decode again.
        for (auto const& [offset, name] : DecodeSymbols(parts.symbols))
            symbols[name] = offset;
        sites = published_sites();
        // The tests read sites with operator[], which inserts 0 for a missing name instead of
        // failing, so a lost marker has to be caught here. The 13 are three init, two print, two
        // counter and two greeting sites, plus run, abs, local and helper_call. A fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_EQ(sites.size(), 13u) << "the fixture publishes 13 sites";
    }

    // Copies the matching records in the order in which the import part holds them. The literal
    // test depends on that order when it picks records by index.
    std::vector<DecodedImport> of_kind(int kind) const
    {
        std::vector<DecodedImport> found;
        std::copy_if(imports.begin(), imports.end(), std::back_inserter(found),
                     [&](DecodedImport const& r) { return r.kind == kind; });
        return found;
    }

    // Finds the first record of a runtime name (kind 1) or a library function (kind 4). One
    // runtime name may have two records, one relative and one absolute, so the form is part of the
    // key; for kind 4 the flag has no effect. The reference points into imports and lives as long
    // as the test object. A missing record throws, which GoogleTest reports as a failure.
    DecodedImport const& chain(std::string const& name, bool relative) const
    {
        for (DecodedImport const& r : imports) {
            bool form = r.kind == 4 || r.relative == relative;   // kind 4 is always relative
            if ((r.kind == 1 || r.kind == 4) && r.name == name && form)
                return r;
        }
        throw std::runtime_error("no chain for " + name);
    }

    // Reads the little-endian word stored at a code offset. The site must leave four bytes inside
    // the code part. What the word means depends on its reference: a part offset, a displacement
    // or a link to another site.
    uint32_t word_at(uint32_t site) const { return ReadLE32(parts.code.data() + site); }

    ImageParts parts;
    std::vector<DecodedImport> imports;
    std::map<std::string, uint32_t> symbols;
    std::map<std::string, uint32_t> sites;
};

// A record holds one offset, and the further sites are found by following links kept in the code
// words themselves, which is why the walk needs the code part. Comparing vectors checks the order
// of the sites as well as their number.
TEST_F(RoundTrip, ChainsBindEverySiteOfEachRuntimeName)
{
    // One record per name and form, its chain through exactly the call sites.
    EXPECT_EQ(WalkChain(parts.code, chain("RuntimeInit", true).offset),
              (std::vector<uint32_t> { sites["init_1"], sites["init_2"], sites["init_3"] }));
    EXPECT_EQ(WalkChain(parts.code, chain("RuntimeConsolePrint", true).offset),
              (std::vector<uint32_t> { sites["print_1"], sites["print_2"] }));
    // An absolute reference is its own chain, flagged absolute.
    EXPECT_EQ(WalkChain(parts.code, chain("RuntimeRun", false).offset),
              (std::vector<uint32_t> { sites["run"] }));
    // Six references shrink to three records: three sites for RuntimeInit, two for
    // RuntimeConsolePrint and one for RuntimeRun. A fourth record would mean that a chain had been
    // split.
    EXPECT_EQ(of_kind(1).size(), 3u);

    // The library call has its own kind, so it is not among the three records counted above, and
    // its record also carries the name of the library.
    DecodedImport const& library = chain("abs", true);
    EXPECT_EQ(library.kind, 4);
    EXPECT_EQ(library.library, "libc.so.6");
    EXPECT_EQ(WalkChain(parts.code, library.offset), (std::vector<uint32_t> { sites["abs"] }));
}

// Checks what the linker writes into the referring words. A part reference holds an offset that is
// not yet an address, and a record tells where it stands. A call within the code is relative and
// counts from the end of its four-byte field: a word of 0x20 at site 0x10 reaches 0x10 + 4 + 0x20
// = 0x34.
TEST_F(RoundTrip, DataAndCodeReferencesHoldPartOffsets)
{
    // The helper object contributes data references of its own, for which there are no published
    // sites. The test therefore looks for its two sites among the records and does not compare the
    // whole list.
    std::vector<uint32_t> dataSites;
    for (DecodedImport const& r : of_kind(2))
        dataSites.push_back(r.offset);
    EXPECT_NE(std::find(dataSites.begin(), dataSites.end(), sites["counter_1"]), dataSites.end());
    EXPECT_NE(std::find(dataSites.begin(), dataSites.end(), sites["counter_2"]), dataSites.end());
    // Both words name the data offset of helper_counter, initialised in the other object.
    EXPECT_EQ(word_at(sites["counter_1"]), word_at(sites["counter_2"]));
    // Follows the reference one step further: the word in the code is an offset into the data
    // part, and the word found there must be the counter's initial value. A wrong offset would
    // show here even if both sites agreed on it.
    EXPECT_EQ(ReadLE32(parts.data.data() + word_at(sites["counter_1"])), 0x5A5Au);

    // Exactly one reference takes the address of code, so the count also shows that plain calls
    // between the objects leave no record of this kind.
    std::vector<DecodedImport> code = of_kind(3);
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].offset, sites["local"]);
    EXPECT_EQ(word_at(sites["local"]), symbols.at("fixture_local"));

    // A call into the other object is resolved here, with no record.
    EXPECT_EQ(word_at(sites["helper_call"]) + sites["helper_call"] + 4, symbols.at("helper_function"));
}

TEST_F(RoundTrip, LiteralReferencesNameWellFormedRecords)
{
    // The indexes below rely on record order: the two sites of the entry object come first because
    // that object is linked first, and the reference from C follows. The C site has no published
    // marker, so its record is the way to find it.
    std::vector<DecodedImport> literals = of_kind(5);
    ASSERT_EQ(literals.size(), 3u) << "two references to the assembly literal, one from C";
    EXPECT_EQ(literals[0].offset, sites["greeting_1"]);
    EXPECT_EQ(literals[1].offset, sites["greeting_2"]);
    // Equal words mean that both references lead to one shared record in the data part.
    EXPECT_EQ(word_at(sites["greeting_1"]), word_at(sites["greeting_2"]));

    struct Expected { uint32_t site; std::string text; };
    // Both sources of literals, assembly and C, must give the same layout. A record takes 22 bytes
    // beside its text: five words (20), the length byte and the closing zero. "Hi" therefore fills
    // 24 bytes, with the text at 21 and 22 and the zero at 23.
    for (Expected const& e : { Expected { sites["greeting_1"], "Hi" },
                               Expected { literals[2].offset, "Helper literal" } }) {
        SCOPED_TRACE(e.text);
        uint32_t record = word_at(e.site);
        ASSERT_EQ(record % 4, 0u);
        // This has to stop the test before the pointer below is used, since a wrong offset would
        // otherwise lead to reads past the end of the data part.
        ASSERT_LE(record + 22 + e.text.size(), parts.data.size());
        uint8_t const* p = parts.data.data() + record;
        EXPECT_EQ(ReadLE32(p), 1u);
        EXPECT_EQ(ReadLE32(p + 4), 0u);
        // The buffer size covers the length byte and the closing zero beside the text, so "Hi" has
        // buffer size 4 and length 2. The length stands twice, as a word at 12 and as a byte at
        // 20, and the two must agree.
        EXPECT_EQ(ReadLE32(p + 8), e.text.size() + 2);
        EXPECT_EQ(ReadLE32(p + 12), e.text.size());
        // Stored little-endian this is 00 01 00 08, the same four bytes that end an encoded option
        // text as its UTF-8 encoding.
        EXPECT_EQ(ReadLE32(p + 16), 0x08000100u);
        EXPECT_EQ(p[20], e.text.size());
        EXPECT_EQ(std::string(p + 21, p + 21 + e.text.size()), e.text);
        EXPECT_EQ(p[21 + e.text.size()], 0);
    }
}

TEST_F(RoundTrip, SymbolsNameEveryFunctionInCodeOrder)
{
    // Decodes the part again because the symbols map is sorted by name and merges equal names. The
    // order of the offsets and the true number of entries can be seen in the raw list alone.
    auto decoded = DecodeSymbols(parts.symbols);
    EXPECT_TRUE(std::is_sorted(decoded.begin(), decoded.end(),
                               [](auto const& a, auto const& b) { return a.first < b.first; }));
    EXPECT_EQ(symbols.at("fixture_entry"), 0u);
    for (char const* name : { "fixture_local", "helper_first", "helper_text", "helper_literal",
                              "helper_function" })
        EXPECT_EQ(symbols.count(name), 1u) << name;
    // Six is fixture_entry plus the five names of the loop above.
    EXPECT_EQ(decoded.size(), 6u) << "data symbols and site markers are not functions";
    EXPECT_EQ(parts.code[symbols.at("helper_function")], 0x55) << "push %ebp begins the function";
}

TEST_F(RoundTrip, ZeroedAndCommonDataGetTheirOwnZeroWords)
{
    // helper_function reads helper_counter, helper_zeroed (.bss) and
    // helper_common (COMMON); helper_text points into .rodata. Every data
    // reference lands inside the data part; the two that are neither the
    // counter nor the text are distinct zero words.
    std::set<uint32_t> targets;
    // The set merges references to the same offset, so what remains counts distinct places in the
    // data and not references.
    for (DecodedImport const& r : of_kind(2)) {
        uint32_t offset = word_at(r.offset);
        // Guards the four-byte reads below: a target in the last three bytes of the part would be
        // refused here.
        ASSERT_LE(offset + 4, parts.data.size());
        targets.insert(offset);
    }
    targets.erase(word_at(sites["counter_1"]));
    std::string const text = "helper text";
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        // The end is capped at the size of the part, so a target near the end gives a shorter
        // string that cannot equal the text. With 11 characters wanted and four bytes left, four
        // are compared and the target stays in the set.
        size_t end = std::min<size_t>(*it + text.size(), parts.data.size());
        if (std::string(parts.data.begin() + *it, parts.data.begin() + end) == text) {
            // Erasing invalidates the iterator, so the loop has to end at once.
            targets.erase(it);
            break;
        }
    }
    // Had the .bss and the COMMON variable been given the same place, the set would hold one
    // offset here instead of two.
    ASSERT_EQ(targets.size(), 2u);
    for (uint32_t offset : targets)
        EXPECT_EQ(ReadLE32(parts.data.data() + offset), 0u);
}

TEST(ImageLinker, PutsTheEntryFunctionAtCodeOffsetZero)
{
    std::string const withMain = Fixture("entry_choice/entry_choice.c.o");
    std::string const withoutMain = Fixture("entry_choice_without_main/entry_choice.c.o");
    // An empty entry stands for a link without a named entry. The field reached is the function
    // that must run first, whether it lies at offset 0 itself or is the target of an opening jump.
    struct Case {
        std::vector<std::string> objects;
        std::string entry;
        std::string reached;
        bool jump;
        std::string note;   // a part of the note, "" for none
        char const* why;
    };
    // Taken together the rows give the order of choice: a named entry, then talvex_main, then the
    // first function of the first object. A section is moved to the front when the entry begins
    // it; an entry further inside its section is reached by a jump.
    Case const cases[] = {
        { { kLinkedEntryObject, kLinkedHelperObject }, "", "fixture_entry", false, "", "first function of the first object" },
        { { kLinkedHelperObject, kLinkedEntryObject }, "", "helper_first", false, "", "the order of the objects decides" },
        { { kLinkedHelperObject, kLinkedEntryObject }, "fixture_entry", "fixture_entry", false, "",
          "a named entry that begins its section moves the section first" },
        { { kLinkedHelperObject }, "helper_function", "helper_function", true, "",
          "a named entry in mid-section is reached through a jump" },
        { { withMain }, "", "talvex_main", true, "talvex_main of " + withMain + ", which is not the first",
          "the conventional name wins over a static helper that comes first" },
        { { kLinkedHelperObject, withMain }, "", "talvex_main", true, "which is not the first",
          "the conventional name wins over the order of the objects" },
        { { withMain }, "word_count_main", "word_count_main", true, "",
          "--entry wins over the conventional name, without a note" },
        { { withMain }, "add_arguments", "add_arguments", true,
          "the entry function add_arguments of " + withMain + " seems to read an argument",
          "an entry that reads arguments is built, and said" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<ElfObject> objects;
        for (std::string const& path : c.objects)
            objects.push_back(LoadElfObject(path));
        LinkedImage image = LinkObjects(objects, LinkOptions { c.entry });
        auto symbol = std::find_if(image.symbols.begin(), image.symbols.end(),
                                   [&](SymbolEntry const& e) { return e.name == c.reached; });
        // The iterator is dereferenced below, so a missing symbol has to end the test here.
        ASSERT_NE(symbol, image.symbols.end());
        // The jump is one opcode byte and a four-byte displacement that counts from the end of the
        // instruction. An entry at code offset 0x20 is thus reached by a displacement of 0x1B, and
        // adding 5 gives the offset back.
        if (c.jump) {
            ASSERT_GE(image.code.size(), 5u);
            EXPECT_EQ(image.code[0], 0xE9) << "a jmp rel32 opens the code";
            EXPECT_EQ(ReadLE32(image.code.data() + 1) + 5, symbol->codeOffset);
        } else {
            EXPECT_EQ(symbol->codeOffset, 0u);
        }
        // The streamed text is evaluated when the check fails, and then the list is not empty, so
        // front() has an element to return.
        if (c.note.empty()) {
            EXPECT_TRUE(image.notes.empty()) << image.notes.front();
        } else {
            ASSERT_EQ(image.notes.size(), 1u);
            EXPECT_NE(image.notes[0].find(c.note), std::string::npos) << image.notes[0];
        }
    }
}

TEST(ImageLinker, RefusesAnEntryWithAHandlerMarkerOfCompiledCodesKindsOnly)
{
    // An entry that reads its argument and holds a marker after a call: a
    // protected call when the marker is one of the kinds 1041 to 1043 of
    // compiled code's regions; with a kind just outside them the function
    // is built, and the argument read is only said.
    struct Case { int kind; bool refused; char const* why; };
    // The rows stand on both sides of each end of the refused range, so a bound moved by one makes
    // a row fail.
    static constexpr Case cases[] = {
        { 1040, false, "the kind just below the handler's" },
        { 1041, true, "the handler, the first kind refused" },
        { 1043, true, "the closing of a region, the last kind refused" },
        { 1044, false, "the kind just above the closing's" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // The kind is part of the fixture's folder name, such as marker_kind_1041, so a new row
        // also needs an object assembled for its kind.
        std::string const object = Fixture("marker_kind_" + std::to_string(c.kind) + "/marker_kind.S.o");
        std::vector<ElfObject> objects { LoadElfObject(object) };
        // Both outcomes pass through the same block. A build that should have been refused fails
        // at the first check, and an unexpected refusal fails in the handler, where the error text
        // is shown.
        try {
            LinkedImage image = LinkObjects(objects, LinkOptions { "marker_entry" });
            EXPECT_FALSE(c.refused) << "built";
            ASSERT_EQ(image.notes.size(), 1u);
            EXPECT_NE(image.notes[0].find("the entry function marker_entry of " + object
                                          + " seems to read an argument"), std::string::npos)
                << image.notes[0];
        } catch (BuildError const& error) {
            EXPECT_TRUE(c.refused) << error.what();
            EXPECT_NE(std::string(error.what()).find("the entry function marker_entry of " + object
                                                     + " holds a handler region at .text+0x"),
                      std::string::npos) << error.what();
        }
    }
}

TEST(ImageMap, PlacesEachObjectsSectionsWhereTheImageHoldsThem)
{
    std::string const withMain = Fixture("entry_choice/entry_choice.c.o");
    // The helper comes first but talvex_main is chosen by its name, so this image opens with a
    // five-byte jump and both objects lie behind it. Offsets taken straight from the object files
    // would therefore be wrong.
    std::vector<ElfObject> objects { LoadElfObject(kLinkedHelperObject), LoadElfObject(withMain) };
    LinkedImage image = LinkObjects(objects, LinkOptions {});
    std::string map = ImageMapText(image);
    // The return after the failure is written 0u because the return statements of a lambda without
    // a declared type must all have the same type.
    auto offset_of = [&](std::string const& name) {
        for (SymbolEntry const& symbol : image.symbols) {
            if (symbol.name == name)
                return symbol.codeOffset;
        }
        ADD_FAILURE() << name << " is not in the symbols";
        return 0u;
    };
    // The text is ten characters and a closing zero, which fits the buffer. The padding matters
    // since the map is searched for exact strings: 5 has to appear as 0x00000005.
    auto hex = [](uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%08x", value);
        return std::string(text);
    };
    EXPECT_NE(map.find("# 0x00000000  0x00000005  a jump to the entry talvex_main\n"), std::string::npos) << map;
    // Each object's .text begins with its first function, so the command
    // that adds the object puts that function where the image has it.
    for (auto const& [object, first] : { std::pair { kLinkedHelperObject, "helper_first" },
                                         std::pair { withMain, "is_word_char" } }) {
        std::string command = "add-symbol-file " + object + " $talvex_code+" + hex(offset_of(first));
        EXPECT_NE(map.find(command), std::string::npos) << command << " in\n" << map;
    }
    // Its data, read-only data, literals and zeroed data go where the data
    // part holds them, in the same command; a COMMON symbol is named in the
    // table.
    size_t placedData = 0;
    for (PlacedSection const& placed : image.placedData) {
        if (placed.size == 0)
            continue;   // an empty section has nothing to place
        ++placedData;
        // Takes the text from the object's command on, and the check below cuts it at the line's
        // end, so a section named in another object's command does not count. If the command is
        // missing, substr throws and the test fails.
        std::string const line = map.substr(map.find("add-symbol-file " + placed.object));
        std::string const section = " -s " + placed.section + " $talvex_data+" + hex(placed.offset);
        EXPECT_NE(line.substr(0, line.find('\n')).find(section), std::string::npos) << section << " in\n" << map;
    }
    // Without this count the loop would pass even if the image listed no placed data at all.
    EXPECT_EQ(placedData, 4u) << ".data, .rodata, .talvex_strings and .bss of the helper";
    ASSERT_EQ(image.commons.size(), 1u);
    EXPECT_NE(map.find("# " + hex(image.commons[0].offset) + "  0x00000004  " + kLinkedHelperObject
                       + ": COMMON symbol helper_common\n"), std::string::npos) << map;
    EXPECT_NE(map.find("# " + hex(offset_of("talvex_main")) + "  talvex_main (the entry)\n"), std::string::npos)
        << map;
}

TEST(ImageLinker, LeavesUnknownNamesToTheLoaderOnlyWhenAsked)
{
    std::vector<ElfObject> objects { LoadElfObject(Fixture("reject_unknown_names/rejections.S.o")) };
    // With the check off, unresolved names become ordinary chains, so the names in the chains show
    // what is left to the loader.
    LinkedImage image = LinkObjects(objects, LinkOptions { "", NameCheck::Unchecked });
    std::set<std::string> names;
    for (FixupChain const& chain : image.chains)
        names.insert(chain.name);
    EXPECT_EQ(names, (std::set<std::string> { "RuntimeConsolePrnt", "__stack_chk_fail", "runtimeconsoleprint" }));
    // The same objects are now linked with the check on. The link must still fail because of the
    // other two names, and the message must leave out the one that differs from a table entry in
    // case alone.
    try {
        LinkObjects(objects, LinkOptions { "", NameCheck::Checked });
        ADD_FAILURE() << "linked without complaint";
    } catch (BuildError const& error) {
        EXPECT_EQ(std::string(error.what()).find("runtimeconsoleprint"), std::string::npos)
            << "the table's names are found ignoring case: " << error.what();
    }
}

TEST(ImageLinker, RefusesWhatTheLoaderCannotExpress)
{
    struct Case { std::vector<std::string> objects; std::string entry; std::string message; char const* why; };
    // Turns a short name into a path: data_pointer becomes the fixture
    // reject_data_pointer/rejections.S.o.
    auto reject = [](char const* name) { return Fixture(std::string("reject_") + name + "/rejections.S.o"); };
    // Each message is a fragment that must occur in the error, chosen to tell this refusal from
    // the others. An input that is refused for another reason therefore fails its row.
    Case const cases[] = {
        { { reject("data_pointer") }, "", "stores the address of reject_entry in data",
          "a pointer in .data" },
        { { reject("rodata_pointer") }, "", "stores the address of RuntimeInit in data",
          "a runtime address in .rodata" },
        { { reject("literal_pointer") }, "", ".talvex_strings+0x4 stores", "a pointer inside a literal" },
        { { reject("unknown_relocation") }, "", "relocation R_386_16 is not supported",
          "a 16-bit reference" },
        { { reject("pc_relative_data") }, "", "pc-relative reference from code to data",
          "data is placed apart" },
        { { reject("unplaced_section") }, "", "section .reject_notes, which the image does not hold",
          "a non-allocated section" },
        { { reject("relative_addend") }, "", "RuntimeInit is referred to with addend 0x0",
          "call RuntimeInit+4" },
        { { reject("absolute_addend") }, "", "RuntimeInit is referred to with addend 0x8",
          "RuntimeInit+8" },
        { { reject("library_address") }, "", "library function abs is used as an address",
          "only calls bind" },
        { { reject("library_conflict") }, "", "abs is declared as a function of both libc.so.6 and libm.so.6",
          "two libraries" },
        { { reject("bad_literal_header") }, "", "needs buffer size 5", "buffer size 9 for length 3" },
        { { reject("bad_literal_length_byte") }, "", "length byte of a string literal",
          "length byte 4 for length 3" },
        { { reject("literal_interior") }, "", "middle of a string-literal record",
          "the length field's address" },
        { { reject("site_at_zero") }, "", "a chain cannot start at offset 0", "a link of 0 ends a chain" },
        { { reject("defined_library_function") }, "", "declared as a function of libc.so.6 but also defined",
          "both kinds" },
        { { reject("constructor_table") }, "", "section .init_array has type 0xe",
          "constructors never run" },
        { { reject("thread_local") }, "", "thread-local storage", "no TLS in an image" },
        { { reject("jump_table") }, "", "compile with -fno-jump-tables", "a switch's table of code addresses" },
        { { reject("unknown_names") }, "",
          reject("unknown_names") + ": Function 'RuntimeConsolePrnt' was not exported",
          "a name the runtime's table lacks, with the object, as the loader would name it" },
        { { reject("unknown_names") }, "", "'__stack_chk_fail' was not exported: no object defines it, "
          "the runtime's symbol table (tools/symbol_names.txt) lacks it and no TALVEX_LIBRARY_FUNCTION "
          "declares it (the stack protector's check: compile with -fno-stack-protector)",
          "every unknown name is listed, a compiler's helper with the flag that avoids it" },
        { { kLinkedHelperObject, kLinkedHelperObject }, "", "helper_counter is defined in both", "one object twice" },
        { { kLinkedEntryObject, kLinkedHelperObject }, "no_such_entry", "no_such_entry is defined in none",
          "unknown entry" },
        { { kLinkedHelperObject }, "helper_counter", "is not code", "an entry in data" },
        { { Fixture("entry_choice_without_main/entry_choice.c.o") }, "",
          "the entry would be is_word_char, the first function of "
              + Fixture("entry_choice_without_main/entry_choice.c.o") + ", which is static",
          "a static helper first is refused as the entry" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<ElfObject> objects;
        // Loading stands outside the try block, so an exception from reading an object fails the
        // test and cannot pass for a refusal by the linker.
        for (std::string const& path : c.objects)
            objects.push_back(LoadElfObject(path));
        try {
            // The name check is left at its default here, and the rows with unknown names depend
            // on that default being the strict one.
            LinkObjects(objects, LinkOptions { c.entry });
            ADD_FAILURE() << "linked without complaint";
        } catch (BuildError const& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
