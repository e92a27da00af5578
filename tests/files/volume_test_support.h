// tests/files/volume_test_support.h: a container in memory for the virtual
// volume tests, and a reader of containers written here from the format's
// description alone (big-endian, version 3), so that the tests check the
// bytes the store writes rather than the store's own idea of them.
#pragma once

#include "files/streams/stream_mechanism.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// A container whose bytes the test owns and can look at or damage. Reads
// past the end deliver what there is; a read-only one refuses writes with
// the system's code for access denied (5).
class BytesStream final : public StreamMechanism {
public:
    explicit BytesStream(std::string& bytes, bool readOnly = false) : m_bytes(bytes), m_read_only(readOnly) { }
    bool Read(uint8_t* buffer, uint32_t count, uint32_t* actual) override
    {
        uint64_t const end = std::min<uint64_t>(m_position + count, m_bytes.size());
        uint32_t const n = m_position < end ? uint32_t(end - m_position) : 0;
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        if (actual)
            *actual = n;
        return true;
    }
    bool Write(uint8_t const* buffer, uint32_t count) override
    {
        if (m_read_only) {
            lastError = 5;
            return false;
        }
        if (m_position + count > m_bytes.size())
            m_bytes.resize(size_t(m_position + count));
        std::memcpy(&m_bytes[size_t(m_position)], buffer, count);
        m_position += count;
        return true;
    }
    bool Close() override
    {
        ++closes;
        return true;
    }
    bool IsEOF() override { return m_position >= m_bytes.size(); }
    bool SetPosition(uint64_t position) override
    {
        m_position = position;
        return true;
    }
    uint64_t GetLength() override { return m_bytes.size(); }
    bool SetLength(uint64_t length) override
    {
        if (m_read_only)
            return false;
        m_bytes.resize(size_t(length));
        return true;
    }
    uint64_t GetPosition() override { return m_position; }

    int closes { 0 };

private:
    std::string& m_bytes;
    bool m_read_only;
    uint64_t m_position { 0 };
};

namespace volume_format {

inline uint32_t be32(std::string const& b, size_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16)
           | (uint32_t(uint8_t(b[at + 2])) << 8) | uint8_t(b[at + 3]);
}

inline double be_double(std::string const& b, size_t at)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | uint8_t(b[at + size_t(i)]);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

inline void put_be32(std::string& b, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = char(value >> (24 - 8 * i));
}

inline void put_be_double(std::string& b, size_t at, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        b[at + size_t(i)] = char(bits >> (56 - 8 * i));
}

struct Block {
    uint32_t offset;
    int32_t fileID;
    int32_t index;
    double length;
    double next;
    bool endTag;
};

// The blocks back to back from offset 8, up to the first that is not one.
inline std::vector<Block> blocks(std::string const& b)
{
    std::vector<Block> out;
    size_t at = 8;
    while (at + 32 <= b.size() && be32(b, at) == 0x426C6B53) {
        Block block { uint32_t(at), int32_t(be32(b, at + 4)), int32_t(be32(b, at + 8)), be_double(b, at + 12),
                      be_double(b, at + 20), false };
        if (block.length < 32 || at + size_t(block.length) > b.size())
            break;
        block.endTag = be32(b, at + size_t(block.length) - 4) == 0x426C6B45;
        out.push_back(block);
        at += size_t(block.length);
    }
    return out;
}

// The blocks of one file in chain order, from its block of index 0.
inline std::vector<Block> chain(std::string const& b, int32_t fileID)
{
    std::vector<Block> all = blocks(b);
    std::map<uint32_t, Block> by_offset;
    for (Block const& block : all)
        by_offset[block.offset] = block;
    std::vector<Block> out;
    for (Block const& block : all)
        if (block.fileID == fileID && block.index == 0) {
            out.push_back(block);
            break;
        }
    while (!out.empty() && out.back().next != 0 && out.size() <= all.size()) {
        auto next = by_offset.find(uint32_t(out.back().next));
        if (next == by_offset.end())
            break;
        out.push_back(next->second);
    }
    return out;
}

// A file's content: the payloads along its chain.
inline std::string content(std::string const& b, int32_t fileID)
{
    std::string out;
    for (Block const& block : chain(b, fileID))
        out += b.substr(block.offset + 28, size_t(block.length) - 32);
    return out;
}

struct MapEntry {
    uint32_t offset, fileID, blockIndex;
    bool operator==(MapEntry const& o) const
    {
        return offset == o.offset && fileID == o.fileID && blockIndex == o.blockIndex;
    }
};

// The block map saved in file 1 (empty when none is saved).
inline std::vector<MapEntry> saved_map(std::string const& b)
{
    std::string const file1 = content(b, 1);
    std::vector<MapEntry> out;
    if (file1.size() < 8)
        return out;
    uint32_t const length = be32(file1, 4);
    if (length < 8 || 8 + size_t(length) > file1.size() || be32(file1, 8) != 0x424D6170)
        return out;
    uint32_t const count = be32(file1, 12);
    for (uint32_t i = 0; i < count && 16 + 12 * size_t(i) + 12 <= 8 + size_t(length); ++i) {
        size_t const at = 16 + 12 * size_t(i);
        out.push_back({ be32(file1, at), be32(file1, at + 4), be32(file1, at + 8) });
    }
    return out;
}

// An item record's fields (version 3).
struct Record {
    double length;
    uint32_t type;
    int32_t parent;
    std::string name;
    std::vector<int32_t> children;   // for a folder
};

inline Record record(std::string const& b, int32_t fileID)
{
    std::string const c = content(b, fileID);
    Record r { 0, 0, 0, {}, {} };
    if (c.size() < 260)
        return r;
    r.length = be_double(c, 0);
    r.type = be32(c, 8);
    r.parent = int32_t(be32(c, 12));
    r.name = std::string(c.c_str() + 32, strnlen(c.c_str() + 32, 224));
    if (r.type == 0x666F6C64) {
        uint32_t const n = be32(c, 256);
        for (uint32_t i = 1; i <= n && 256 + 4 * size_t(i) + 4 <= c.size(); ++i)
            r.children.push_back(int32_t(be32(c, 256 + 4 * size_t(i))));
    }
    return r;
}

} // namespace volume_format
