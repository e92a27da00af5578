// runtime/objects/object_definition.cpp
//
// Object definitions: construction and destruction, the process-wide list of
// definitions (newest first), the member list, implemented interfaces and
// their binding by method name, the subclass test and the numbering of
// properties. Invariant: every constructed definition is on the list until
// it is destroyed; a definition's descriptors and links are its own.
#include "runtime/objects/class_definitions.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"

#include <cstring>

namespace {

constexpr int32_t kLineMissingInterfaceMethod = 3348;

// Every definition's interfaces are bound once: nothing changes this value.
constexpr uint32_t kBindingGeneration = 1;

ObjectDefinition* g_first_definition = nullptr;

// The parameter names of a plug-in's private copy of a parameter table.
void free_parameter_table(ParameterDefinition* parameters, int32_t count)
{
    if (!parameters)
        return;
    for (int32_t i = 0; i < count; ++i)
        PtrDispose(const_cast<char*>(parameters[i].name));
    RuntimeFreeBlock(parameters);
}

int32_t method_count(ObjectDefinition const* definition)
{
    int32_t count = 0;
    for (MethodDescriptor* m = definition->methods; m; m = m->Next())
        ++count;
    return count;
}

// The first method of that name along the chain, most derived first.
MethodDescriptor const* find_method_named(ObjectDefinition const* definition, TALVstring const& name)
{
    for (ObjectDefinition const* d = definition; d; d = d->super) {
        for (MethodDescriptor const* m = d->methods; m; m = m->Next()) {
            if (TALVstring::CompareText(m->name, name) == 0)
                return m;
        }
    }
    return nullptr;
}

// Fills one link's table; false when an interface method is missing. The
// slots are cleared first, so that a failed binding leaves nil, never a
// stray word, where nothing was found.
bool bind_link(ObjectDefinition const* definition, InterfaceLink* link)
{
    if (link->methodTable)
        RuntimeFreeBlock(link->methodTable);
    link->methodTable = nullptr;
    link->count = 0;
    ObjectDefinition const* theInterface = link->interfaceDefinition;
    int32_t count = theInterface ? method_count(theInterface) : 0;
    uint32_t bytes = uint32_t(count + 1) * sizeof(void*);
    link->methodTable = static_cast<void**>(RuntimeAllocateBlock(bytes));
    std::memset(link->methodTable, 0, bytes);
    link->count = count + 1;
    if (!theInterface)
        return true;
    int32_t k = 1;
    for (MethodDescriptor const* m = theInterface->methods; m; m = m->Next(), ++k) {
        MethodDescriptor const* implementation = find_method_named(definition, m->name);
        if (!implementation) {
            ReportRuntimeError(kReportFromRuntime, kRuntimeErrorInvalidClassDefinition,
                               kDefinitionModule, kLineMissingInterfaceMethod, nullptr, nullptr);
            return false;
        }
        link->methodTable[k] = implementation->record.function.toc;
    }
    return true;
}

} // namespace

ObjectDefinition::ObjectDefinition() : TypeDescriptor { kTypeKindClass }
{
    next = g_first_definition;
    g_first_definition = this;
}

ObjectDefinition::~ObjectDefinition()
{
    DestroyDescriptorList(members);
    // A plug-in definition's methods have private parameter tables.
    while (MethodDescriptor* method = methods) {
        methods = method->Next();
        if (!builtIn)
            free_parameter_table(method->record.parameters, method->record.parameterCount);
        RuntimeDelete(method);
    }
    DestroyDescriptorList(hooks);
    DestroyDescriptorList(hookInstances);
    for (ObjectDefinition** link = &g_first_definition; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
    while (InterfaceLink* link = interfaces) {
        interfaces = link->next;
        InterfaceLinkDestructor(link);
        RuntimeFreeBlock(link);
    }
    // className and unusedText release themselves.
}

void* PropertyDescriptor::GetListHead(ObjectDefinition* definition)
{
    return ObjectDefinitionMemberListHead(definition);
}

void* MethodDescriptor::GetListHead(ObjectDefinition* definition) { return &definition->methods; }

void* EventDescriptor::GetListHead(ObjectDefinition* definition) { return &definition->hooks; }

void* HookInstanceDescriptor::GetListHead(ObjectDefinition* definition)
{
    return &definition->hookInstances;
}

EventDescriptor::~EventDescriptor() { free_parameter_table(parameters, parameterCount); }

extern "C" {

ObjectDefinition* ObjectDefinitionFirst() { return g_first_definition; }

PropertyDescriptor* ObjectDefinitionGetMembers(ObjectDefinition* definition)
{
    return definition->members;
}

PropertyDescriptor** ObjectDefinitionMemberListHead(ObjectDefinition* definition)
{
    return definition->members ? &definition->members : nullptr;
}

void ObjectDefinitionSetMembers(ObjectDefinition* definition, PropertyDescriptor* head)
{
    definition->members = head;
}

InterfaceLink* InterfaceLinkConstructor(void* storage)
{
    return new (storage) InterfaceLink {};
}

void InterfaceLinkDestructor(InterfaceLink* link)
{
    if (link && link->methodTable) {
        RuntimeFreeBlock(link->methodTable);
        link->methodTable = nullptr;
    }
}

void ObjectDefinitionAddInterface(ObjectDefinition* definition, ObjectDefinition* interfaceDefinition)
{
    InterfaceLink* link = InterfaceLinkConstructor(RuntimeAllocateBlock(sizeof(InterfaceLink)));
    link->interfaceDefinition = interfaceDefinition;
    link->next = definition->interfaces;
    definition->interfaces = link;
}

bool ObjectDefinitionIsA(ObjectDefinition const* definition, ObjectDefinition const* other)
{
    for (ObjectDefinition const* d = definition; d; d = d->super) {
        if (d == other)
            return true;
    }
    return false;
}

void ObjectDefinitionNumberProperties(ObjectDefinition* definition)
{
    int32_t index = 0;
    if (definition->super) {
        ObjectDefinitionNumberProperties(definition->super);
        index = definition->super->mPropertyTableSize;
    }
    for (PropertyDescriptor* p = definition->members; p; p = p->Next()) {
        if (p->kind != kPropertyKindPlugin)
            p->mPropertyTableIndex = index++;
    }
    definition->mPropertyTableSize = index;
}

bool ObjectDefinitionBindInterfaces(ObjectDefinition* definition)
{
    if (definition->isInterface)
        return true;
    if (definition->bindingMark == kBindingGeneration)
        return true;
    definition->bindingMark = kBindingGeneration;
    for (InterfaceLink* link = definition->interfaces; link; link = link->next) {
        if (!bind_link(definition, link))
            return false;
    }
    ObjectDefinition* super = definition->super;
    if (!definition->builtIn && super && super->bindingMark != kBindingGeneration)
        ObjectDefinitionBindInterfaces(super);
    return true;
}

} // extern "C"
