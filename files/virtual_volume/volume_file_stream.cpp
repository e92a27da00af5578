// files/virtual_volume/volume_file_stream.cpp
//
// The data stream of a file inside a virtual volume. Sequential reads and
// writes move through the block chain without repositioning; the store
// handle is repositioned only when something else (writing the length
// back, a failed transfer) may have moved it.
#include "files/virtual_volume/volume_file_stream.h"

#include "files/virtual_volume/volume_store.h"
#include "runtime/objects/objects.h"

#include <algorithm>

namespace {

constexpr int32_t kAccessDenied = 5;   // what a disk file opened to read answers a write

} // namespace

VirtualVolumeFileMechanism::~VirtualVolumeFileMechanism()
{
    if (store)
        Close();
    SetOwner(nullptr);
}

void VirtualVolumeFileMechanism::SetOwner(RuntimeObject* volume)
{
    if (volume)
        RuntimeLockObject(volume);
    RuntimeObject* previous = owner;
    owner = volume;
    RuntimeUnlockObject(previous);
}

bool VirtualVolumeFileMechanism::SetPosition(uint64_t newPosition)
{
    if (!store)
        return false;
    if (newPosition > uint64_t(INT32_MAX))
        return false;
    if (!store->SetFilePosition(handle, kItemRecordSize + double(newPosition)))
        return false;
    position = int32_t(newPosition);
    needsSeek = false;
    return true;
}

bool VirtualVolumeFileMechanism::SetLength(uint64_t newLength)
{
    if (!writes || !store || !store->IsWritable()) {
        lastError = !writes ? kAccessDenied : kVolumeDamagedError;
        return false;
    }
    length = int32_t(uint32_t(newLength));
    changed = true;
    return true;
}

bool VirtualVolumeFileMechanism::Read(uint8_t* buffer, uint32_t count, uint32_t* actual)
{
    if (actual)
        *actual = 0;
    if (!store)
        return false;
    int64_t const left = int64_t(length) - position;
    uint32_t const wanted = left <= 0 ? 0 : uint32_t(std::min<int64_t>(count, left));
    if (needsSeek && !SetPosition(uint64_t(position))) {
        needsSeek = true;
        return false;
    }
    double got = wanted;
    bool const ok = store->ReadFile(handle, got, buffer);
    position += int32_t(got);
    if (actual)
        *actual = uint32_t(got);
    if (!ok)
        needsSeek = true;
    return ok;
}

bool VirtualVolumeFileMechanism::Write(uint8_t const* buffer, uint32_t count)
{
    if (!store)
        return false;
    if (!writes) {
        lastError = kAccessDenied;
        return false;
    }
    if (int64_t(position) + count > INT32_MAX) {
        lastError = kVolumeFileTooLarge;   // files inside a volume stay below 2^31 bytes
        return false;
    }
    if ((needsSeek && !SetPosition(uint64_t(position))) || !store->WriteFile(handle, buffer, count)) {
        int32_t const code = store->TakeLastError();
        lastError = code ? code : kVolumeWriteFault;
        needsSeek = true;
        return false;
    }
    position += int32_t(count);
    if (position > length) {
        length = position;
        changed = true;
    }
    return true;
}

void VirtualVolumeFileMechanism::write_length_back()
{
    if (!changed)
        return;
    if (!store->IsWritable()) {
        lastError = kVolumeDamagedError;   // damage found since the stream was opened: not written
        needsSeek = true;
        return;
    }
    double stored = 0;
    if (store->SetFilePosition(handle, 0) && store->ReadDouble(handle, &stored) && stored != double(length)
        && store->SetFilePosition(handle, 0))
        store->WriteDouble(handle, double(length));
    needsSeek = true;
}

bool VirtualVolumeFileMechanism::Close()
{
    if (!store)
        return false;
    write_length_back();
    store->CloseFile(handle);
    handle = -1;
    store = nullptr;
    SetOwner(nullptr);
    return true;
}

void VirtualVolumeFileMechanism::Flush()
{
    if (!store)
        return;
    write_length_back();
    store->Flush();
}
