// files/virtual_volume/block_map.cpp
//
// The block map's operations and its saved form. The saved form is outside
// input: its count is checked against its size in 64 bits before anything
// is added, so a damaged form leaves the map as it was.
#include "files/virtual_volume/block_map.h"

#include "files/virtual_volume/volume_bytes.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Every number of the saved form passes through this pair, so Serialize and Load agree on byte
// order.
uint32_t read_be32(uint8_t const* p) { return VolumeGet32(p); }
void write_be32(uint8_t* p, uint32_t value) { VolumePut32(p, value); }

} // namespace

void BlockMap::index_entry(uint32_t index)
{
    // Only entries for block 0 are indexed, by file, which gives Find its quick path and FileCount
    // its total.
    if (m_entries[index].blockIndex == 0)
        m_first_blocks[m_entries[index].fileID].insert(index);
}

// Must run while the entry still holds its old fileID and blockIndex, since both decide which set
// it is removed from.
void BlockMap::unindex_entry(uint32_t index)
{
    if (m_entries[index].blockIndex != 0)
        return;
    auto found = m_first_blocks.find(m_entries[index].fileID);
    if (found == m_first_blocks.end())
        return;
    found->second.erase(index);
    // An empty set may not stay behind: FileCount counts the keys.
    if (found->second.empty())
        m_first_blocks.erase(found);
}

void BlockMap::Add(uint32_t fileID, uint32_t offset, uint32_t blockIndex)
{
    uint32_t const index = uint32_t(m_entries.size());
    m_entries.push_back({ offset, fileID, blockIndex });
    m_by_offset.emplace(offset, index);   // the first entry of an offset stays the one found
    index_entry(index);
    if (fileID == 0)
        ++m_free_count;
    ++m_changes;
}

// An unknown offset changes nothing, not even m_changes. A blockIndex of -1 keeps the entry's
// present one.
void BlockMap::SetEntry(uint32_t offset, uint32_t fileID, int32_t blockIndex)
{
    auto found = m_by_offset.find(offset);
    if (found == m_by_offset.end())
        return;
    uint32_t const index = found->second;
    BlockMapEntry& entry = m_entries[index];
    // The free count moves only when fileID crosses zero: 0 to 7 takes one off, 7 to 9 leaves it
    // alone.
    if (entry.fileID == 0 && fileID != 0)
        --m_free_count;
    else if (entry.fileID != 0 && fileID == 0)
        ++m_free_count;
    unindex_entry(index);
    entry.fileID = fileID;
    if (blockIndex != -1)
        entry.blockIndex = uint32_t(blockIndex);
    index_entry(index);
    ++m_changes;
}

// Returns an entry index, or -1 with *offset set to 0xFFFFFFFF. startIndex is inclusive, so a
// caller continues a search from the last hit plus one.
int32_t BlockMap::Find(uint32_t fileID, uint32_t* offset, uint32_t startIndex, uint32_t blockIndex) const
{
    int32_t hit = -1;
    if (blockIndex == 0) {
        auto found = m_first_blocks.find(fileID);
        if (found != m_first_blocks.end()) {
            // The set is ordered by entry index: with {2, 5, 9} and startIndex 3 the hit is 5.
            auto first = found->second.lower_bound(startIndex);
            if (first != found->second.end())
                hit = int32_t(*first);
        }
    } else {
        // Other blocks have no index and need a scan of the entries.
        for (size_t i = startIndex; i < m_entries.size() && hit < 0; ++i)
            if (m_entries[i].fileID == fileID && m_entries[i].blockIndex == blockIndex)
                hit = int32_t(i);
    }
    if (offset)
        *offset = hit >= 0 ? m_entries[size_t(hit)].offset : 0xFFFFFFFF;
    return hit;
}

std::vector<uint8_t> BlockMap::Serialize() const
{
    // An 8-byte head, then 12 bytes an entry: two entries take 32 bytes, the second starting at
    // 20.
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
    // In 32 bits a count of 357913942 would wrap the sum to 16 and pass.
    if (8 + 12 * uint64_t(count) > size)
        return false;
    // Seeded with the present offsets, because Load adds to the map and does not replace it. A
    // repeated offset, in the form or against the map, is refused before the first Add.
    std::unordered_set<uint32_t> offsets;
    for (BlockMapEntry const& entry : m_entries)
        offsets.insert(entry.offset);
    for (uint32_t i = 0; i < count; ++i)
        if (!offsets.insert(read_be32(buffer + 8 + 12 * size_t(i))).second)
            return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t const* p = buffer + 8 + 12 * size_t(i);
        // The saved order is offset, fileID, blockIndex, while Add takes fileID first.
        Add(read_be32(p + 4), read_be32(p), read_be32(p + 8));
    }
    return true;
}

uint32_t BlockMap::FileCount() const
{
    // Free entries with block 0 sit under key 0, which is no file: keys {0, 3, 7} give 2. A file
    // without a block 0 entry is not counted.
    return uint32_t(m_first_blocks.size() - m_first_blocks.count(0));
}
