// runtime/image_format.cpp
//
// The import record reader and the check of a whole image before linking.
#include "runtime/image_format.h"

// Decodes import records and decides whether the parts of an image are well-formed before they are
// linked. ImportReader moves one position through the records, and its read methods step forward
// only after checking the bytes that remain. ValidateImageParts runs one check per part and stops
// at the first that fails; the import check pulls records from the reader and tests each against
// the code and data. The checks write nothing to the parts.
bool ImportReader::read_u8(uint8_t& value)
{
    if (m_pos >= m_size)
        return false;
    value = m_p[m_pos++];
    return true;
}

bool ImportReader::read_u32(uint32_t& value)
{
    // The position never passes the size, so this subtraction cannot wrap, whereas m_pos + 4
    // could.
    if (m_size - m_pos < 4)
        return false;
    value = ReadLE32(m_p + m_pos);
    m_pos += 4;
    return true;
}

// A length byte, that many bytes, and a zero byte that the length leaves out.
bool ImportReader::read_name(std::string_view& name)
{
    uint8_t length = 0;
    if (!read_u8(length) || m_size - m_pos < uint32_t(length) + 1)
        return false;
    if (m_p[m_pos + length] != 0)
        return false;
    // The view points into the records, so it is valid only as long as they are.
    name = std::string_view(reinterpret_cast<char const*>(m_p + m_pos), length);
    m_pos += uint32_t(length) + 1;
    return true;
}

bool ImportReader::next(ImportRecord& record)
{
    // A failed read can stop in the middle of a record, so reading never resumes after it.
    if (m_failed)
        return false;
    uint8_t kind = 0;
    do {
        // Running out of bytes here leaves failed() false; running out inside a record sets it.
        if (!read_u8(kind))
            return false;   // the end of the records
    } while (kind == 0 || kind > 5);

    record = ImportRecord { ImportKind(kind), false, 0, { }, { } };
    bool ok = true;
    switch (record.kind) {
    case ImportKind::RuntimeFunction: {
        uint8_t flag = 0;
        ok = read_u8(flag) && read_u32(record.offset) && read_name(record.name);
        record.relative = flag == 1;
        break;
    }
    case ImportKind::LibraryFunction:
        ok = read_u32(record.offset) && read_name(record.name) && read_name(record.library);
        break;
    case ImportKind::DataAddress:
    case ImportKind::CodeAddress:
    case ImportKind::StringLiteral:
        ok = read_u32(record.offset);
        break;
    }
    if (!ok) {
        m_failed = true;
        return false;
    }
    return true;
}

namespace {

// Testing the size first keeps size - 4 from wrapping. In 10 bytes the last offset that fits is 6.
bool word_fits(uint32_t offset, uint32_t size) { return size >= 4 && offset <= size - 4; }

// Follows the code word to a 20-byte record in the data and checks the buffer after it. This needs
// the word to be still a data offset, so it must run before relocation.
bool literal_fits(ImageParts const& parts, uint32_t codeOffset)
{
    if (!word_fits(codeOffset, parts.codeSize))
        return false;
    uint32_t w = ReadLE32(parts.code + codeOffset);
    if (parts.dataSize < 20 || w > parts.dataSize - 20)
        return false;
    uint8_t const* record = parts.data + w;
    uint32_t bufferSize = ReadLE32(record + 8);
    uint32_t length = ReadLE32(record + 12);
    // With 64 bytes of data and w = 24, the buffer may have 20 bytes and the length may be 18. For
    // a buffer size below 2 the subtraction wraps, but the last test refuses it.
    return bufferSize <= parts.dataSize - 20 - w && length <= bufferSize - 2 && bufferSize >= 2;
}

bool imports_valid(ImageParts const& parts)
{
    ImportReader reader(parts.imports, parts.importsSize);
    ImportRecord record;
    while (reader.next(record)) {
        switch (record.kind) {
        case ImportKind::RuntimeFunction:
        case ImportKind::LibraryFunction:
            // The callback does nothing: the walk is made only for its result.
            if (!WalkFixupChain(parts.code, parts.codeSize, record.offset, [](uint32_t) { }))
                return false;
            break;
        case ImportKind::DataAddress:
        case ImportKind::CodeAddress:
            if (!word_fits(record.offset, parts.codeSize))
                return false;
            break;
        case ImportKind::StringLiteral:
            if (!literal_fits(parts, record.offset))
                return false;
            break;
        }
    }
    // The loop ends alike at the end and at a damaged record; failed() tells them apart.
    return !reader.failed();
}

bool resources_valid(uint8_t const* p, uint32_t size)
{
    uint32_t pos = 0;
    while (pos < size) {
        if (size - pos < kResourceHeaderSize)
            return false;
        uint32_t n = ReadLE32(p + pos + 10);
        if (n > size - pos - kResourceHeaderSize)
            return false;
        // Moves on by at least the header, so a resource with no content cannot stall the loop.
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
        // A zero length ends the option at once, in 5 bytes. With n = 3 it takes 12: kind, length,
        // 3 bytes and 4 more.
        if (n == 0)
            continue;
        if (n > size - pos || size - pos - n < 4)
            return false;
        pos += n + 4;
    }
    return true;
}

bool symbols_valid(uint8_t const* p, uint32_t size)
{
    if (size == 0)
        return true;
    if (size < 4)
        return false;
    uint32_t count = ReadLE32(p);
    // Dividing avoids an overflow in count * 8, and keeps namesStart within the part.
    if (count > (size - 4) / 8)
        return false;
    uint32_t namesStart = 4 + count * 8;
    uint32_t namesSize = size - namesStart;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameOffset = ReadLE32(p + 4 + i * 8 + 4);
        if (nameOffset >= namesSize)
            return false;
        uint8_t const* name = p + namesStart + nameOffset;
        uint32_t room = namesSize - nameOffset;
        bool terminated = false;
        // The scan stops at the end of the part; build_index later reads these names up to their
        // zero byte with no limit.
        for (uint32_t k = 0; k < room && !terminated; ++k)
            terminated = name[k] == 0;
        if (!terminated)
            return false;
    }
    return true;
}

} // namespace

bool ValidateImageParts(ImageParts const& parts)
{
    return imports_valid(parts) && resources_valid(parts.resources, parts.resourcesSize)
        && options_valid(parts.options, parts.optionsSize)
        && symbols_valid(parts.symbols, parts.symbolsSize);
}
