// files/folder_item/permissions_class.cpp
//
// The Permissions class: one mode field and twelve Boolean properties, all
// served by one getter and one setter that take their bit mask from the
// property record's parameter.
#include "files/folder_item/permissions_class.h"

#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"

#include <iterator>

namespace {

// Keeps a set of mode bits in an object and exposes them as Booleans and as one whole integer.
// Creation zeroes the field and the constructor may then overwrite it. Later reads and writes go
// through the getter and setter, which pass the stored mode and a property's mask to three pure
// bit helpers. The class definition that ties these functions to their names is built on the first
// request and shared afterwards.
PermissionsObject* permissions(RuntimeObject* self) { return reinterpret_cast<PermissionsObject*>(self); }

#define BIT(name, mask) \
    CLASS_TABLE_PROPERTY(0x4, name, TypeOf(IntrinsicType::Boolean), PermissionsGetter, PermissionsSetter, mask)

ParameterDefinition g_ctor_parameters[] = { { "perms", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };

} // namespace

ObjectDefinition* PermissionsDefinition()
{
    static ObjectDefinition s_definition;
    // A class name that is already set shows that an earlier call filled the definition, so the
    // tables are attached once.
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        BIT("StickyBit", 0x200),     BIT("GidBit", 0x400),       BIT("UidBit", 0x800),
        BIT("OwnerExecute", 0x040),  BIT("OwnerWrite", 0x080),   BIT("OwnerRead", 0x100),
        BIT("GroupExecute", 0x008),  BIT("GroupWrite", 0x010),   BIT("GroupRead", 0x020),
        BIT("OthersExecute", 0x001), BIT("OthersWrite", 0x002),  BIT("OthersRead", 0x004),
    };
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Permissions", nullptr, g_ctor_parameters, 1, PermissionsCtor),
    };
    DefinitionBegin(&s_definition, "Permissions", sizeof(PermissionsObject), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(PermissionsInitializer);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    s_definition.built = 1;
    return &s_definition;
}

// All bits of the mask must be set, so a mask of 0 gives true. With mode 0x1A4, OwnerWrite (0x080)
// is true and OwnerExecute (0x040) is false.
bool PermissionsTestBits(int32_t mode, int32_t mask) { return (mode & mask) == mask; }
int32_t PermissionsSetBits(int32_t mode, int32_t mask) { return mode | mask; }
int32_t PermissionsClearBits(int32_t mode, int32_t mask) { return mode & ~mask; }

extern "C" {

void PermissionsInitializer(RuntimeObject* self)
{
    if (self)
        permissions(self)->mode = 0;
}

void PermissionsCtor(RuntimeObject* self, int32_t perms)
{
    // The value is stored unmasked, so bits that no property names are kept too.
    if (self)
        permissions(self)->mode = perms;
}

bool PermissionsGetter(RuntimeObject* self, int32_t mask)
{
    return self && PermissionsTestBits(permissions(self)->mode, mask);
}

void PermissionsSetter(RuntimeObject* self, int32_t mask, bool value)
{
    if (!self)
        return;
    // A reference, so the assignment below changes the object itself and leaves the bits outside
    // the mask alone.
    int32_t& mode = permissions(self)->mode;
    mode = value ? PermissionsSetBits(mode, mask) : PermissionsClearBits(mode, mask);
}

} // extern "C"
