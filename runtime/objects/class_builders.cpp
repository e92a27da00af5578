// runtime/objects/class_builders.cpp
//
// The builders that turn static definition records into a definition's
// descriptor lists (properties, methods, events; constants are the
// compiler's and are not kept), the common first steps of a creator, and
// the root class Object. Lists keep table order. The builders trust their
// tables: a count larger than the table is a fault of the creator.
#include "runtime/objects/class_definitions.h"

#include "runtime/memory/memory.h"

namespace {

// Appends to a list through a pointer to its last link.
template <typename Descriptor>
struct ListBuilder {
    // Stays nil when nothing is appended, which is how a count of 0 yields a nil list.
    Descriptor* head { nullptr };
    Descriptor* last { nullptr };
    void Append(Descriptor* descriptor)
    {
        if (last)
            last->SetNext(descriptor);
        else
            head = descriptor;
        // Keeping the last link makes an append independent of the list's length and preserves
        // table order. A new descriptor's next is nil, so the list is always terminated.
        last = descriptor;
    }
};

TALVstring ascii(char const* text) { return TALVstring::FromCString(text ? text : "", kEncodingASCII); }

// Counts the events declared by the ancestors, leaving out the definition's own. The ancestors'
// event lists must be complete by then, or the numbers given in ClassAddEvents would start too
// low.
int32_t declared_event_count(ObjectDefinition const* definition)
{
    int32_t count = 0;
    for (ObjectDefinition const* d = definition->super; d; d = d->super) {
        for (EventDescriptor const* e = d->hooks; e; e = e->Next())
            ++count;
    }
    return count;
}

} // namespace

void DefinitionBegin(ObjectDefinition* definition, char const* className, uint32_t objectSize,
                     ObjectDefinition* super)
{
    definition->kind = kTypeKindClass;
    // From here on the creators' name test succeeds, so a nested call returns this definition even
    // though its lists are still empty.
    definition->className = ascii(className);
    definition->objectSize = objectSize;
    definition->super = super;
    definition->builtIn = 1;
}

ObjectDefinition* ObjectClassDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Object", sizeof(RuntimeObject), nullptr);
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

// Builds the list without attaching it to a definition; the caller has to store the returned head.
PropertyDescriptor* ClassBuildProperties(PropertyDefinition const* table, int32_t count)
{
    ListBuilder<PropertyDescriptor> list;
    for (int32_t i = 0; i < count; ++i) {
        PropertyDefinition const& record = table[i];
        auto* property = RuntimeNew<PropertyDescriptor>();
        property->name = ascii(record.name);
        property->type = record.type;
        property->getter = record.getter;
        // The accessor names are kept as plain pointers into the table's data, so those strings
        // must live as long as the descriptor.
        property->getterName = record.getterName;
        property->setter = record.setter;
        property->setterName = record.setterName;
        property->parameter = record.parameter;
        property->flags = DescriptorFlagsOf(record.flags);
        property->extra = record.extra;
        // For example, record flags 0x6000 give 0x1 from the 0x4000 bit and 0x10 from the 0x2000
        // bit, together 0x11.
        property->propertyFlags = MemberFlagsOf(record.flags)
            | ((record.flags & kRecordFlagProperty10) ? kPropertyFlags10 : 0);
        // This goes into userFlags, not propertyFlags, where the same value 0x1 stands for the
        // 0x4000 record bit.
        if (!record.setter)
            property->userFlags |= kUserFlagReadOnly;
        list.Append(property);
    }
    return list.head;
}

void ClassAddMethods(ObjectDefinition* definition, MethodDefinition const* table, int32_t count)
{
    // Frees the earlier list, so a second call replaces the methods instead of adding to them.
    DestroyDescriptorList(definition->methods);
    ListBuilder<MethodDescriptor> list;
    for (int32_t i = 0; i < count; ++i) {
        MethodDefinition const& record = table[i];
        auto* method = RuntimeNew<MethodDescriptor>();
        // The record and the name must be in place first, since the two text functions below get
        // nothing but the descriptor. The copy is shallow: its parameters still point at the
        // creator's array.
        method->record = record;
        method->name = ascii(record.name);
        method->returnTypeText = TALVstring::adopt(MethodDescriptorReturnTypeText(method));
        method->declaration = TALVstring::adopt(MethodDescriptorBuildDeclaration(method));
        method->flags = DescriptorFlagsOf(record.flags);
        method->extra = record.extra;
        method->userFlags = MemberFlagsOf(record.flags);
        list.Append(method);
    }
    definition->methods = list.head;
}

void ClassAddEvents(ObjectDefinition* definition, EventDefinition* table, int32_t count)
{
    // Numbering continues after the ancestors: with 3 events in the root and 2 in the superclass,
    // the first event here gets number 5 and the next 6.
    int32_t number = declared_event_count(definition);
    DestroyDescriptorList(definition->hooks);
    ListBuilder<EventDescriptor> list;
    for (int32_t i = 0; i < count; ++i) {
        EventDefinition& record = table[i];
        auto* event = RuntimeNew<EventDescriptor>();
        event->name = ascii(record.name);
        if (record.parameterText)
            event->parameterText = ascii(record.parameterText);
        if (record.returnTypeText)
            event->returnTypeText = ascii(record.returnTypeText);
        event->eventNumber = number++;
        event->flags = DescriptorFlagsOf(record.flags);
        event->extra = record.extra;
        // Written back so that code holding the table can reach the descriptor, which is why the
        // table is not const. The definition still owns the descriptor.
        record.descriptor = event;
        list.Append(event);
    }
    definition->hooks = list.head;
}

void ClassAddConstants(ObjectDefinition*, ConstantDefinition const*, int32_t) { }

} // extern "C"
