// tests/platform/registry_store_test.cpp
//
// The registry's hive files: stores built here from the format's
// description, sound and damaged, and what the Reg calls make of them (a
// damaged store reads as empty and is kept aside whole by the next
// change); and several processes changing one hive at once, which must
// lose no change.
#include "platform/system/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string. That never equals a store built here, which
// holds at least its eight leading bytes, so a missing file fails the comparison.
std::string file_bytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A key of a store to build: its name, values and subkeys, written in the
// order given (so a test can write what the calls never would).
struct StoreValue {
    std::string name;
    uint32_t type;
    std::string data;
};
// Nothing here sorts, merges or checks names: duplicates and wrong order reach the file exactly as
// a test lists them.
struct StoreKey {
    std::string name;
    std::vector<StoreValue> values;
    std::vector<StoreKey> subkeys;
};

// Appends the low byte first whatever the machine's own byte order, so 4 becomes 04 00 00 00.
void put_u32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(value >> (8 * i)));
}

// Text carries its length in front and no terminator, which is what lets a test put a zero byte
// inside a name.
void put_text(std::string& out, std::string const& text)
{
    put_u32(out, uint32_t(text.size()));
    out += text;
}

// Writes a key depth first: name, value count, values, subkey count, then each subkey in the same
// form. There are no offsets or end marks, so one wrong count or length shifts the meaning of all
// that follows. CountsAndLengthsMustFitTheFile relies on this.
void put_key(std::string& out, StoreKey const& key)
{
    put_text(out, key.name);
    put_u32(out, uint32_t(key.values.size()));
    for (StoreValue const& value : key.values) {
        put_text(out, value.name);
        put_u32(out, value.type);
        put_text(out, value.data);
    }
    put_u32(out, uint32_t(key.subkeys.size()));
    for (StoreKey const& sub : key.subkeys)
        put_key(out, sub);
}

std::string store_of(StoreKey const& root)
{
    // The length is given because the leading bytes contain zeros; without it the string would end
    // after "TVREG".
    std::string out("TVREG\0\1\0", 8);
    put_key(out, root);
    return out;
}

// The value is a single byte, so the other three bytes of the little-endian DWORD are zero.
StoreValue dword(std::string name, uint8_t value) { return { std::move(name), REG_DWORD, std::string { char(value), 0, 0, 0 } }; }

// A folder of its own for each case, removed afterwards.
class RegistryStore : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/talvex-registry-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // Drops a setting inherited from the caller's environment, so the tests start alike on
        // every machine.
        unsetenv("TALVEX_REGISTRY_MACHINE");
    }
    void TearDown() override
    {
        // Unset before the folder goes, so that a later test does not inherit a path to a deleted
        // folder.
        unsetenv("TALVEX_REGISTRY");
        std::string command = "rm -rf '" + m_folder + "'";
        // The result is taken to quiet the unused-result warning; a failed clean-up does not fail
        // the test.
        [[maybe_unused]] int ignored = std::system(command.c_str());
    }
    // Points the user roots at a new folder below the scratch folder.
    std::string use_folder(std::string const& name)
    {
        // The name must be new within a test, as mkdir fails on an existing folder. That keeps one
        // row's store and ".damaged" file from being mistaken for another's.
        std::string const folder = m_folder + "/" + name;
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The 1 replaces the earlier value, so a test can switch folders once per row; the rows
        // count on the Reg calls following the change within one process.
        setenv("TALVEX_REGISTRY", folder.c_str(), 1);
        return folder;
    }

    std::string m_folder;
};

struct KeyCounts {
    // The defaults differ from 0, so a count the call never wrote cannot pass for the empty store
    // that damaged rows expect.
    DWORD subkeys = 0xFFFF, values = 0xFFFF;
    bool operator==(KeyCounts const& o) const { return subkeys == o.subkeys && values == o.values; }
};

// Uses EXPECT because a fatal assertion cannot return from a function with a result. After a
// failure the 0xFFFF defaults normally go back and fail the caller's comparison as well.
KeyCounts counts_of(HKEY key)
{
    KeyCounts counts;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &counts.subkeys, nullptr, nullptr, &counts.values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    return counts;
}

TEST_F(RegistryStore, StoresWithNamesTheCallsCannotMakeAreKeptAside)
{
    StoreKey const sub { "Sub", { dword("V", 1) }, {} };
    // Exactly at the limit, so a check that is off by one would reject this sound store.
    std::string const long_name(kRegistryMaxKeyName, 'k');
    struct Case {
        StoreKey root;
        bool sound;
        char const* why;
    };
    // The damaged rows are correctly encoded, with counts and lengths that fit, and break only a
    // rule about names or their order. Names holding a zero byte are built with an explicit length
    // of 3, or they would be cut at the zero.
    std::vector<Case> const cases = {
        { { "", { dword("A", 1), dword("B", 2) }, { sub, { "Tub", {}, {} } } }, true, "a sound store" },
        { { "", { dword("", 1), dword("a", 2), dword("\xC4", 3) }, {} }, true,
          "the default value, and names that differ beyond ASCII case" },
        { { "", {}, { { long_name, {}, {} } } }, true, "a key name of the longest length" },
        { { "", { dword("A", 1), dword("A", 2) }, {} }, false, "two values of one name" },
        { { "", { dword("Name", 1), dword("x", 2), dword("NAME", 3) }, {} }, false,
          "two values whose names differ in case only" },
        { { "", {}, { { "Top", { dword("v", 1), dword("V", 2) }, {} } } }, false, "two values of one name in a subkey" },
        { { "", {}, { sub, sub } }, false, "two subkeys of one name" },
        { { "", {}, { { "sub", {}, {} }, { "SUB", {}, {} } } }, false, "two subkeys whose names differ in case only" },
        { { "", {}, { { "Tub", {}, {} }, sub } }, false, "subkeys out of name order" },
        { { "", {}, { { "Top", {}, { { "b", {}, {} }, { "a", {}, {} } } } } }, false, "a subkey's subkeys out of order" },
        { { "", {}, { { "", {}, {} } } }, false, "a subkey without a name" },
        { { "", {}, { { "A\\B", {}, {} } } }, false, "a key name holding a backslash" },
        { { "", {}, { { std::string("A\0B", 3), {}, {} } } }, false, "a key name holding a zero byte" },
        { { "", { { std::string("v\0w", 3), REG_DWORD, std::string(4, '\0') } }, {} }, false,
          "a value name holding a zero byte" },
        { { "Root", {}, {} }, false, "a root with a name" },
    };
    int row = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string const folder = use_folder("case" + std::to_string(row++));
        std::string const store = folder + "/HKEY_CURRENT_USER.store";
        std::string const bytes = store_of(c.root);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the registry reads it.
        std::ofstream(store, std::ios::binary) << bytes;
        // Damage anywhere, even in a nested key, must make the whole store read as empty. The
        // first row expects 2 subkeys and 2 values, a damaged one 0 and 0.
        KeyCounts const expected { DWORD(c.sound ? c.root.subkeys.size() : 0), DWORD(c.sound ? c.root.values.size() : 0) };
        EXPECT_EQ(counts_of(HKEY_CURRENT_USER), expected);
        // Capturing starts after the read above, so the report checked below has to come from the
        // change itself.
        testing::internal::CaptureStderr();
        // "After" is in none of the rows, so on a sound store it adds a value instead of replacing
        // one. This is the first change, the moment a damaged store is moved aside.
        EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "After", 0, REG_DWORD, reinterpret_cast<BYTE const*>("\7\0\0\0"), 4),
                  ERROR_SUCCESS);
        std::string const report = testing::internal::GetCapturedStderr();
        struct stat aside {};
        if (c.sound) {
            EXPECT_NE(stat((store + ".damaged").c_str(), &aside), 0) << "a sound store is not kept aside";
            EXPECT_EQ(report, "");
            EXPECT_EQ(counts_of(HKEY_CURRENT_USER).values, DWORD(c.root.values.size() + 1));
        } else {
            // Compared byte for byte, so a copy rewritten from whatever could be parsed would not
            // pass.
            EXPECT_EQ(file_bytes(store + ".damaged"), bytes) << "the damaged store is kept whole";
            EXPECT_NE(report.find(".damaged"), std::string::npos) << report;
            EXPECT_EQ(counts_of(HKEY_CURRENT_USER), (KeyCounts { 0, 1 })) << "the new store holds the new value only";
        }
    }
}

// Lengths and counts the file cannot hold, at their boundaries, next to
// the same store whole.
TEST_F(RegistryStore, CountsAndLengthsMustFitTheFile)
{
    // Holds one value and one subkey, 50 bytes in all, so that both counts and each kind of length
    // have a place to be altered.
    std::string const good = store_of({ "", { dword("A", 1) }, { { "S", {}, {} } } });
    // Offsets inside `good`: magic 8, root name length 4, value count 4,
    // then the value: name length 4, "A", type 4, data length 4, data 4.
    size_t const value_count = 12;
    // These offsets hold only while the root name is empty and the value name is one byte long.
    // Changing `good` means working them out again.
    size_t const value_name_length = 16;
    size_t const data_length = 25;
    size_t const subkey_count = 33;
    // Patches a copy and keeps the file's size, so just the one number disagrees with the bytes
    // around it.
    auto with_u32 = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char(value >> (8 * i));
        return bytes;
    };
    struct Case { std::string bytes; bool sound; char const* why; };
    // A small error is caught through what follows it. With data length 3, the subkey count is
    // read one byte early as 00 01 00 00, which is 256. With value count 0, the value's name
    // length 1 is taken for the subkey count, and the next length becomes 0x0441, far beyond the
    // file.
    std::vector<Case> const cases = {
        { good, true, "the store whole" },
        { with_u32(value_count, 0), false, "a value count one too small" },
        { with_u32(value_count, 0xFFFFFFFF), false, "a value count that wraps" },
        { with_u32(value_name_length, 2), false, "a value name one byte longer than written" },
        { with_u32(data_length, 5), false, "data one byte longer than written" },
        { with_u32(data_length, 3), false, "data one byte shorter than written" },
        { with_u32(subkey_count, 2), false, "a subkey count one too large" },
        { with_u32(subkey_count, 0), false, "a subkey count one too small: bytes left over" },
        { good + std::string(1, '\0'), false, "a byte behind the root" },
        { good.substr(0, good.size() - 1), false, "cut by a byte" },
    };
    int row = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string const folder = use_folder("count" + std::to_string(row++));
        std::ofstream(folder + "/HKEY_CURRENT_USER.store", std::ios::binary) << c.bytes;
        // The sound row has one subkey and one value; all damaged rows must read as entirely
        // empty, without the part that came before the damage.
        EXPECT_EQ(counts_of(HKEY_CURRENT_USER), (c.sound ? KeyCounts { 1, 1 } : KeyCounts { 0, 0 }));
    }
}

// Several processes change one hive at once, each its own values: every
// value written is there afterwards with its data, and every one deleted
// is gone. The writers start together through a pipe (each reports ready,
// then waits until the parent closes the start pipe), so their changes
// overlap whatever the machine's speed; a change made under a shared lock
// would load the hive beside another writer and save over its change.
TEST_F(RegistryStore, ConcurrentWritersLoseNoChange)
{
    constexpr int kValues = 60;
    for (int writers : { 2, 4 }) {
        SCOPED_TRACE(std::to_string(writers) + " writers");
        // Set before the fork, so all the writers inherit the same folder and share one hive.
        use_folder("writers" + std::to_string(writers));
        // Bytes travel from the writers to the parent through ready. Nothing is ever written to
        // start: its closing is the signal.
        int ready[2];
        int start[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        for (int w = 0; w < writers; ++w) {
            pid_t const child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(ready[0]);
                // A pipe reports its end only when every write end is closed. A writer that kept
                // its own copy would wait for itself forever.
                close(start[1]);
                char signal = 'r';
                char ignored;
                // The read blocks until the parent closes start and then returns 0. The exit codes
                // 3 to 6 tell the parent which step failed.
                if (write(ready[1], &signal, 1) != 1 || read(start[0], &ignored, 1) != 0)
                    _exit(3);
                HKEY key = nullptr;
                // All writers create the same key at about the same time, so the call must also
                // succeed for those that find it already there.
                if (RegCreateKeyExA(HKEY_CURRENT_USER, "Shared\\Hive", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr)
                    != ERROR_SUCCESS)
                    _exit(4);
                for (int v = 0; v < kValues; ++v) {
                    std::string const name = "w" + std::to_string(w) + "v" + std::to_string(v);
                    // Encodes writer and index: writer 1, value 5 stores 1005. As v stays below
                    // 1000, no two values share their data.
                    DWORD const data = DWORD(w * 1000 + v);
                    if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE const*>(&data), 4)
                        != ERROR_SUCCESS)
                        _exit(5);
                }
                // Deletes indexes 0, 3, up to 57, which is 20 of the 60, possibly while other
                // writers are still adding theirs.
                for (int v = 0; v < kValues; v += 3) {
                    std::string const name = "w" + std::to_string(w) + "v" + std::to_string(v);
                    if (RegDeleteValueA(key, name.c_str()) != ERROR_SUCCESS)
                        _exit(6);
                }
                RegCloseKey(key);
                // Leaves without exit handlers or a flush of buffers copied from the parent, and
                // keeps the child from running on into the rest of the test.
                _exit(0);
            }
            children.push_back(child);
        }
        // Without this the loop below would never see the end of the pipe, and would hang if a
        // writer died before reporting.
        close(ready[1]);
        close(start[0]);
        int seen = 0;
        char signal;
        while (seen < writers && read(ready[0], &signal, 1) == 1)
            ++seen;
        // Does not stop the test, so the writers that are waiting are still released and waited
        // for.
        EXPECT_EQ(seen, writers) << "every writer reached the start";
        close(start[1]);   // all start at once
        close(ready[0]);
        for (pid_t child : children) {
            int status = 0;
            // The hive is examined after all writers have ended, so what is read is the final
            // state.
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
        }
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared\\Hive", 0, KEY_READ, &key), ERROR_SUCCESS);
        int lost = 0;
        int undeleted = 0;
        for (int w = 0; w < writers; ++w)
            for (int v = 0; v < kValues; ++v) {
                std::string const name = "w" + std::to_string(w) + "v" + std::to_string(v);
                DWORD data = 0;
                DWORD type = 0;
                // Set again for each value, because the call takes the buffer's size here and
                // overwrites it with the size of the data.
                DWORD size = sizeof data;
                LONG const found = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                                                    &size);
                // The same rule as the deleting loop above: multiples of 3 must be gone, and the
                // others must still have their type and data.
                if (v % 3 == 0)
                    undeleted += found != ERROR_FILE_NOT_FOUND;
                else
                    lost += found != ERROR_SUCCESS || type != REG_DWORD || data != DWORD(w * 1000 + v);
            }
        EXPECT_EQ(lost, 0) << "values written and not found again";
        EXPECT_EQ(undeleted, 0) << "values deleted and found again";
        // (60 + 2) / 3 is the 20 deleted values, so 40 remain per writer: 80 for two writers and
        // 160 for four. The total also catches stray values that the lookups by name would miss.
        EXPECT_EQ(counts_of(key).values, DWORD(writers * (kValues - (kValues + 2) / 3)));
        RegCloseKey(key);
    }
}

} // namespace
