// files/virtual_volume/virtual_volume.h
//
// The VirtualVolume class: a file tree kept inside one container file, made
// from a FolderItem with CreateVirtualVolume (format a new container) or
// OpenAsVirtualVolume (open one), and reached through its Root folder. The
// object owns its catalog, the catalog its store, the store the container's
// stream. Every item of the volume and every open data stream of one of its
// files holds a reference to the object, so the container stays open until
// the last of them and the application's own references are gone; the block
// map is saved and the container closed then.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

class VirtualVolumeCatalog;

struct VirtualVolumeObject {
    RuntimeObject header;
    VirtualVolumeCatalog* catalog;   // +24, owned; nil in an object made by New
};
static_assert(sizeof(VirtualVolumeObject) == 28, "VirtualVolume instance");
static_assert(offsetof(VirtualVolumeObject, catalog) == 24, "catalog at +24");

ObjectDefinition* VirtualVolumeDefinition();
// The catalog of a volume object; nil for nil or a volume without one.
VirtualVolumeCatalog* VirtualVolumeCatalogOf(RuntimeObject* volume);

extern "C" {
RuntimeObject* VirtVolRootGetter(RuntimeObject* self, int32_t parameter);
void VirtVolDestructor(RuntimeObject* self);
// The FolderItem members: nil for every failure, never an exception.
RuntimeObject* FolderItemCreateVirtualVolume(RuntimeObject* item);
RuntimeObject* FolderItemOpenAsVirtualVolume(RuntimeObject* item);
RuntimeObject* folderVirtVolGetter(RuntimeObject* item, int32_t parameter);
}
