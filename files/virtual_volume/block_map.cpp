// files/virtual_volume/block_map.cpp
//
// The block map's operations and its saved form. The saved form is outside
// input: its count is checked against its size in 64 bits before anything
// is added, so a damaged form leaves the map as it was.
#include "files/virtual_volume/block_map.h"

#include "files/virtual_volume/volume_bytes.h"

#include <unordered_set>

namespace {

uint32_t read_be32(uint8_t const* p) { return VolumeGet32(p); }
void write_be32(uint8_t* p, uint32_t value) { VolumePut32(p, value); }

} // namespace

void BlockMap::Add(uint32_t fileID, uint32_t offset, uint32_t blockIndex)
{
    uint32_t const index = uint32_t(m_entries.size());
    m_entries.push_back({ offset, fileID, blockIndex });
    m_by_offset.emplace(offset, index);   // the first entry of an offset stays the one found
    m_by_owner[owner_key(fileID, blockIndex)].insert(index);
    if (fileID == 0)
        ++m_free_count;
    ++m_changes;
}

void BlockMap::SetEntry(uint32_t offset, uint32_t fileID, int32_t blockIndex)
{
    auto found = m_by_offset.find(offset);
    if (found == m_by_offset.end())
        return;
    uint32_t const index = found->second;
    BlockMapEntry& entry = m_entries[index];
    if (entry.fileID == 0 && fileID != 0)
        --m_free_count;
    else if (entry.fileID != 0 && fileID == 0)
        ++m_free_count;
    auto old_key = m_by_owner.find(owner_key(entry.fileID, entry.blockIndex));
    if (old_key != m_by_owner.end()) {
        old_key->second.erase(index);
        if (old_key->second.empty())
            m_by_owner.erase(old_key);
    }
    entry.fileID = fileID;
    if (blockIndex != -1)
        entry.blockIndex = uint32_t(blockIndex);
    m_by_owner[owner_key(entry.fileID, entry.blockIndex)].insert(index);
    ++m_changes;
}

int32_t BlockMap::Find(uint32_t fileID, uint32_t* offset, uint32_t startIndex, uint32_t blockIndex) const
{
    auto found = m_by_owner.find(owner_key(fileID, blockIndex));
    if (found != m_by_owner.end()) {
        auto hit = found->second.lower_bound(startIndex);
        if (hit != found->second.end()) {
            if (offset)
                *offset = m_entries[*hit].offset;
            return int32_t(*hit);
        }
    }
    if (offset)
        *offset = 0xFFFFFFFF;
    return -1;
}

std::vector<uint8_t> BlockMap::Serialize() const
{
    std::vector<uint8_t> bytes(8 + 12 * size_t(m_entries.size()));
    write_be32(&bytes[0], kBlockMapTag);
    write_be32(&bytes[4], uint32_t(m_entries.size()));
    uint8_t* out = bytes.data() + 8;
    for (BlockMapEntry const& entry : m_entries) {
        write_be32(out, entry.offset);
        write_be32(out + 4, entry.fileID);
        write_be32(out + 8, entry.blockIndex);
        out += 12;
    }
    return bytes;
}

bool BlockMap::Load(uint8_t const* buffer, uint32_t size)
{
    if (!buffer || size < 8)
        return false;
    if (read_be32(buffer) != kBlockMapTag)
        return false;
    uint32_t const count = read_be32(buffer + 4);
    if (8 + 12 * uint64_t(count) > size)
        return false;
    std::unordered_set<uint32_t> offsets;
    for (BlockMapEntry const& entry : m_entries)
        offsets.insert(entry.offset);
    for (uint32_t i = 0; i < count; ++i)
        if (!offsets.insert(read_be32(buffer + 8 + 12 * size_t(i))).second)
            return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t const* p = buffer + 8 + 12 * size_t(i);
        Add(read_be32(p + 4), read_be32(p), read_be32(p + 8));
    }
    return true;
}

uint32_t BlockMap::FileCount() const
{
    uint32_t files = 0;
    for (auto const& [key, indexes] : m_by_owner)
        if ((key >> 32) != 0 && uint32_t(key) == 0)
            ++files;
    return files;
}

uint32_t BlockMap::LargestFileID() const
{
    uint32_t largest = 0;
    for (auto const& [key, indexes] : m_by_owner)
        if (uint32_t(key >> 32) > largest)
            largest = uint32_t(key >> 32);
    return largest;
}
