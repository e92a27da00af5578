// files/virtual_volume/volume_block_allocation.cpp
//
// The blocks a virtual volume gives out: one block for a file's chain (a
// free block reused, or a new one at the container's end) and a run of new
// blocks appended behind the container's end for a long write. A block is
// entered in the block map as it is given out.
#include "files/virtual_volume/volume_store.h"

#include "files/virtual_volume/volume_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kRunBlocks = 256;

} // namespace

// A free block of a reusable length whose header says it is free, first in
// map order; else a new 1024-byte block at the end of the container. A
// block the map lists as free while its header names an owner (a map saved
// before that owner took it) is marked used instead of being handed out.
bool VirtualVolumeStore::allocate_block(double& offset, double& length)
{
    if (m_blockMap.freeCount() != 0) {
        uint32_t at = 0;
        for (int32_t i = m_blockMap.Find(0, &at, 0, 0); i >= 0; i = m_blockMap.Find(0, &at, uint32_t(i) + 1, 0)) {
            BlockHeader header {};
            if (!read_header(at, header) || !header_is_sound(at, header))
                continue;
            if (header.mFileID != 0) {
                m_blockMap.SetEntry(at, uint32_t(header.mFileID), header.mBlockIndex);
                continue;
            }
            if (header.mBlockLength >= m_minReuseLength && header.mBlockLength <= m_maxReuseLength) {
                offset = at;
                length = header.mBlockLength;
                return true;
            }
        }
    }
    double const end = double(m_containerLength);
    if (end + m_newBlockLength > kVolumeContainerLimit) {
        m_lastError = kVolumeFullError;
        return false;
    }
    // Header, zero payload and end tag in one write.
    uint8_t block[1024] = {};
    VolumePut32(block, kBlockStartTag);
    VolumePutDouble(block + 12, m_newBlockLength, m_version == 1 ? VolumeByteOrder::Little : VolumeByteOrder::Big);
    VolumePut32(block + 1020, kBlockEndTag);
    if (!container_write(end, block, sizeof block))
        return false;
    m_containerLength = uint64_t(end + m_newBlockLength);
    m_blockMap.Add(0, uint32_t(end), 0);
    offset = end;
    length = m_newBlockLength;
    return true;
}

// Appends up to kRunBlocks new blocks behind the container's end, chained
// after the handle's last block and filled from `buffer`, in one write,
// then links them to the chain; the handle then stands in the last of them.
bool VirtualVolumeStore::append_run(VirtualFileInfo& info, uint8_t const*& buffer, double& count)
{
    double const payload = m_newBlockLength - kBlockOverhead;
    double const start = double(m_containerLength);
    double blocks = std::min(std::ceil(count / payload), double(kRunBlocks));
    blocks = std::min(blocks, std::floor((kVolumeContainerLimit - start) / m_newBlockLength));
    if (blocks < 1 || double(info.mBlockHeader.mBlockIndex) + blocks > double(INT32_MAX))
        return false;
    uint32_t const n = uint32_t(blocks);
    uint32_t const size = uint32_t(m_newBlockLength);
    VolumeByteOrder const doubles = m_version == 1 ? VolumeByteOrder::Little : VolumeByteOrder::Big;
    std::vector<uint8_t> run(size_t(n) * size, 0);
    double written = 0;
    BlockHeader last {};
    for (uint32_t j = 0; j < n; ++j) {
        uint8_t* block = run.data() + size_t(j) * size;
        double const offset = start + double(j) * m_newBlockLength;
        last = { kBlockStartTag, info.mBlockHeader.mFileID, info.mBlockHeader.mBlockIndex + 1 + int32_t(j),
                 m_newBlockLength, j + 1 < n ? offset + m_newBlockLength : 0.0 };
        VolumePut32(block, last.mStartTag);
        VolumePut32(block + 4, uint32_t(last.mFileID));
        VolumePut32(block + 8, uint32_t(last.mBlockIndex));
        VolumePutDouble(block + 12, last.mBlockLength, doubles);
        VolumePutDouble(block + 20, last.mNextBlock, doubles);
        VolumePut32(block + size - 4, kBlockEndTag);
        double const part = std::min(count - written, payload);
        std::memcpy(block + kBlockHeaderSize, buffer + uint32_t(written), uint32_t(part));
        written += part;
    }
    if (!container_write(start, run.data(), uint32_t(run.size())))
        return false;
    m_containerLength = uint64_t(start) + run.size();
    for (uint32_t j = 0; j < n; ++j)
        m_blockMap.Add(uint32_t(info.mBlockHeader.mFileID), uint32_t(start) + j * size,
                       uint32_t(info.mBlockHeader.mBlockIndex) + 1 + j);
    info.mBlockHeader.mNextBlock = start;
    if (!write_header(info.mBlockStart, info.mBlockHeader))
        return false;
    info.mBlockStart = start + double(n - 1) * m_newBlockLength;
    info.mBlockHeader = last;
    double const in_last = written - double(n - 1) * payload;
    info.mPosWithinBlock = kBlockHeaderSize + in_last;
    info.mPosition += written;
    buffer += uint32_t(written);
    count -= written;
    return true;
}
