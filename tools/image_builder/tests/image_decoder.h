// tools/image_builder/tests/image_decoder.h
//
// A reader of what the builder writes, for its tests: import records,
// fix-up chains, the symbols part and a serialized image. Import records are
// read by the loader's own reader, the rest as the loader reads it; nothing
// goes through the builder's encoders.
#pragma once

#include "tools/image_builder/build_error.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace imagetool::decode {

struct DecodedImport {
    int kind;
    bool relative;
    uint32_t offset;
    std::string name;
    std::string library;
};

inline std::vector<DecodedImport> DecodeImports(Bytes const& bytes)
{
    std::vector<DecodedImport> records;
    ImportReader reader(bytes.data(), uint32_t(bytes.size()));
    ImportRecord record;
    while (reader.next(record))
        records.push_back({ int(record.kind), record.relative, record.offset, std::string(record.name),
                            std::string(record.library) });
    if (reader.failed())
        throw std::runtime_error("an import record is damaged after " + std::to_string(records.size())
                                 + " records");
    return records;
}

// The sites of a chain in order; throws on a cycle or a site out of range.
inline std::vector<uint32_t> WalkChain(Bytes const& code, uint32_t first)
{
    std::vector<uint32_t> sites;
    for (uint32_t site = first; site != 0; site = ReadLE32(code.data() + site)) {
        if (code.size() < 4 || site > code.size() - 4 || sites.size() > code.size() / 4)
            throw std::runtime_error("chain leaves the code at " + std::to_string(site));
        sites.push_back(site);
    }
    return sites;
}

inline std::vector<std::pair<uint32_t, std::string>> DecodeSymbols(Bytes const& bytes)
{
    std::vector<std::pair<uint32_t, std::string>> symbols;
    if (bytes.empty())
        return symbols;
    uint32_t count = ReadLE32(bytes.data());
    size_t names = 4 + size_t(count) * 8;
    if (names > bytes.size())
        throw std::runtime_error("symbol pairs run past the part");
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t const* pair = bytes.data() + 4 + i * 8;
        size_t start = names + ReadLE32(pair + 4);
        size_t end = start;
        while (end < bytes.size() && bytes[end] != 0)
            ++end;
        if (end >= bytes.size())
            throw std::runtime_error("symbol name not terminated");
        symbols.emplace_back(ReadLE32(pair),
                             std::string(reinterpret_cast<char const*>(bytes.data()) + start, end - start));
    }
    return symbols;
}

// The six parts of a serialized image (magic first).
inline std::vector<Bytes> SplitImage(Bytes const& image)
{
    if (image.size() < 6 || std::string(image.begin(), image.begin() + 6) != "112358")
        throw std::runtime_error("no magic");
    std::vector<Bytes> parts;
    size_t pos = 6;
    for (int i = 0; i < 6; ++i) {
        if (image.size() - pos < 4)
            throw std::runtime_error("size word missing");
        uint32_t size = ReadLE32(image.data() + pos);
        pos += 4;
        if (image.size() - pos < size)
            throw std::runtime_error("part runs past the image");
        parts.emplace_back(image.begin() + pos, image.begin() + pos + size);
        pos += size;
    }
    if (pos != image.size())
        throw std::runtime_error("bytes after the options part");
    return parts;
}

inline std::string Fixture(std::string const& relative)
{
    return std::string(TALVEX_FIXTURES_DIR) + "/" + relative;
}

} // namespace imagetool::decode
