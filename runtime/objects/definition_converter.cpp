// runtime/objects/definition_converter.cpp
//
// Definitions become classes: the first look-up of a definition converts it
// (its superclass first) and caches the class by the definition's address,
// entries never removed; objects of built-in classes are made from their
// definitions. Class look-up by name for compiled code goes through a
// case-insensitive cache that only successful look-ups enter.
//
// A class built from a definition has no virtual methods of its own (its
// method table is its superclass's copy); its accessor table lists every
// method function and assignment-form setter with its signature. Every
// check reports and goes on: the class is made with the counts computed.
#include "runtime/objects/class_registry.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/objects/objects.h"
#include "runtime/memory/stringmap.h"

namespace {

// Each value is handed to ReportFailedAssertion as the line of one particular check. They are
// constants, so moving code about here does not change what a report says.
constexpr int32_t kLineCreateNil = 62;
constexpr int32_t kLineNoSuper = 109;
constexpr int32_t kLineVirtualCount = 156;
constexpr int32_t kLinePropertyIndex = 170;
constexpr int32_t kLinePropertyTotal = 173;
constexpr int32_t kLineNoClass = 181;
constexpr int32_t kLineVirtualFill = 222;
constexpr int32_t kLineInterfaceIndex = 288;
constexpr int32_t kLinePropertyCounter = 329;
constexpr int32_t kLinePropertyCounterIndex = 330;
constexpr int32_t kLineLookupNil = 357;

// word_of and pointer_of squeeze a pointer into 32 bits and back; with wider pointers the upper
// half would be lost.
static_assert(sizeof(void*) == sizeof(uint32_t), "the caches store addresses as values");

// Starts with empty hooks, which is why each call through it is preceded by a test of the pointer.
PluginClassHooks g_plugin_hooks {};

// Maps a definition's address to its class's address. The map is allocated and not destroyed at
// exit, so look-ups made during shutdown still work.
IntKeyHash& class_map()
{
    static IntKeyHash* s_map = new IntKeyHash();   // lives as long as the classes
    return *s_map;
}

// Maps a class name to a class address, filled by RuntimeLookupClass alone. It is separate from
// class_map, which is keyed by definition.
stringmap& name_cache()
{
    static stringmap s_cache(256);
    return s_cache;
}

uint32_t word_of(void const* pointer) { return uint32_t(reinterpret_cast<uintptr_t>(pointer)); }

template <typename T>
T* pointer_of(uint32_t word)
{
    return reinterpret_cast<T*>(uintptr_t(word));
}

// A linear walk over the runtime's list of classes, in which the first match wins.
// LookupObjectDefinition reaches it only on a miss in class_map, so the cost is paid on a
// definition's first look-up.
RuntimeClass* class_named(TALVstring const& name)
{
    for (RuntimeClass* c = RuntimeFirstClass(); c; c = c->next) {
        if (TALVstring::CompareText(TALVstring::share(c->name), name) == 0)
            return c;
    }
    return nullptr;
}

void report_manifest(ObjectDefinition const* definition, int32_t line, char const* condition)
{
    TALVstring message = TALVstring::FromCString("Manifest file outdated? ");
    message.Append(definition->className);
    ReportFailedAssertion(kConverterModule, line, condition, message.CString());
}

// Virtual methods have no place in a converted class, whose method count is its superclass's. A
// method so flagged is reported, and the caller still counts or lists it as an accessor.
void check_not_virtual(MethodDescriptor const* method, int32_t line)
{
    if (method->userFlags & kUserFlagSystemPropertyVirtual)
        ReportFailedAssertion(kConverterModule, line,
                              "0 == (item->userFlags & systemPropertyVirtual)");
}

int32_t link_count(ObjectDefinition const* definition)
{
    int32_t count = 0;
    for (InterfaceLink const* l = definition->interfaces; l; l = l->next)
        ++count;
    return count;
}

// Sets the class's handler for every event, along the superclass chain,
// that has the hook instance's name.
void install_hook(RuntimeClass* out, ObjectDefinition const* definition, HookInstanceDescriptor* hook)
{
    // The search starts at the superclass, so a hook instance cannot handle an event that its own
    // class declares. It does not stop at a match: if two ancestors declare the name, both slots
    // get the handler, and hook->eventNumber keeps the number from the more distant one.
    for (ObjectDefinition const* d = definition->super; d; d = d->super) {
        for (EventDescriptor const* e = d->hooks; e; e = e->Next()) {
            if (TALVstring::CompareText(e->name, hook->eventName) != 0)
                continue;
            hook->eventNumber = e->eventNumber;
            // The range test keeps a number that does not fit this class's table from writing
            // outside it.
            if (e->eventNumber >= 0 && e->eventNumber < out->eventCount)
                out->eventTable[e->eventNumber].vector = hook->function;
        }
    }
}

void fill_interfaces(RuntimeClass* out, ObjectDefinition* definition, int32_t first)
{
    // Entries below first belong to the superclass. With 2 inherited interfaces and 3 links, the
    // links fill entries 2, 3 and 4.
    int32_t index = first;
    for (InterfaceLink const* link = definition->interfaces; link; link = link->next, ++index) {
        if (index >= out->interfaceCount) {
            ReportFailedAssertion(kConverterModule, kLineInterfaceIndex,
                                  "itableCtr < out->interfaceCount");
            return;
        }
        InterfaceEntry& entry = out->interfaceTable[index];
        // This may convert the interface's definition in turn, so building one class can build
        // others before it returns.
        entry.interfaceClass = LookupObjectDefinition(link->interfaceDefinition);
        // A link left unbound by a failed binding has no methods.
        int32_t count = link->methodTable && link->count > 1 ? link->count - 1 : 0;
        // Slot 0 of a link's table is not a method and is skipped. A link with count 4 gives 3
        // methods, copied from link slots 1 to 3 into entry slots 0 to 2.
        entry.methodCount = count;
        entry.methodTable = RuntimeNewVtable(count);
        for (int32_t k = 0; k < count; ++k) {
            void* function = link->methodTable[k + 1];
            entry.methodTable[k].function = function;
            // The signature is searched from this class upwards, so a method inherited from a
            // superclass is found as well. leak hands the string's reference to the table.
            entry.methodTable[k].signature = MethodSignatureOfFunction(function, definition).leak();
        }
    }
}

void fill_accessors(RuntimeClass* out, ObjectDefinition const* definition, int32_t first)
{
    int32_t index = first;
    // Entries beyond the counted size are dropped without a report. A signature is leaked into the
    // table only when its entry is stored; otherwise the string releases it on return.
    auto add = [&](void* function, TALVstring signature) {
        if (index < out->accessorCount)
            out->accessorTable[index++] = MethodEntry { function, signature.leak() };
    };
    // The tests must match the counting loop in ConvertObjectDefinition: one entry for a function,
    // one for a setter, function first. Starting at 5, a method with both followed by one with
    // just a function fills entries 5, 6 and 7.
    for (MethodDescriptor const* m = definition->methods; m; m = m->Next()) {
        check_not_virtual(m, kLineVirtualFill);
        if (m->record.function.toc)
            add(m->record.function.toc, MethodSignatureText(m, definition, false));
        if (m->record.setter.toc)
            add(m->record.setter.toc, MethodSignatureText(m, definition, true));
    }
}

void fill_properties(RuntimeClass* out, ObjectDefinition const* definition, int32_t first)
{
    int32_t index = first;
    for (PropertyDescriptor const* p = definition->members; p; p = p->Next()) {
        // Plug-in properties take no table entry and do not advance the index, just as in the
        // counting loop. Skipping them in one place alone would shift the entries after them.
        if (p->kind == kPropertyKindPlugin)
            continue;
        if (index >= out->propertyCount) {
            ReportFailedAssertion(kConverterModule, kLinePropertyCounter,
                                  "propertyCtr < out->propertyCount");
            return;
        }
        // A wrong index is reported, but the entry is still stored at the position counted here.
        if (index != p->mPropertyTableIndex)
            ReportFailedAssertion(kConverterModule, kLinePropertyCounterIndex,
                                  "propertyCtr == ivar->mPropertyTableIndex");
        // The signature is the name and the type code, each followed by a percent sign: a property
        // Width whose type code is X gives Width%X%.
        TALVstring signature = p->name;
        signature.AppendCString("%");
        signature.Append(TypeSignatureCode(p->type));
        signature.AppendCString("%");
        RuntimeProperty& entry = out->propertyTable[index++];
        entry.signature = signature.leak();
        entry.fieldOffset = p->parameter;
        entry.getter = p->getter;
        entry.setter = p->setter;
    }
}

} // namespace

// Finds the method by function address, in the given class first and then up the superclass chain,
// so the nearest match wins. The text is made with the class that declares the method, not the one
// the search began at. A null or unknown function gives an empty string.
TALVstring MethodSignatureOfFunction(void* function, ObjectDefinition const* definition)
{
    if (!function)
        return TALVstring();
    for (ObjectDefinition const* d = definition; d; d = d->super) {
        for (MethodDescriptor const* m = d->methods; m; m = m->Next()) {
            if (m->record.function.toc == function || m->record.setter.toc == function)
                return MethodSignatureText(m, d, false);
        }
    }
    return TALVstring();
}

// Replaces the whole set, so a hook left null in the argument is switched off. Definitions that
// are already cached do not pass through the new buildBeforeUse.
void RuntimeSetPluginClassHooks(PluginClassHooks const& hooks) { g_plugin_hooks = hooks; }

extern "C" {

// The class is converted here if this is its first use, so making the first object of a class can
// build its superclasses and interfaces too.
RuntimeObject* CreateInstance(ObjectDefinition* definition)
{
    if (!definition) {
        ReportFailedAssertion(kConverterModule, kLineCreateNil, "defn");
        return RuntimeNewObject(nullptr);   // raises NilObjectException
    }
    return RuntimeNewObject(LookupObjectDefinition(definition));
}

RuntimeClass* LookupObjectDefinition(ObjectDefinition* definition)
{
    if (!definition) {
        ReportFailedAssertion(kConverterModule, kLineLookupNil, "defn");
        return nullptr;
    }
    // Once a definition is in the map, neither the plug-in hook nor the name search runs for it
    // again.
    uint32_t found = 0;
    if (class_map().Lookup(word_of(definition), &found))
        return pointer_of<RuntimeClass>(found);
    if (g_plugin_hooks.buildBeforeUse)   // the record is kept: it must have the whole layout
        g_plugin_hooks.buildBeforeUse(definition);
    // A class already known under this name is adopted instead of converting a second one, so two
    // definitions with the same name share one class.
    RuntimeClass* theClass = class_named(definition->className);
    if (!theClass)
        theClass = ConvertObjectDefinition(definition);
    class_map().Set(word_of(definition), word_of(theClass));
    return theClass;
}

// Works in two passes: the first counts the entries of each table on top of the superclass's
// counts, the second fills the tables that RuntimeNewClass sized from those counts. A change to
// what one pass includes must be made in the other too. Call it through LookupObjectDefinition,
// which does the caching; calling it directly makes another class each time.
RuntimeClass* ConvertObjectDefinition(ObjectDefinition* definition)
{
    RuntimeClass* super = nullptr;
    if (definition->super) {
        // The superclass comes first because its counts are the starting indexes of this class's
        // own entries. If it cannot be made, the report is followed by conversion as a class
        // without a superclass.
        super = LookupObjectDefinition(definition->super);
        if (!super)
            ReportFailedAssertion(kConverterModule, kLineNoSuper, "super");
    }
    // Binding and numbering must precede the rest: fill_interfaces reads the links' method tables,
    // and the property checks below compare against the stored indexes and table size.
    ObjectDefinitionBindInterfaces(definition);
    ObjectDefinitionNumberProperties(definition);

    int32_t const superInterfaces = super ? super->interfaceCount : 0;
    int32_t const superEvents = super ? super->eventCount : 0;
    int32_t const superAccessors = super ? super->accessorCount : 0;
    int32_t const superProperties = super ? super->propertyCount : 0;

    int32_t interfaceCount = superInterfaces + link_count(definition);
    int32_t eventCount = superEvents;
    // Event numbers go on from the superclass's. With 3 inherited events, two new ones become 3
    // and 4; install_hook in a subclass later uses these numbers as table indexes.
    for (EventDescriptor* e = definition->hooks; e; e = e->Next())
        e->eventNumber = eventCount++;
    int32_t accessorCount = superAccessors;
    for (MethodDescriptor const* m = definition->methods; m; m = m->Next()) {
        check_not_virtual(m, kLineVirtualCount);
        accessorCount += (m->record.function.toc ? 1 : 0) + (m->record.setter.toc ? 1 : 0);
    }
    int32_t propertyCount = superProperties;
    for (PropertyDescriptor const* p = definition->members; p; p = p->Next()) {
        if (p->kind == kPropertyKindPlugin)
            continue;
        // Compares the number stored in the definition with the position counted here, before the
        // increment. A mismatch is reported with the class's name, and the counted position stays
        // in force.
        if (p->mPropertyTableIndex != propertyCount)
            report_manifest(definition, kLinePropertyIndex,
                            "item->mPropertyTableIndex == propertyCount");
        ++propertyCount;
    }
    if (propertyCount != definition->mPropertyTableSize)
        report_manifest(definition, kLinePropertyTotal, "propertyCount == defn->mPropertyTableSize");

    // The method count is the superclass's own, since the class adds no virtual methods; the other
    // four counts include its additions.
    RuntimeClass* out = RuntimeNewClass(super, super ? super->methodCount : 0, interfaceCount,
                                        eventCount, accessorCount, propertyCount);
    if (!out) {
        ReportFailedAssertion(kConverterModule, kLineNoClass, "out");
        return nullptr;
    }
    out->name = definition->className.Retain();
    out->initializer = reinterpret_cast<RuntimeObjectHook>(definition->initializer.toc);
    out->finalizer = reinterpret_cast<RuntimeObjectHook>(definition->finalizer.toc);
    out->objectSize = definition->objectSize;
    out->isAnInterface = definition->isInterface ? 1 : 0;

    // Names are set just for the events this class declares. No lower bound is tested, because the
    // counting loop above has given each of them a number from superEvents upwards.
    for (EventDescriptor const* e = definition->hooks; e; e = e->Next()) {
        if (e->eventNumber < out->eventCount)
            out->eventTable[e->eventNumber].name = e->name.Retain();
    }
    for (HookInstanceDescriptor* h = definition->hookInstances; h; h = h->Next())
        install_hook(out, definition, h);
    // The superclass's counts, not the new totals, are passed as starting points, so that
    // inherited entries are left alone.
    fill_interfaces(out, definition, superInterfaces);
    fill_accessors(out, definition, superAccessors);
    fill_properties(out, definition, superProperties);
    return out;
}

RuntimeClass* RuntimeLookupClass(StringRecord* name)
{
    BorrowedString const borrowed(name);
    TALVstring const& held = borrowed.text();
    stringmap& cache = name_cache();
    uint32_t found = 0;
    // A hit skips the registry and the plug-in hook altogether.
    if (cache.Find(held, &found))
        return pointer_of<RuntimeClass>(found);
    // Built-in classes take precedence: the plug-in hook is asked just when the registry has no
    // class of that name.
    ObjectDefinition* definition = FindIntrinsicClass(held);
    if (!definition && g_plugin_hooks.lookupClass)
        definition = g_plugin_hooks.lookupClass(held);
    // The miss is not remembered, so a class registered later under this name is found by the next
    // look-up.
    if (!definition)
        return nullptr;
    RuntimeClass* theClass = LookupObjectDefinition(definition);
    if (theClass)
        cache.Set(held, word_of(theClass));
    return theClass;
}

} // extern "C"
