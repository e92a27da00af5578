// tests/services/registry_item_test.cpp
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/registry/registry_item.h"
#include "tests/services/scratch_registry.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"
#include "text/memory_block/memory_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {


// One reference, released at the end of the scope.
struct Held {
    // The helper takes over the reference it is given, so a raw pointer wrapped here must not be
    // unlocked again by the test.
    RuntimeObject* object;
    explicit Held(RuntimeObject* o) : object(o) { }
    // Runs with a null object too: a refused Child or Item call returns null and the tests still
    // wrap the result in this helper.
    ~Held() { RuntimeUnlockObject(object); }
    // Reads through object without a null check, so call it only on an item that exists. The
    // result itself may be null, as it is after a constructor that raised.
    RegistryKey* key() const { return reinterpret_cast<RegistryItemObject*>(object)->mRegItem; }
};

// Creates a bare instance on which no constructor has run. A test calls RegistryItemPathCtor or
// RegistryItemCopyCtor on it before using key() or the accessors.
RuntimeObject* new_item() { return CreateInstance(RegistryItemDefinition()); }

// Adds nothing to the scratch fixture; it gives these tests a suite name of their own.
class RegistryItemTest : public ScratchRegistryTest { };

} // namespace

// Covers the two constructors: by path with and without permission to create, and by copying
// another item. A refusal shows up as a recorded raise and a null key, because the call returns to
// the test afterwards.
TEST_F(RegistryItemTest, ConstructorsOpenCreateOrRaise)
{
    RaiseRecorder raises;
    Held item(new_item());
    // The last argument allows the key to be created. The trailing backslash is part of the path
    // as given, and Path must return it unchanged.
    RegistryItemPathCtor(item.object, str("HKEY_CURRENT_USER\\Software\\Talvex\\").record(), true);
    EXPECT_EQ(raises.count(), 0u);
    EXPECT_EQ(bytes_of(RegistryItemPathGetter(item.object, 0)), "HKEY_CURRENT_USER\\Software\\Talvex\\");

    // Three separate reasons to refuse: a known root with no such key, a root name in the wrong
    // case, and a first component that is no root at all.
    char const* refused[] = { "HKEY_CURRENT_USER\\Missing", "hkey_current_user\\Software", "Nowhere" };
    for (char const* path : refused) {
        Held other(new_item());
        RegistryItemPathCtor(other.object, str(path).record(), false);
        EXPECT_TRUE(raises.takeOnly("RegistryAccessErrorException")) << path;
        EXPECT_EQ(other.key(), nullptr);
    }

    Held copy(new_item());
    RegistryItemCopyCtor(copy.object, item.object);
    ASSERT_NE(copy.key(), nullptr);
    // Two items sharing one handle would each close it, so a copy must open a second handle to the
    // same key.
    EXPECT_NE(copy.key()->mKey, item.key()->mKey) << "a handle of its own";
    // The target already holds a key here; a nil source must still raise instead of being read.
    RegistryItemCopyCtor(copy.object, nullptr);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
}

// Walks a small tree, Nav with subkeys A and B, upwards and downwards. Each successful step
// returns a new item, which the test owns and releases through Held.
TEST_F(RegistryItemTest, NavigationGivesItemsOfTheSameClassOrRaises)
{
    RaiseRecorder raises;
    Held item(new_item());
    RegistryItemPathCtor(item.object, str("HKEY_CURRENT_USER\\Nav").record(), true);

    Held a(RegistryItemAddFolder(item.object, str("A").record()));
    ASSERT_NE(a.object, nullptr);
    EXPECT_EQ(RuntimeClassOf(a.object), RuntimeClassOf(item.object));
    EXPECT_EQ(bytes_of(RegistryItemPathGetter(a.object, 0)), "HKEY_CURRENT_USER\\Nav\\A");
    // The name differs from A only in case, so no new key may appear. That is why the folder count
    // below is 2 and not 3 after three AddFolder calls.
    Held again(RegistryItemAddFolder(item.object, str("a").record()));
    EXPECT_NE(again.object, nullptr) << "an existing subkey is opened";
    Held b(RegistryItemAddFolder(item.object, str("B").record()));
    EXPECT_EQ(RegistryItemFolderCountGetter(item.object, 0), 2);

    // Lower-case b must find the subkey made as B, while C below matches nothing and raises.
    Held child(RegistryItemChild(item.object, str("b").record()));
    EXPECT_NE(child.object, nullptr);
    Held missing(RegistryItemChild(item.object, str("C").record()));
    EXPECT_EQ(missing.object, nullptr);
    EXPECT_TRUE(raises.takeOnly("RegistryAccessErrorException"));

    // Indexes start at 0, so 1 is the second of A and B. The path carries the name as stored.
    Held second(RegistryItemItem(item.object, 1));
    EXPECT_EQ(bytes_of(RegistryItemPathGetter(second.object, 0)), "HKEY_CURRENT_USER\\Nav\\B");
    // With two subkeys the valid indexes are 0 and 1, so -1 and 2 are the nearest values outside
    // the range on either side.
    for (int32_t index : { -1, 2 }) {
        Held none(RegistryItemItem(item.object, index));
        EXPECT_EQ(none.object, nullptr);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException")) << index;
    }

    // Removing the last component of HKEY_CURRENT_USER\Nav leaves the bare root, which still opens
    // as an item. The root has nothing above it, so the next Parent call raises.
    Held parent(RegistryParentGetter(item.object, 0));
    ASSERT_NE(parent.object, nullptr);
    EXPECT_EQ(bytes_of(RegistryItemPathGetter(parent.object, 0)), "HKEY_CURRENT_USER");
    Held above(RegistryParentGetter(parent.object, 0));
    EXPECT_EQ(above.object, nullptr);
    EXPECT_TRUE(raises.takeOnly("RegistryAccessErrorException"));

    // A nil item raises and yields an empty result, null or 0. The earlier raises were each taken
    // when checked, so the two counted below come from these two calls alone.
    EXPECT_EQ(RegistryItemAddFolder(nullptr, str("x").record()), nullptr);
    EXPECT_EQ(RegistryItemFolderCountGetter(nullptr, 0), 0);
    EXPECT_EQ(raises.take().size(), 2u) << "NilObjectException from both";
}

// Writes one value for each supported variant type, then reads them back by the kind that was
// stored. The variant type is not kept: several types share one registry kind.
TEST_F(RegistryItemTest, ValuesReadByKindAndWriteByVariantType)
{
    RaiseRecorder raises;
    Held item(new_item());
    RegistryItemPathCtor(item.object, str("HKEY_CURRENT_USER\\Vals").record(), true);
    RegistryKey* key = item.key();
    // The test owns this block and releases it at the end; the same block serves as the source for
    // the Blob write.
    RuntimeObject* block = CreateMemoryBlock(3);
    std::memcpy(reinterpret_cast<MemoryBlockObject*>(block)->data, "abc", 3);

    // The value's members are, in order, the variant type, a 32-bit number, a 64-bit number, a
    // text and an object; each row fills the one its type uses. keyType is what KeyType must
    // report afterwards.
    struct Write { char const* name; RegistryWriteValue value; int32_t keyType; };
    // Types 2, 11 and 16 all end up as kind 1. Type 5 hands its number over as text, so 3.5 is
    // stored as a string of kind 0, just like type 8.
    Write const writes[] = {
        { "Int", { 2, uint32_t(-5), 0, {}, nullptr }, 1 },
        { "Flag", { 11, 1, 0, {}, nullptr }, 1 },
        { "Colour", { 16, 0xFF8000, 0, {}, nullptr }, 1 },
        { "Wide", { 3, 0, 0xFFFFFFFFFFull, {}, nullptr }, 5 },
        { "Dbl", { 5, 0, 0, str("3.5"), nullptr }, 0 },
        { "Text", { 8, 0, 0, str("words"), nullptr }, 0 },
        { "Blob", { 9, 0, 0, {}, block }, 2 },
    };
    // The order of the writes matters, because the loop over indexes below expects the values to
    // be listed in the order they were created.
    for (auto const& w : writes)
        EXPECT_TRUE(RegistryItemWriteValue(key, str(w.name), w.value, false)) << w.name;
    // These types have no registry form. The write still reports true but stores nothing; the last
    // row passes a registry item where only a MemoryBlock would be written.
    RegistryWriteValue nothing[] = { { 0, 0, 0, {}, nullptr }, { 4, 0, 0, {}, nullptr },
                                     { 6, 0, 0, {}, nullptr }, { 9, 0, 0, {}, item.object } };
    for (auto const& n : nothing)
        EXPECT_TRUE(RegistryItemWriteValue(key, str("Nothing"), n, false));
    EXPECT_FALSE(RegistryKeyHasValue(key, str("Nothing"))) << "nil, Single, Currency, other objects";
    // Seven rows were written and the four unsupported ones added nothing. The check stops the
    // test on a mismatch, since the loop below relies on that count.
    ASSERT_EQ(RegistryItemKeyCountGetter(item.object, 0), 7);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(bytes_of(RegistryItemNameGetter(item.object, i)), writes[i].name);
        EXPECT_EQ(RegistryItemKeyTypeGetter(item.object, i), writes[i].keyType);
    }
    // Name differs from the value accessors further down: an index past the end gives an empty
    // string.
    EXPECT_EQ(bytes_of(RegistryItemNameGetter(item.object, 9)), "");

    // The number was passed as uint32_t(-5), which is 0xFFFFFFFB, and must come back as the signed
    // value -5.
    EXPECT_EQ(RegistryItemReadValue(key, str("Int"), false).integer, -5);
    // A value written with type 11 comes back as a plain integer, since the registry kind does not
    // record which type it had.
    EXPECT_EQ(RegistryItemReadValue(key, str("Flag"), false).integer, 1);
    EXPECT_EQ(RegistryItemReadValue(key, str("Wide"), false).wide, 0xFFFFFFFFFFull);
    EXPECT_EQ(bytes_of(RegistryItemReadValue(key, str("Dbl"), false).text), "3.5");
    // A binary read returns a MemoryBlock with a reference for the caller, which is why it is
    // released after the comparison.
    RegistryReadValue blob = RegistryItemReadValue(key, str("Blob"), false);
    ASSERT_EQ(blob.kind, kRegistryKindBinary);
    ASSERT_NE(blob.block, nullptr);
    EXPECT_EQ(std::memcmp(reinterpret_cast<MemoryBlockObject*>(blob.block)->data, "abc", 3), 0);
    RuntimeUnlockObject(blob.block);
    // A missing value is told apart by its kind, not by a raise or by a special number.
    EXPECT_EQ(RegistryItemReadValue(key, str("None"), false).kind, kRegistryKindNone);

    // The variable must be set before the read below, because the text is stored with its %...%
    // part and expanded on reading. The name is specific to this test, so it cannot replace a
    // variable that others use.
    setenv("TALVEX_REGISTRY_ITEM_HOME", "/home/t", 1);
    RegistryKeySetStringValue(key, str("Expanded"), str("%TALVEX_REGISTRY_ITEM_HOME%/x"), true);
    EXPECT_EQ(bytes_of(RegistryItemReadValue(key, str("Expanded"), false).text), "/home/t/x");
    // Expanded was written after the seven values above, so it is found at index 7.
    EXPECT_EQ(RegistryItemKeyTypeGetter(item.object, 7), 0) << "an expand string reports 0";

    // Index forms check their bounds against KeyCount.
    for (int32_t index : { -1, 8 }) {
        // Eight values exist by now, the seven from the table and Expanded, so the valid indexes
        // are 0 to 7 and 8 is the first one outside.
        EXPECT_EQ(RegistryItemNumValueGetter(item.object, index), nullptr);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
        RegistryItemNumValueSetter(item.object, index, nullptr);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    }
    RuntimeUnlockObject(block);
}

// A value name in UTF-16 (as the command line gives it), in UTF-8 or in a
// code page reaches the store as one name, in the system code page, for
// every kind of value: written, listed by Name, read back and deleted
// under it, as the string writer converts it.
TEST_F(RegistryItemTest, ValueNamesKeepTheirTextForEveryKind)
{
    RaiseRecorder raises;
    Held item(new_item());
    RegistryItemPathCtor(item.object, str("HKEY_CURRENT_USER\\Names").record(), true);
    RegistryKey* key = item.key();
    // Five UTF-16 units; FromBytes wants the length in bytes, hence the multiplication by 2, which
    // gives 10.
    std::u16string const units = u"Gr\u00F6\u00DFe";
    // One text in three encodings: 10 bytes in UTF-16, 7 in UTF-8 and 5 in Latin-1. The literals
    // are split before the e because it is a hex digit and would otherwise be read as part of the
    // \x escape.
    TALVstring const names[] = {
        TALVstring::FromBytes(units.data(), uint32_t(units.size() * 2), kEncodingUTF16),
        text("Gr\xC3\xB6\xC3\x9F" "e", kEncodingUTF8),
        text("Gr\xF6\xDF" "e", kEncodingWindowsLatin1),
    };
    char const stored[] = "Gr\xF6\xDF" "e";   // the name in the system code page, Windows-1252
    RuntimeObject* block = CreateMemoryBlock(3);
    std::memcpy(reinterpret_cast<MemoryBlockObject*>(block)->data, "abc", 3);
    RegistryWriteValue const values[] = {
        { 8, 0, 0, str("words"), nullptr },
        { 2, uint32_t(-5), 0, {}, nullptr },
        { 9, 0, 0, {}, block },
        { 3, 0, 0x123456789Aull, {}, nullptr },
        { 8, 0, 0, text("snow \xE2\x98\x83", kEncodingUTF8), nullptr },   // beyond the code page: wide
    };
    // Runs parallel to values, so both arrays must change together. The snowman has no place in
    // Windows-1252, so that string is stored as a multi-string.
    int32_t const kinds[] = { kRegistryKindString, kRegistryKindDWord, kRegistryKindBinary, kRegistryKindQWord,
                              kRegistryKindMultiString };
    // Each of the 15 rounds starts with an empty key and must delete its value at the end, or the
    // count of 1 checked in the next round would prove nothing.
    for (TALVstring const& name : names)
        for (size_t i = 0; i < std::size(values); ++i) {
            SCOPED_TRACE(testing::Message() << "name tagged 0x" << std::hex << name.Encoding() << ", kind "
                                            << std::dec << kinds[i]);
            ASSERT_TRUE(RegistryItemWriteValue(key, name, values[i], false));
            ASSERT_EQ(RegistryItemKeyCountGetter(item.object, 0), 1);
            // Asks the registry function directly with the expected bytes, so that the name
            // conversion under test cannot hide a mistake in itself. With null outputs the call
            // only tells whether the value exists.
            EXPECT_EQ(RegQueryValueExA(key->mKey, stored, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
                << "written under another name";
            // The listed name must compare equal to the name as the test spelled it, whichever of
            // the three encodings that was.
            TALVstring const listed = TALVstring::adopt(RegistryItemNameGetter(item.object, 0));
            EXPECT_EQ(TALVstring::CompareBinary(listed, name), 0) << "Name gives " << bytes_of(listed);
            EXPECT_EQ(RegistryItemKeyTypeGetter(item.object, 0), kinds[i]);

            RegistryReadValue got = RegistryItemReadValue(key, name, false);
            EXPECT_EQ(got.kind, kinds[i]);
            // The kind decides which member of the result is filled, so each case looks only at
            // its own.
            switch (kinds[i]) {
            case kRegistryKindString: EXPECT_EQ(bytes_of(got.text), "words"); break;
            case kRegistryKindMultiString: EXPECT_EQ(bytes_of(got.text), "snow \xE2\x98\x83"); break;
            case kRegistryKindDWord: EXPECT_EQ(got.integer, -5); break;
            case kRegistryKindQWord: EXPECT_EQ(got.wide, 0x123456789Aull); break;
            case kRegistryKindBinary:
                ASSERT_NE(got.block, nullptr);
                EXPECT_EQ(std::memcmp(reinterpret_cast<MemoryBlockObject*>(got.block)->data, "abc", 3), 0);
                RuntimeUnlockObject(got.block);
                break;
            }
            EXPECT_TRUE(RegistryKeyHasValue(key, name));

            // Delete gives no result, so its effect is checked through the value count.
            RegistryItemDelete(item.object, name.record());
            EXPECT_EQ(RegistryItemKeyCountGetter(item.object, 0), 0) << "Delete left the value";
        }
    EXPECT_EQ(raises.count(), 0u);
    RuntimeUnlockObject(block);
}

// Values that earlier builds wrote under a name's bytes as they stood (an
// Integer under the UTF-8 bytes of its name) are still read, rewritten and
// deleted under that name while no value has the converted name; a UTF-16
// name never reaches the value named by its bytes up to the first zero
// ("M" for "MaxBytes").
TEST_F(RegistryItemTest, ValuesWrittenUnderTheNamesBytesAreStillFound)
{
    Held item(new_item());
    RegistryItemPathCtor(item.object, str("HKEY_CURRENT_USER\\Earlier").record(), true);
    RegistryKey* key = item.key();
    // Seven bytes that differ from the five of the converted name, so the value planted with them
    // can only be found through the fallback to the raw bytes.
    char const utf8[] = "Gr\xC3\xB6\xC3\x9F" "e";
    DWORD const five = 5, one = 1;
    // Written through the registry function itself, since the item calls would convert the name
    // first.
    ASSERT_EQ(RegSetValueExA(key->mKey, utf8, 0, REG_DWORD, reinterpret_cast<BYTE const*>(&five), 4), ERROR_SUCCESS);
    // A trap for the UTF-16 name below: its bytes begin 4D 00, which a zero-terminated reading
    // would take for the name M.
    ASSERT_EQ(RegSetValueExA(key->mKey, "M", 0, REG_DWORD, reinterpret_cast<BYTE const*>(&one), 4), ERROR_SUCCESS);
    TALVstring const name = text(utf8, kEncodingUTF8);
    EXPECT_EQ(RegistryItemReadValue(key, name, false).integer, 5);
    // The write has to reuse the name that was found. Storing 6 under the converted name would
    // leave two values for one text and raise the count to 3.
    ASSERT_TRUE(RegistryItemWriteValue(key, name, { 2, 6, 0, {}, nullptr }, false));
    EXPECT_EQ(RegistryItemKeyCountGetter(item.object, 0), 2) << "rewritten in place";
    EXPECT_EQ(RegistryKeyGetDWordValue(key, name), 6);

    std::u16string const units = u"MaxBytes";
    TALVstring const wide = TALVstring::FromBytes(units.data(), uint32_t(units.size() * 2), kEncodingUTF16);
    // M exists with the value 1, so any result other than none would mean the name was cut at its
    // first zero byte.
    EXPECT_EQ(RegistryItemReadValue(key, wide, false).kind, kRegistryKindNone);
    // Adds a third value, stored under the full converted name, as the read with a plain string
    // below confirms.
    ASSERT_TRUE(RegistryItemWriteValue(key, wide, { 2, 7, 0, {}, nullptr }, false));
    EXPECT_EQ(RegistryKeyGetDWordValue(key, str("MaxBytes")), 7);
    EXPECT_EQ(RegistryKeyGetDWordValue(key, str("M")), 1) << "the value named M changed";

    RegistryItemDelete(item.object, name.record());
    EXPECT_FALSE(RegistryKeyHasValue(key, name));
    // Three values stood before the delete; M and MaxBytes must remain.
    EXPECT_EQ(RegistryItemKeyCountGetter(item.object, 0), 2);
}

// A key's name or path in UTF-16, UTF-8 or a code page names one key, its
// text in the system code page, for every call that takes one: a path
// (opened and created), AddFolder, Child, Parent and Delete's subkey
// fallback; Path gives the text back.
TEST_F(RegistryItemTest, KeyNamesAndPathsKeepTheirText)
{
    RaiseRecorder raises;
    std::u16string const units = u"Gr\u00F6\u00DFe";
    // Returns the prefix plus the same word in UTF-16, UTF-8 and Latin-1, in that order. The
    // prefix is widened character by character, which is correct only while it is plain ASCII.
    auto spelled = [&](std::string const& prefix) {
        std::u16string wide(prefix.begin(), prefix.end());
        wide += units;
        return std::vector<TALVstring> {
            TALVstring::FromBytes(wide.data(), uint32_t(wide.size() * 2), kEncodingUTF16),
            text(prefix + "Gr\xC3\xB6\xC3\x9F" "e", kEncodingUTF8),
            text(prefix + "Gr\xF6\xDF" "e", kEncodingWindowsLatin1),
        };
    };
    std::string const stored = "Gr\xF6\xDF" "e";   // in the system code page, Windows-1252
    Held top(new_item());
    RegistryItemPathCtor(top.object, str("HKEY_CURRENT_USER\\Keys").record(), true);
    // Borrowed from top, which stays alive for the whole test; it must not be closed here.
    HKEY const keys = top.key()->mKey;

    // names[i] and paths[i] describe the same key in the same encoding, and the loop relies on
    // that pairing.
    std::vector<TALVstring> const names = spelled("");
    std::vector<TALVstring> const paths = spelled("HKEY_CURRENT_USER\\Keys\\");
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "tagged 0x" << std::hex << names[i].Encoding());
        // Each round starts with no subkeys under Keys, creates the key in one spelling and then
        // looks for it in all three.
        Held made(RegistryItemAddFolder(top.object, names[i].record()));
        ASSERT_NE(made.object, nullptr);
        HKEY handle = nullptr;
        // Opening with the raw code page bytes shows the name that was really stored, without
        // going through the conversion.
        ASSERT_EQ(RegOpenKeyExA(keys, stored.c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS) << "made under another name";
        RegCloseKey(handle);
        EXPECT_EQ(RegistryItemFolderCountGetter(top.object, 0), 1);
        TALVstring const shown = TALVstring::adopt(RegistryItemPathGetter(made.object, 0));
        EXPECT_EQ(TALVstring::CompareBinary(shown, paths[i]), 0) << "Path gives " << bytes_of(shown);
        for (TALVstring const& name : names) {
            Held child(RegistryItemChild(top.object, name.record()));
            EXPECT_NE(child.object, nullptr);
        }
        // Creation is off here, so a path in any spelling must reach the existing key. Parent then
        // cuts the name off in whatever encoding the path has.
        for (TALVstring const& path : paths) {
            Held opened(new_item());
            RegistryItemPathCtor(opened.object, path.record(), false);
            ASSERT_NE(opened.key(), nullptr);
            Held parent(RegistryParentGetter(opened.object, 0));
            ASSERT_NE(parent.object, nullptr);
            EXPECT_EQ(bytes_of(RegistryItemPathGetter(parent.object, 0)), "HKEY_CURRENT_USER\\Keys");
        }
        // No value has this name, so Delete goes on to the subkey. It must succeed although made
        // still holds a handle to that key.
        RegistryItemDelete(top.object, names[i].record());
        EXPECT_EQ(RegistryItemFolderCountGetter(top.object, 0), 0) << "Delete left the key";

        // Second half of the round: the key is now made through a path instead of AddFolder.
        Held created(new_item());
        RegistryItemPathCtor(created.object, paths[i].record(), true);
        EXPECT_EQ(RegistryItemFolderCountGetter(top.object, 0), 1);
        // Deletes with the next spelling, wrapping round: a key made in UTF-16 goes by its UTF-8
        // name, and one made in Latin-1 by its UTF-16 name.
        RegistryItemDelete(top.object, names[(i + 1) % names.size()].record());
        EXPECT_EQ(RegistryItemFolderCountGetter(top.object, 0), 0);
    }
    EXPECT_EQ(raises.count(), 0u);
}

// A key that an earlier build made under the UTF-8 bytes of its name is
// still found by that name, as a path and as a subkey, while no key has the
// converted name.
TEST_F(RegistryItemTest, KeysMadeUnderTheNamesBytesAreStillFound)
{
    RaiseRecorder raises;
    Held top(new_item());
    RegistryItemPathCtor(top.object, str("HKEY_CURRENT_USER\\Earlier").record(), true);
    char const utf8[] = "Gr\xC3\xB6\xC3\x9F" "e";
    HKEY handle = nullptr;
    DWORD disposition = 0;
    // Plants the key under the seven UTF-8 bytes, past the conversion that AddFolder would apply.
    ASSERT_EQ(RegCreateKeyExA(top.key()->mKey, utf8, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, &disposition),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    TALVstring const name = text(utf8, kEncodingUTF8);
    Held child(RegistryItemChild(top.object, name.record()));
    ASSERT_NE(child.object, nullptr);
    // Marks the planted key. An item opened later by path has one subkey only if it reached this
    // same key and not a fresh one.
    Held grandchild(RegistryItemAddFolder(child.object, str("Inner").record()));
    ASSERT_NE(grandchild.object, nullptr);
    Held opened(new_item());
    RegistryItemPathCtor(opened.object, text(std::string("HKEY_CURRENT_USER\\Earlier\\") + utf8, kEncodingUTF8).record(),
                         false);
    ASSERT_NE(opened.key(), nullptr);
    EXPECT_EQ(RegistryItemFolderCountGetter(opened.object, 0), 1) << "another key was opened";
    EXPECT_EQ(RegistryItemFolderCountGetter(top.object, 0), 1) << "a second key was made";
    // The key still contains Inner, so the delete has to remove a whole subtree under the
    // unconverted name.
    RegistryItemDelete(top.object, name.record());
    EXPECT_EQ(RegistryItemFolderCountGetter(top.object, 0), 0);
    EXPECT_EQ(raises.count(), 0u);
}

// The last argument of the read and write calls selects the default value, which handles fewer
// types than named values do.
TEST_F(RegistryItemTest, DefaultValueKnowsOnlyStringsAndNumbers)
{
    Held item(new_item());
    RaiseRecorder raises;
    RegistryItemPathCtor(item.object, str("HKEY_CURRENT_USER\\Defaults").record(), true);
    RegistryKey* key = item.key();
    RuntimeObject* block = CreateMemoryBlock(2);
    // The write reports true although it stores nothing, so only the check for the value below
    // reveals that the block was dropped.
    EXPECT_TRUE(RegistryItemWriteValue(key, str("ignored"), { 9, 0, 0, {}, block }, true));
    EXPECT_FALSE(RegistryKeyHasValue(key, str(""))) << "no MemoryBlock case for the default value";
    RuntimeUnlockObject(block);

    EXPECT_TRUE(RegistryItemWriteValue(key, str(""), { 8, 0, 0, str("dflt"), nullptr }, true));
    EXPECT_EQ(bytes_of(RegistryItemReadValue(key, str(""), true).text), "dflt");
    // Binary data can get into the default value through the key functions. A read by item must
    // then answer none, and the getter null.
    RegistryKeySetBinaryValue(key, str(""), "xy", 2);
    EXPECT_EQ(RegistryItemReadValue(key, str(""), true).kind, kRegistryKindNone) << "binary reads as nil";
    EXPECT_EQ(RegistryItemDefaultValueGetter(item.object), nullptr);
}

TEST_F(RegistryItemTest, DeleteTakesTheValueFirstThenTheSubkey)
{
    RaiseRecorder raises;
    Held item(new_item());
    RegistryItemPathCtor(item.object, str("HKEY_CURRENT_USER\\Del").record(), true);
    // A value and a subkey share one name, so the order in which Delete looks for them becomes
    // visible.
    RegistryKeySetDWordValue(item.key(), str("Both"), 1);
    Held sub(RegistryItemAddFolder(item.object, str("Both").record()));
    // Gives the subkey a child of its own, so removing it needs more than the deletion of a single
    // empty key.
    Held deep(RegistryItemAddFolder(sub.object, str("Deeper").record()));

    // Lower case must match Both. Each call removes one thing, so it takes two calls to clear the
    // name.
    RegistryItemDelete(item.object, str("both").record());
    EXPECT_FALSE(RegistryKeyHasValue(item.key(), str("Both")));
    EXPECT_EQ(RegistryItemFolderCountGetter(item.object, 0), 1) << "only the value went";
    RegistryItemDelete(item.object, str("Both").record());
    EXPECT_EQ(RegistryItemFolderCountGetter(item.object, 0), 0) << "then the subtree";
    RegistryItemDelete(item.object, str("Both").record());   // neither: nothing happens
    EXPECT_EQ(raises.count(), 0u);
}

TEST_F(RegistryItemTest, MissingItemsAndKeysAreReportedNotRaised)
{
    ReportRecorder reports;
    // With no item to ask, the result is -1, which cannot be confused with kind 0 for strings.
    EXPECT_EQ(RegistryItemKeyTypeGetter(nullptr, 0), -1);
    EXPECT_TRUE(reports.takeAssertion("RegistryAccessors", 561));
    EXPECT_EQ(RegistryItemValueGetter(nullptr, str("x").record()), nullptr);
    EXPECT_TRUE(reports.takeAssertion("RegistryAccessors", 171));
    EXPECT_EQ(RuntimeGetDefaultApplicationRegistryItem(), nullptr);

    // The call returns a reference the test owns, and the item must already have its key open.
    Held ide(GetIDERegistryKey());
    ASSERT_NE(ide.object, nullptr);
    ASSERT_NE(ide.key(), nullptr);
    EXPECT_EQ(bytes_of(ide.key()->mPath), "HKEY_CURRENT_USER\\Software\\Talvex\\");
}
