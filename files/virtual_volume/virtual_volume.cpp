// files/virtual_volume/virtual_volume.cpp
//
// The VirtualVolume class definition, its Root property and finalizer, and
// the FolderItem members that make, open and find a volume.
#include "files/virtual_volume/virtual_volume.h"

#include "files/folder_item/folder_item.h"
#include "files/virtual_volume/folder_item_virtual.h"
#include "files/virtual_volume/volume_catalog.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <iterator>

namespace {

// The cast works because the header is the first member; nothing checks that the object is of this
// class.
VirtualVolumeObject* as_volume(RuntimeObject* object) { return reinterpret_cast<VirtualVolumeObject*>(object); }

RuntimeObject* new_volume(VirtualVolumeCatalog* catalog)
{
    RuntimeObject* volume = CreateInstance(VirtualVolumeDefinition());
    if (!volume) {
        // The catalog is owned from the call on, so it is deleted here too when no object can hold
        // it.
        delete catalog;
        return nullptr;
    }
    as_volume(volume)->catalog = catalog;
    return volume;
}

// The container stream's typed helpers read big-endian values, doubles
// included.
void set_container_byte_order(StreamMechanism* stream)
{
    stream->SetSwapBytes();
    stream->swapDoubles = 1;
}

} // namespace

ObjectDefinition* VirtualVolumeDefinition()
{
    static ObjectDefinition s_definition;
    // The definition is filled in by the first call; later calls return the same one.
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_READ_ONLY(0x4, "Root", nullptr, VirtVolRootGetter),
    };
    DefinitionBegin(&s_definition, "VirtualVolume", sizeof(VirtualVolumeObject), nullptr);
    // The type comes from a call, so it is set before the table is handed to ClassBuildProperties.
    properties[0].type = FolderItemDefinition();
    s_definition.finalizer = CLASS_TABLE_MEMBER(VirtVolDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    s_definition.built = 1;
    return &s_definition;
}

VirtualVolumeCatalog* VirtualVolumeCatalogOf(RuntimeObject* volume)
{
    return volume ? as_volume(volume)->catalog : nullptr;
}

extern "C" {

RuntimeObject* VirtVolRootGetter(RuntimeObject* self, int32_t)
{
    VirtualVolumeCatalog* catalog = VirtualVolumeCatalogOf(self);
    if (!catalog)
        return nullptr;
    VirtualVolumeRef const root = catalog->RootRef();
    // An invalid store gives a root reference with type code 0.
    if (root.typeCode == 0)
        return nullptr;
    // The item takes its own reference to the volume.
    return NewFolderItemWithImp(new FolderItemImpVirtual(self, root));
}

void VirtVolDestructor(RuntimeObject* self)
{
    if (!self)
        return;
    delete as_volume(self)->catalog;
    // Clearing the pointer makes later catalog look-ups answer null and a second run delete
    // nothing.
    as_volume(self)->catalog = nullptr;
}

RuntimeObject* FolderItemCreateVirtualVolume(RuntimeObject* item)
{
    FolderItemImp* imp = FolderItemGetImp(item);
    if (!imp || imp->GetLocked())
        return nullptr;
    StreamMechanism* stream = imp->CreateDataFile(imp->GetType());
    if (!stream)
        return nullptr;
    // The byte order must be set before the store writes its first bytes.
    set_container_byte_order(stream);
    VirtualVolumeCatalog* catalog = VirtualVolumeCatalogCreate(stream, true);
    return catalog ? new_volume(catalog) : nullptr;
}

RuntimeObject* FolderItemOpenAsVirtualVolume(RuntimeObject* item)
{
    FolderItemImp* imp = FolderItemGetImp(item);
    if (!imp)
        return nullptr;
    StreamMechanism* stream = imp->OpenDataFile(true, true);
    // A container that cannot be opened for writing is tried again for reading only.
    if (!stream)
        stream = imp->OpenDataFile(true, false);
    if (!stream)
        return nullptr;
    set_container_byte_order(stream);
    VirtualVolumeCatalog* catalog = VirtualVolumeCatalogOpen(stream, true);
    // Unlike the create call, opening returns a catalog even on failure, so it must be asked: it
    // needs a valid store and a root record that is a folder.
    if (!catalog->IsValid()) {
        delete catalog;
        return nullptr;
    }
    return new_volume(catalog);
}

RuntimeObject* folderVirtVolGetter(RuntimeObject* item, int32_t)
{
    FolderItemImp* imp = FolderItemGetImp(item);
    if (!imp || !imp->IsVirtual())
        return nullptr;
    RuntimeObject* volume = static_cast<FolderItemImpVirtual*>(imp)->Volume();
    // Volume() adds no reference, so the caller's is taken here.
    RuntimeLockObject(volume);
    return volume;
}

} // extern "C"
