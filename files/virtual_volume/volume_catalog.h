// files/virtual_volume/volume_catalog.h
//
// VirtualVolumeCatalog: the tree of named folders and files of a virtual
// volume, over the numbered files of its block store. Every item is one
// file of the store that begins with a 256-byte record:
//
//   0   length (double): a file's data length; a folder's 4 + 4 x entries
//   8   type code: 'fold' for a folder, else the file's four-character type
//   12  id of the folder that holds the item (0 for the root)
//   16  creation date, 24 modification date (doubles, seconds since 1904)
//   32  name: up to 223 bytes, zero-filled to 224
//   256 content: a file's data, or a folder's entry count and child ids
//
// Numbers use the store's typed operations (big-endian in version 3). The
// root folder is file 2. The catalog keeps no state beyond its store:
// every operation opens the files it needs and closes them on every path.
//
// Item records are outside input. Damage met in them (a count that the
// folder's length or the container cannot hold, a length that is not one,
// a listed id that cannot name a child or comes twice, a child whose record
// names another folder, a parent that cannot be one, parents that loop)
// marks the store damaged: the volume is read as well as it can be, and
// every later write fails, as for a damaged block layout. Each operation
// that writes checks the lists it will change before its first write.
// Walks up the parents end after as many steps as the volume has files.
#pragma once

#include "files/streams/stream_mechanism.h"
#include "runtime/strings/string_record.h"

#include <cstdint>
#include <vector>

class VirtualVolumeStore;
class VirtualVolumeFileMechanism;

inline constexpr char kVolumeCatalogModule[] = "VHFS";
inline constexpr int32_t kRootDirectoryIDnum = 2;
inline constexpr uint32_t kFolderTypeCode = 0x666F6C64;   // 'fold'
inline constexpr uint32_t kTempTypeCode = 0x74656D70;     // 'temp'
inline constexpr uint32_t kItemNameField = 224;
inline constexpr uint32_t kItemNameMaxBytes = 223;

// One item: its file id, its name as last read and its type code; a type
// code of 0 names no item.
struct VirtualVolumeRef {
    int32_t id { 0 };
    TALVstring name;
    uint32_t typeCode { 0 };
};

struct VirtualVolumeItemInfo {
    VirtualVolumeRef ref;
    double created { 0 };
    double modified { 0 };
    double length { 0 };
};

class VirtualVolumeCatalog {
public:
    explicit VirtualVolumeCatalog(VirtualVolumeStore* store) : m_store(store) { }
    ~VirtualVolumeCatalog();
    VirtualVolumeCatalog(VirtualVolumeCatalog const&) = delete;
    VirtualVolumeCatalog& operator=(VirtualVolumeCatalog const&) = delete;

    bool IsValid() const;
    VirtualVolumeRef RootRef();
    void RefreshRef(VirtualVolumeRef& ref);
    VirtualVolumeRef GetParentRef(VirtualVolumeRef const& ref);
    bool ListDirectory(VirtualVolumeRef const& folder, std::vector<VirtualVolumeRef>& children);
    VirtualVolumeItemInfo GetInfo(VirtualVolumeRef const& ref);
    bool SetInfo(VirtualVolumeItemInfo const& info);
    VirtualVolumeRef CreateItem(VirtualVolumeRef const& parent, TALVstring const& name, uint32_t typeCode);
    VirtualVolumeRef CreateFolder(VirtualVolumeRef const& parent, TALVstring const& name);
    bool AddEntry(VirtualVolumeRef const& child, VirtualVolumeRef const& folder);
    bool RemoveEntry(VirtualVolumeRef const& child, VirtualVolumeRef const& folder);
    bool Delete(VirtualVolumeRef const& ref);
    // Refused when the new folder is the item or lies inside it.
    bool Move(VirtualVolumeRef const& ref, VirtualVolumeRef const& newFolder);
    bool Rename(VirtualVolumeRef& ref, TALVstring const& name);
    bool SetTypeCode(VirtualVolumeRef& ref, uint32_t code);
    // The file's data as a stream positioned at its first byte; nil for a
    // folder, an empty reference, or a record whose length is not a length,
    // and nil with `error` set to 32 (the file is in use) when the file's
    // open streams refuse the sharing (see VirtualVolumeStore::ShareAsStream).
    // A stream opened only to read refuses every change.
    VirtualVolumeFileMechanism* OpenDataFile(VirtualVolumeRef const& ref, bool writes = true,
                                             int32_t* error = nullptr);

    // Whether the item's chain of parents reaches the root.
    bool ReachesRoot(int32_t id);
    // Whether `id` is `ancestor` or lies below it.
    bool IsInside(int32_t id, int32_t ancestor);

    VirtualVolumeStore* Store() const { return m_store; }

private:
    enum class ListState { Sound, Damaged };
    ListState read_folder_ids(int16_t handle, int32_t folderID, std::vector<int32_t>& ids);
    bool list_is_sound(int32_t folderID, int32_t child);
    bool damaged();
    bool writable() const;
    int32_t parent_id_of(int32_t id);
    bool read_item(VirtualVolumeRef& ref, int32_t& parent);
    uint32_t walk_bound() const;

    VirtualVolumeStore* m_store;
};

// Formats a new volume with its root folder; nil when that fails (the
// container, when owned, is then closed and destroyed).
VirtualVolumeCatalog* VirtualVolumeCatalogCreate(StreamMechanism* container, bool owns);
// Opens an existing volume; check IsValid. A volume whose root folder
// cannot be read is not valid.
VirtualVolumeCatalog* VirtualVolumeCatalogOpen(StreamMechanism* container, bool owns);

// The name's bytes as a record stores them: UTF-8, at most 223 bytes, cut
// before a character that would not fit whole.
TALVstring VirtualVolumeStoredName(TALVstring const& name);
