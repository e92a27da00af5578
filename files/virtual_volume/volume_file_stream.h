// files/virtual_volume/volume_file_stream.h
//
// VirtualVolumeFileMechanism: the stream back end over the data of a file
// inside a virtual volume. Stream positions 0 ... length map onto the
// file's content behind its 256-byte item record; the data length is kept
// here and written back into the record on Flush and Close. The stream
// holds one reference to the VirtualVolume object, so the volume stays open
// while the stream is. Positions and lengths are signed 32-bit.
#pragma once

#include "files/streams/stream_mechanism.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

class VirtualVolumeStore;

inline constexpr double kItemRecordSize = 256.0;

class VirtualVolumeFileMechanism final : public StreamMechanism {
public:
    VirtualVolumeFileMechanism() = default;
    ~VirtualVolumeFileMechanism() override;

    bool Read(uint8_t* buffer, uint32_t count, uint32_t* actual) override;
    bool Write(uint8_t const* buffer, uint32_t count) override;
    bool Close() override;
    bool IsEOF() override { return position >= length; }
    bool SetPosition(uint64_t position) override;
    uint64_t GetLength() override { return uint64_t(uint32_t(length)); }
    bool SetLength(uint64_t newLength) override;
    uint64_t GetPosition() override { return uint64_t(uint32_t(position)); }
    void Flush() override;

    // Keeps a reference to the volume object, dropping the previous one.
    void SetOwner(RuntimeObject* volume);

    VirtualVolumeStore* store { nullptr };   // not owned; nil once closed
    RuntimeObject* owner { nullptr };
    int16_t handle { -1 };
    int32_t position { 0 };
    bool needsSeek { true };
    int32_t length { 0 };
    // Opened to write: a stream opened only to read refuses Write and
    // SetLength. Only a stream that changed the length writes it back, so a
    // reader never puts back a length that another stream has since changed.
    bool writes { true };
    bool changed { false };

private:
    void write_length_back();
};
