// runtime/objects/class_records.cpp
//
// Class records: making them with room for their tables, the class list
// (newest first, never freed), type tests, casts and interface method
// tables.
//
// A class record is one block: the 68-byte header, then the interface
// entries in place, then the method, event, accessor and property entries.
// A subclass starts with copies of its base's entries at the same indexes
// (sharing the base's strings) and overwrites or extends them; since the
// interface entries are inherited that way, a type test against an interface
// only looks at the object's own class.
#include "runtime/objects/objects.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"

#include <cstring>

namespace {

constexpr int32_t kLineRegisterNil = 114;
constexpr int32_t kLineMethodCount = 166;
constexpr int32_t kLineInterfaceCount = 168;
constexpr int32_t kLineEventCount = 170;
constexpr int32_t kLinePropertyCount = 182;

// Blocks larger than this cannot be had in a 32-bit process.
constexpr uint64_t kLargestBlock = 0x7FFFFFFF;

RuntimeClass* g_first_class = nullptr;

int32_t at_least_zero(int32_t count)
{
    return count > 0 ? count : 0;
}

// Copies the base's entries to the start of a new table. A new table that is
// too small is reported (when a line is given) and takes what fits.
template <typename Entry>
void copy_entries(Entry* to, int32_t toCount, Entry const* from, int32_t fromCount, int32_t line,
                  char const* condition)
{
    fromCount = at_least_zero(fromCount);
    if (toCount < fromCount) {
        if (line)
            ReportFailedAssertion(kObjectsModule, line, condition);
        fromCount = toCount;
    }
    if (fromCount > 0)
        std::memcpy(to, from, sizeof(Entry) * uint32_t(fromCount));
}

bool descends_from(RuntimeClass const* own, RuntimeClass const* ancestor)
{
    for (RuntimeClass const* c = own; c; c = c->parent) {
        if (c == ancestor)
            return true;
    }
    return false;
}

InterfaceEntry const* interface_entry(RuntimeClass const* own, RuntimeClass const* interfaceClass)
{
    for (int32_t i = 0; i < own->interfaceCount; ++i) {
        if (own->interfaceTable[i].interfaceClass == interfaceClass)
            return &own->interfaceTable[i];
    }
    return nullptr;
}

bool class_named(RuntimeClass const* theClass, TALVstring const& name)
{
    return theClass && TALVstring::CompareText(TALVstring::share(theClass->name), name) == 0;
}

// An automation object stands for any class derived directly from OLEObject.
bool is_automation_cast(RuntimeClass const* own, RuntimeClass const* target)
{
    if (!target->parent)
        return false;
    TALVstring const oleObject = TALVstring::FromCString("OLEObject");
    return class_named(own, oleObject) && class_named(target->parent, oleObject);
}

} // namespace

extern "C" {

RuntimeClass* RuntimeNewClass(RuntimeClass* base, int32_t methodCount, int32_t interfaceCount,
                              int32_t eventCount, int32_t accessorCount, int32_t propertyCount)
{
    methodCount = at_least_zero(methodCount);
    interfaceCount = at_least_zero(interfaceCount);
    eventCount = at_least_zero(eventCount);
    accessorCount = at_least_zero(accessorCount);
    propertyCount = at_least_zero(propertyCount);

    uint64_t size = sizeof(RuntimeClass) + sizeof(InterfaceEntry) * uint64_t(interfaceCount)
        + sizeof(MethodEntry) * uint64_t(methodCount)
        + sizeof(EventTableEntry) * uint64_t(eventCount)
        + sizeof(MethodEntry) * uint64_t(accessorCount)
        + sizeof(RuntimeProperty) * uint64_t(propertyCount);
    auto* out = size <= kLargestBlock
        ? static_cast<RuntimeClass*>(RuntimeAllocateBlock(uint32_t(size)))
        : nullptr;
    if (!out) {
        RaiseNilObjectException();
        return nullptr;
    }
    std::memset(out, 0, uint32_t(size));

    auto* cursor = reinterpret_cast<unsigned char*>(out->interfaceTable + interfaceCount);
    out->methodTable = reinterpret_cast<MethodEntry*>(cursor);
    cursor += sizeof(MethodEntry) * uint32_t(methodCount);
    out->eventTable = reinterpret_cast<EventTableEntry*>(cursor);
    cursor += sizeof(EventTableEntry) * uint32_t(eventCount);
    out->accessorTable = reinterpret_cast<MethodEntry*>(cursor);
    cursor += sizeof(MethodEntry) * uint32_t(accessorCount);
    out->propertyTable = reinterpret_cast<RuntimeProperty*>(cursor);
    out->methodCount = methodCount;
    out->interfaceCount = interfaceCount;
    out->eventCount = eventCount;
    out->accessorCount = accessorCount;
    out->propertyCount = propertyCount;

    if (base) {
        copy_entries(out->methodTable, out->methodCount, base->methodTable, base->methodCount,
                     kLineMethodCount, "out->methodCount >= base->methodCount");
        copy_entries(out->interfaceTable, out->interfaceCount, base->interfaceTable,
                     base->interfaceCount, kLineInterfaceCount,
                     "out->interfaceCount >= base->interfaceCount");
        copy_entries(out->eventTable, out->eventCount, base->eventTable, base->eventCount,
                     kLineEventCount, "out->eventCount >= base->eventCount");
        copy_entries(out->accessorTable, out->accessorCount, base->accessorTable,
                     base->accessorCount, 0, nullptr);
        copy_entries(out->propertyTable, out->propertyCount, base->propertyTable,
                     base->propertyCount, kLinePropertyCount,
                     "out->propertyCount >= base->propertyCount");
    }

    out->parent = base;
    out->next = g_first_class;
    g_first_class = out;
    return out;
}

void RuntimeRegisterClass(RuntimeClass* theClass)
{
    if (!theClass) {
        ReportFailedAssertion(kObjectsModule, kLineRegisterNil, "it");
        return;
    }
    // Linking a listed class again would close the list into a loop.
    for (RuntimeClass* c = g_first_class; c; c = c->next) {
        if (c == theClass)
            return;
    }
    theClass->next = g_first_class;
    g_first_class = theClass;
}

MethodEntry* RuntimeNewVtable(int32_t count)
{
    if (count <= 0)
        return nullptr;
    uint64_t size = sizeof(MethodEntry) * uint64_t(count);
    if (size > kLargestBlock)
        RuntimeOutOfMemory(OutOfMemoryReport::FailedAssertion);
    return static_cast<MethodEntry*>(RuntimeAllocateBlock(uint32_t(size)));
}

RuntimeClass* RuntimeFirstClass()
{
    return g_first_class;
}

bool RuntimeObjectIsa(RuntimeObject* object, RuntimeClass* theClass)
{
    if (!object)
        return false;
    if (!theClass)
        return true;
    RuntimeClass const* own = object->classPtr;
    if (!own)
        return false;
    if (RuntimeClassIsInterface(theClass))
        return interface_entry(own, theClass) != nullptr;
    return descends_from(own, theClass);
}

// A cast passes its object back with a reference for the caller, which
// releases it like any other result; the nil class passes everything.
RuntimeObject* RuntimeCheckCast(RuntimeObject* object, RuntimeClass* theClass)
{
    if (!object)
        return nullptr;
    if (!theClass || RuntimeObjectIsa(object, theClass)) {
        RuntimeLockObject(object);
        return object;
    }
    if (!RuntimeClassIsInterface(theClass) && is_automation_cast(object->classPtr, theClass)) {
        RuntimeLockObject(object);
        return object;
    }
    RaiseIllegalCastException();
    return nullptr;
}

RuntimeClass* RuntimeClassOf(RuntimeObject* object)
{
    return object ? object->classPtr : nullptr;
}

MethodEntry* RuntimeLookupInterfaceVtable(RuntimeObject* object, RuntimeClass* interfaceClass)
{
    if (!object || !interfaceClass || !object->classPtr) {
        RaiseNilObjectException();
        return nullptr;
    }
    if (!RuntimeClassIsInterface(interfaceClass)) {
        RaiseIllegalCastException();
        return nullptr;
    }
    InterfaceEntry const* entry = interface_entry(object->classPtr, interfaceClass);
    if (!entry) {
        RaiseIllegalCastException();
        return nullptr;
    }
    return entry->methodTable;
}

} // extern "C"
