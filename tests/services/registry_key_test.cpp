// tests/services/registry_key_test.cpp
#include "platform/system/registry.h"
#include "services/registry/registry_key.h"
#include "tests/services/scratch_registry.h"
#include "tests/support/string_bytes.h"
#include "text/encodings/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {


// Opens a key for the length of a scope. A failed open is not an error in itself: tests that
// expect refusal look at ok.
struct OpenKey {
    RegistryKey key;
    explicit OpenKey(char const* path, bool create = true) { ok = RegistryKeyOpen(&key, str(path), create); }
    // Runs after a failed open as well, so RegistryKeyDestructor must cope with a key that was not
    // opened.
    ~OpenKey() { RegistryKeyDestructor(&key); }
    bool ok;
};

// Reads in binary mode so that stores compare byte for byte. A file that is missing or cannot be
// opened gives an empty string.
std::string file_bytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds nothing to the scratch fixture; it only names the suite.
class RegistryKeyTest : public ScratchRegistryTest { };

} // namespace

// Pure text handling, so this test and the next need no scratch registry.
TEST(RegistryPaths, RootNamesMatchExactlyAndLeaveTheRest)
{
    // A null root marks a path that must be refused; its rest is null too and is not compared.
    struct Case { char const* path; HKEY root; char const* rest; };
    Case const cases[] = {
        { "HKEY_CURRENT_USER\\Software\\X", HKEY_CURRENT_USER, "Software\\X" },
        { "HKEY_LOCAL_MACHINE\\SYSTEM", HKEY_LOCAL_MACHINE, "SYSTEM" },
        { "HKEY_CLASSES_ROOT\\.txt", HKEY_CLASSES_ROOT, ".txt" },
        { "HKEY_CURRENT_CONFIG\\A", HKEY_CURRENT_CONFIG, "A" },
        { "HKEY_USERS", HKEY_USERS, "" },
        { "HKEY_USERS/x", HKEY_USERS, "x" },   // the separator is whatever follows
        { "hkey_current_user\\Software", nullptr, nullptr },
        { "Software\\X", nullptr, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        TALVstring path = str(c.path);
        // Left unset on purpose of the check below: the parser must store null itself when it
        // refuses a path.
        HKEY root;
        // The path is changed in place. From HKEY_CURRENT_USER\Software\X the root name and the
        // one character after it are removed, which leaves Software\X.
        EXPECT_EQ(RegistryParseRootKey(path, &root), c.root != nullptr);
        EXPECT_EQ(root, c.root);
        if (c.rest) {
            EXPECT_EQ(bytes_of(path), c.rest);
        }
    }
}

TEST(RegistryPaths, ParentDropsTheLastComponent)
{
    struct Case { char const* path; char const* parent; };
    Case const cases[] = {
        { "HKEY_CURRENT_USER\\Software\\X", "HKEY_CURRENT_USER\\Software" },
        { "HKEY_CURRENT_USER\\Software\\X\\", "HKEY_CURRENT_USER\\Software" },
        { "HKEY_CURRENT_USER", "" },
        { "A\\\\B", "A\\" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(bytes_of(RegistryParentPath(str(c.path))), c.parent) << c.path;
}

// The two opens without create must run before the one that creates, since they check that a
// failed lookup leaves neither a key nor a file.
TEST_F(RegistryKeyTest, OpeningAMissingKeyWithoutCreateWritesNothing)
{
    OpenKey missing("HKEY_CURRENT_USER\\A\\B", false);
    EXPECT_FALSE(missing.ok);
    OpenKey parent("HKEY_CURRENT_USER\\A", false);
    EXPECT_FALSE(parent.ok) << "no parent is left behind";
    EXPECT_FALSE(std::ifstream(folder() + "/HKEY_CURRENT_USER.store").good()) << "the store was not written";

    // A does not exist either at this point, so creating A\B has to make both levels.
    OpenKey created("HKEY_CURRENT_USER\\A\\B", true);
    EXPECT_TRUE(created.ok);
    OpenKey again("HKEY_CURRENT_USER\\a\\b", false);
    EXPECT_TRUE(again.ok) << "names compare without case";
    EXPECT_EQ(bytes_of(again.key.mPath), "HKEY_CURRENT_USER\\a\\b") << "the path as given";
}

TEST_F(RegistryKeyTest, ValuesOfEveryTypeReadBackAsWritten)
{
    // Must be set before the expanded read below. The stored text keeps the variable's name, and
    // only a read that asks for expansion replaces it.
    setenv("TALVEX_REGISTRY_TEST_ROOT", "C:\\Win", 1);
    OpenKey k("HKEY_CURRENT_USER\\Software\\Values");
    ASSERT_TRUE(k.ok);
    // Zeros at both ends show that the length comes from the size argument and not from a
    // terminator.
    uint8_t const blob[] = { 0, 1, 2, 0xFF, 0 };
    ASSERT_TRUE(RegistryKeySetStringValue(&k.key, str("Plain"), str("hello"), false));
    ASSERT_TRUE(RegistryKeySetStringValue(&k.key, str("Expand"), str("%TALVEX_REGISTRY_TEST_ROOT%\\x"), true));
    ASSERT_TRUE(RegistryKeySetDWordValue(&k.key, str("Number"), 0xDEADBEEF));
    ASSERT_TRUE(RegistryKeySetQWordValue(&k.key, str("Big"), 0x0123456789ABCDEFull));
    ASSERT_TRUE(RegistryKeySetBinaryValue(&k.key, str("Blob"), blob, sizeof blob));
    uint8_t const eight[8] = {};
    // The DWord setter takes just a 32-bit number, so a value with the wrong length has to be
    // planted through the registry function.
    ASSERT_EQ(RegSetValueExA(k.key.mKey, "LongWord", 0, REG_DWORD, eight, 8), ERROR_SUCCESS);
    ASSERT_TRUE(RegistryKeySetDefaultString(&k.key, str("default")));

    EXPECT_EQ(bytes_of(RegistryKeyGetStringValue(&k.key, str("plain"), false)), "hello");
    EXPECT_EQ(bytes_of(RegistryKeyGetStringValue(&k.key, str("Expand"), true)), "C:\\Win\\x");
    EXPECT_EQ(bytes_of(RegistryKeyGetStringValue(&k.key, str("Expand"), false)), "%TALVEX_REGISTRY_TEST_ROOT%\\x");
    // The getter returns a signed number; the cast turns it back into the unsigned value that was
    // written.
    EXPECT_EQ(uint32_t(RegistryKeyGetDWordValue(&k.key, str("Number"))), 0xDEADBEEFu);
    EXPECT_EQ(RegistryKeyGetQWordValue(&k.key, str("Big")), 0x0123456789ABCDEFll);
    EXPECT_EQ(RegistryKeyGetDWordValue(&k.key, str("LongWord")), -1) << "a REG_DWORD of 8 bytes";
    // Number is a REG_DWORD of 4 bytes. The QWord getter does not widen it but answers -1.
    EXPECT_EQ(RegistryKeyGetQWordValue(&k.key, str("Number")), -1);
    // The default value is the one with the empty name.
    EXPECT_EQ(bytes_of(RegistryKeyGetStringValue(&k.key, str(""), false)), "default");
    // Starts at a wrong value, so the check below proves that the call sets it.
    uint32_t size = 99;
    uint8_t* bytes = RegistryKeyGetBinaryValue(&k.key, str("Blob"), &size);
    ASSERT_EQ(size, sizeof blob);
    EXPECT_EQ(std::memcmp(bytes, blob, size), 0);
    // The caller owns the returned array and must free it with delete[].
    delete[] bytes;
    // The wrong type gives null and also resets size to 0, so a caller that looks only at size
    // reads nothing.
    EXPECT_EQ(RegistryKeyGetBinaryValue(&k.key, str("Number"), &size), nullptr);
    EXPECT_EQ(size, 0u);

    // kind comes from RegistryKeyValueKind, which reports an expand string as 0; valueKind comes
    // from the value itself, which keeps them apart as 0 and 4. The -2 is this test's own mark for
    // no value at all.
    struct Kind { char const* name; int32_t kind; int32_t valueKind; };
    Kind const kinds[] = {
        { "Plain", 0, 0 }, { "Expand", 0, 4 }, { "Number", 1, 1 }, { "Blob", 2, 2 },
        { "Big", 5, 5 },   { "Missing", -1, -2 },
    };
    for (auto const& c : kinds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RegistryKeyValueKind(&k.key, str(c.name)), c.kind);
        RegistryValue* value = RegistryKeyGetValue(&k.key, str(c.name), true);
        if (c.valueKind == -2) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(int32_t(value->kind), c.valueKind);
        // Written back under another name, the value reads back the same.
        RegistryValue copy = *value;
        // The new name keeps the original in place, so the two can be compared after the write.
        copy.name = TALVstring::Concat(str("Copy"), str(c.name));
        EXPECT_TRUE(RegistryKeySetValue(&k.key, &copy));
        RegistryValue* again = RegistryKeyGetValue(&k.key, copy.name, true);
        ASSERT_NE(again, nullptr);
        // The size is compared first, because the memory comparison after it reads that many bytes
        // from both.
        EXPECT_EQ(again->size, value->size);
        EXPECT_EQ(std::memcmp(again->data, value->data, value->size), 0);
        RegistryValueDelete(again);
        RegistryValueDelete(value);
    }
    RegistryValue multi;
    // The general setter refuses this kind, even though the string setter can store a
    // multi-string, as the next test shows.
    multi.kind = kRegistryKindMultiString;
    EXPECT_FALSE(RegistryKeySetValue(&k.key, &multi)) << "kind 3 cannot be written";
}

TEST_F(RegistryKeyTest, TextTheCodePageCannotHoldIsKeptAsAMultiString)
{
    OpenKey k("HKEY_CURRENT_USER\\Software\\Wide");
    ASSERT_TRUE(k.ok);
    // Eight bytes: five for the word and the space, three for the snowman in UTF-8.
    TALVstring snowman = TALVstring::FromBytes("snow \xE2\x98\x83", 8, kEncodingUTF8);
    ASSERT_TRUE(RegistryKeySetStringValue(&k.key, str("Text"), snowman, false));
    // Asks for the type alone by passing no buffer, since the string getter would hide how the
    // text was stored.
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(k.key.mKey, "Text", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
    TALVstring back = RegistryKeyGetStringValue(&k.key, str("Text"), false);
    EXPECT_EQ(bytes_of(back), "snow \xE2\x98\x83");
    // The text must come back tagged with an encoding that can hold it, not with the system code
    // page.
    EXPECT_EQ(back.Encoding(), kEncodingUTF8);
    EXPECT_EQ(RegistryKeyValueKind(&k.key, str("Text")), kRegistryKindMultiString);
}

TEST_F(RegistryKeyTest, SubkeysListInNameOrderAndValuesInCreationOrder)
{
    OpenKey k("HKEY_CURRENT_USER\\List");
    ASSERT_TRUE(k.ok);
    // The names are created out of order so that listing them sorted proves something. Each
    // returned key object is owned by the caller and deleted at once; the key in the store
    // remains.
    for (char const* name : { "delta", "Alpha", "charlie", "Bravo" })
        RegistryKeyDelete(RegistryKeyCreateSubKey(&k.key, str(name)));
    for (char const* name : { "z", "a", "M" })
        RegistryKeySetDWordValue(&k.key, str(name), 1);
    // A matches the existing a, so the count stays 3, the third listing position is unaffected and
    // the number becomes 2.
    RegistryKeySetDWordValue(&k.key, str("A"), 2);   // same value, its spelling kept

    EXPECT_EQ(RegistryKeySubKeyCount(&k.key), 4);
    EXPECT_EQ(RegistryKeyValueCount(&k.key), 3);
    char const* subkeys[] = { "Alpha", "Bravo", "charlie", "delta" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytes_of(RegistryKeySubKeyName(&k.key, i)), subkeys[i]);
    char const* values[] = { "z", "a", "M" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes_of(RegistryKeyValueName(&k.key, i)), values[i]);
    // Indexes outside the range give an empty name for values and subkeys alike; with three
    // values, 3 is the first one past the end.
    EXPECT_EQ(bytes_of(RegistryKeyValueName(&k.key, -1)), "");
    EXPECT_EQ(bytes_of(RegistryKeyValueName(&k.key, 3)), "");
    EXPECT_EQ(bytes_of(RegistryKeySubKeyName(&k.key, 4)), "");
    EXPECT_EQ(RegistryKeyGetDWordValue(&k.key, str("a")), 2);

    // Index 2 is charlie in name order, although it was also the third one created.
    RegistryKey* third = RegistryKeyOpenSubKeyByIndex(&k.key, 2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(bytes_of(third->mPath), "HKEY_CURRENT_USER\\List\\charlie");
    // Climbs by path: List\charlie gives List, List gives the bare root, and the root gives null.
    RegistryKey* parent = RegistryKeyOpenParent(third);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(bytes_of(parent->mPath), "HKEY_CURRENT_USER\\List");
    RegistryKey* root = RegistryKeyOpenParent(parent);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(bytes_of(root->mPath), "HKEY_CURRENT_USER");
    EXPECT_EQ(RegistryKeyOpenParent(root), nullptr) << "a root has no parent";
    EXPECT_EQ(RegistryKeyOpenSubKey(&k.key, str("echo")), nullptr);
    // Each open returned a separate object, so each is deleted separately, in no particular order.
    for (RegistryKey* key : { third, parent, root })
        RegistryKeyDelete(key);
}

TEST_F(RegistryKeyTest, DeletesValuesAndWholeSubtrees)
{
    // Creates all three levels and keeps a handle on the deepest one, which is needed at the end
    // of the test.
    OpenKey k("HKEY_CURRENT_USER\\Tree\\Inner\\Deep");
    OpenKey tree("HKEY_CURRENT_USER\\Tree");
    ASSERT_TRUE(k.ok && tree.ok);
    RegistryKeySetDWordValue(&tree.key, str("V"), 1);
    // The plain registry call refuses a key that has subkeys. RegistryKeyDeleteSubKey below
    // therefore has to clear Deep before Inner can go.
    EXPECT_EQ(RegDeleteKeyA(tree.key.mKey, "Inner"), LONG(ERROR_ACCESS_DENIED)) << "has a subkey";
    // The second call returns false, because deleting a value that is gone counts as a failure.
    EXPECT_TRUE(RegistryKeyDeleteValue(&tree.key, str("v")));
    EXPECT_FALSE(RegistryKeyDeleteValue(&tree.key, str("v")));
    EXPECT_TRUE(RegistryKeyDeleteSubKey(&tree.key, str("INNER")));
    EXPECT_EQ(RegistryKeySubKeyCount(&tree.key), 0);
    EXPECT_FALSE(RegistryKeyDeleteSubKey(&tree.key, str("Inner")));
    // The handle k is still open, but its key went with the subtree. A write must fail and not
    // bring the key back.
    EXPECT_FALSE(RegistryKeySetDWordValue(&k.key, str("x"), 1)) << "a handle to a deleted key";
}

TEST_F(RegistryKeyTest, ACopyHoldsItsOwnHandle)
{
    // Declared outside the inner block so that it outlives the key it is copied from.
    RegistryKey copy;
    {
        OpenKey k("HKEY_CURRENT_USER\\Copied");
        RegistryKeyCopy(&copy, &k.key);
        EXPECT_NE(copy.mKey, k.key.mKey);
    }
    EXPECT_TRUE(RegistryKeySetDWordValue(&copy, str("after"), 5)) << "the source's close leaves the copy open";
    EXPECT_EQ(bytes_of(copy.mPath), "HKEY_CURRENT_USER\\Copied");
    // Called by hand because this copy is not wrapped in OpenKey. It must also leave the handle
    // null.
    RegistryKeyDestructor(&copy);
    EXPECT_EQ(copy.mKey, nullptr);
}

TEST_F(RegistryKeyTest, ValuesSurviveInAnotherProcess)
{
    {
        // The block closes the key before the fork, so the child has to open it by itself.
        OpenKey k("HKEY_CURRENT_USER\\Shared");
        RegistryKeySetStringValue(&k.key, str("S"), str("text"), false);
        RegistryKeySetDWordValue(&k.key, str("D"), 7);
        RegistryKeySetQWordValue(&k.key, str("Q"), 1ull << 40);
        // The length is passed as 2 because the data starts with a zero byte.
        RegistryKeySetBinaryValue(&k.key, str("B"), "\0\1", 2);
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opens without create and in another case, so success means that the existing key was
        // found.
        OpenKey k("HKEY_CURRENT_USER\\shared", false);
        uint32_t size = 0;
        uint8_t* blob = RegistryKeyGetBinaryValue(&k.key, str("B"), &size);
        // The size is tested before blob[1] is read, so a failed read that returned null is not
        // dereferenced.
        bool good = k.ok && bytes_of(RegistryKeyGetStringValue(&k.key, str("S"), false)) == "text"
            && RegistryKeyGetDWordValue(&k.key, str("D")) == 7
            && RegistryKeyGetQWordValue(&k.key, str("Q")) == (1ll << 40) && size == 2 && blob[1] == 1;
        // The child also writes; the parent must see it.
        good = good && RegistryKeySetDWordValue(&k.key, str("FromChild"), 9);
        // _exit ends the child without running the test framework's remaining code or flushing
        // buffers it shares with the parent. The result travels in the exit code.
        _exit(good ? 0 : 1);
    }
    int status = 0;
    // Waiting first guarantees that the child's write is finished before the parent looks for it.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Reads in the parent after the child changed the store, so a copy kept in memory from before
    // the fork is not good enough.
    OpenKey k("HKEY_CURRENT_USER\\Shared", false);
    EXPECT_EQ(RegistryKeyGetDWordValue(&k.key, str("FromChild")), 9);
}

// A save can fail while the data is written or when the file is renamed into place. In both cases
// the file and the values seen through the open key must stay as they were.
TEST_F(RegistryKeyTest, AFailedSaveLeavesTheOldStoreWhole)
{
    OpenKey k("HKEY_CURRENT_USER\\Safe");
    ASSERT_TRUE(RegistryKeySetDWordValue(&k.key, str("Kept"), 1));
    std::string store = folder() + "/HKEY_CURRENT_USER.store";
    std::string before = file_bytes(store);
    for (auto failure : { RegistrySaveFailure::Write, RegistrySaveFailure::Rename }) {
        // Affects one save only, as the successful write after the loop shows, so it has to be set
        // again in each round.
        PlatformRegistryFailNextSaveForTesting(failure);
        EXPECT_FALSE(RegistryKeySetDWordValue(&k.key, str("Lost"), 2));
        EXPECT_EQ(file_bytes(store), before);
        // The change must be withdrawn in memory too, or readers would see a value that the file
        // does not hold.
        EXPECT_FALSE(RegistryKeyHasValue(&k.key, str("Lost")));
        EXPECT_EQ(RegistryKeyGetDWordValue(&k.key, str("Kept")), 1);
    }
    EXPECT_TRUE(RegistryKeySetDWordValue(&k.key, str("Lost"), 2)) << "the next save goes through";
}

TEST_F(RegistryKeyTest, ADamagedStoreReadsAsEmpty)
{
    {
        OpenKey k("HKEY_CURRENT_USER\\Gone");
        RegistryKeySetDWordValue(&k.key, str("x"), 1);
    }
    std::string store = folder() + "/HKEY_CURRENT_USER.store";
    std::string good = file_bytes(store);
    std::string huge_count = good;
    // Overwrites the four bytes at offset 12. Read as a little-endian number they give 2147483647,
    // far more values than the file can contain, so the count must be checked before it is used.
    huge_count.replace(8 + 4 + 0, 4, "\xFF\xFF\xFF\x7F", 4);   // the root's value count
    for (std::string const& bad : { good.substr(0, good.size() - 3), huge_count, std::string("garbage") }) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the key is opened.
        std::ofstream(store, std::ios::binary | std::ios::trunc) << bad;
        OpenKey k("HKEY_CURRENT_USER\\Gone", false);
        EXPECT_FALSE(k.ok);
    }
}

TEST_F(RegistryKeyTest, ADamagedStoreIsKeptBesideTheNewOne)
{
    {
        OpenKey k("HKEY_CURRENT_USER\\Earlier");
        ASSERT_TRUE(RegistryKeySetDWordValue(&k.key, str("x"), 1));
    }
    std::string const store = folder() + "/HKEY_CURRENT_USER.store";
    std::string const good = file_bytes(store);
    std::string const kept = store + ".damaged";
    struct Case { std::string bytes; std::string aside; char const* why; };
    // The names show the numbering: the first copy has no number, the second ends in .2 and the
    // third in .3, because existing copies are kept.
    Case const cases[] = {
        { good.substr(0, good.size() - 3), kept, "cut short" },
        { "garbage", kept + ".2", "not a store: the first copy aside stays" },
        { "", kept + ".3", "empty" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::ofstream(store, std::ios::binary | std::ios::trunc) << c.bytes;
        {
            // Opens without create, so nothing is saved and the damaged file must stay where it
            // is.
            OpenKey reader("HKEY_CURRENT_USER\\Earlier", false);
            EXPECT_FALSE(reader.ok);
        }
        EXPECT_EQ(file_bytes(store), c.bytes) << "reading changes nothing";
        // The capture covers both the creation of the key and the write after it, so a second
        // report from the later save would be noticed.
        testing::internal::CaptureStderr();
        {
            OpenKey k("HKEY_CURRENT_USER\\Later");
            ASSERT_TRUE(k.ok);
            EXPECT_TRUE(RegistryKeySetDWordValue(&k.key, str("y"), 2));
        }
        std::string const report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(file_bytes(c.aside), c.bytes) << "the damaged store is kept whole";
        EXPECT_NE(report.find(c.aside), std::string::npos) << report;
        // The first and last occurrence are at the same position only if the name appears once.
        EXPECT_EQ(report.find(c.aside), report.rfind(c.aside)) << "reported once: " << report;
        OpenKey later("HKEY_CURRENT_USER\\Later", false);
        EXPECT_EQ(RegistryKeyGetDWordValue(&later.key, str("y")), 2) << "the new store holds the new key";
    }
    // Checked again after the loop: the two later rounds must not have overwritten the first copy.
    EXPECT_EQ(file_bytes(kept), good.substr(0, good.size() - 3));

    // A store that cannot be opened for reading is not replaced either.
    if (geteuid() != 0) {
        // Mode 0 blocks reading, but not for root, which ignores file modes; hence the condition
        // around this part.
        ASSERT_EQ(chmod(store.c_str(), 0), 0);
        testing::internal::CaptureStderr();
        {
            OpenKey k("HKEY_CURRENT_USER\\Again");
            RegistryKeySetDWordValue(&k.key, str("z"), 3);
        }
        testing::internal::GetCapturedStderr();
        // The copy set aside still has mode 0, so it must be made readable before its contents can
        // be checked.
        chmod((kept + ".4").c_str(), 0600);
        EXPECT_NE(file_bytes(kept + ".4"), "") << "the unreadable store is kept";
    }

    // One that cannot be kept aside (every name for a copy is taken) is not
    // replaced: the write fails.
    std::ofstream(store, std::ios::binary | std::ios::trunc) << "damaged again";
    // Takes all 1000 names by opening a file for each. This empties the copies from earlier
    // rounds, so it has to come after their checks.
    for (int copy = 1; copy <= 1000; ++copy)
        std::ofstream(copy == 1 ? kept : kept + "." + std::to_string(copy));
    {
        // Creating a key needs a save. With no name left for the damaged store the open fails, and
        // the file keeps its bytes.
        OpenKey refused("HKEY_CURRENT_USER\\Refused");
        EXPECT_FALSE(refused.ok);
    }
    EXPECT_EQ(file_bytes(store), "damaged again");
}

TEST_F(RegistryKeyTest, LongNamesAreRefusedOrReadWhole)
{
    OpenKey k("HKEY_CURRENT_USER\\Long");
    // One character over the limit, the shortest name that must be refused.
    std::string too_long(kRegistryMaxKeyName + 1, 'k');
    EXPECT_EQ(RegistryKeyCreateSubKey(&k.key, str(too_long.c_str())), nullptr);
    // Value names may be much longer than key names. Reading this one back whole means that the
    // name must not be cut to a fixed short buffer.
    std::string long_value(3000, 'v');
    ASSERT_TRUE(RegistryKeySetDWordValue(&k.key, str(long_value.c_str()), 3));
    EXPECT_EQ(bytes_of(RegistryKeyValueName(&k.key, 0)), long_value);
    char small[4];
    // Holds the buffer size on entry. Four bytes cannot take the 3000 characters, so the call must
    // report that more data exists.
    DWORD length = sizeof small;
    EXPECT_EQ(RegEnumValueA(k.key.mKey, 0, small, &length, nullptr, nullptr, nullptr, nullptr),
              LONG(ERROR_MORE_DATA));
}

TEST_F(RegistryKeyTest, MachineKeysNeedRights)
{
    // 0 withholds write access to the machine root and 1 grants it; the second half of the test
    // switches over.
    PlatformRegistrySetMachineWritableForTesting(0);
    char const* application = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application";
    // The test does not create this key: it must already be there and open for reading without
    // write access.
    OpenKey seeded(application, false);
    ASSERT_TRUE(seeded.ok) << "read access still opens";
    RegistryKey* userenv = RegistryKeyOpenSubKey(&seeded.key, str("Userenv"));
    ASSERT_NE(userenv, nullptr);
    EXPECT_EQ(RegistryKeyGetDWordValue(userenv, str("TypesSupported")), 7);
    EXPECT_FALSE(RegistryKeySetDWordValue(userenv, str("x"), 1)) << "no writes through a read handle";
    // Creating a subkey counts as a write, so it is refused through the same read handle.
    EXPECT_EQ(RegistryKeyCreateSubKey(&seeded.key, str("Tool")), nullptr);
    OpenKey created("HKEY_LOCAL_MACHINE\\SOFTWARE\\New", true);
    EXPECT_FALSE(created.ok);
    RegistryKeyDelete(userenv);

    PlatformRegistrySetMachineWritableForTesting(1);
    // The same path that was refused above now succeeds, so it was the missing right that stopped
    // it and not the path.
    OpenKey granted("HKEY_LOCAL_MACHINE\\SOFTWARE\\New", true);
    EXPECT_TRUE(granted.ok);
}

TEST_F(RegistryKeyTest, TheDevelopmentEnvironmentKeyIsMadeOnDemand)
{
    // Nothing in this test creates the key beforehand, so a result that is not null means that the
    // call made it.
    RegistryKey* key = OpenIDERegistryKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(bytes_of(key->mPath), "HKEY_CURRENT_USER\\Software\\Talvex\\");
    RegistryKeyDelete(key);
    // Opened without the trailing backslash and without create: both spellings must name one key,
    // and it must outlast the object just deleted.
    OpenKey again("HKEY_CURRENT_USER\\Software\\Talvex", false);
    EXPECT_TRUE(again.ok);
}
