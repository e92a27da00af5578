// files/virtual_volume/block_map.h
//
// BlockMap: one entry per block of a virtual volume's container, saying
// where the block lies, which file of the volume owns it (0: free) and its
// place in that file's chain. The map lives in memory while the volume is
// open and is saved into the volume's bookkeeping file in a fixed big-endian
// form: 'BMap', the entry count n, then n triples (offset, file id, block
// index), 8 + 12 n bytes in all.
//
// The map order is insertion order, and Find answers the first match in
// that order. Two indexes, by offset and of the entries of block index 0
// by owner (first blocks, and the free blocks), keep SetEntry and the
// store's look-ups from scanning the whole map, which matters for volumes
// of many blocks; a look-up of another block index scans. Offsets are
// unique within a map.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

struct BlockMapEntry {
    uint32_t offset;       // the block's first byte in the container
    uint32_t fileID;       // owner; 0 marks a free block
    uint32_t blockIndex;   // place in the owner's chain; 0 for free blocks
};

inline constexpr uint32_t kBlockMapTag = 0x424D6170;   // 'BMap'

class BlockMap {
public:
    // Appends an entry; a free one (file id 0) counts in freeCount.
    void Add(uint32_t fileID, uint32_t offset, uint32_t blockIndex);
    // Gives the entry of `offset` a new owner, and a new block index unless
    // it is -1. An offset no entry holds changes nothing.
    void SetEntry(uint32_t offset, uint32_t fileID, int32_t blockIndex);
    // The index of the first entry from `startIndex` on with this owner and
    // block index, its offset in `offset`; -1 and 0xFFFFFFFF when none.
    int32_t Find(uint32_t fileID, uint32_t* offset, uint32_t startIndex, uint32_t blockIndex) const;
    // The saved form.
    std::vector<uint8_t> Serialize() const;
    // Appends the entries of a saved form; false, with the map unchanged,
    // for no bytes, a wrong tag, a count that needs more bytes than there
    // are, or an offset that appears twice.
    bool Load(uint8_t const* buffer, uint32_t size);

    uint32_t freeCount() const { return m_free_count; }
    uint32_t Count() const { return uint32_t(m_entries.size()); }
    BlockMapEntry const& Entry(uint32_t index) const { return m_entries[index]; }
    // The number of files that have a first block in the map.
    uint32_t FileCount() const;
    // Grows with every change; a saver compares it before and after.
    uint64_t Changes() const { return m_changes; }

private:
    void index_entry(uint32_t index);
    void unindex_entry(uint32_t index);

    std::vector<BlockMapEntry> m_entries;
    std::unordered_map<uint32_t, uint32_t> m_by_offset;              // offset -> entry index
    std::unordered_map<uint32_t, std::set<uint32_t>> m_first_blocks;   // owner -> indexes of block index 0
    uint32_t m_free_count { 0 };
    uint64_t m_changes { 0 };
};
