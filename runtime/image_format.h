// runtime/image_format.h
//
// Reading the parts of an application image: the import records, resource
// records, option records and the symbols part. Everything here works on
// byte buffers and checks every length, offset and chain against the part it
// points into, so that a damaged image is refused before anything of it is
// linked or run.
#pragma once

#include <cstdint>
#include <string_view>

enum class ImportKind : uint8_t {
    RuntimeFunction = 1,
    DataAddress = 2,
    CodeAddress = 3,
    LibraryFunction = 4,
    StringLiteral = 5,
};

struct ImportRecord {
    ImportKind kind;
    bool relative;             // kind 1 only
    uint32_t offset;           // code offset: first chain site, or the word to fix up
    std::string_view name;     // kinds 1 and 4
    std::string_view library;  // kind 4
};

// Reads import records in order. Kind bytes of 0 or above 5 are skipped, as
// the format allows; a record cut short by the end of the part fails.
class ImportReader {
public:
    ImportReader(uint8_t const* records, uint32_t size) : m_p(records), m_size(size) { }
    // False at the end of the records or on a damaged record (see failed()).
    bool next(ImportRecord& record);
    bool failed() const { return m_failed; }

private:
    bool read_u8(uint8_t& value);
    bool read_u32(uint32_t& value);
    bool read_name(std::string_view& name);

    uint8_t const* m_p;
    uint32_t m_size;
    uint32_t m_pos { 0 };
    bool m_failed { false };
};

// Reads a little-endian 32-bit word at any alignment.
inline uint32_t ReadLE32(uint8_t const* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void WriteLE32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

struct ImageParts {
    uint8_t const* code;
    uint32_t codeSize;
    uint8_t const* data;
    uint32_t dataSize;
    uint8_t const* imports;
    uint32_t importsSize;
    uint8_t const* symbols;
    uint32_t symbolsSize;
    uint8_t const* resources;
    uint32_t resourcesSize;
    uint8_t const* options;
    uint32_t optionsSize;
};

// Calls `visit(siteOffset)` for each site of a fix-up chain, in order. False
// when a site lies outside the code or the chain is longer than the code has
// words (a cycle); no site is visited twice in a valid chain.
template <typename Visit>
bool WalkFixupChain(uint8_t const* code, uint32_t codeSize, uint32_t first, Visit&& visit)
{
    uint32_t limit = codeSize / 4;
    uint32_t site = first;
    for (uint32_t steps = 0; site != 0; ++steps) {
        if (steps >= limit || codeSize < 4 || site > codeSize - 4)
            return false;
        uint32_t next = ReadLE32(code + site);
        visit(site);
        site = next;
    }
    return true;
}

// Checks every record of every part against the part it points into: import
// offsets and chains, string-literal records, resource and option records,
// the symbols part. Nothing is changed.
bool ValidateImageParts(ImageParts const& parts);

// One resource record of the resources part.
struct ResourceRecord {
    uint32_t type;
    uint16_t id;
    uint32_t recordOffset;   // of the record's first header byte in the part
    uint8_t const* data;
    uint32_t size;
};
constexpr uint32_t kResourceHeaderSize = 14;

// One symbol of the symbols part: a method and the code offset where it starts.
struct SymbolPair {
    uint32_t codeOffset;
    char const* name;
};
