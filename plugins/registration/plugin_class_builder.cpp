// plugins/registration/plugin_class_builder.cpp
//
// Plug-in records become class definitions: PluginFinishLoading builds every
// registered class once all libraries have run, a plug-in superclass before
// its subclasses whatever the registration order; a class made into a class
// record before that (used while a library runs) is built at its first use
// and left as it is. A property whose type is unknown, and a method or
// event whose declaration does not parse, is left out of the class silently.
//
// Plug-in members are marked in the method records: the function's member
// record has flag kMemberKindPluginFunction, the assignment form's
// kMemberKindPluginSetter, and the first reserved word of each holds the
// plug-in and the second the library's method entry.
#include "plugins/registration/plugin_registration.h"

#include "plugins/declarations/declaration_parser.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/intrinsic_types.h"
#include "text/strings/string_fields.h"
#include "runtime/utility.h"

#include <cstring>

namespace {

constexpr int32_t kLineLoadingPlugin = 700;
constexpr int32_t kLineBuildMethod = 760;
constexpr int32_t kLineDuplicateEvent = 820;

constexpr uint8_t kMemberKindPluginFunction = 2;
constexpr uint8_t kMemberKindPluginSetter = 5;
constexpr int32_t kObjectHeaderSize = sizeof(RuntimeObject);
constexpr int32_t kControlDataBase = 128;

// The extra record of a plug-in property descriptor: {plug-in, 0, entry}.
struct PluginPropertyExtra {
    PluginRecord* plugin;
    uint32_t zero;
    PluginPropertyDefinition* property;
};

// While PluginFinishLoading runs: a build outside it is one on first use.
bool g_finishing = false;

TALVstring ascii(char const* text) { return TALVstring::FromCString(text ? text : "", kEncodingASCII); }

int32_t declared_event_count(ObjectDefinition const* definition)
{
    int32_t count = 0;
    for (ObjectDefinition const* d = definition->super; d; d = d->super)
        for (EventDescriptor const* e = d->hooks; e; e = e->Next())
            ++count;
    return count;
}

void mark_plugin_member(MemberDefinition& member, uint8_t kind, PluginRecord* plugin,
                        PluginMethodDefinition const* method)
{
    member.flag = kind;
    member.reserved[0] = uint32_t(reinterpret_cast<uintptr_t>(plugin));
    member.reserved[1] = uint32_t(reinterpret_cast<uintptr_t>(method));
}

bool build_method_definition(PluginMethodDefinition const* entry, MethodDefinition& out,
                             TALVstring& name)
{
    MethodDefinitionClear(&out);
    ParsedDeclaration parsed;
    if (!PluginParseDeclaration(entry->declaration, parsed))
        return false;
    name = parsed.name;
    out.name = CStringDuplicate(parsed.name.CString());
    out.returnType = parsed.returnType;
    out.parameters = parsed.parameters;
    out.parameterCount = parsed.parameterCount;
    out.extensionForm = parsed.isExtends && parsed.isAssigns ? kExtensionBoth
        : parsed.isExtends                                   ? kExtensionExtends
        : parsed.isAssigns                                   ? kExtensionAssigns
                                                             : kExtensionNone;
    if (entry->function)
        out.function.toc = entry->function;
    if (entry->setter)
        out.setter.toc = entry->setter;
    return true;
}

void add_interfaces(ObjectDefinition* definition, char const* interfaces)
{
    if (!interfaces || !*interfaces)
        return;
    TALVstring text = ascii(interfaces);
    TALVstring separator = ascii(",");
    int32_t const count = StringCountFields(text.record(), separator.record());
    for (int32_t i = 1; i <= count; ++i) {
        TALVstring field = TALVstring::adopt(StringNthField(text.record(), separator.record(), i));
        ObjectDefinition* found = PluginFindClass(field.CString());
        if (found && found->isInterface)
            ObjectDefinitionAddInterface(definition, found);
    }
}

} // namespace

void PluginBuildClass(PluginClassEntry* entry)
{
    PluginClassDefinition* record = entry->ClassRecord();
    ObjectDefinition* d = &entry->definition;
    ObjectDefinition* super = nullptr;
    if (record->superName && *record->superName)
        super = PluginFindClass(record->superName);
    // A class that is its own ancestor through plug-in classes would make
    // the superclass chain a loop: the class being built has none.
    entry->building = true;
    PluginClassEntry* superEntry = super ? PluginEntryOfDefinition(super) : nullptr;
    if (superEntry && superEntry->building)
        super = nullptr;
    if (!super) {
        d->objectSize = uint32_t(record->dataSize + kObjectHeaderSize);
        record->dataOffset = kObjectHeaderSize;
    } else {
        if (superEntry && (superEntry->ClassRecord()->dataOffset == 0 || !superEntry->built))
            PluginBuildClass(superEntry);
        d->objectSize = super->objectSize + uint32_t(record->dataSize);
        d->super = super;
        record->dataOffset = int32_t(super->objectSize);
    }
    for (int32_t i = 0; record->properties && i < record->propertyCount; ++i)
        PluginBuildProperty(entry->plugin, d, &record->properties[i], false);
    bool const shortEntries = PluginShortMethodEntries(record->version);
    for (int32_t i = 0; record->methods && i < record->methodCount; ++i)
        PluginBuildMethod(entry->plugin, d, PluginMethodAt(record->methods, i, shortEntries));
    for (int32_t i = 0; record->events && i < record->eventCount; ++i)
        PluginBuildEvent(d, &record->events[i]);
    for (int32_t i = 0; record->eventInstances && i < record->eventInstanceCount; ++i) {
        auto* hook = RuntimeNew<HookInstanceDescriptor>();
        hook->eventName = ascii(record->eventInstances[i].eventName);
        hook->function = record->eventInstances[i].function;
        hook->next = d->hookInstances;
        d->hookInstances = hook;
    }
    add_interfaces(d, record->interfaces);
    entry->building = false;
    entry->built = true;
    entry->builtOnUse = !g_finishing;
}

void PluginBuildClassBeforeUse(ObjectDefinition* definition)
{
    PluginClassEntry* const entry = PluginEntryOfDefinition(definition);
    if (entry && !entry->built && !entry->building)
        PluginBuildClass(entry);
}

void PluginBuildProperty(PluginRecord* plugin, ObjectDefinition* definition,
                         PluginPropertyDefinition* property, bool isControl)
{
    int32_t const base = isControl ? kControlDataBase : kObjectHeaderSize;
    auto* descriptor = RuntimeNew<PropertyDescriptor>();
    descriptor->propertyFlags = kPropertyFlags10;
    descriptor->kind = kPropertyKindPlugin;
    descriptor->parameter = property->fieldOffset;
    descriptor->name = ascii(property->name);
    auto* extra = static_cast<PluginPropertyExtra*>(RuntimeAllocateBlock(sizeof(PluginPropertyExtra)));
    *extra = { plugin, 0, property };
    descriptor->pluginProperty = extra;
    property->flags |= kPluginPropertyBuilt;

    TypeDescriptor const* type = PluginIntrinsicTypeByName(property->typeName);
    if (!type)
        type = PluginFindClass(property->typeName);
    descriptor->type = type;
    if (property->flags & kPluginPropertyMarked)
        descriptor->propertyFlags |= kMemberFlagsOne;

    // Generic accessors read the field at its offset in the library's data.
    bool const genericGetter = uintptr_t(property->getter) == kPluginGenericAccessor;
    bool const genericSetter = uintptr_t(property->setter) == kPluginGenericAccessor;
    bool const invalidates = isControl && (property->flags & kPluginPropertyInvalidates);
    int32_t const field = property->fieldOffset + base;
    if (genericGetter) {
        descriptor->getter = reinterpret_cast<void*>(&intGetter);
        descriptor->parameter = field;
    } else if (property->getter) {
        descriptor->getter = property->getter;
    }
    if (genericSetter) {
        descriptor->setter = invalidates ? reinterpret_cast<void*>(&intInvalidateSetter)
                                         : reinterpret_cast<void*>(&intSetter);
        descriptor->parameter = field;
    } else if (property->setter) {
        descriptor->setter = property->setter;
    }
    if (type == TypeOf(IntrinsicType::String) || type == TypeOf(IntrinsicType::Boolean)
        || (type && type->kind == kTypeKindClass)) {
        bool const isString = type == TypeOf(IntrinsicType::String);
        bool const isBoolean = type == TypeOf(IntrinsicType::Boolean);
        if (genericGetter)
            descriptor->getter = isString ? reinterpret_cast<void*>(&stringGetter)
                : isBoolean               ? reinterpret_cast<void*>(&boolGetter)
                                          : reinterpret_cast<void*>(&objGetter);
        if (genericSetter)
            descriptor->setter = isString
                ? (invalidates ? reinterpret_cast<void*>(&stringInvalidateSetter)
                               : reinterpret_cast<void*>(&stringSetter))
                : isBoolean ? (invalidates ? reinterpret_cast<void*>(&boolInvalidateSetter)
                                           : reinterpret_cast<void*>(&boolSetter))
                            : (invalidates ? reinterpret_cast<void*>(&objInvalidateSetter)
                                           : reinterpret_cast<void*>(&objSetter));
    }
    if (!descriptor->setter)
        descriptor->userFlags |= kUserFlagReadOnly;
    if (!type) {
        // Unknown type: the property is left out.
        RuntimeFreeBlock(extra);
        RuntimeDelete(descriptor);
        return;
    }
    descriptor->next = definition->members;
    definition->members = descriptor;
}

void PluginBuildMethod(PluginRecord* plugin, ObjectDefinition* definition,
                       PluginMethodDefinition const* method)
{
    if (!plugin || !definition || !method) {
        ReportFailedAssertion(kPluginModule, kLineBuildMethod, "plugin and defn and meth");
        if (!definition || !method)
            return;
    }
    auto* descriptor = RuntimeNew<MethodDescriptor>();
    descriptor->declaration = ascii(method->declaration);
    TALVstring name;
    if (!build_method_definition(method, descriptor->record, name)) {
        RuntimeDelete(descriptor);
        return;
    }
    descriptor->name = name;
    if (descriptor->record.function.toc)
        mark_plugin_member(descriptor->record.function, kMemberKindPluginFunction, plugin, method);
    if (descriptor->record.setter.toc)
        mark_plugin_member(descriptor->record.setter, kMemberKindPluginSetter, plugin, method);
    descriptor->returnTypeText = TALVstring::adopt(MethodDescriptorReturnTypeText(descriptor));
    descriptor->declaration = TALVstring::adopt(MethodDescriptorBuildDeclaration(descriptor));
    descriptor->next = definition->methods;
    definition->methods = descriptor;
}

void PluginBuildEvent(ObjectDefinition* definition, PluginEventDefinition* event)
{
    ParsedDeclaration parsed;
    if (!PluginParseDeclaration(event->declaration, parsed))
        return;
    auto* descriptor = RuntimeNew<EventDescriptor>();
    descriptor->name = parsed.name;
    descriptor->parameterText = parsed.parameterText;
    descriptor->returnTypeText = parsed.returnTypeText;
    descriptor->parameters = parsed.parameters;
    descriptor->parameterCount = parsed.parameterCount;
    // The event's own return type is not kept: the text stands for it.
    if (parsed.returnType && parsed.returnType->kind == kTypeKindArray)
        RuntimeFreeBlock(const_cast<TypeDescriptor*>(parsed.returnType));
    if (!definition->hooks) {
        descriptor->eventNumber = declared_event_count(definition);
        definition->hooks = descriptor;
    } else {
        EventDescriptor* last = definition->hooks;
        for (EventDescriptor* e = definition->hooks; e; e = e->Next()) {
            if (TALVstring::CompareText(e->name, descriptor->name) == 0) {
                TALVstring message = ascii("Duplicate name found while trying to build class events.  "
                                           "Matched names are: ");
                message.Append(e->name);
                ReportFailedAssertion(kPluginModule, kLineDuplicateEvent, "tail->name != h->name",
                                      message.CString());
            }
            last = e;
        }
        descriptor->eventNumber = last->eventNumber + 1;
        last->next = descriptor;
    }
    event->descriptor = descriptor;
}

extern "C" {

void PluginFinishLoading(PluginClassEntry* stop)
{
    // A class built on first use has a class record made from it already:
    // building it again would leave that record behind its definition.
    g_finishing = true;
    for (PluginClassEntry* e = PluginClassListHead(); e && e != stop; e = e->next)
        if (!e->builtOnUse)
            e->ClassRecord()->dataOffset = 0;
    for (PluginClassEntry* e = PluginClassListHead(); e && e != stop; e = e->next) {
        if (e->ClassRecord()->dataOffset != 0)
            continue;   // built already, as the superclass of an earlier one or on first use
        if (PluginCurrent())
            ReportFailedAssertion(kPluginModule, kLineLoadingPlugin, "!loadingPlugin");
        PluginSetCurrent(e->plugin);
        PluginBuildClass(e);
        PluginSetCurrent(nullptr);
    }
    for (PluginClassEntry* e = PluginClassListHead(); e && e != stop; e = e->next)
        e->builtOnUse = false;
    g_finishing = false;
}

// The generic setters of control properties: a console program has no
// panes, so after the plain setter there is nothing to invalidate.
void intInvalidateSetter(RuntimeObject* object, int32_t offset, int32_t value)
{
    intSetter(object, offset, value);
}

void boolInvalidateSetter(RuntimeObject* object, int32_t offset, uint8_t value)
{
    boolSetter(object, offset, value);
}

void stringInvalidateSetter(RuntimeObject* object, int32_t offset, StringRecord* value)
{
    stringSetter(object, offset, value);
}

void objInvalidateSetter(RuntimeObject* object, int32_t offset, RuntimeObject* value)
{
    objSetter(object, offset, value);
}

} // extern "C"
