// runtime/image/import_record_format.cpp
//
// The import record reader: every length is checked against the part.
#include "runtime/image/import_record_format.h"

#include <cstring>

bool ImportReader::read_u8(uint8_t& value)
{
    if (m_pos >= m_size)
        return false;
    value = m_p[m_pos++];
    return true;
}

bool ImportReader::read_u32(uint32_t& value)
{
    if (m_size - m_pos < 4)
        return false;
    value = ReadLE32(m_p + m_pos);
    m_pos += 4;
    return true;
}

// A length byte, that many bytes, and a zero byte that the length leaves
// out. A zero byte inside the name would make it one name to the symbol
// table and another to everything that reads it zero-terminated.
bool ImportReader::read_name(std::string_view& name)
{
    uint8_t length = 0;
    if (!read_u8(length) || m_size - m_pos < uint32_t(length) + 1)
        return false;
    if (m_p[m_pos + length] != 0 || memchr(m_p + m_pos, 0, length) != nullptr)
        return false;
    name = std::string_view(reinterpret_cast<char const*>(m_p + m_pos), length);
    m_pos += uint32_t(length) + 1;
    return true;
}

bool ImportReader::next(ImportRecord& record)
{
    if (m_failed)
        return false;
    uint8_t kind = 0;
    do {
        if (!read_u8(kind))
            return false;   // the end of the records
    } while (kind == 0 || kind > 5);

    record = ImportRecord { ImportKind(kind), false, 0, { }, { } };
    bool ok = true;
    switch (record.kind) {
    case ImportKind::RuntimeFunction: {
        uint8_t flag = 0;
        ok = read_u8(flag) && read_u32(record.offset) && read_name(record.name);
        record.relative = flag == kImportRelativeFlag;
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
