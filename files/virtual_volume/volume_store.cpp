// files/virtual_volume/volume_store.cpp
//
// The block store of a virtual volume: formatting and opening the
// container, the handles of open files, reading, writing and growing a
// file's chain (its new blocks are given out in volume_block_allocation.cpp),
// making and deleting files, and keeping the block map in the bookkeeping
// file (file 1). Every header read from the container is
// checked before it is used, so a damaged container fails operations
// instead of sending a walk outside the container or round a loop.
#include "files/virtual_volume/volume_store.h"

#include "files/virtual_volume/volume_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kMaxHandles = 32767;
constexpr int kMapSaveRounds = 4;
constexpr uint32_t kContainerWindow = 262144;

bool is_whole(double value) { return std::isfinite(value) && std::floor(value) == value; }

} // namespace

VirtualVolumeStore::VirtualVolumeStore() = default;

VirtualVolumeStore::~VirtualVolumeStore()
{
    save_map_if_allowed();
    if (m_diskFile) {
        m_diskFile->Close();
        if (m_ownsDiskFile)
            StreamMechanism::Destroy(m_diskFile);
    }
}

VirtualVolumeStore* VirtualVolumeStoreCreate(StreamMechanism* diskFile, bool owns)
{
    auto* store = new VirtualVolumeStore;
    store->Format(diskFile, owns);
    return store;
}

VirtualVolumeStore* VirtualVolumeStoreOpen(StreamMechanism* diskFile, bool owns)
{
    auto* store = new VirtualVolumeStore;
    store->Load(diskFile, owns);
    return store;
}

// ---- the container

// Reads go through a window of the container, so that the headers and
// payloads of neighbouring blocks cost one read of the medium; writes go
// straight to the medium (so each reports its own failure) and keep the
// window up to date.
bool VirtualVolumeStore::container_read(double offset, uint8_t* bytes, uint32_t count, uint32_t& got)
{
    got = 0;
    if (count == 0)
        return true;
    uint64_t const at = uint64_t(offset);
    if (count > kContainerWindow)
        return m_diskFile->SetPosition(at) && m_diskFile->Read(bytes, count, &got);
    if (at < m_windowStart || at + count > m_windowStart + m_windowLength) {
        m_window.resize(kContainerWindow);
        m_windowLength = 0;
        uint32_t loaded = 0;
        if (!m_diskFile->SetPosition(at) || !m_diskFile->Read(m_window.data(), kContainerWindow, &loaded))
            return false;
        m_windowStart = at;
        m_windowLength = loaded;
    }
    uint64_t const available = m_windowStart + m_windowLength > at ? m_windowStart + m_windowLength - at : 0;
    got = uint32_t(std::min<uint64_t>(count, available));
    std::memcpy(bytes, m_window.data() + (at - m_windowStart), got);
    return true;
}

int32_t VirtualVolumeStore::TakeLastError()
{
    int32_t const code = !IsWritable() && m_valid ? kVolumeDamagedError : m_lastError;
    m_lastError = 0;
    return code;
}

bool VirtualVolumeStore::container_write(double offset, uint8_t const* bytes, uint32_t count)
{
    if (!m_writable || (m_damaged && !m_savingMap)) {
        m_lastError = kVolumeDamagedError;
        return false;   // a damaged layout is never written into, a damaged file only for the map
    }
    uint64_t const at = uint64_t(offset);
    if (!m_diskFile->SetPosition(at) || !m_diskFile->Write(bytes, count)) {
        m_lastError = m_diskFile->lastError ? m_diskFile->lastError : kVolumeWriteFault;
        return false;
    }
    uint64_t const from = std::max(at, m_windowStart);
    uint64_t const to = std::min(at + count, m_windowStart + m_windowLength);
    if (from < to)
        std::memcpy(m_window.data() + (from - m_windowStart), bytes + (from - at), size_t(to - from));
    return true;
}

bool VirtualVolumeStore::read_header(double offset, BlockHeader& header)
{
    uint8_t bytes[kBlockHeaderSize];
    uint32_t got = 0;
    if (!container_read(offset, bytes, sizeof bytes, got) || got != sizeof bytes)
        return false;
    VolumeByteOrder const doubles = m_version == 1 ? VolumeByteOrder::Little : VolumeByteOrder::Big;
    header.mStartTag = VolumeGet32(bytes);
    header.mFileID = int32_t(VolumeGet32(bytes + 4));
    header.mBlockIndex = int32_t(VolumeGet32(bytes + 8));
    header.mBlockLength = VolumeGetDouble(bytes + 12, doubles);
    header.mNextBlock = VolumeGetDouble(bytes + 20, doubles);
    return true;
}

bool VirtualVolumeStore::write_header(double offset, BlockHeader const& header)
{
    uint8_t bytes[kBlockHeaderSize];
    VolumeByteOrder const doubles = m_version == 1 ? VolumeByteOrder::Little : VolumeByteOrder::Big;
    VolumePut32(bytes, header.mStartTag);
    VolumePut32(bytes + 4, uint32_t(header.mFileID));
    VolumePut32(bytes + 8, uint32_t(header.mBlockIndex));
    VolumePutDouble(bytes + 12, header.mBlockLength, doubles);
    VolumePutDouble(bytes + 20, header.mNextBlock, doubles);
    return container_write(offset, bytes, sizeof bytes);
}

// A header that can be followed: the tag, a whole length of at least 32
// bytes that ends inside the container, and a next offset that is 0 or
// leaves room for a header inside the container.
bool VirtualVolumeStore::header_is_sound(double offset, BlockHeader const& header) const
{
    double const limit = std::min(double(m_containerLength), kVolumeContainerLimit);
    if (header.mStartTag != kBlockStartTag)
        return false;
    double const length = header.mBlockLength;
    if (!is_whole(length) || length < kBlockOverhead || offset + length > limit)
        return false;
    double const next = header.mNextBlock;
    if (next == 0.0)
        return true;
    return is_whole(next) && next >= kFirstBlockOffset && next + kBlockOverhead <= limit;
}

bool VirtualVolumeStore::Format(StreamMechanism* diskFile, bool owns)
{
    m_diskFile = diskFile;
    m_ownsDiskFile = owns;
    m_valid = false;
    if (!diskFile)
        return false;
    diskFile->SetLength(0);
    m_version = kVolumeVersion;
    uint8_t bytes[48] = {};
    VolumePut32(bytes, kVolumeMagic);
    VolumePut32(bytes + 4, uint32_t(kVolumeVersion));
    if (!container_write(0, bytes, 8))
        return false;
    m_valid = true;
    m_containerLength = 48;
    BlockHeader const first { kBlockStartTag, kVolumeStoreFileID, 0, 40.0, 0.0 };
    if (!write_header(kFirstBlockOffset, first)) {
        m_valid = false;
        return false;
    }
    m_nextIDPos = kFirstBlockOffset + kBlockHeaderSize;
    VolumePut32(bytes, 2);
    VolumePut32(bytes + 4, 0);
    VolumePut32(bytes + 8, kBlockEndTag);
    m_valid = container_write(m_nextIDPos, bytes, 12);
    return m_valid;
}

bool VirtualVolumeStore::Load(StreamMechanism* diskFile, bool owns)
{
    m_valid = false;
    if (!diskFile)
        return false;
    uint8_t bytes[8];
    uint32_t got = 0;
    bool is_volume = diskFile->SetPosition(0) && diskFile->Read(bytes, 8, &got) && got == 8
                     && VolumeGet32(bytes) == kVolumeMagic;
    int32_t const version = is_volume ? int32_t(VolumeGet32(bytes + 4)) : 0;
    is_volume = is_volume && version >= 1 && version <= kVolumeVersion;
    if (!is_volume) {
        if (owns) {
            diskFile->Close();
            StreamMechanism::Destroy(diskFile);
        }
        return false;
    }
    diskFile->swapDoubles = version == 1 ? 0 : 1;
    m_version = version;
    m_diskFile = diskFile;
    m_ownsDiskFile = owns;
    m_containerLength = diskFile->GetLength();
    BlockHeader first {};
    if (!read_header(kFirstBlockOffset, first) || !header_is_sound(kFirstBlockOffset, first)
        || first.mFileID != kVolumeStoreFileID || first.mBlockIndex != 0 || first.mBlockLength < 36.0)
        return false;
    m_valid = true;
    m_nextIDPos = kFirstBlockOffset + kBlockHeaderSize;
    std::vector<Tile> tiles;
    bool const tiled = walk_blocks(tiles);

    int16_t const handle = OpenFile(kVolumeStoreFileID);
    bool loaded = false;
    uint8_t length_bytes[4];
    if (handle >= 0 && SetFilePosition(handle, 4) && read_raw(handle, length_bytes, 4)) {
        uint32_t const length = VolumeGet32(length_bytes);
        if (length > 0 && length <= m_containerLength) {
            std::unique_ptr<uint8_t[]> saved(new (std::nothrow) uint8_t[length]);
            loaded = saved && read_raw(handle, saved.get(), length) && m_blockMap.Load(saved.get(), length);
        }
    }
    CloseFile(handle);
    if (!loaded)
        rebuild_block_map(tiles);
    m_writable = tiled && layout_fits(tiles);
    m_savedChanges = m_blockMap.Changes();
    if (!loaded && m_writable)
        save_block_map();
    return true;
}

// The blocks back to back from offset 8. True when they reach the end of
// the container, or stop at a piece shorter than a new block that starts
// like one (what an append cut short leaves).
bool VirtualVolumeStore::walk_blocks(std::vector<Tile>& tiles)
{
    double const end = double(m_containerLength);
    double at = kFirstBlockOffset;
    while (at < end) {
        BlockHeader header {};
        bool const readable = read_header(at, header);
        if (readable && header.mStartTag == kBlockStartTag && is_whole(header.mBlockLength)
            && header.mBlockLength >= kBlockOverhead && at + header.mBlockLength <= end) {
            tiles.push_back({ at, header });
            at += header.mBlockLength;
            continue;
        }
        uint8_t tag[4];
        uint32_t got = 0;
        return end - at < m_newBlockLength && container_read(at, tag, 4, got) && got == 4
               && VolumeGet32(tag) == kBlockStartTag && (!readable || header.mBlockLength == m_newBlockLength);
    }
    return true;
}

// Every next offset and every entry of the map names a block of the walk.
bool VirtualVolumeStore::layout_fits(std::vector<Tile> const& tiles) const
{
    auto is_block = [&](double offset) {
        auto found = std::lower_bound(tiles.begin(), tiles.end(), offset,
                                      [](Tile const& tile, double at) { return tile.offset < at; });
        return found != tiles.end() && found->offset == offset;
    };
    for (Tile const& tile : tiles)
        if (tile.header.mNextBlock != 0.0 && !is_block(tile.header.mNextBlock))
            return false;
    for (uint32_t i = 0; i < m_blockMap.Count(); ++i)
        if (!is_block(m_blockMap.Entry(i).offset))
            return false;
    return true;
}

// ---- handles

VirtualFileInfo* VirtualVolumeStore::info_of(int16_t handle)
{
    if (handle < 0 || size_t(handle) >= m_openFiles.size())
        return nullptr;
    return m_openFiles[size_t(handle)].get();
}

bool VirtualVolumeStore::find_first_block(int32_t id, BlockHeader& header, double& offset)
{
    if (id == kVolumeStoreFileID) {
        // File 1 is found by walking the container from its first block.
        double at = kFirstBlockOffset;
        while (read_header(at, header) && header_is_sound(at, header)) {
            if (header.mFileID == kVolumeStoreFileID && header.mBlockIndex == 0) {
                offset = at;
                return true;
            }
            at += header.mBlockLength;
        }
        return false;
    }
    uint32_t found = 0;
    if (m_blockMap.Find(uint32_t(id), &found, 0, 0) < 0)
        return false;
    offset = found;
    return read_header(offset, header) && header_is_sound(offset, header) && header.mFileID == id
           && header.mBlockIndex == 0;
}

int16_t VirtualVolumeStore::OpenFile(int32_t id)
{
    if (!m_valid || id <= 0)
        return -1;
    BlockHeader header {};
    double offset = 0;
    if (!find_first_block(id, header, offset))
        return -1;
    size_t slot = m_openFiles.size();
    for (size_t i = m_openFiles.size(); i-- > 0;)
        if (!m_openFiles[i]) {
            slot = i;
            break;
        }
    if (slot == m_openFiles.size()) {
        if (m_openFiles.size() >= size_t(kMaxHandles))
            return -1;
        m_openFiles.emplace_back();
    }
    m_openFiles[slot].reset(
        new VirtualFileInfo { header, 0.0, offset, double(kBlockHeaderSize), offset, VirtualStreamShare::None });
    return int16_t(slot);
}

void VirtualVolumeStore::CloseFile(int16_t handle)
{
    if (info_of(handle))
        m_openFiles[size_t(handle)].reset();
}

// Reads the header of the record's current block. A header that is
// damaged, names another file or stands out of chain order kills the
// handle.
bool VirtualVolumeStore::reload_header(VirtualFileInfo& info, int32_t expectedIndex)
{
    BlockHeader header {};
    if (!read_header(info.mBlockStart, header) || !header_is_sound(info.mBlockStart, header)
        || header.mFileID != info.mBlockHeader.mFileID || header.mBlockIndex != expectedIndex) {
        info.mBlockHeader.mFileID = 0;
        return false;
    }
    info.mBlockHeader = header;
    return true;
}

bool VirtualVolumeStore::step_to_next(VirtualFileInfo& info)
{
    if (info.mBlockHeader.mBlockIndex == INT32_MAX) {
        info.mBlockHeader.mFileID = 0;
        return false;
    }
    int32_t const expected = info.mBlockHeader.mBlockIndex + 1;
    info.mBlockStart = info.mBlockHeader.mNextBlock;
    info.mPosWithinBlock = kBlockHeaderSize;
    return reload_header(info, expected);
}

bool VirtualVolumeStore::SetFilePosition(int16_t handle, double position)
{
    VirtualFileInfo* info = info_of(handle);
    if (!m_valid || !info || info->mBlockHeader.mFileID == 0)
        return false;
    if (position == info->mPosition)
        return true;
    if (!(position >= 0))
        return false;
    auto start_of = [&] { return info->mPosition - info->mPosWithinBlock + kBlockHeaderSize; };
    auto end_of = [&] { return info->mPosition + info->mBlockHeader.mBlockLength - info->mPosWithinBlock - 4; };
    auto move_within = [&] {
        info->mPosWithinBlock += position - info->mPosition;
        info->mPosition = position;
        return true;
    };
    if (start_of() <= position && position < end_of())
        return move_within();
    if (position < start_of()) {
        info->mBlockStart = info->mFirstBlockStart;
        info->mPosWithinBlock = kBlockHeaderSize;
        info->mPosition = 0;
        if (!reload_header(*info, 0))
            return false;
        if (position == 0)
            return true;
    }
    for (;;) {
        double const end = end_of();
        if (position < end)
            return move_within();
        if (info->mBlockHeader.mNextBlock <= 0.0) {
            if (position != end)
                return false;
            return move_within();   // behind the last payload byte
        }
        info->mPosition = end;
        if (!step_to_next(*info))
            return false;
    }
}

bool VirtualVolumeStore::ReadFile(int16_t handle, double& count, uint8_t* buffer)
{
    if (!m_valid)
        return false;
    if (count <= 0) {
        count = 0;
        return true;
    }
    VirtualFileInfo* info = info_of(handle);
    if (!info || info->mBlockHeader.mFileID == 0)
        return false;
    double wanted = count;
    count = 0;
    while (wanted > 0) {
        double const available = info->mBlockHeader.mBlockLength - info->mPosWithinBlock - 4;
        double const n = std::min(wanted, available);
        if (n > 0) {
            uint32_t got = 0;
            bool const ok = container_read(info->mBlockStart + info->mPosWithinBlock, buffer, uint32_t(n), got);
            buffer += got;
            count += got;
            info->mPosWithinBlock += got;
            info->mPosition += got;
            wanted -= got;
            if (!ok || got != uint32_t(n))
                return false;
            if (wanted <= 0)
                return true;
        }
        if (info->mBlockHeader.mNextBlock <= 0.0)
            return false;
        if (!step_to_next(*info))
            return false;
    }
    return true;
}

bool VirtualVolumeStore::WriteFile(int16_t handle, uint8_t const* buffer, double count)
{
    VirtualFileInfo* info = info_of(handle);
    if (!m_valid || !info || info->mBlockHeader.mFileID == 0)
        return false;
    for (;;) {
        if (count <= 0)
            return true;
        double const available = info->mBlockHeader.mBlockLength - info->mPosWithinBlock - 4;
        double const n = std::min(count, available);
        if (n > 0) {
            if (!container_write(info->mBlockStart + info->mPosWithinBlock, buffer, uint32_t(n)))
                return false;
            buffer += uint32_t(n);
            info->mPosWithinBlock += n;
            info->mPosition += n;
            count -= n;
            if (count <= 0)
                return true;
        }
        if (info->mBlockHeader.mNextBlock <= 0.0 && m_blockMap.freeCount() == 0
            && count > m_newBlockLength - kBlockOverhead) {
            // More than a block to come and no free block to reuse: the new
            // blocks go to the end of the container in one write.
            if (!append_run(*info, buffer, count))
                return false;
            continue;
        }
        if (info->mBlockHeader.mNextBlock <= 0.0) {
            // The last block is full: the chain grows by one block.
            if (info->mBlockHeader.mBlockIndex == INT32_MAX)
                return false;
            double offset = 0;
            double length = 0;
            if (!allocate_block(offset, length))
                return false;
            int32_t const index = info->mBlockHeader.mBlockIndex + 1;
            BlockHeader const added { kBlockStartTag, info->mBlockHeader.mFileID, index, length, 0.0 };
            m_blockMap.SetEntry(uint32_t(offset), uint32_t(added.mFileID), index);
            if (!write_header(offset, added))
                return false;
            info->mBlockHeader.mNextBlock = offset;
            if (!write_header(info->mBlockStart, info->mBlockHeader))
                return false;
            // The new header is known: step without reading it back.
            info->mBlockStart = offset;
            info->mPosWithinBlock = kBlockHeaderSize;
            info->mBlockHeader = added;
            continue;
        }
        if (!step_to_next(*info))
            return false;
    }
}

bool VirtualVolumeStore::read_raw(int16_t handle, uint8_t* bytes, uint32_t count)
{
    double got = count;
    return ReadFile(handle, got, bytes) && got == count;
}

bool VirtualVolumeStore::write_raw(int16_t handle, uint8_t const* bytes, uint32_t count)
{
    return WriteFile(handle, bytes, count);
}

bool VirtualVolumeStore::ReadInt32(int16_t handle, int32_t* value)
{
    uint8_t bytes[4];
    if (!read_raw(handle, bytes, 4))
        return false;
    *value = int32_t(VolumeGet32(bytes, m_version >= 3 ? VolumeByteOrder::Big : VolumeByteOrder::Little));
    return true;
}

bool VirtualVolumeStore::WriteInt32(int16_t handle, int32_t value)
{
    uint8_t bytes[4];
    VolumePut32(bytes, uint32_t(value), m_version >= 3 ? VolumeByteOrder::Big : VolumeByteOrder::Little);
    return write_raw(handle, bytes, 4);
}

bool VirtualVolumeStore::ReadDouble(int16_t handle, double* value)
{
    uint8_t bytes[8];
    if (!read_raw(handle, bytes, 8))
        return false;
    *value = VolumeGetDouble(bytes, m_version >= 3 ? VolumeByteOrder::Big : VolumeByteOrder::Little);
    return true;
}

bool VirtualVolumeStore::WriteDouble(int16_t handle, double value)
{
    uint8_t bytes[8];
    VolumePutDouble(bytes, value, m_version >= 3 ? VolumeByteOrder::Big : VolumeByteOrder::Little);
    return write_raw(handle, bytes, 8);
}

// ---- blocks and files

int32_t VirtualVolumeStore::NewFile()
{
    if (!m_valid)
        return 0;
    uint8_t bytes[4];
    uint32_t got = 0;
    if (!container_read(m_nextIDPos, bytes, 4, got) || got != 4)
        return 0;
    int32_t id = int32_t(VolumeGet32(bytes));
    // A counter that names the bookkeeping file or a file the map knows is
    // damaged: the store takes no more writes. One at the last id is a
    // volume that has handed out every id.
    if (id < 2 || m_blockMap.Find(uint32_t(id), nullptr, 0, 0) >= 0) {
        MarkDamaged();
        return 0;
    }
    if (id == INT32_MAX) {
        m_lastError = kVolumeFullError;   // every id has been handed out: nothing is damaged
        return 0;
    }
    VolumePut32(bytes, uint32_t(id + 1));
    if (!container_write(m_nextIDPos, bytes, 4))
        return 0;
    double offset = 0;
    double length = 0;
    if (!allocate_block(offset, length))
        return 0;
    if (!write_header(offset, { kBlockStartTag, id, 0, length, 0.0 }))
        return 0;
    m_blockMap.SetEntry(uint32_t(offset), uint32_t(id), 0);
    return id;
}

bool VirtualVolumeStore::ShareAsStream(int16_t handle, VirtualStreamShare share)
{
    VirtualFileInfo* info = info_of(handle);
    if (!info)
        return false;
    for (auto const& other : m_openFiles) {
        if (!other || other.get() == info || other->mBlockHeader.mFileID != info->mBlockHeader.mFileID
            || other->mShare == VirtualStreamShare::None)
            continue;
        if (share == VirtualStreamShare::Writes || other->mShare == VirtualStreamShare::Writes)
            return false;
    }
    info->mShare = share;
    return true;
}

bool VirtualVolumeStore::DeleteFile(int32_t id)
{
    if (!m_valid || id <= kVolumeStoreFileID)
        return false;
    for (auto const& info : m_openFiles)
        if (info && info->mBlockHeader.mFileID == id)
            return false;
    BlockHeader header {};
    double offset = 0;
    if (!find_first_block(id, header, offset))
        return false;
    uint8_t const zero[4] = {};
    for (int32_t index = 0;; ++index) {
        if (!container_write(offset + 4, zero, 4))
            return false;
        m_blockMap.SetEntry(uint32_t(offset), 0, 0);
        if (header.mNextBlock <= 0.0)
            return true;
        offset = header.mNextBlock;
        if (!read_header(offset, header) || !header_is_sound(offset, header) || header.mFileID != id
            || header.mBlockIndex != index + 1)
            return true;
    }
}

// The map is written into file 1 behind its length. Writing can grow file
// 1, which changes the map; the map is then written again, so that the
// saved form lists the blocks that hold it.
bool VirtualVolumeStore::save_block_map()
{
    for (int round = 0; round < kMapSaveRounds; ++round) {
        uint64_t const changes = m_blockMap.Changes();
        std::vector<uint8_t> bytes = m_blockMap.Serialize();
        std::vector<uint8_t> record(4 + bytes.size());
        VolumePut32(record.data(), uint32_t(bytes.size()));
        std::memcpy(record.data() + 4, bytes.data(), bytes.size());
        int16_t const handle = OpenFile(kVolumeStoreFileID);
        bool const ok = handle >= 0 && SetFilePosition(handle, 4) && write_raw(handle, record.data(), uint32_t(record.size()));
        CloseFile(handle);
        if (!ok)
            return false;
        if (m_blockMap.Changes() == changes) {
            m_savedChanges = changes;
            return true;
        }
    }
    return true;
}

// A sound store saves its map whenever asked. Once damage was met in a
// file, the map is saved only when it changed since it was last saved
// (blocks taken or freed earlier in the session), so that a file written
// before the damage was found is still found after reopening, and a
// session that wrote nothing leaves the container as it was.
void VirtualVolumeStore::save_map_if_allowed()
{
    if (!m_valid || !m_writable)
        return;
    if (!m_damaged) {
        save_block_map();
        return;
    }
    if (m_blockMap.Changes() == m_savedChanges)
        return;
    m_savingMap = true;
    save_block_map();
    m_savingMap = false;
}

void VirtualVolumeStore::rebuild_block_map(std::vector<Tile> const& tiles)
{
    m_blockMap = BlockMap();
    for (Tile const& tile : tiles) {
        uint32_t const index = tile.header.mFileID == 0 ? 0 : uint32_t(tile.header.mBlockIndex);
        m_blockMap.Add(uint32_t(tile.header.mFileID), uint32_t(tile.offset), index);
    }
}

void VirtualVolumeStore::Flush()
{
    if (!m_valid)
        return;
    save_map_if_allowed();
    m_diskFile->Flush();
}
