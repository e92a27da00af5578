// tools/image_builder/runtime_appender.cpp
//
// Finding the locator through the ELF32 section headers of the runtime
// executable, and appending. The directory layout is the one that the
// runtime reads in memory (platform/process/embedded_resources.h).
#include "tools/image_builder/runtime_appender.h"

#include "platform/process/embedded_resources.h"
#include "tools/image_builder/image_parts.h"

#include <cstring>
#include <optional>

namespace imagetool {

namespace {

// Appends an image to the bytes of a runtime executable and records its place in an 8-byte locator
// inside that executable. The search goes from the section headers to the resource section, then
// through its directory to the locator entry. Offsets and counts read from the file are checked
// against its size or the section's before they are followed, and a mismatch is a BuildError that
// names the path. Of the runtime's own bytes only the locator changes; the ELF headers stay as
// they were.
constexpr uint32_t kElfHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSectionNoBits = 8;
constexpr char kLocatorType[] = "PICKLE";
constexpr uint32_t kLocatorId = 101;
constexpr uint32_t kLocatorSize = 8;
constexpr uint32_t kDirectorySize = sizeof(EmbeddedResourceDirectory);
constexpr uint32_t kEntrySize = sizeof(EmbeddedResourceEntry);
static_assert(kDirectorySize == 12 && kEntrySize == 28, "the directory is read byte by byte");

[[noreturn]] void fail(std::string const& path, std::string const& what)
{
    throw BuildError(path + ": " + what);
}

bool fits(Bytes const& bytes, uint32_t offset, uint32_t size)
{
    // Subtracting after the first test avoids a sum that could wrap: 0xFFFFFFF0 + 0x20 would be
    // 0x10 in 32 bits.
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

struct SectionSpan {
    uint32_t offset;
    uint32_t size;
};

// The section called `wanted`, or nullopt when the file has none.
std::optional<SectionSpan> find_section(Bytes const& exe, std::string const& path, std::string const& wanted)
{
    if (exe.size() < kElfHeaderSize || std::memcmp(exe.data(), "\x7F" "ELF", 4) != 0)
        fail(path, "not an ELF executable");
    // The fixed field offsets and little-endian reads below hold for this form of ELF only.
    if (exe[4] != 1 || exe[5] != 1)
        fail(path, "not a little-endian 32-bit ELF executable");
    uint32_t table = ReadLE32(exe.data() + 32);
    uint16_t entrySize = ReadLE16(exe.data() + 46);
    uint16_t count = ReadLE16(exe.data() + 48);
    uint16_t namesIndex = ReadLE16(exe.data() + 50);
    if (count == 0 || entrySize != kSectionHeaderSize || namesIndex >= count
        || !fits(exe, table, uint32_t(count) * kSectionHeaderSize))
        fail(path, "has no usable section header table");
    auto header = [&](uint32_t i) { return exe.data() + table + i * kSectionHeaderSize; };
    uint32_t namesOffset = ReadLE32(header(namesIndex) + 16);
    uint32_t namesSize = ReadLE32(header(namesIndex) + 20);
    if (!fits(exe, namesOffset, namesSize))
        fail(path, "the section name table lies beyond the end of the file");
    // Entry 0 of an ELF section table is reserved and names no section.
    for (uint32_t i = 1; i < count; ++i) {
        uint8_t const* h = header(i);
        uint32_t name = ReadLE32(h);
        // The comparison includes the terminating zero, so a longer name that merely begins with
        // the wanted one does not match. The size test before it keeps the read inside the name
        // table.
        if (name >= namesSize || namesSize - name < wanted.size() + 1
            || std::memcmp(exe.data() + namesOffset + name, wanted.c_str(), wanted.size() + 1) != 0)
            continue;
        SectionSpan span { ReadLE32(h + 16), ReadLE32(h + 20) };
        // A section without bits takes no room in the file, so its offset leads to no contents of
        // its own.
        if (ReadLE32(h + 4) == kSectionNoBits || !fits(exe, span.offset, span.size))
            fail(path, "section " + wanted + " has no contents in the file");
        return span;
    }
    return std::nullopt;
}

SectionSpan find_resource_section(Bytes const& exe, std::string const& path)
{
    std::string const wanted = TALVEX_RESOURCE_SECTION;
    std::optional<SectionSpan> span = find_section(exe, path, wanted);
    if (!span)
        fail(path, "has no " + wanted + " section: it is not a runtime executable that can carry an image");
    return *span;
}

} // namespace

uint32_t FindImageLocator(Bytes const& exe, std::string const& path)
{
    return FindLocatorPlace(exe, path).data;
}

LocatorPlace FindLocatorPlace(Bytes const& exe, std::string const& path)
{
    SectionSpan section = find_resource_section(exe, path);
    uint8_t const* base = exe.data() + section.offset;
    if (section.size < kDirectorySize || std::memcmp(base, TALVEX_RESOURCE_MAGIC, 8) != 0)
        fail(path, "the resource section does not begin with " TALVEX_RESOURCE_MAGIC);
    uint32_t count = ReadLE32(base + 8);
    // Dividing avoids the overflow that count * kEntrySize could have. A section of 96 bytes has
    // room for (96 - 12) / 28 = 3 entries.
    if (count > (section.size - kDirectorySize) / kEntrySize)
        fail(path, "the resource directory claims more entries than its section holds");
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t const* entry = base + kDirectorySize + i * kEntrySize;
        // The type is compared over its full field, zero padding included, so a longer type that
        // starts alike is passed over.
        char type[sizeof(EmbeddedResourceEntry::type)] = { };
        std::memcpy(type, kLocatorType, sizeof(kLocatorType));
        if (std::memcmp(entry, type, sizeof(type)) != 0 || ReadLE32(entry + 16) != kLocatorId)
            continue;
        uint32_t offset = ReadLE32(entry + 20);
        uint32_t size = ReadLE32(entry + 24);
        // The offset counts from the start of the section. The first entry that matches decides: a
        // bad one ends the search with an error.
        if (size != kLocatorSize || offset > section.size || section.size - offset < kLocatorSize)
            fail(path, "the locator entry PICKLE/101 does not hold 8 bytes inside its section");
        // All three values are offsets in the file: the section, the directory entry and the
        // locator's bytes.
        return LocatorPlace { section.offset, section.offset + kDirectorySize + i * kEntrySize,
                              section.offset + offset };
    }
    fail(path, "the resource directory has no locator entry PICKLE/101");
}

AppendedImage AppendImage(Bytes runtime, std::string const& runtimePath, Bytes const& image)
{
    LocatorPlace place = FindLocatorPlace(runtime, runtimePath);
    uint32_t locator = place.data;
    uint8_t* slot = runtime.data() + locator;
    static uint8_t const zeros[kLocatorSize] = { };
    // An unused locator holds either "PICK" and four zero bytes or eight zero bytes. The offset
    // written below is not zero, so a runtime that already carries an image is refused.
    bool placeholder = std::memcmp(slot, "PICK", 4) == 0 && ReadLE32(slot + 4) == 0;
    if (!placeholder && std::memcmp(slot, zeros, kLocatorSize) != 0)
        fail(runtimePath, "already carries an image: append to the runtime executable itself");
    // The first test also keeps the subtraction of the magic's size below from wrapping.
    if (image.size() < kImageMagicSize || runtime.size() > UINT32_MAX - image.size())
        throw BuildError("the image does not fit a 32-bit file offset");
    AppendedImage result { std::move(runtime), 0, locator, place };
    // The offset must be taken before the image is inserted, while the size is still the runtime's
    // own. A runtime of 1000 bytes and an image of 36 give a locator of 1000 and 30: the offset
    // points at the magic, the size leaves it out.
    result.imageOffset = uint32_t(result.file.size());
    WriteLE32(result.file.data() + locator, result.imageOffset);
    WriteLE32(result.file.data() + locator + 4, uint32_t(image.size() - kImageMagicSize));
    result.file.insert(result.file.end(), image.begin(), image.end());
    return result;
}

} // namespace imagetool
