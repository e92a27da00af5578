// files/virtual_volume/volume_store.h
//
// VirtualVolumeStore: the lowest layer of a virtual volume. It divides the
// container (any stream back end) into blocks, strings blocks into numbered
// files and reads and writes a file at a byte position, growing it block by
// block. It knows nothing of names or folders.
//
// Container: 'VFSv', the version (3 when made; 1 to 3 are read), then blocks
// back to back. A block is a 28-byte header {'BlkS', file id, block index,
// length (double), next block's offset (double, 0 on the last)}, its
// payload and the end tag 'BlkE'. Integers are big-endian; the two doubles
// are big-endian except in version 1. File 1 is the store's bookkeeping
// file: the next file id to hand out, the saved block map's length and the
// map itself. Ids from 2 up are handed out in order and never reused.
//
// The container is outside input. Every header is checked when it is read
// (the tag, a whole length of at least 32 that ends inside the container, a
// next offset of 0 or inside the container) and a chain must carry block
// indexes 0, 1, 2, ... in order, so every walk ends. A handle whose chain
// turns out damaged is dead: every later operation on it fails.
//
// Opening also checks the layout once: the blocks must lie back to back
// from offset 8 to the end (an append cut short may leave a piece shorter
// than a new block at the end), and every next offset and every entry of
// the saved map must name one of those blocks. A container that fails this
// (a block whose length covers the blocks behind it, a map or chain that
// points between blocks) is read as well as it can be but never written:
// every write fails, so no damage spreads into files that were sound. The
// catalog marks the store damaged in the same way when it meets damage in
// the files it keeps (MarkDamaged); from then on only the block map is
// still saved, when an earlier write of the session changed it, so that
// what was written before the damage was found stays reachable.
//
// Positions, counts and lengths are doubles holding whole numbers; the
// container stays below 2^31 bytes.
#pragma once

#include "files/streams/stream_mechanism.h"
#include "files/virtual_volume/block_map.h"

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr char kVolumeStoreModule[] = "VFSCore";
inline constexpr uint32_t kVolumeMagic = 0x56465376;        // 'VFSv'
inline constexpr int32_t kVolumeVersion = 3;
inline constexpr uint32_t kBlockStartTag = 0x426C6B53;      // 'BlkS'
inline constexpr uint32_t kBlockEndTag = 0x426C6B45;        // 'BlkE'
inline constexpr int32_t kBlockHeaderSize = 28;
inline constexpr int32_t kBlockOverhead = 32;               // header and end tag
inline constexpr int32_t kVolumeStoreFileID = 1;
inline constexpr double kFirstBlockOffset = 8.0;
// The container ends below 2^31 bytes: its offsets stay signed 32-bit.
inline constexpr double kVolumeContainerLimit = 2147483647.0;
// The code a refused write leaves when the container's blocks are damaged
// (the system's code for a damaged disk structure).
inline constexpr int32_t kVolumeDamagedError = 1393;
// The system's codes for the other refusals: the container could not be
// written (when its stream names no code of its own), the volume has no
// room (the container would pass its limit, or every file id has been
// handed out), a file inside the volume would pass 2^31 bytes.
inline constexpr int32_t kVolumeWriteFault = 29;
inline constexpr int32_t kVolumeFullError = 112;
inline constexpr int32_t kVolumeFileTooLarge = 223;

struct BlockHeader {
    uint32_t mStartTag;
    int32_t mFileID;
    int32_t mBlockIndex;
    double mBlockLength;
    double mNextBlock;
};

// What a data stream over a handle may do, for the sharing between the
// streams of one file; the store's own short-lived handles are None.
enum class VirtualStreamShare : uint8_t { None, Reads, Writes };

// One open handle: the current block and the position in the file.
struct VirtualFileInfo {
    BlockHeader mBlockHeader;
    double mPosition;          // in the file's content
    double mBlockStart;        // container offset of the current block
    double mPosWithinBlock;    // from mBlockStart; 28 at the first payload byte
    double mFirstBlockStart;
    VirtualStreamShare mShare { VirtualStreamShare::None };
};

class VirtualVolumeStore {
public:
    VirtualVolumeStore();
    ~VirtualVolumeStore();
    VirtualVolumeStore(VirtualVolumeStore const&) = delete;
    VirtualVolumeStore& operator=(VirtualVolumeStore const&) = delete;

    // Formats the container; invalid when a write failed.
    bool Format(StreamMechanism* diskFile, bool owns);
    // Opens an existing container; false when it is not a volume. An owned
    // stream is destroyed at once when its header is not a volume's.
    bool Load(StreamMechanism* diskFile, bool owns);

    bool IsValid() const { return m_valid; }
    // False for a container whose layout was found damaged when opened, and
    // once damage was met in its files.
    bool IsWritable() const { return m_valid && m_writable && !m_damaged; }
    // Refuses every later write: the layer above met damage in a file.
    void MarkDamaged() { m_damaged = true; }
    int32_t Version() const { return m_version; }
    // The code of the last refused write, cleared by taking it: 1393 once
    // the store refuses writes for damage, else what the container's
    // stream or the volume's limits gave; 0 when no write was refused.
    int32_t TakeLastError();

    int16_t OpenFile(int32_t id);            // -1 on failure
    void CloseFile(int16_t handle);          // unknown handles are ignored
    int32_t NewFile();                        // 0 on failure
    bool DeleteFile(int32_t id);              // refused while a handle is open on it
    // Marks the handle as a data stream's, as a disk file's share modes
    // would allow it: streams that only read share their file; one that
    // writes shares it with no other stream. False when another stream of
    // the file stands in the way.
    bool ShareAsStream(int16_t handle, VirtualStreamShare share);
    bool SetFilePosition(int16_t handle, double position);
    bool ReadFile(int16_t handle, double& count, uint8_t* buffer);   // count: in wanted, out read
    bool WriteFile(int16_t handle, uint8_t const* buffer, double count);
    // 4 or 8 bytes at the handle's position: big-endian from version 3 on,
    // little-endian before.
    bool ReadInt32(int16_t handle, int32_t* value);
    bool WriteInt32(int16_t handle, int32_t value);
    bool ReadDouble(int16_t handle, double* value);
    bool WriteDouble(int16_t handle, double value);
    // Saves the block map, then flushes the container.
    void Flush();

    // How many files the map knows: no chain of parents in a sound volume
    // is longer.
    uint32_t FileCount() const { return m_blockMap.FileCount(); }
    uint64_t ContainerLength() const { return m_containerLength; }
    BlockMap const& Map() const { return m_blockMap; }

private:
    bool read_header(double offset, BlockHeader& header);
    bool write_header(double offset, BlockHeader const& header);
    bool header_is_sound(double offset, BlockHeader const& header) const;
    bool find_first_block(int32_t id, BlockHeader& header, double& offset);
    bool reload_header(VirtualFileInfo& info, int32_t expectedIndex);
    bool step_to_next(VirtualFileInfo& info);
    bool allocate_block(double& offset, double& length);
    bool save_block_map();
    void save_map_if_allowed();
    struct Tile {
        double offset;
        BlockHeader header;
    };
    bool walk_blocks(std::vector<Tile>& tiles);
    bool layout_fits(std::vector<Tile> const& tiles) const;
    void rebuild_block_map(std::vector<Tile> const& tiles);
    VirtualFileInfo* info_of(int16_t handle);
    bool container_read(double offset, uint8_t* bytes, uint32_t count, uint32_t& got);
    bool container_write(double offset, uint8_t const* bytes, uint32_t count);
    bool append_run(VirtualFileInfo& info, uint8_t const*& buffer, double& count);
    bool read_raw(int16_t handle, uint8_t* bytes, uint32_t count);
    bool write_raw(int16_t handle, uint8_t const* bytes, uint32_t count);

    bool m_valid { false };
    bool m_writable { true };        // the layout is sound
    bool m_damaged { false };        // damage met in a file since opening
    bool m_savingMap { false };      // the one write a damaged store still makes
    int32_t m_lastError { 0 };       // see TakeLastError
    uint64_t m_savedChanges { 0 };   // the map's change count when it was last saved or loaded
    StreamMechanism* m_diskFile { nullptr };
    bool m_ownsDiskFile { false };
    double m_nextIDPos { -1.0 };
    double const m_minReuseLength { 256.0 };
    double const m_newBlockLength { 1024.0 };
    double const m_maxReuseLength { 16384.0 };
    std::vector<std::unique_ptr<VirtualFileInfo>> m_openFiles;   // nil: a closed slot
    BlockMap m_blockMap;
    int32_t m_version { kVolumeVersion };
    uint64_t m_containerLength { 0 };
    std::vector<uint8_t> m_window;   // container bytes from m_windowStart, as the medium holds them
    uint64_t m_windowStart { 0 };
    uint32_t m_windowLength { 0 };
};

// The store over a container to format, or to open; check IsValid.
VirtualVolumeStore* VirtualVolumeStoreCreate(StreamMechanism* diskFile, bool owns);
VirtualVolumeStore* VirtualVolumeStoreOpen(StreamMechanism* diskFile, bool owns);
