// tests/files/file_type_registry_test.cpp: the registered file types, the
// type of a file name and the type-list check.
#include "files/file_types/file_type_registry.h"

#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the process-wide list of file types through registration, removal, look-up by file name and
// the check of a ";"-separated type list. The fixture's add registers a type and remembers its
// name, type_of asks which type a file name gets, and TearDown empties the list again so that no
// test sees another's types. Order matters throughout, because registration order decides between
// types that fit equally well.
TALVstring text(char const* bytes) { return TALVstring::FromCString(bytes); }

// Registers types for one test and removes them afterwards.
class FileTypes : public ::testing::Test {
protected:
    void add(char const* name, char const* extensions)
    {
        // These texts die when add returns, yet the types are looked up later, so a registration
        // must not depend on them staying alive.
        TALVstring n = text(name), e = text(extensions), none = text("");
        RuntimeRegisterFileType(n.record(), none.record(), none.record(), e.record());
        // A name the test itself deregisters stays in this list, so TearDown may remove it a
        // second time; that has to be harmless.
        m_names.push_back(name);
    }
    void TearDown() override
    {
        for (std::string const& name : m_names) {
            TALVstring n = text(name.c_str());
            RuntimeDeregisterFileType(n.record());
        }
    }
    std::string type_of(char const* file) const
    {
        return bytes_of(FileTypeNameForFile(text(file)));
    }
    std::vector<std::string> m_names;
};

TEST_F(FileTypes, ExtensionsBeatTypesWithoutAndTheFirstWins)
{
    add("A", ".txt");
    EXPECT_EQ(type_of("x.doc"), "");
    add("B", "");
    EXPECT_EQ(type_of("x.TXT"), "A");
    EXPECT_EQ(type_of("x.doc"), "B");
    add("C", ".md;.txt");
    EXPECT_EQ(type_of("x.txt"), "A") << "the earlier registration wins a tie";
    // B came before C and takes files of any extension, so this shows that a matching extension
    // outranks registration order.
    EXPECT_EQ(type_of("x.md"), "C");
}

TEST_F(FileTypes, DeregisteringKeepsTheOthersInOrder)
{
    add("One", ".1");
    add("Two", ".2");
    add("Three", ".3");
    // Lower case on purpose: it has to remove "Two".
    TALVstring two = text("two");
    RuntimeDeregisterFileType(two.record());
    std::vector<std::string> names;
    // The removed record was the middle one, so the walk reaches "Three" only if "One" was linked
    // past it.
    for (FileTypeRecord const* r = FileTypeFirstRecord(); r; r = r->next)
        names.emplace_back(reinterpret_cast<char const*>(r->name.Bytes()), r->name.Length());
    EXPECT_EQ(names, (std::vector<std::string> { "One", "Three" }));
    RuntimeDeregisterFileType(two.record());   // none left of that name: nothing happens
}

TEST_F(FileTypes, ListsAndCodes)
{
    add("Any", "");
    add("Text", ".txt");
    EXPECT_TRUE(FileTypeListMatches(text("????"), text("x.bin"), 0, 0));
    EXPECT_TRUE(FileTypeListMatches(text("any"), text("x.bin"), 0, 0));
    EXPECT_TRUE(FileTypeListMatches(text("Other;Text"), text("x.txt"), 0, 0));
    // x.bin gets the type "Any", which the list does not name.
    EXPECT_FALSE(FileTypeListMatches(text("Other;Text"), text("x.bin"), 0, 0));
    // The extension does not fit Text; the code in the last argument, the bytes of "TEXT", makes
    // the match.
    EXPECT_TRUE(FileTypeListMatches(text("TEXT"), text("x.bin"), 0, 0x54455854));
    // Short texts are filled with zero bytes here, not with spaces.
    EXPECT_EQ(FileTypeCodeFromString(text("AB")), 0x41420000u);
    EXPECT_EQ(FileTypeCodeFromString(text("")), 0x3F3F3F3Fu);
    EXPECT_EQ(FileTypeCodeFromString(text("TEXTFILE")), 0x54455854u);
    // The suffix is longer than the text, so the comparison must not start before the text's first
    // byte.
    EXPECT_FALSE(FileTypeHasSuffix(text("a"), text(".txt")));
}

TEST_F(FileTypes, EmptyPiecesOfAnExtensionListMatchNothing)
{
    // An empty piece would be a suffix of every name; it is skipped, so a
    // stray ";" does not make a type claim every file.
    add("Trailing", ".txt;");
    add("Leading", ";.md");
    // A list of separators alone is not the same as no list: it claims no file, where a type
    // without extensions claims any.
    add("OnlySeparators", ";;");
    struct Case { char const* file; char const* type; char const* why; };
    Case const cases[] = {
        { "x.doc", "", "no piece matches, the empty ones included" },
        { "x.txt", "Trailing", "the real piece still matches" },
        { "x.md", "Leading", "a leading empty piece is skipped too" },
        { "", "", "not even an empty name" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(type_of(c.file), c.type) << c.why;
    EXPECT_FALSE(FileTypeListMatches(text("OnlySeparators;Trailing"), text("x.doc"), 0, 0));
}

} // namespace
