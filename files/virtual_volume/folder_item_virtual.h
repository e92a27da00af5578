// files/virtual_volume/folder_item_virtual.h
//
// FolderItemImpVirtual: the implementation behind every FolderItem inside a
// virtual volume, answered from the volume's catalog. An item is either
// resolved (mRef names the item itself: only the root) or by name (mRef
// names the folder that holds it and mName is its name there, looked up
// afresh, ignoring case, by every operation; the item need not exist).
// Every item holds one reference to its VirtualVolume object, so the volume
// stays open while any of its items exists. lastError stays 0.
#pragma once

#include "files/folder_item/folder_item_imp.h"
#include "files/virtual_volume/volume_catalog.h"
#include "runtime/talvex_abi.h"

inline constexpr char kFolderItemVirtualModule[] = "FolderItemImpVirtual";

class FolderItemImpVirtual final : public FolderItemImp {
public:
    // The root item of a volume.
    FolderItemImpVirtual(RuntimeObject* volume, VirtualVolumeRef const& root);
    // An item by name in `folder`.
    FolderItemImpVirtual(RuntimeObject* volume, VirtualVolumeRef const& folder, String const& name);
    ~FolderItemImpVirtual();

    void Destroy(uint32_t deleteFlags) override;
    FolderItemImp* Assign(FolderItemImp* other) override;
    FolderItemImp* Clone() override;
    bool Exists() override;
    bool IsDirectory() override;
    bool IsVirtual() override { return true; }
    String GetName() override { return mName; }
    bool SetName(String const& name) override;
    String GetAbsolutePath() override;
    String GetType() override;
    uint32_t GetMacType() override;
    bool SetMacType(uint32_t code) override;
    double GetCreationDate() override;
    bool SetCreationDate(double seconds) override;
    double GetModificationDate() override;
    bool SetModificationDate(double seconds) override;
    int32_t GetMacDirID() override;
    uint64_t GetLength() override;
    bool SetLength(uint64_t length) override;
    StreamMechanism* OpenDataFile(bool allowReadOnly, bool readWrite) override;
    FolderItemImp* GetParent() override;
    int32_t GetCount() override;
    FolderItemImp* GetItem(int32_t index, uint32_t flags) override;
    FolderItemImp* GetChild(String const& name, uint32_t flags) override;
    bool CreateAsFolder() override;
    StreamMechanism* CreateDataFile(String const& fileTypeName) override;
    bool Delete() override;
    bool MoveFileTo(FolderItemImp* destination) override;

    // The VirtualVolume object the item belongs to (no new reference).
    RuntimeObject* Volume() const { return mVolume; }
    // The item itself, or the empty reference when it does not exist.
    VirtualVolumeRef Resolve();

private:
    VirtualVolumeCatalog* catalog() const;
    VirtualVolumeRef resolve_file();
    bool set_date(double seconds, bool creation);
    template <typename Change>
    bool update_info(Change change);

    RuntimeObject* mVolume;
    String mName;
    VirtualVolumeRef mRef;
    bool mResolved;
};
