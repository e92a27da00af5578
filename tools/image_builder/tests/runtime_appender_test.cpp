// tools/image_builder/tests/runtime_appender_test.cpp
//
// Appending to the locator probe, a small executable that carries the
// runtime's resource directory, and the damages of the appended file.
#include "tools/image_builder/tests/image_decoder.h"

#include "tools/image_builder/image_damage.h"
#include "tools/image_builder/runtime_appender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace imagetool;

namespace {

// Reads the file anew on each call, so a test may change its copy freely.
Bytes probe() { return ReadFileBytes(TALVEX_LOCATOR_PROBE); }

// Where the probe's locator data lies, found by its bytes: the probe's other
// resource ("prob") sits right before the placeholder.
uint32_t placeholder_offset(Bytes const& exe)
{
    // The array has a closing zero of its own that is not part of the pattern, hence the -1 below:
    // 12 bytes are searched for, including the four written zeros.
    static char const pattern[] = "probPICK\0\0\0\0";
    auto it = std::search(exe.begin(), exe.end(), pattern, pattern + sizeof(pattern) - 1);
    EXPECT_NE(it, exe.end());
    // Skips the four bytes of "prob", so that the result is the offset of the placeholder itself.
    return uint32_t(it - exe.begin()) + 4;
}

Bytes small_image()
{
    // The smallest image that still has content in several parts. It comes to 68 bytes: 6 of
    // magic, 24 of length words, then 5 of code, 4 of data, 19 of imports and 10 of options.
    ImageParts parts;
    parts.code = { 0x55, 0x89, 0xE5, 0xC9, 0xC3 };
    parts.data = { 1, 2, 3, 4 };
    parts.imports = EncodeRuntimeImport(true, 1, "RuntimeInit");
    parts.options = EncodeOptionText("x");
    return SerializeImage(parts);
}

TEST(RuntimeAppender, AppendsTheImageAndPatchesOnlyTheLocator)
{
    Bytes runtime = probe();
    Bytes image = small_image();
    // The search by bytes and the lookup by FindImageLocator reach the offset in different ways,
    // so their agreement checks the lookup.
    uint32_t locator = placeholder_offset(runtime);
    EXPECT_EQ(FindImageLocator(runtime, "probe"), locator);

    AppendedImage appended = AppendImage(runtime, "probe", image);
    ASSERT_EQ(appended.file.size(), runtime.size() + image.size());
    EXPECT_EQ(appended.imageOffset, runtime.size());
    // The first word of the locator is the file offset of the image, which is the old size of the
    // runtime. The second is the length without the six-byte magic, 62 for the 68 bytes of this
    // image.
    EXPECT_EQ(ReadLE32(appended.file.data() + locator), runtime.size());
    EXPECT_EQ(ReadLE32(appended.file.data() + locator + 4), image.size() - 6);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), appended.file.begin() + runtime.size()));
    // Every other byte of the runtime is unchanged.
    Bytes before(appended.file.begin(), appended.file.begin() + runtime.size());
    // Puts the placeholder back into the copy, so that one comparison covers the whole runtime and
    // any other changed byte shows.
    std::memcpy(before.data() + locator, "PICK\0\0\0\0", 8);
    EXPECT_EQ(before, runtime);
}

TEST(RuntimeAppender, DamagesTheAppendedFileWhereAsked)
{
    Bytes const runtime = probe();
    Bytes const image = small_image();
    uint32_t const locator = placeholder_offset(runtime);
    uint32_t const at = uint32_t(runtime.size());

    struct Case { char const* damage; std::function<void(Bytes const&)> check; };
    // The checks capture the locals above by reference and run while these are in scope. Each one
    // gets the damaged file.
    Case const cases[] = {
        { "bad-magic", [&](Bytes const& f) {
              EXPECT_EQ(std::string(f.begin() + at, f.begin() + at + 6), "112357");
              EXPECT_EQ(ReadLE32(f.data() + locator), at);
          } },
        { "stale-offset", [&](Bytes const& f) {
              // The offset misses the magic; the image still ends at the end of the file.
              EXPECT_EQ(ReadLE32(f.data() + locator), at - 1);
              uint32_t length = ReadLE32(f.data() + locator + 4);
              // Counts back from the end of the file, since the offset in the locator can no
              // longer be used to find the magic.
              EXPECT_EQ(std::string(f.end() - 6 - length, f.end() - length), "112358");
          } },
        { "truncate=7", [&](Bytes const& f) { EXPECT_EQ(f.size(), runtime.size() + image.size() - 7); } },
        { "huge-part=import", [&](Bytes const& f) {
              // Walks over the length words, as each part starts where the one before it ends. For
              // this image the code's length lies at at + 6, the data's at at + 15 and the
              // import's at at + 23.
              uint32_t position = at + 6;
              position += 4 + ReadLE32(f.data() + position);   // code
              position += 4 + ReadLE32(f.data() + position);   // data
              EXPECT_EQ(ReadLE32(f.data() + position), 0xFFFFFFF0u);
          } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.damage);
        // Damage changes the file in place, so each case starts from a newly appended one.
        AppendedImage appended = AppendImage(runtime, "probe", image);
        DamageAppendedFile(appended, { ParseDamage(c.damage) });
        c.check(appended.file);
    }
    AppendedImage appended = AppendImage(runtime, "probe", image);
    // The image has far fewer than 100000 bytes, so a cut of that size would reach into the
    // runtime.
    EXPECT_THROW(DamageAppendedFile(appended, { ParseDamage("truncate=100000") }), BuildError)
        << "cutting into the runtime itself";
}

TEST(RuntimeAppender, RefusesExecutablesThatCannotCarryAnImage)
{
    Bytes const runtime = probe();
    Bytes renamed = runtime;
    // The locator's entry: its zero-padded type and the id 101.
    static char const entry[] = "PICKLE\0\0\0\0\0\0\0\0\0\0\x65\0\0\0";
    // The pattern is 20 bytes long: 16 for the padded type and 4 for the id, where 0x65 is 101.
    // Changing its first letter leaves a directory that is whole but has no entry of the wanted
    // type.
    auto it = std::search(renamed.begin(), renamed.end(), entry, entry + sizeof(entry) - 1);
    ASSERT_NE(it, renamed.end());
    *it = 'X';
    // Once an image is appended the locator no longer holds its placeholder, and a second append
    // must be refused.
    Bytes appendedOnce = AppendImage(runtime, "probe", small_image()).file;

    struct Case { Bytes exe; char const* message; char const* why; };
    Case const cases[] = {
        { ReadFileBytes(decode::Fixture("round_trip_helper.c.o")), "has no .talvex_rsrc section",
          "an ELF file without the resource section" },
        { Bytes { 'M', 'Z', 0, 0 }, "not an ELF executable", "not ELF at all" },
        { renamed, "has no locator entry PICKLE/101", "the directory without the locator" },
        { appendedOnce, "already carries an image", "an application executable" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            AppendImage(c.exe, "exe", small_image());
            ADD_FAILURE() << "appended without complaint";
        } catch (BuildError const& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
