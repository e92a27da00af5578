// runtime/image/import_record_format.h
//
// The byte form of an image's import records and the little-endian words
// that every part of an image is made of. The loader reads records with
// ImportReader; the image builder writes them with EncodeImportRecord, and
// its tests read them back through the same reader, so that the format is
// written down once.
//
// A record opens with one kind byte. Numbers are little-endian and
// unaligned; a name is a length byte, that many bytes (none of them zero),
// and one zero byte that the length does not count.
//   kind 1  u8 flag (1 relative, else absolute), u32 first chain site, name
//   kind 2  u32 code offset of a word holding a data offset
//   kind 3  u32 code offset of a word holding a code offset
//   kind 4  u32 first chain site, function name, library name
//   kind 5  u32 code offset of a word holding the data offset of a literal
// Kind bytes of 0 or above 5 are skipped one byte at a time.
//
// Header-only apart from the reader, so that the builder uses it without
// linking the runtime.
#pragma once

#include <cstdint>
#include <string_view>

// Reads a little-endian 32-bit word at any alignment.
inline uint32_t ReadLE32(uint8_t const* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint16_t ReadLE16(uint8_t const* p) { return uint16_t(p[0] | p[1] << 8); }

inline void WriteLE32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

enum class ImportKind : uint8_t {
    RuntimeFunction = 1,
    DataAddress = 2,
    CodeAddress = 3,
    LibraryFunction = 4,
    StringLiteral = 5,
};

constexpr uint8_t kImportRelativeFlag = 1;
constexpr uint32_t kImportNameMaxLength = 255;
// The longest record: a kind-4 record with two names of 255 bytes.
constexpr uint32_t kImportRecordMaxSize = 1 + 4 + 2 * (1 + kImportNameMaxLength + 1);

struct ImportRecord {
    ImportKind kind;
    bool relative;             // kind 1 only
    uint32_t offset;           // code offset: first chain site, or the word to fix up
    std::string_view name;     // kinds 1 and 4
    std::string_view library;  // kind 4
};

// Reads import records in order. A record cut short by the end of the part,
// or a name with a zero byte inside it, fails.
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

// Writes `record` in its byte form to `out`, which has room for
// kImportRecordMaxSize bytes, and returns the number of bytes written. The
// caller has checked the names: at most 255 bytes each, no zero byte.
inline uint32_t EncodeImportRecord(ImportRecord const& record, uint8_t* out)
{
    uint32_t n = 0;
    auto name = [&](std::string_view text) {
        out[n++] = uint8_t(text.size());
        for (char c : text)
            out[n++] = uint8_t(c);
        out[n++] = 0;
    };
    out[n++] = uint8_t(record.kind);
    if (record.kind == ImportKind::RuntimeFunction)
        out[n++] = record.relative ? kImportRelativeFlag : 0;
    WriteLE32(out + n, record.offset);
    n += 4;
    if (record.kind == ImportKind::RuntimeFunction || record.kind == ImportKind::LibraryFunction)
        name(record.name);
    if (record.kind == ImportKind::LibraryFunction)
        name(record.library);
    return n;
}
