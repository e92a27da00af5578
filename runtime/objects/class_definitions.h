// runtime/objects/class_definitions.h
//
// Built-in classes as data. A built-in class, interface or module is
// described by static records (properties, methods with their parameters,
// events, constants, and the member-function record inside them); its
// creator fills the class's static ObjectDefinition from them once, through
// the builders below, and the definition becomes a RuntimeClass on first use
// (runtime/objects/class_registry.h).
//
// The records are arrays of 32-bit words, the same for built-in tables and
// for the ones plug-ins hand in, so their layouts are fixed here. Type fields
// point to a TypeDescriptor: an intrinsic type record (TypeOf), an array type,
// or the ObjectDefinition of a class. A type field that names a class is nil
// in static data; the creator stores the class's definition there (calling
// that class's creator) before it builds.
//
// The descriptors are the run-time form of the records: one per property,
// method, declared event and event implementation, owned by their definition.
//
// Takes no lock: definitions are built at start-up on the main thread and
// only read afterwards.
#pragma once

#include "runtime/objects/intrinsic_types.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

struct ObjectDefinition;
struct EventDescriptor;

// ---- Type descriptors ----

enum : int32_t {
    kTypeKindIntrinsic = 0,   // an IntrinsicTypeRecord
    kTypeKindArray = 1,       // an ArrayTypeDescriptor
    kTypeKindClassName = 2,   // a class named elsewhere; its text is empty
    kTypeKindClass = 3,       // an ObjectDefinition
};

struct TypeDescriptor {
    int32_t kind;
};

struct ArrayTypeDescriptor : TypeDescriptor {
    TypeDescriptor const* elementType;
    int32_t dimensions;
};

inline TypeDescriptor const* TypeOf(IntrinsicType type)
{
    return reinterpret_cast<TypeDescriptor const*>(IntrinsicTypeRecordOf(type));
}

inline IntrinsicTypeRecord const* AsIntrinsicType(TypeDescriptor const* type)
{
    return reinterpret_cast<IntrinsicTypeRecord const*>(type);
}

// ---- Static definition records ----

// One run-time function and the name under which it enters the symbol table.
struct MemberDefinition {
    void* toc;            // the function, or nil
    char const* name;
    uint8_t flag;
    uint8_t unused[3];
    uint32_t reserved[4];   // zero in every table
};

// The address of a run-time function as the records hold it. The tables of
// the built-in classes write it `fn(function)`, after `using class_tables::fn;`.
namespace class_tables {
inline void* fn(auto function) { return reinterpret_cast<void*>(function); }
} // namespace class_tables

// The records a built-in class table writes by the function's own name,
// every table through these: a member; a method, and a method accessed
// through a getter and setter, and one with only the assignment form's
// setter, all with only the first flag byte set (a method with other flags
// or an extra word names them); a
// property read and written through a getter and a setter, and one read
// through a getter with no setter, with the record's parameter (0 for
// CLASS_TABLE_READ_ONLY) and, in the _EXTRA forms, its extra word.
#define CLASS_TABLE_MEMBER(f) { class_tables::fn(f), #f, 0, {}, {} }
#define CLASS_TABLE_METHOD(name, type, params, count, function) \
    CLASS_TABLE_METHOD_FLAGS(name, type, params, count, function, 0x4, 0)
#define CLASS_TABLE_METHOD_FLAGS(name, type, params, count, function, flags, extra) \
    { name, type, params, count, CLASS_TABLE_MEMBER(function), {}, 0, flags, extra }
#define CLASS_TABLE_ACCESS(name, type, params, count, getter, setter) \
    { name, type, params, count, CLASS_TABLE_MEMBER(getter), CLASS_TABLE_MEMBER(setter), 0, 0x4, 0 }
#define CLASS_TABLE_SETTER(name, type, params, count, setter) \
    { name, type, params, count, {}, CLASS_TABLE_MEMBER(setter), 0, 0x4, 0 }
#define CLASS_TABLE_PROPERTY(flags, name, type, getter, setter, parameter) \
    CLASS_TABLE_PROPERTY_EXTRA(flags, name, type, getter, setter, parameter, 0)
#define CLASS_TABLE_PROPERTY_EXTRA(flags, name, type, getter, setter, parameter, extra) \
    { flags, name, type, class_tables::fn(getter), #getter, class_tables::fn(setter), #setter, parameter, extra }
#define CLASS_TABLE_READ_ONLY_AT(flags, name, type, getter, parameter) \
    CLASS_TABLE_READ_ONLY_EXTRA(flags, name, type, getter, parameter, 0)
#define CLASS_TABLE_READ_ONLY_EXTRA(flags, name, type, getter, parameter, extra) \
    { flags, name, type, class_tables::fn(getter), #getter, nullptr, nullptr, parameter, extra }
#define CLASS_TABLE_READ_ONLY(flags, name, type, getter) CLASS_TABLE_READ_ONLY_AT(flags, name, type, getter, 0)
// A String property kept in a field of the object, read and written by the
// generic accessors with the field's offset as their parameter.
#define CLASS_TABLE_STRING_FIELD(name, Object, field)                                         \
    CLASS_TABLE_PROPERTY(0x4, name, TypeOf(IntrinsicType::String), stringGetter, stringSetter, \
                         int32_t(offsetof(Object, field)))

// Flag bits of property, method and event records that the builders read.
inline constexpr uint32_t kRecordFlagFirst = 0x4;        // first flag byte
inline constexpr uint32_t kRecordFlagSecond = 0x8;       // second flag byte
inline constexpr uint32_t kRecordFlagThird = 0x804;      // both bits: third flag byte (and the first)
inline constexpr uint32_t kRecordFlagMember = 0x4000;    // property flags / user flags 1
inline constexpr uint32_t kRecordFlagWide = 0x14000;     // both bits: property flags / user flags 0x21
inline constexpr uint32_t kRecordFlagProperty10 = 0x2000;   // property flags 0x10

// Property flags and user flags made from record flags.
inline constexpr uint32_t kMemberFlagsOne = 0x1;
inline constexpr uint32_t kMemberFlagsWide = 0x21;
inline constexpr uint32_t kPropertyFlags10 = 0x10;
inline constexpr uint32_t kUserFlagReadOnly = 0x1;          // a property without setter
inline constexpr uint32_t kUserFlagSystemPropertyVirtual = 0x80;   // never set on a method of a class table
inline constexpr uint32_t kEventUserFlags = 0x21;

struct PropertyDefinition {
    uint32_t flags;
    char const* name;
    TypeDescriptor const* type;
    void* getter;              // (object, parameter) -> value
    char const* getterName;
    void* setter;              // (object, parameter, value); nil for read-only
    char const* setterName;
    int32_t parameter;         // a field offset for the generic accessors, or a selector
    uint32_t extra;            // 0 or 0xFFFFFF7F; copied
};

inline constexpr uint32_t kParameterByRef = 0x1;
inline constexpr uint32_t kParameterOptional = 0x100;   // has a default value

struct ParameterDefinition {
    char const* name;
    TypeDescriptor const* type;   // nil for a class type the creator patches
    uint32_t flags;
    uintptr_t defaultValue;       // an integer, 0/1, a colour, or a StringRecord* (nil is "")
    uint32_t isParamArray;        // 1: collects the remaining arguments
    uint32_t reserved[3];
};

enum : int32_t {
    kExtensionNone = 0,
    kExtensionExtends = 1,   // the first parameter is the extended object
    kExtensionAssigns = 2,   // the last parameter takes the assigned value
    kExtensionBoth = 3,
};

struct MethodDefinition {
    char const* name;
    TypeDescriptor const* returnType;   // nil for no result
    ParameterDefinition* parameters;
    int32_t parameterCount;
    MemberDefinition function;
    MemberDefinition setter;            // the assignment form; nil in built-in tables
    int32_t extensionForm;
    uint32_t flags;
    uint32_t extra;
};

struct EventDefinition {
    uint32_t flags;
    char const* name;
    char const* parameterText;    // as the application writes it; nil for none
    char const* returnTypeText;   // nil for none
    EventDescriptor* descriptor;  // nil in the data; the builder stores its descriptor
    uint32_t extra;
};

struct ConstantDefinition {
    uint32_t flags;
    char const* name;
    int32_t kind;
    char const* valueText;
};

static_assert(sizeof(MemberDefinition) == 28, "7 words");
static_assert(sizeof(PropertyDefinition) == 36, "9 words");
static_assert(offsetof(PropertyDefinition, parameter) == 28, "parameter is word 8");
static_assert(sizeof(ParameterDefinition) == 32, "8 words");
static_assert(offsetof(ParameterDefinition, defaultValue) == 12, "default is word 4");
static_assert(sizeof(MethodDefinition) == 84, "21 words");
static_assert(offsetof(MethodDefinition, function) == 16, "function from word 5");
static_assert(offsetof(MethodDefinition, setter) == 44, "setter from word 12");
static_assert(offsetof(MethodDefinition, extensionForm) == 72, "extension form is word 19");
static_assert(sizeof(EventDefinition) == 24, "6 words");
static_assert(offsetof(EventDefinition, descriptor) == 16, "descriptor slot is word 5");
static_assert(sizeof(ConstantDefinition) == 16, "4 words");

// ---- Member descriptors ----

// The three flag bytes of a descriptor, from record flags.
struct DescriptorFlags {
    uint8_t first;
    uint8_t second;
    uint8_t third;
};
DescriptorFlags DescriptorFlagsOf(uint32_t recordFlags);
// 0x21, 1 or 0 from the 0x14000 and 0x4000 bits.
uint32_t MemberFlagsOf(uint32_t recordFlags);

// The common base: virtual operations in this slot order, then the fields.
// Descriptors come from the runtime's allocation operator (RuntimeNew) and
// own their strings.
struct MemberDescriptor {
    virtual MemberDescriptor* GetNext() const { return next; }
    virtual void SetNext(MemberDescriptor* descriptor) { next = descriptor; }
    // The address of the definition's list-head field for this kind.
    virtual void* GetListHead(ObjectDefinition* definition) = 0;
    virtual ~MemberDescriptor() = default;

    DescriptorFlags flags {};
    uint32_t extra { 0 };
    MemberDescriptor* next { nullptr };
};

enum : int32_t {
    kPropertyKindStatic = 0,   // from a static table
    kPropertyKindPlugin = 3,   // declared by a plug-in: no property-table slot
};

struct PropertyDescriptor final : MemberDescriptor {
    void* GetListHead(ObjectDefinition* definition) override;
    PropertyDescriptor* Next() const { return static_cast<PropertyDescriptor*>(next); }

    TALVstring name;
    TypeDescriptor const* type { nullptr };
    uint32_t propertyFlags { 0 };
    uint32_t userFlags { 0 };
    void* getter { nullptr };
    char const* getterName { nullptr };
    void* setter { nullptr };
    char const* setterName { nullptr };
    int32_t parameter { 0 };
    int32_t mPropertyTableIndex { -1 };
    int32_t kind { kPropertyKindStatic };
    void* pluginProperty { nullptr };
};

struct MethodDescriptor final : MemberDescriptor {
    void* GetListHead(ObjectDefinition* definition) override;
    MethodDescriptor* Next() const { return static_cast<MethodDescriptor*>(next); }

    TALVstring name;
    TALVstring declaration;
    TALVstring returnTypeText;
    uint32_t userFlags { 0 };
    MethodDefinition record {};
    TALVstring alternativeName;   // replaces the name in signatures when not empty
};

struct EventDescriptor final : MemberDescriptor {
    void* GetListHead(ObjectDefinition* definition) override;
    EventDescriptor* Next() const { return static_cast<EventDescriptor*>(next); }
    ~EventDescriptor() override;

    TALVstring name;
    TALVstring parameterText;
    TALVstring returnTypeText;
    int32_t eventNumber { 0 };
    uint32_t userFlags { kEventUserFlags };
    // A plug-in event's private parameter table (names from CStringDuplicate),
    // freed with the descriptor.
    ParameterDefinition* parameters { nullptr };
    int32_t parameterCount { 0 };
};

// A handler that a class supplies for an event one of its ancestors declares.
struct HookInstanceDescriptor final : MemberDescriptor {
    void* GetListHead(ObjectDefinition* definition) override;
    HookInstanceDescriptor* Next() const { return static_cast<HookInstanceDescriptor*>(next); }

    TALVstring eventName;
    int32_t eventNumber { 0 };   // set when the class is converted
    void* function { nullptr };
};

// Destroys and frees every descriptor of a list; the head becomes nil.
template <typename Descriptor>
void DestroyDescriptorList(Descriptor*& head)
{
    while (Descriptor* descriptor = head) {
        head = descriptor->Next();
        descriptor->~Descriptor();
        RuntimeFreeBlock(descriptor);
    }
}

// ---- Object definitions ----

// One implemented interface: methodTable[k] (k >= 1) holds the function that
// implements the interface's k-th method; index 0 is not used; count is the
// number of words (the interface's method count plus 1).
struct InterfaceLink {
    InterfaceLink* next;
    ObjectDefinition* interfaceDefinition;
    void** methodTable;
    int32_t count;
};

// A class, interface or module before it has a RuntimeClass; at the same
// time a type descriptor of kind 3. Construction links it at the head of the
// process-wide definition list; destruction frees its descriptors and links
// and unlinks it. A creator keeps its definition in a function-local static,
// so it is constructed on the first call and destroyed at exit.
struct ObjectDefinition : TypeDescriptor {
    ObjectDefinition();
    ~ObjectDefinition();
    ObjectDefinition(ObjectDefinition const&) = delete;
    ObjectDefinition& operator=(ObjectDefinition const&) = delete;

    uint8_t built { 0 };          // set by the creator when complete
    uint8_t flag2 { 0 };          // set by a few creators; not read by the runtime
    uint8_t flag3 { 0 };
    uint32_t flagWord { 0 };      // a mask some creators set; not read by the runtime
    PropertyDescriptor* members { nullptr };
    ObjectDefinition* super { nullptr };
    uint32_t bindingMark { 0 };
    TALVstring className;
    uint8_t builtIn { 0 };        // made by a creator of the runtime
    uint8_t builtInFlag2 { 0 };   // set by many creators; not read by the runtime
    uint8_t builtInFlag3 { 0 };
    int32_t mPropertyTableSize { 0 };
    ObjectDefinition* next { nullptr };   // the list of all definitions
    uint32_t objectSize { sizeof(RuntimeObject) };
    int32_t unusedWord { -1 };
    TALVstring unusedText;
    MethodDescriptor* methods { nullptr };
    EventDescriptor* hooks { nullptr };
    HookInstanceDescriptor* hookInstances { nullptr };
    void* menuHandlers { nullptr };   // always empty
    InterfaceLink* interfaces { nullptr };
    uint8_t isInterface { 0 };
    MemberDefinition initializer {};
    MemberDefinition finalizer {};
};

// ---- Operations on definitions ----

// The module names of these reports.
inline constexpr char kDefinitionModule[] = "ObjectDefinition";
inline constexpr char kDescriptorModule[] = "objects";
inline constexpr char kBuildersModule[] = "runctl";

extern "C" {
PropertyDescriptor* ObjectDefinitionGetMembers(ObjectDefinition* definition);
// The address of the member-list field, or nil when the list is empty.
PropertyDescriptor** ObjectDefinitionMemberListHead(ObjectDefinition* definition);
// Replaces the head; the old list is not freed.
void ObjectDefinitionSetMembers(ObjectDefinition* definition, PropertyDescriptor* head);
void ObjectDefinitionAddInterface(ObjectDefinition* definition, ObjectDefinition* interfaceDefinition);
bool ObjectDefinitionIsA(ObjectDefinition const* definition, ObjectDefinition const* other);
void ObjectDefinitionNumberProperties(ObjectDefinition* definition);
// Fills the interface links' method tables once; false (and an error-2
// report) when an interface method has no implementation along the chain.
bool ObjectDefinitionBindInterfaces(ObjectDefinition* definition);
InterfaceLink* InterfaceLinkConstructor(void* storage);
void InterfaceLinkDestructor(InterfaceLink* link);

// The newest definition; the others follow through next.
ObjectDefinition* ObjectDefinitionFirst();

// ---- Builders ----

// A new property-descriptor list in table order; nil for a count of 0.
PropertyDescriptor* ClassBuildProperties(PropertyDefinition const* table, int32_t count);
// Replace the definition's method or event list.
void ClassAddMethods(ObjectDefinition* definition, MethodDefinition const* table, int32_t count);
void ClassAddEvents(ObjectDefinition* definition, EventDefinition* table, int32_t count);
// Constants are the compiler's: nothing is kept.
void ClassAddConstants(ObjectDefinition* definition, ConstantDefinition const* table, int32_t count);

// ---- Descriptor texts ----

StringRecord* TypeDescriptorText(TypeDescriptor const* type);
StringRecord* TypeDescriptorSignatureCode(TypeDescriptor const* type);
StringRecord* MethodDescriptorReturnTypeText(MethodDescriptor const* method);
StringRecord* MethodDescriptorBuildDeclaration(MethodDescriptor const* method);
StringRecord* MethodDescriptorSignature(MethodDescriptor const* method, TypeDescriptor const* selfType,
                                        bool assignmentForm);
void MethodDefinitionClear(MethodDefinition* method);

// ---- Event handlers ----

// The handler the object has for the event, or nil.
void* ObjectGetEventInstance(RuntimeObject* object, EventDescriptor const* event);
// The function of the first hook instance with that event number in the
// definition held by the reference's second word and then its ancestors.
void* RuntimeFindHookCode(void* reference, int32_t eventNumber);
}

// The handler the object has for the named event of the definition's class
// (or an ancestor's), or nil.
void* AppEventHandler(RuntimeObject* app, ObjectDefinition* definition, char const* name);

// The root class Object: 24 bytes, no members.
ObjectDefinition* ObjectClassDefinition();

// The common first steps of a creator, after its "already built" test: kind
// 3, the class name (ASCII), the instance size, the superclass and the
// built-in mark. The class name goes first, so that a creator reached again
// while it fills its tables (a class whose members take its own type, or two
// classes that name each other) returns the definition as it stands.
void DefinitionBegin(ObjectDefinition* definition, char const* className, uint32_t objectSize,
                     ObjectDefinition* super);

// C++ forms of the texts, for runtime code.
TALVstring TypeText(TypeDescriptor const* type);
TALVstring TypeSignatureCode(TypeDescriptor const* type);
TALVstring MethodSignatureText(MethodDescriptor const* method, TypeDescriptor const* selfType,
                               bool assignmentForm);
