// plugins/registration/plugin_registration.h
//
// What plug-in libraries register while their entry point runs: classes,
// extensions of existing classes, interfaces, modules, global methods and
// background tasks, each call gated by the interface version the current
// plug-in declared. The records stay in the library's memory and the runtime
// keeps pointers to them (and writes three of their fields: a class's
// dataOffset, a property's flags and an event's descriptor word), so their
// layouts are fixed here. After every library has run, PluginFinishLoading
// builds each registered class into its ObjectDefinition (superclasses
// first), which compiled code and RuntimeLookupClass then find like a
// built-in class.
//
// A function field holding kPluginGenericAccessor asks for a generic
// accessor; 0 means none. Main thread only.
#pragma once

#include "plugins/loading/plugin_record.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"

#include <cstddef>
#include <cstdint>

inline constexpr uintptr_t kPluginGenericAccessor = uintptr_t(-1);
inline constexpr char kPluginModule[] = "plugin";

struct PluginPropertyDefinition {
    uint32_t unused0;
    char const* name;
    char const* typeName;
    uint32_t flags;          // 0x01 invalidate a control's pane, 0x02 marks; the runtime adds 0x2000
    void* getter;
    void* setter;
    int32_t fieldOffset;     // into the library's instance data
    uint32_t unused28[3];
};
static_assert(sizeof(PluginPropertyDefinition) == 40);
static_assert(offsetof(PluginPropertyDefinition, fieldOffset) == 24);

inline constexpr uint32_t kPluginPropertyInvalidates = 0x01;
inline constexpr uint32_t kPluginPropertyMarked = 0x02;
inline constexpr uint32_t kPluginPropertyBuilt = 0x2000;

// 12 bytes below class-definition version 7, 16 from it (the fourth word is
// not read).
struct PluginMethodDefinition {
    void* function;
    void* setter;            // the assignment form; 0 or -1 for none
    char const* declaration;
};
static_assert(sizeof(PluginMethodDefinition) == 12);

struct PluginEventDefinition {
    char const* declaration;
    EventDescriptor* descriptor;   // written by the runtime
};
static_assert(sizeof(PluginEventDefinition) == 8);

struct PluginEventInstanceDefinition {
    char const* eventName;
    void* function;
};
static_assert(sizeof(PluginEventInstanceDefinition) == 8);

struct PluginClassDefinition {
    int32_t version;
    char const* name;
    char const* superName;
    int32_t dataSize;
    int32_t dataOffset;      // written by the runtime; 0 until built
    void* constructor;
    void* destructor;
    PluginPropertyDefinition* properties;
    int32_t propertyCount;
    void* methods;           // PluginMethodDefinition entries of 12 or 16 bytes
    int32_t methodCount;
    PluginEventDefinition* events;
    int32_t eventCount;
    PluginEventInstanceDefinition* eventInstances;
    int32_t eventInstanceCount;
    char const* interfaces;  // names separated by ","
    uint32_t unused64[5];
    PluginPropertyDefinition* sharedProperties;   // version 9 on
    int32_t sharedPropertyCount;
    void* sharedMethods;                          // version 9 on, 16-byte entries
    int32_t sharedMethodCount;
};
static_assert(sizeof(PluginClassDefinition) == 100);
static_assert(offsetof(PluginClassDefinition, dataOffset) == 16);
static_assert(offsetof(PluginClassDefinition, properties) == 28);
static_assert(offsetof(PluginClassDefinition, methods) == 36);
static_assert(offsetof(PluginClassDefinition, events) == 44);
static_assert(offsetof(PluginClassDefinition, eventInstances) == 52);
static_assert(offsetof(PluginClassDefinition, interfaces) == 60);
static_assert(offsetof(PluginClassDefinition, sharedProperties) == 84);
static_assert(offsetof(PluginClassDefinition, sharedMethods) == 92);

struct PluginInterfaceDefinition {
    int32_t version;
    char const* name;
    void* methods;
    int32_t methodCount;
};
static_assert(sizeof(PluginInterfaceDefinition) == 16);

struct PluginModuleDefinition {
    int32_t version;
    char const* name;
    void* methods;
    int32_t methodCount;
    uint32_t unused16[2];
    PluginPropertyDefinition* properties;
    int32_t propertyCount;
};
static_assert(offsetof(PluginModuleDefinition, properties) == 24);
static_assert(offsetof(PluginModuleDefinition, propertyCount) == 28);

// The version-1 form of a global method: an index into the plug-in's export
// table and the declaration.
struct PluginIndexedMethodDefinition {
    uint32_t index;
    char const* declaration;
};

// One registered class, interface or module; never freed.
struct PluginClassEntry {
    PluginClassEntry* next { nullptr };
    ObjectDefinition definition;
    PluginRecord* plugin { nullptr };
    void* record { nullptr };   // PluginClassDefinition, or PluginModuleDefinition for a module
    bool building { false };    // while PluginBuildClass runs for it
    bool built { false };       // PluginBuildClass has run for it
    bool builtOnUse { false };  // built when first used, before the end of loading
    PluginClassDefinition* ClassRecord() const { return static_cast<PluginClassDefinition*>(record); }
};

struct PluginClassExtension {
    PluginClassExtension* next;
    PluginRecord* plugin;
    PluginClassDefinition* record;
};

struct PluginGlobalMethod {
    PluginGlobalMethod* next;
    PluginRecord* plugin;
    PluginMethodDefinition const* method;
};

// The method entry `index` of a table whose entries are 12 or 16 bytes.
inline PluginMethodDefinition* PluginMethodAt(void* methods, int32_t index, bool shortEntries)
{
    return reinterpret_cast<PluginMethodDefinition*>(static_cast<uint8_t*>(methods)
                                                     + index * (shortEntries ? 12 : 16));
}
// Method entries are 12 bytes below definition version 7.
inline bool PluginShortMethodEntries(int32_t version) { return version < 7; }

extern "C" {
void PluginRegisterClass(PluginClassDefinition* definition);
void PluginRegisterClassExtension(PluginClassDefinition* definition);
void PluginRegisterInterface(PluginInterfaceDefinition const* definition);
void PluginRegisterModule(PluginModuleDefinition* definition);
void PluginRegisterMethod(void const* definition);
uint32_t PluginRegisterBackgroundTask(void (*procedure)(uint32_t data), int32_t period, uint32_t data);
void PluginUnregisterBackgroundTask(uint32_t id);
void PluginRegisterControl(void const* record);

// Builds every class of the plug-in class list from its head up to, not
// including, `stop` (nil: all of them).
void PluginFinishLoading(PluginClassEntry* stop);
// Builds a plug-in class that is made into a class record before the end of
// loading has built it (a library that makes an instance of its own class
// in its entry point), superclasses first, so that the record, which is
// kept for good, has the whole layout; the end of loading then leaves it as
// it is. Nothing for any other definition.
void PluginBuildClassBeforeUse(ObjectDefinition* definition);

// The class lookup of plug-in declarations: a few old names, then the
// built-in classes, then plug-in classes (case counts in both maps' own way).
ObjectDefinition* PluginFindClass(char const* name);
// The lookup of the callback interface: names compared ignoring case.
ObjectDefinition* pluginObjectType(char const* name);
// "Color", "Integer", "Boolean", "Single", "Double", "String" (case counts).
TypeDescriptor const* PluginIntrinsicTypeByName(char const* name);

// The generic setters of control properties: the plain setter, then the
// control's pane is invalidated (a console program has none).
void intInvalidateSetter(RuntimeObject* object, int32_t offset, int32_t value);
void boolInvalidateSetter(RuntimeObject* object, int32_t offset, uint8_t value);
void stringInvalidateSetter(RuntimeObject* object, int32_t offset, StringRecord* value);
void objInvalidateSetter(RuntimeObject* object, int32_t offset, RuntimeObject* value);
}

// The registered lists and maps, for the class builder and the entry-point
// table.
PluginClassEntry* PluginClassListHead();
PluginClassEntry* PluginModuleListHead();
PluginClassExtension* PluginClassExtensionListHead();
PluginGlobalMethod* PluginGlobalMethodListHead();
// The plug-in class of that name (case ignored), or nil.
PluginClassEntry* PluginClassByName(TALVstring const& name);
PluginClassEntry* PluginModuleByName(TALVstring const& name);
// The definition of the plug-in class of that name (case ignored), or nil:
// RuntimeLookupClass's second place to look.
ObjectDefinition* PluginLookupClassDefinition(TALVstring const& name);
// The two above, as the hooks through which class look-up by name and the
// conversion of definitions reach the plug-in classes; start-up installs
// them. No plug-in class exists before main runs, so a static initialiser
// that converts before they are set finds what it would find after.
PluginClassHooks PluginRegistrationClassHooks();
// The plug-in class entry whose definition this is, or nil.
PluginClassEntry* PluginEntryOfDefinition(ObjectDefinition const* definition);

// The class builder's steps (plugin_class_builder.cpp).
void PluginBuildClass(PluginClassEntry* entry);
void PluginBuildProperty(PluginRecord* plugin, ObjectDefinition* definition,
                         PluginPropertyDefinition* property, bool isControl);
void PluginBuildMethod(PluginRecord* plugin, ObjectDefinition* definition,
                       PluginMethodDefinition const* method);
void PluginBuildEvent(ObjectDefinition* definition, PluginEventDefinition* event);

// Tests: forgets every registration (entries stay allocated).
void PluginRegistrationResetForTesting();
