// files/virtual_volume/volume_catalog.cpp
//
// The catalog of a virtual volume: item records, folder lists, creating,
// deleting, moving and renaming items, and opening a file's data. Folder
// lists are unsorted; removing an entry moves the last entry into its
// place.
#include "files/virtual_volume/volume_catalog.h"

#include "files/virtual_volume/volume_file_stream.h"
#include "files/virtual_volume/volume_bytes.h"
#include "files/virtual_volume/volume_store.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "text/dates/date_imp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>

namespace {

constexpr double kFolderContentStart = 256.0;
constexpr int32_t kFileInUseError = 32;   // the code a disk file's share modes give

// One open file of the store, closed when it goes. Ids below 2 never name
// an item: 0 is nothing and 1 the store's bookkeeping file.
class ItemFile {
public:
    ItemFile(VirtualVolumeStore* store, int32_t id)
        : m_store(store), m_handle(store && id >= kRootDirectoryIDnum ? store->OpenFile(id) : int16_t(-1))
    {
    }
    ~ItemFile()
    {
        if (m_handle >= 0)
            m_store->CloseFile(m_handle);
    }
    ItemFile(ItemFile const&) = delete;
    ItemFile& operator=(ItemFile const&) = delete;

    bool open() const { return m_handle >= 0; }
    bool seek(double at) { return open() && m_store->SetFilePosition(m_handle, at); }
    bool read32(double at, int32_t* value) { return open() && m_store->SetFilePosition(m_handle, at) && m_store->ReadInt32(m_handle, value); }
    bool write32(double at, int32_t value) { return open() && m_store->SetFilePosition(m_handle, at) && m_store->WriteInt32(m_handle, value); }
    bool read_double(double at, double* value)
    {
        return open() && m_store->SetFilePosition(m_handle, at) && m_store->ReadDouble(m_handle, value);
    }
    bool write_double(double at, double value)
    {
        return open() && m_store->SetFilePosition(m_handle, at) && m_store->WriteDouble(m_handle, value);
    }
    bool read_bytes(double at, uint8_t* bytes, uint32_t count)
    {
        double got = count;
        return open() && m_store->SetFilePosition(m_handle, at) && m_store->ReadFile(m_handle, got, bytes)
               && got == count;
    }
    bool write_bytes(double at, uint8_t const* bytes, uint32_t count)
    {
        return open() && m_store->SetFilePosition(m_handle, at) && m_store->WriteFile(m_handle, bytes, count);
    }
    uint32_t type_code()
    {
        int32_t code = 0;
        return read32(8, &code) ? uint32_t(code) : 0;
    }
    // Hands the handle over; this object no longer closes it.
    int16_t release() { return std::exchange(m_handle, int16_t(-1)); }

private:
    VirtualVolumeStore* m_store;
    int16_t m_handle;
};

// A file's length is a whole 32-bit count; a folder's is 4 + 4 x entries.
bool file_length_is_sound(double length) { return length >= 0 && length <= double(INT32_MAX) && std::floor(length) == length; }

bool folder_length_is_sound(double length)
{
    return length >= 4 && length <= double(INT32_MAX) && std::floor(length) == length;
}

double now_seconds()
{
    DateImp* date = NewDateImp();
    double const seconds = date->GetTotalSeconds();
    RuntimeFreeBlock(date);
    return seconds;
}

void name_field(TALVstring const& name, uint8_t (&field)[kItemNameField])
{
    std::memset(field, 0, sizeof field);
    TALVstring const stored = VirtualVolumeStoredName(name);
    std::memcpy(field, stored.Bytes(), stored.Length());
}

bool write_record(ItemFile& file, uint32_t typeCode, int32_t parent, TALVstring const& name, double length)
{
    double const now = now_seconds();
    uint8_t field[kItemNameField];
    name_field(name, field);
    return file.write_double(0, length) && file.write32(8, int32_t(typeCode)) && file.write32(12, parent)
           && file.write_double(16, now) && file.write_double(24, now) && file.write_bytes(32, field, sizeof field);
}

} // namespace

TALVstring VirtualVolumeStoredName(TALVstring const& name)
{
    TALVstring utf8 = name.Encoding() == kEncodingUTF8 || name.Encoding() == kEncodingASCII ? name : name.ToUTF8();
    uint32_t length = utf8.Length();
    if (void const* zero = std::memchr(utf8.Bytes(), 0, length))
        length = uint32_t(static_cast<uint8_t const*>(zero) - utf8.Bytes());
    if (length > kItemNameMaxBytes) {
        length = kItemNameMaxBytes;
        // Do not split a UTF-8 sequence: back up over continuation bytes.
        while (length > 0 && (utf8.Bytes()[length] & 0xC0) == 0x80)
            --length;
    }
    return TALVstring::FromBytes(utf8.Bytes(), length, kEncodingUTF8);
}

VirtualVolumeCatalog* VirtualVolumeCatalogCreate(StreamMechanism* container, bool owns)
{
    VirtualVolumeStore* store = VirtualVolumeStoreCreate(container, owns);
    if (!store->IsValid()) {
        delete store;
        return nullptr;
    }
    bool made = store->NewFile() == kRootDirectoryIDnum;
    if (made) {
        ItemFile root(store, kRootDirectoryIDnum);
        made = write_record(root, kFolderTypeCode, 0, TALVstring::FromCString("/"), 4.0)
               && root.write32(kFolderContentStart, 0);
    }
    if (!made) {
        delete store;
        return nullptr;
    }
    auto* catalog = new VirtualVolumeCatalog(store);
    return catalog;
}

VirtualVolumeCatalog* VirtualVolumeCatalogOpen(StreamMechanism* container, bool owns)
{
    return new VirtualVolumeCatalog(VirtualVolumeStoreOpen(container, owns));
}

VirtualVolumeCatalog::~VirtualVolumeCatalog() { delete m_store; }

// Damage met in an item record or a folder list: the store takes no more
// writes, so nothing is written over what cannot be trusted.
bool VirtualVolumeCatalog::damaged()
{
    m_store->MarkDamaged();
    return false;
}

bool VirtualVolumeCatalog::writable() const { return m_store && m_store->IsWritable(); }

bool VirtualVolumeCatalog::IsValid() const
{
    if (!m_store || !m_store->IsValid())
        return false;
    ItemFile root(m_store, kRootDirectoryIDnum);
    return root.type_code() == kFolderTypeCode;
}

uint32_t VirtualVolumeCatalog::walk_bound() const { return m_store->FileCount() + 2; }

VirtualVolumeRef VirtualVolumeCatalog::RootRef()
{
    if (!m_store || !m_store->IsValid())
        return {};
    VirtualVolumeRef root;
    root.id = kRootDirectoryIDnum;
    RefreshRef(root);
    root.typeCode = kFolderTypeCode;
    return root;
}

void VirtualVolumeCatalog::RefreshRef(VirtualVolumeRef& ref)
{
    int32_t parent = 0;
    read_item(ref, parent);
}

// The type code, parent and name of the item `ref` names, in one read;
// false, with the reference as it was, when the record cannot be read.
bool VirtualVolumeCatalog::read_item(VirtualVolumeRef& ref, int32_t& parent)
{
    ItemFile file(m_store, ref.id);
    uint8_t fields[24 + kItemNameField];   // type code, parent, the two dates, name
    if (!file.read_bytes(8, fields, sizeof fields))
        return false;
    VolumeByteOrder const order = m_store->Version() >= 3 ? VolumeByteOrder::Big : VolumeByteOrder::Little;
    uint8_t const* name = fields + 24;
    uint32_t length = 0;
    while (length < kItemNameMaxBytes && name[length] != 0)
        ++length;
    ref.typeCode = VolumeGet32(fields, order);
    parent = int32_t(VolumeGet32(fields + 4, order));
    ref.name = TALVstring::FromBytes(name, length, kEncodingUTF8);
    return true;
}

// The id of the folder that holds the item; 0 for the root, for an item
// that cannot be read, and for a record whose parent cannot be one (which
// is damage).
int32_t VirtualVolumeCatalog::parent_id_of(int32_t id)
{
    ItemFile file(m_store, id);
    int32_t parent = 0;
    if (!file.read32(12, &parent))
        return 0;
    bool const sound = id == kRootDirectoryIDnum ? parent == 0 : parent >= kRootDirectoryIDnum && parent != id;
    if (!sound) {
        damaged();
        return 0;
    }
    return parent;
}

VirtualVolumeRef VirtualVolumeCatalog::GetParentRef(VirtualVolumeRef const& ref)
{
    if (!m_store || !m_store->IsValid())
        return {};
    int32_t const parent = parent_id_of(ref.id);
    if (parent < kRootDirectoryIDnum)
        return {};
    VirtualVolumeRef result;
    result.id = parent;
    RefreshRef(result);
    return result;
}

bool VirtualVolumeCatalog::ReachesRoot(int32_t id)
{
    uint32_t const bound = walk_bound();
    for (uint32_t step = 0; step <= bound; ++step) {
        if (id == kRootDirectoryIDnum)
            return true;
        id = parent_id_of(id);
        if (id < kRootDirectoryIDnum)
            return false;
    }
    return damaged();   // a chain of parents that loops
}

bool VirtualVolumeCatalog::IsInside(int32_t id, int32_t ancestor)
{
    uint32_t const bound = walk_bound();
    for (uint32_t step = 0; step <= bound; ++step) {
        if (id == ancestor)
            return true;
        id = parent_id_of(id);
        if (id < kRootDirectoryIDnum)
            return false;
    }
    damaged();
    return true;   // a chain of parents that loops: treat as inside, so nothing moves into it
}

// The ids of a folder's list, as well as they can be read. A sound list
// has a count that the folder's length holds (4 + 4 x count at most, as
// every entry added writes it), lies inside the folder's file and holds
// ids that can name a child, each once. Anything else is damage: the store
// is marked, and the ids are read up to the smaller of the count and the
// length where both are plausible (else up to the plausible one, as far
// as the file goes), leaving out those that cannot name a child.
VirtualVolumeCatalog::ListState VirtualVolumeCatalog::read_folder_ids(int16_t handle, int32_t folderID,
                                                                      std::vector<int32_t>& ids)
{
    ids.clear();
    double length = 0;
    int32_t count = 0;
    bool const have_length = m_store->SetFilePosition(handle, 0) && m_store->ReadDouble(handle, &length);
    bool const have_count = m_store->SetFilePosition(handle, kFolderContentStart) && m_store->ReadInt32(handle, &count);
    double const limit = double(m_store->ContainerLength());
    bool const length_plausible = have_length && folder_length_is_sound(length) && length <= limit;
    bool const count_plausible = have_count && count >= 0 && 4.0 * count <= limit;
    bool sound = length_plausible && count_plausible && 4.0 + 4.0 * count <= length;
    if (length_plausible && count_plausible && !sound)
        ReportFailedAssertion(kVolumeCatalogModule, __LINE__, "4 + 4 * n <= length");
    double wanted = 0;
    if (sound)
        wanted = count;
    else if (length_plausible && count_plausible)
        wanted = std::min(double(count), (length - 4) / 4);
    else if (count_plausible)
        wanted = count;
    else if (length_plausible)
        wanted = (length - 4) / 4;
    wanted = std::floor(wanted);
    if (wanted > 0) {
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[4 * size_t(wanted)]);
        double got = 0;
        if (bytes && m_store->SetFilePosition(handle, kFolderContentStart + 4)) {
            got = 4.0 * wanted;
            if (!m_store->ReadFile(handle, got, bytes.get()))
                sound = false;   // the list ends before its count: what was read is kept
        } else {
            sound = false;
        }
        size_t const whole = size_t(got) / 4;
        ids.reserve(whole);
        VolumeByteOrder const order = m_store->Version() >= 3 ? VolumeByteOrder::Big : VolumeByteOrder::Little;
        for (size_t i = 0; i < whole; ++i)
            ids.push_back(int32_t(VolumeGet32(&bytes[4 * i], order)));
    }
    // The root, the bookkeeping file, nothing and the folder itself are
    // never children; an id listed twice is kept once.
    std::vector<int32_t> kept;
    kept.reserve(ids.size());
    std::unordered_set<int32_t> taken;
    for (int32_t id : ids)
        if (id > kRootDirectoryIDnum && id != folderID && taken.insert(id).second)
            kept.push_back(id);
    if (kept.size() != ids.size()) {
        sound = false;
        ids = std::move(kept);
    }
    if (!sound) {
        damaged();
        return ListState::Damaged;
    }
    return ListState::Sound;
}

// Whether the folder's list can be written to: sound and, when `child` is
// not 0, holding that child.
bool VirtualVolumeCatalog::list_is_sound(int32_t folderID, int32_t child)
{
    ItemFile file(m_store, folderID);
    if (file.type_code() != kFolderTypeCode)
        return false;
    int16_t const handle = file.release();
    std::vector<int32_t> ids;
    ListState const state = read_folder_ids(handle, folderID, ids);
    m_store->CloseFile(handle);
    if (state != ListState::Sound)
        return false;
    if (child != 0 && std::find(ids.begin(), ids.end(), child) == ids.end())
        return damaged();   // the item's record names a folder that does not list it
    return true;
}

bool VirtualVolumeCatalog::ListDirectory(VirtualVolumeRef const& folder, std::vector<VirtualVolumeRef>& children)
{
    children.clear();
    if (!m_store || !m_store->IsValid() || folder.typeCode != kFolderTypeCode)
        return false;
    std::vector<int32_t> ids;
    {
        ItemFile file(m_store, folder.id);
        if (file.type_code() != kFolderTypeCode)
            return false;
        int16_t const handle = file.release();
        read_folder_ids(handle, folder.id, ids);
        m_store->CloseFile(handle);
    }
    for (int32_t id : ids) {
        // A child belongs to the folder its record names, so the tree seen
        // through the lists has no loops; one that names another folder,
        // or no type, is damage. A child whose file cannot be found is
        // left out quietly: a saved block map older than the container
        // (the process ended before the volume was closed) lacks the files
        // made after it was saved.
        VirtualVolumeRef child;
        child.id = id;
        int32_t parent = 0;
        if (!read_item(child, parent))
            continue;
        if (parent == folder.id && child.typeCode != 0)
            children.push_back(std::move(child));
        else
            damaged();
    }
    return true;
}

VirtualVolumeItemInfo VirtualVolumeCatalog::GetInfo(VirtualVolumeRef const& ref)
{
    VirtualVolumeItemInfo info;
    ItemFile file(m_store, m_store && m_store->IsValid() ? ref.id : 0);
    double length = 0;
    double created = 0;
    double modified = 0;
    if (file.read_double(0, &length) && file.read_double(16, &created) && file.read_double(24, &modified)) {
        bool const folder = file.type_code() == kFolderTypeCode;
        if (!(folder ? folder_length_is_sound(length) : file_length_is_sound(length)))
            damaged();
        info.length = length;
        info.created = created;
        info.modified = modified;
    }
    return info;
}

bool VirtualVolumeCatalog::SetInfo(VirtualVolumeItemInfo const& info)
{
    if (!writable() || info.ref.typeCode == 0)
        return false;
    ItemFile file(m_store, info.ref.id);
    return file.write_double(0, info.length) && file.write_double(16, info.created)
           && file.write_double(24, info.modified);
}

VirtualVolumeRef VirtualVolumeCatalog::CreateItem(VirtualVolumeRef const& parent, TALVstring const& name,
                                                  uint32_t typeCode)
{
    if (!writable() || typeCode == 0 || typeCode == kFolderTypeCode || parent.typeCode != kFolderTypeCode
        || VirtualVolumeStoredName(name).Length() == 0)
        return {};
    // The parent's list must take the entry before the item is made, so
    // that no item is made that no folder lists.
    if (!list_is_sound(parent.id, 0))
        return {};
    int32_t const id = m_store->NewFile();
    if (id == 0)
        return {};
    {
        ItemFile file(m_store, id);
        if (!file.open() || !write_record(file, typeCode, parent.id, name, 0.0))
            return {};
    }
    VirtualVolumeRef ref;
    ref.id = id;
    RefreshRef(ref);
    AddEntry(ref, parent);
    return ref;
}

VirtualVolumeRef VirtualVolumeCatalog::CreateFolder(VirtualVolumeRef const& parent, TALVstring const& name)
{
    VirtualVolumeRef ref = CreateItem(parent, name, kTempTypeCode);
    if (ref.typeCode == 0)
        return ref;
    ItemFile file(m_store, ref.id);
    if (!file.open())
        return ref;
    if (file.write_double(0, 4.0) && file.write32(8, int32_t(kFolderTypeCode)) && file.write32(kFolderContentStart, 0))
        ref.typeCode = kFolderTypeCode;
    return ref;
}

bool VirtualVolumeCatalog::AddEntry(VirtualVolumeRef const& child, VirtualVolumeRef const& folder)
{
    if (!writable() || child.typeCode == 0 || folder.typeCode != kFolderTypeCode)
        return false;
    ItemFile file(m_store, folder.id);
    double length = 0;
    int32_t count = 0;
    if (file.type_code() != kFolderTypeCode)
        return false;
    if (!file.read_double(0, &length) || !file.read32(kFolderContentStart, &count) || count < 0
        || !folder_length_is_sound(length) || 4.0 + 4.0 * count > length)
        return damaged();
    if (count >= INT32_MAX / 4 - 2)
        return false;
    int32_t const added = count + 1;
    return file.write32(kFolderContentStart, added) && file.write32(kFolderContentStart + 4.0 * added, child.id)
           && file.write_double(0, 4.0 * added + 4);
}

bool VirtualVolumeCatalog::RemoveEntry(VirtualVolumeRef const& child, VirtualVolumeRef const& folder)
{
    if (!writable())
        return false;
    ItemFile file(m_store, folder.id);
    if (file.type_code() != kFolderTypeCode)
        return false;
    int16_t const handle = file.release();
    std::vector<int32_t> ids;
    bool ok = read_folder_ids(handle, folder.id, ids) == ListState::Sound && !ids.empty();
    if (ok) {
        size_t const last = ids.size() - 1;
        size_t slot = last;
        if (ids[last] != child.id) {
            slot = ids.size();
            for (size_t i = 0; i < last; ++i)
                if (ids[i] == child.id) {
                    slot = i;
                    break;
                }
        }
        ok = slot < ids.size();
        if (ok && slot != last)
            ok = m_store->SetFilePosition(handle, kFolderContentStart + 4.0 * double(slot + 1))
                 && m_store->WriteInt32(handle, ids[last]);
        if (ok)
            ok = m_store->SetFilePosition(handle, kFolderContentStart)
                 && m_store->WriteInt32(handle, int32_t(ids.size() - 1));
    }
    m_store->CloseFile(handle);
    return ok;
}

bool VirtualVolumeCatalog::Delete(VirtualVolumeRef const& ref)
{
    if (!writable() || ref.id == kRootDirectoryIDnum)
        return false;
    uint32_t recorded = 0;
    {
        ItemFile file(m_store, ref.id);
        recorded = file.type_code();
    }
    if (recorded == kFolderTypeCode) {
        VirtualVolumeRef folder = ref;
        folder.typeCode = kFolderTypeCode;
        std::vector<VirtualVolumeRef> children;
        if (!ListDirectory(folder, children) || !children.empty())
            return false;
    }
    VirtualVolumeRef const parent = GetParentRef(ref);
    if (parent.typeCode != kFolderTypeCode)
        return false;
    // The entry must be removable before the file goes, so that no list
    // is left naming a deleted file.
    if (!writable() || !list_is_sound(parent.id, ref.id))
        return false;
    if (!m_store->DeleteFile(ref.id))
        return false;
    return RemoveEntry(ref, parent);
}

bool VirtualVolumeCatalog::Move(VirtualVolumeRef const& ref, VirtualVolumeRef const& newFolder)
{
    if (!writable() || ref.typeCode == 0 || newFolder.typeCode != kFolderTypeCode || ref.id == kRootDirectoryIDnum)
        return false;
    VirtualVolumeRef const old = GetParentRef(ref);
    if (old.id == newFolder.id)
        return true;
    if (IsInside(newFolder.id, ref.id))
        return false;   // a folder into itself or its own subtree would leave the tree
    // Both lists are checked before either is written: an entry taken out
    // of the old folder is never left without a place in the new one.
    if (old.typeCode != kFolderTypeCode || !list_is_sound(old.id, ref.id) || !list_is_sound(newFolder.id, 0)
        || !writable())
        return false;
    if (!RemoveEntry(ref, old))
        return false;
    if (!AddEntry(ref, newFolder)) {
        AddEntry(ref, old);   // put it back rather than lose it from every list
        return false;
    }
    ItemFile file(m_store, ref.id);
    return file.write32(12, newFolder.id);
}

bool VirtualVolumeCatalog::Rename(VirtualVolumeRef& ref, TALVstring const& name)
{
    if (!writable() || ref.typeCode == 0)
        return false;
    uint8_t field[kItemNameField];
    name_field(name, field);
    ItemFile file(m_store, ref.id);
    if (!file.write_bytes(32, field, sizeof field))
        return false;
    ref.name = VirtualVolumeStoredName(name);
    return true;
}

bool VirtualVolumeCatalog::SetTypeCode(VirtualVolumeRef& ref, uint32_t code)
{
    if (!writable() || ref.typeCode == 0 || ref.typeCode == kFolderTypeCode || code == 0 || code == kFolderTypeCode)
        return false;
    ItemFile file(m_store, ref.id);
    if (file.type_code() == kFolderTypeCode || !file.write32(8, int32_t(code)))
        return false;
    ref.typeCode = code;
    return true;
}

VirtualVolumeFileMechanism* VirtualVolumeCatalog::OpenDataFile(VirtualVolumeRef const& ref, bool writes,
                                                               int32_t* error)
{
    if (!m_store || !m_store->IsValid() || ref.typeCode == 0 || ref.typeCode == kFolderTypeCode)
        return nullptr;
    ItemFile file(m_store, ref.id);
    double length = 0;
    if (file.type_code() == kFolderTypeCode || !file.read_double(0, &length))
        return nullptr;
    // The record's length is outside input: it must be a 32-bit length.
    if (!file_length_is_sound(length)) {
        damaged();
        return nullptr;
    }
    if (!file.seek(kItemRecordSize))
        return nullptr;
    int16_t const handle = file.release();
    if (!m_store->ShareAsStream(handle, writes ? VirtualStreamShare::Writes : VirtualStreamShare::Reads)) {
        m_store->CloseFile(handle);
        if (error)
            *error = kFileInUseError;
        return nullptr;
    }
    auto* stream = new VirtualVolumeFileMechanism;
    stream->store = m_store;
    stream->handle = handle;
    stream->length = int32_t(length);
    stream->writes = writes;
    return stream;
}
