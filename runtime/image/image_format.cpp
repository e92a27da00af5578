// runtime/image/image_format.cpp
//
// Splitting an image into its parts and the check of a whole image before
// linking. The check makes one pass over each part: every chain is walked
// once, marking its sites in a bitmap over the code's bytes, so that a site
// met again (a loop, a chain claimed by two records, a site that is also a
// fix-up word) is refused at once instead of walked again.
#include "runtime/image/image_format.h"

#include "runtime/memory/memory.h"

#include <optional>

namespace {

// One bit for each byte of a part: which bytes a fix-up already claims.
class ByteClaims {
public:
    explicit ByteClaims(uint32_t bytes)
        : m_size(bytes / 8 + 2),   // a spare byte: a word's bits may reach into it
          m_bits(static_cast<uint8_t*>(RuntimeNewPtr(m_size, MayFail::No)))
    {
        RuntimeFillZero(m_bits, m_size);
    }
    ~ByteClaims() { RuntimeDisposePtr(m_bits); }
    ByteClaims(ByteClaims const&) = delete;
    ByteClaims& operator=(ByteClaims const&) = delete;

    bool claimed(uint32_t offset) const { return m_bits[offset / 8] >> (offset % 8) & 1; }

    // Claims the four bytes of the word at `offset` (which the caller has
    // checked lies inside the part); false, and nothing claimed, when any of
    // them already was. Their bits lie within two bitmap bytes.
    bool claim_word(uint32_t offset)
    {
        uint8_t* p = m_bits + offset / 8;
        uint32_t mask = 0xFu << (offset % 8);
        uint32_t window = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        if (window & mask)
            return false;
        window |= mask;
        p[0] = uint8_t(window);
        p[1] = uint8_t(window >> 8);
        return true;
    }

    // The same for `count` bytes from `offset`.
    bool claim(uint32_t offset, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (claimed(offset + i))
                return false;
        }
        for (uint32_t i = 0; i < count; ++i)
            m_bits[(offset + i) / 8] |= uint8_t(1u << ((offset + i) % 8));
        return true;
    }

private:
    uint32_t m_size;
    uint8_t* m_bits;
};

bool word_fits(uint32_t offset, uint32_t size) { return size >= 4 && offset <= size - 4; }

class ImportCheck {
public:
    explicit ImportCheck(ImageParts const& parts) : m_parts(parts), m_code(parts.codeSize) { }

    ImageFault run()
    {
        ImportReader reader(m_parts.imports, m_parts.importsSize);
        ImportRecord record;
        while (reader.next(record)) {
            ImageFault fault = check(record);
            if (fault != ImageFault::None)
                return fault;
        }
        return reader.failed() ? ImageFault::ImportRecordDamaged : ImageFault::None;
    }

private:
    ImageFault check(ImportRecord const& record)
    {
        switch (record.kind) {
        case ImportKind::RuntimeFunction:
        case ImportKind::LibraryFunction:
            return check_chain(record.offset);
        case ImportKind::DataAddress:
            return check_word(record.offset, m_parts.dataSize);
        case ImportKind::CodeAddress:
            return check_word(record.offset, m_parts.codeSize);
        case ImportKind::StringLiteral: {
            ImageFault fault = check_word(record.offset, UINT32_MAX);
            return fault != ImageFault::None ? fault
                                             : check_literal(ReadLE32(m_parts.code + record.offset));
        }
        }
        return ImageFault::None;
    }

    // Each site is claimed as it is reached: a chain that comes back to a
    // site of its own, or of another chain, meets a claimed byte.
    ImageFault check_chain(uint32_t site)
    {
        while (site != 0) {
            if (!word_fits(site, m_parts.codeSize))
                return ImageFault::ChainSiteOutOfRange;
            if (!m_code.claim_word(site))
                return ImageFault::FixupsOverlap;
            site = ReadLE32(m_parts.code + site);
        }
        return ImageFault::None;
    }

    // A word that the link pass adds a base to; the offset it holds may
    // reach the end of its part (the address just past an array), not
    // beyond.
    ImageFault check_word(uint32_t offset, uint32_t heldLimit)
    {
        if (!word_fits(offset, m_parts.codeSize))
            return ImageFault::FixupOutOfRange;
        if (!m_code.claim_word(offset))
            return ImageFault::FixupsOverlap;
        if (ReadLE32(m_parts.code + offset) > heldLimit)
            return ImageFault::HeldOffsetOutOfRange;
        return ImageFault::None;
    }

    // The literal record at data offset w, as the compiler writes it. Two
    // words may name one literal; two literals may not share a byte, since
    // linking one writes its buffer pointer into the other.
    ImageFault check_literal(uint32_t w)
    {
        uint32_t dataSize = m_parts.dataSize;
        if (dataSize < kLiteralHeaderSize || w > dataSize - kLiteralHeaderSize)
            return ImageFault::LiteralOutOfRange;
        if (!m_data)
            m_data.emplace(dataSize);
        if (m_data->starts(w))
            return ImageFault::None;   // checked when the first word named it
        uint8_t const* record = m_parts.data + w;
        uint32_t bufferSize = ReadLE32(record + kLiteralBufferSize);
        uint32_t length = ReadLE32(record + kLiteralLength);
        if (bufferSize > dataSize - kLiteralHeaderSize - w)
            return ImageFault::LiteralOutOfRange;
        if (w % 4 != 0 || ReadLE32(record) != 1 || ReadLE32(record + kLiteralBufferPointer) != 0
            || bufferSize < 2 || length > bufferSize - 2)
            return ImageFault::LiteralMalformed;
        uint8_t const* buffer = record + kLiteralHeaderSize;
        if (buffer[0] != (length < 255 ? length : 255) || buffer[length + 1] != 0)
            return ImageFault::LiteralMalformed;
        if (!m_data->claim(w, kLiteralHeaderSize + bufferSize))
            return ImageFault::LiteralsOverlap;
        return ImageFault::None;
    }

    // The bytes of the data part that literals occupy, and where each
    // literal starts (literals are 4-byte aligned).
    class LiteralClaims {
    public:
        explicit LiteralClaims(uint32_t dataSize) : m_bytes(dataSize), m_starts(dataSize / 4) { }
        bool starts(uint32_t w) const { return w % 4 == 0 && m_starts.claimed(w / 4); }
        bool claim(uint32_t w, uint32_t count)
        {
            if (!m_bytes.claim(w, count))
                return false;
            m_starts.claim(w / 4, 1);
            return true;
        }

    private:
        ByteClaims m_bytes;
        ByteClaims m_starts;
    };

    ImageParts const& m_parts;
    ByteClaims m_code;
    std::optional<LiteralClaims> m_data;   // made on the first literal
};

bool resources_valid(uint8_t const* p, uint32_t size)
{
    uint32_t pos = 0;
    while (pos < size) {
        if (size - pos < kResourceHeaderSize)
            return false;
        uint32_t n = ReadLE32(p + pos + 10);
        if (n > size - pos - kResourceHeaderSize)
            return false;
        pos += kResourceHeaderSize + n;
    }
    return true;
}

bool options_valid(uint8_t const* p, uint32_t size)
{
    uint32_t pos = 0;
    while (pos < size) {
        uint8_t kind = p[pos++];
        if (kind != 0)
            continue;   // reported and skipped when the options are applied
        if (size - pos < 4)
            return false;
        uint32_t n = ReadLE32(p + pos);
        pos += 4;
        if (n == 0)
            continue;
        if (n > size - pos || size - pos - n < 4)
            return false;
        pos += n + 4;
    }
    return true;
}

// A name is terminated when a zero byte follows its offset within the
// names, that is when its offset is not beyond the names' last zero byte:
// one scan for that byte serves every pair.
bool symbols_valid(uint8_t const* p, uint32_t size)
{
    if (size == 0)
        return true;
    if (size < 4)
        return false;
    uint32_t count = ReadLE32(p);
    if (count > (size - 4) / 8)
        return false;
    uint32_t namesStart = 4 + count * 8;
    uint32_t namesSize = size - namesStart;
    uint32_t terminated = 0;   // names offsets below this end at a zero byte
    for (uint32_t k = namesSize; k > 0; --k) {
        if (p[namesStart + k - 1] == 0) {
            terminated = k;
            break;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (ReadLE32(p + 4 + i * 8 + 4) >= terminated)
            return false;
    }
    return true;
}

} // namespace

ImageFault SplitImageParts(uint8_t const* image, uint32_t length, ImageParts& parts)
{
    struct Slot { uint8_t const* ImageParts::*bytes; uint32_t ImageParts::*size; };
    static constexpr Slot slots[] = {
        { &ImageParts::code, &ImageParts::codeSize },
        { &ImageParts::data, &ImageParts::dataSize },
        { &ImageParts::imports, &ImageParts::importsSize },
        { &ImageParts::symbols, &ImageParts::symbolsSize },
        { &ImageParts::resources, &ImageParts::resourcesSize },
        { &ImageParts::options, &ImageParts::optionsSize },
    };
    parts = ImageParts { };
    uint32_t pos = 0;
    for (Slot const& slot : slots) {
        if (length - pos < 4)
            return ImageFault::PartsDoNotFill;
        uint32_t size = ReadLE32(image + pos);
        pos += 4;
        if (size > length - pos)
            return ImageFault::PartsDoNotFill;
        parts.*slot.bytes = image + pos;
        parts.*slot.size = size;
        pos += size;
    }
    return pos == length ? ImageFault::None : ImageFault::PartsDoNotFill;
}

ImageFault ValidateImageParts(ImageParts const& parts)
{
    if (parts.codeSize == 0)
        return ImageFault::NoCode;
    ImageFault fault = ImportCheck(parts).run();
    if (fault != ImageFault::None)
        return fault;
    if (!resources_valid(parts.resources, parts.resourcesSize))
        return ImageFault::ResourceRecordDamaged;
    if (!options_valid(parts.options, parts.optionsSize))
        return ImageFault::OptionRecordDamaged;
    if (!symbols_valid(parts.symbols, parts.symbolsSize))
        return ImageFault::SymbolsDamaged;
    return ImageFault::None;
}
