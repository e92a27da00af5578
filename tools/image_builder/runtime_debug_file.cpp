// tools/image_builder/runtime_debug_file.cpp
//
// The runtime's debug link and build id, read from its ELF32 section
// headers; the same of a debug file on the disk, read piece by piece (a
// debug file has tens of megabytes); the CRC-32 of a file as the debug link
// holds it; and the link beside an application.
#include "tools/image_builder/runtime_debug_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace imagetool {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kElfHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSectionNote = 7;
constexpr uint32_t kSectionNoBits = 8;
constexpr uint32_t kBuildIdNote = 3;   // NT_GNU_BUILD_ID, owner "GNU"
// Larger section name tables and note sections than these are not read:
// a runtime's are some hundred bytes.
constexpr uint32_t kLargestNames = 1u << 20;
constexpr uint32_t kLargestNotes = 1u << 16;

// Reads `size` bytes at `offset` of an ELF file into `out`; false when they
// are not all there.
using ReadAt = std::function<bool(uint64_t offset, uint32_t size, uint8_t* out)>;

ReadAt reader_of(Bytes const& bytes)
{
    return [&bytes](uint64_t offset, uint32_t size, uint8_t* out) {
        if (offset > bytes.size() || size > bytes.size() - offset)
            return false;
        std::memcpy(out, bytes.data() + offset, size);
        return true;
    };
}

ReadAt reader_of(int descriptor)
{
    return [descriptor](uint64_t offset, uint32_t size, uint8_t* out) {
        uint32_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(descriptor, out + done, size - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += uint32_t(n);
        }
        return true;
    };
}

struct Section {
    std::string name;
    uint32_t type { 0 };
    uint32_t offset { 0 };
    uint32_t size { 0 };
};

// The sections of a little-endian ELF32 file, with their names; nullopt
// when it is no such file or its section header table is not usable.
std::optional<std::vector<Section>> sections_of(ReadAt const& read)
{
    uint8_t header[kElfHeaderSize];
    if (!read(0, kElfHeaderSize, header) || std::memcmp(header, "\x7F" "ELF", 4) != 0 || header[4] != 1
        || header[5] != 1)
        return std::nullopt;
    uint32_t const table = ReadLE32(header + 32);
    uint16_t const entrySize = ReadLE16(header + 46);
    uint16_t const count = ReadLE16(header + 48);
    uint16_t const namesIndex = ReadLE16(header + 50);
    if (count == 0 || entrySize != kSectionHeaderSize || namesIndex >= count)
        return std::nullopt;
    Bytes headers(size_t(count) * kSectionHeaderSize);
    if (!read(table, uint32_t(headers.size()), headers.data()))
        return std::nullopt;
    uint8_t const* names = headers.data() + size_t(namesIndex) * kSectionHeaderSize;
    uint32_t const namesSize = ReadLE32(names + 20);
    if (namesSize > kLargestNames)
        return std::nullopt;
    Bytes nameTable(namesSize);
    if (!read(ReadLE32(names + 16), namesSize, nameTable.data()))
        return std::nullopt;
    std::vector<Section> sections;
    for (uint32_t i = 1; i < count; ++i) {
        uint8_t const* h = headers.data() + size_t(i) * kSectionHeaderSize;
        Section section;
        uint32_t const name = ReadLE32(h);
        if (name < namesSize) {
            char const* text = reinterpret_cast<char const*>(nameTable.data() + name);
            section.name.assign(text, strnlen(text, namesSize - name));
        }
        section.type = ReadLE32(h + 4);
        section.offset = ReadLE32(h + 16);
        section.size = ReadLE32(h + 20);
        sections.push_back(std::move(section));
    }
    return sections;
}

Section const* named(std::vector<Section> const& sections, char const* name)
{
    for (Section const& section : sections) {
        if (section.name == name && section.type != kSectionNoBits)
            return &section;
    }
    return nullptr;
}

// The bytes of `section`; empty when they are not in the file or more than
// `largest`.
Bytes contents_of(ReadAt const& read, Section const& section, uint32_t largest)
{
    Bytes bytes(section.size <= largest ? section.size : 0);
    if (!read(section.offset, uint32_t(bytes.size()), bytes.data()))
        bytes.clear();
    return bytes;
}

// The GNU build id among the note sections; empty when there is none. A
// note is its name's size, its description's size, its type, then the
// name and the description, each padded to 4 bytes.
Bytes build_id_of(ReadAt const& read, std::vector<Section> const& sections)
{
    auto padded = [](uint32_t size) { return (uint64_t(size) + 3) & ~uint64_t(3); };
    for (Section const& section : sections) {
        if (section.type != kSectionNote)
            continue;
        Bytes const notes = contents_of(read, section, kLargestNotes);
        uint64_t at = 0;
        while (notes.size() - at >= 12) {
            uint32_t const nameSize = ReadLE32(notes.data() + at);
            uint32_t const descriptionSize = ReadLE32(notes.data() + at + 4);
            uint32_t const type = ReadLE32(notes.data() + at + 8);
            uint64_t const description = at + 12 + padded(nameSize);
            uint64_t const end = description + padded(descriptionSize);
            if (end > notes.size())
                break;
            if (type == kBuildIdNote && nameSize == 4 && std::memcmp(notes.data() + at + 12, "GNU", 4) == 0)
                return Bytes(notes.begin() + std::ptrdiff_t(description),
                             notes.begin() + std::ptrdiff_t(description + descriptionSize));
            at = end;
        }
    }
    return {};
}

// Four tables for four bytes a step: table k gives the CRC of a byte
// followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 4>;
constexpr CrcTables kCrcTables = [] {
    CrcTables tables {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
        tables[0][i] = crc;
    }
    for (size_t k = 1; k < 4; ++k) {
        for (uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    }
    return tables;
}();
static_assert(kCrcTables[0][1] == 0x77073096u && kCrcTables[0][255] == 0x2D02EF8Du,
              "the CRC-32 table of the debug link");

// The CRC-32 of the whole file open at `descriptor`; false with errno set
// when it cannot be read.
bool file_crc(int descriptor, uint32_t& crc)
{
    std::vector<uint8_t> buffer(1 << 20);
    uint32_t value = 0;
    for (off_t offset = 0;;) {
        ssize_t n = ::pread(descriptor, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        value = DebugLinkCrc32(value, buffer.data(), size_t(n));
        offset += n;
    }
    crc = value;
    return true;
}

std::string hex_of(Bytes const& bytes)
{
    std::string text;
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string hex_of(uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The file `name` in the folder of `path`, as the user named that path.
std::string beside(std::string const& path, std::string const& name)
{
    return (fs::path(path).parent_path() / name).string();
}

bool same_folder(std::string const& a, std::string const& b)
{
    std::error_code error;
    return fs::equivalent(fs::absolute(a, error).parent_path(), fs::absolute(b, error).parent_path(), error);
}

} // namespace

uint32_t DebugLinkCrc32(uint32_t crc, uint8_t const* bytes, size_t count)
{
    crc = ~crc;
    for (; count >= 4; bytes += 4, count -= 4) {
        crc ^= ReadLE32(bytes);
        crc = kCrcTables[3][crc & 0xFF] ^ kCrcTables[2][(crc >> 8) & 0xFF] ^ kCrcTables[1][(crc >> 16) & 0xFF]
            ^ kCrcTables[0][crc >> 24];
    }
    for (; count > 0; ++bytes, --count)
        crc = kCrcTables[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

DebugFileIdentity RuntimeDebugFile(Bytes const& exe)
{
    DebugFileIdentity identity;
    ReadAt const read = reader_of(exe);
    std::optional<std::vector<Section>> const sections = sections_of(read);
    if (!sections)
        return identity;
    identity.buildId = build_id_of(read, *sections);
    Section const* link = named(*sections, ".gnu_debuglink");
    if (!link)
        return identity;
    // The name, its terminating zero, zeros to a multiple of 4 bytes, then
    // the CRC-32.
    Bytes const bytes = contents_of(read, *link, kLargestNames);
    char const* text = reinterpret_cast<char const*>(bytes.data());
    std::string name(text, strnlen(text, bytes.size()));
    // A name of the link is a plain file name; anything else is not followed.
    if (name.size() == bytes.size() || name.empty() || name.find('/') != std::string::npos || name == "."
        || name == "..")
        return identity;
    identity.linkName = name;
    size_t const crcAt = (name.size() + 1 + 3) & ~size_t(3);
    if (bytes.size() >= crcAt + 4)
        identity.crc = ReadLE32(bytes.data() + crcAt);
    return identity;
}

std::string DebugLinkName(Bytes const& exe)
{
    return RuntimeDebugFile(exe).linkName;
}

std::string DebugFileMismatch(DebugFileIdentity const& identity, std::string const& file)
{
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return "it cannot be read: " + std::string(std::strerror(errno));
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } const closer { descriptor };
    ReadAt const read = reader_of(descriptor);
    std::optional<std::vector<Section>> const sections = sections_of(read);
    if (!sections)
        return "it is not an ELF32 file";
    Bytes const buildId = build_id_of(read, *sections);
    if (!identity.buildId.empty() && !buildId.empty() && buildId != identity.buildId)
        return "its build id is " + hex_of(buildId) + ", the runtime's " + hex_of(identity.buildId);
    if (!identity.crc)
        return "";
    uint32_t crc = 0;
    if (!file_crc(descriptor, crc))
        return "it cannot be read: " + std::string(std::strerror(errno));
    if (crc != *identity.crc)
        return "its CRC-32 is " + hex_of(crc) + ", the runtime's debug link holds " + hex_of(*identity.crc);
    return "";
}

RuntimeDebugFileCheck CheckRuntimeDebugFile(Bytes const& exe, std::string const& runtimePath,
                                            std::string const& outputPath)
{
    RuntimeDebugFileCheck check;
    DebugFileIdentity const identity = RuntimeDebugFile(exe);
    std::optional<std::vector<Section>> const sections = sections_of(reader_of(exe));
    bool const carriesInformation = sections && named(*sections, ".debug_info");
    std::string const tail = ", so a debugger finds no symbols of the runtime in " + outputPath + ": ";
    if (identity.linkName.empty()) {
        if (!carriesInformation)
            check.warning = "the runtime " + runtimePath + " has no debug information and no link to a debug "
                            "file (.gnu_debuglink)" + tail + "append to the runtime it was stripped from";
        return check;
    }
    std::string const debugFile = beside(runtimePath, identity.linkName);
    std::string const besideOutput = same_folder(runtimePath, outputPath)
                                   ? "" : ", or at " + beside(outputPath, identity.linkName);
    std::error_code error;
    fs::path const found = fs::absolute(runtimePath, error).parent_path() / identity.linkName;
    if (error || !fs::exists(found, error)) {
        if (!carriesInformation)
            check.warning = "the runtime " + runtimePath + " links to the debug file " + identity.linkName
                          + ", which is not beside it" + tail + "put the debug file of the build that made it at "
                          + debugFile + " and build again" + besideOutput;
        return check;
    }
    std::string const mismatch = DebugFileMismatch(identity, found.string());
    if (mismatch.empty()) {
        check.linked = identity;
        return check;
    }
    if (!carriesInformation)
        check.warning = "the runtime " + runtimePath + " links to the debug file " + identity.linkName + ", and "
                      + debugFile + " beside it is not the runtime's (" + mismatch + ")" + tail
                      + "put the debug file of the build that made the runtime in its place and build again"
                      + besideOutput;
    return check;
}

std::string LinkDebugFileBeside(std::string const& runtimePath, std::string const& outputPath,
                                DebugFileIdentity const& identity)
{
    if (identity.linkName.empty())
        return "";
    std::error_code error;
    fs::path runtimeFolder = fs::absolute(runtimePath, error).parent_path();
    fs::path outputFolder = fs::absolute(outputPath, error).parent_path();
    if (error)
        return "";
    fs::path debugFile = runtimeFolder / identity.linkName;
    fs::path link = outputFolder / identity.linkName;
    if (!fs::exists(debugFile, error) || fs::equivalent(runtimeFolder, outputFolder, error))
        return "";
    if (fs::exists(fs::symlink_status(link, error))) {
        if (fs::equivalent(link, debugFile, error))
            return "";
        std::string const mismatch = DebugFileMismatch(identity, link.string());
        if (mismatch.empty())
            return "";   // a copy of the debug file
        return link.string() + " is not the runtime's debug file " + debugFile.string() + " (" + mismatch
             + "); it was left as it is";
    }
    fs::create_symlink(debugFile.lexically_normal(), link, error);
    if (error)
        return link.string() + ": the link to the runtime's debug file cannot be made: " + error.message();
    return "";
}

} // namespace imagetool
