// files/folder_item/permissions_class.h
//
// The Permissions class: the POSIX mode bits of a file (owner, group and
// others; read, write, execute; set-user-id, set-group-id, sticky), each bit
// a Boolean property. FolderItem.Permissions reads them as an Integer and
// takes an Integer or a Permissions object.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

struct PermissionsObject {
    RuntimeObject header;
    int32_t mode;   // +24
};
static_assert(sizeof(PermissionsObject) == 28, "Permissions instance");
static_assert(offsetof(PermissionsObject, mode) == 24, "mode at +24");

ObjectDefinition* PermissionsDefinition();

// The bit helpers the accessors use.
bool PermissionsTestBits(int32_t mode, int32_t mask);
int32_t PermissionsSetBits(int32_t mode, int32_t mask);
int32_t PermissionsClearBits(int32_t mode, int32_t mask);

extern "C" {
void PermissionsInitializer(RuntimeObject* self);
void PermissionsCtor(RuntimeObject* self, int32_t perms);
bool PermissionsGetter(RuntimeObject* self, int32_t mask);
void PermissionsSetter(RuntimeObject* self, int32_t mask, bool value);
}
