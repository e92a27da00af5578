// plugins/entrypoints/plugin_entrypoints.cpp
//
// The plug-in entry-point table: a case-insensitive string map of 256
// buckets from entry name (UTF-8) to function, filled once on the first
// lookup in the order classes, control classes (none exist), global
// methods, class extensions, modules. A name entered twice keeps the last
// function. Property accessors and event functions also enter the runtime
// symbol table, under names that live to the end of the process.
#include "plugins/entrypoints/plugin_entrypoints.h"

#include "runtime/error_reporter.h"
#include "runtime/image/symbol_table.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stringmap.h"
#include "runtime/utility.h"

namespace {

// Finds a plug-in function by name for the runtime. The first RuntimeLookupPluginEntrypoint runs
// fill_table, which walks the registration lists and enters names such as "Class.Member" in one
// map; later lookups read that map. Records registered after that first lookup are not picked up,
// though RuntimeAddPluginEntrypoint can add a single name at any time. PluginEntrypointResolver
// reads the runtime symbol table instead and does not start the fill.
constexpr int32_t kLineMissingEntry = 1210;
constexpr int32_t kLineNilRecord = 1102;
constexpr int32_t kLineNilProperties = 1130;
constexpr int32_t kLineNilMethods = 1150;
constexpr int32_t kLineUnimplemented = 1160;
constexpr int32_t kLineNilEvents = 1180;

stringmap* g_table = nullptr;
// Kept apart from g_table because RuntimeAddPluginEntrypoint can create the map before the
// registered records have been entered.
bool g_filled = false;

stringmap& table()
{
    if (!g_table)
        g_table = new stringmap(256);   // kept for the process
    return *g_table;
}

// The map holds 32-bit values, so an address comes back intact only if it fits in 32 bits.
uint32_t word_of(void const* pointer) { return uint32_t(reinterpret_cast<uintptr_t>(pointer)); }

// Records can carry this marker value in place of a function address, so it must be tested before
// the value is used as one.
bool is_generic_marker(void const* function)
{
    return uintptr_t(function) == kPluginGenericAccessor;
}

// Joins the parts with a dot and converts the whole to UTF-8: prefix "Foo", middle "Bar" and
// suffix ".Get" give "Foo.Bar.Get". A nil middle leaves the prefix and its dot.
TALVstring name_of(TALVstring const& prefix, char const* middle, char const* suffix = nullptr)
{
    TALVstring name = prefix;
    name.AppendCString(".");
    name.AppendCString(middle ? middle : "");
    if (suffix)
        name.AppendCString(suffix);
    return name.ToUTF8();
}

void enter(TALVstring const& name, void const* function) { table().Set(name, word_of(function)); }

// Enters the name and adds it to the symbol table too, which keeps a name
// only when it is new and has a function: only then is a lasting copy made.
void enter_and_bind(TALVstring const& name, void* function)
{
    enter(name, function);
    // A nil function is in the map by now, so a lookup of its name returns nil without a report;
    // it stays out of the symbol table.
    if (!function)
        return;
    if (FindRelocEntry(name))
        RuntimeAddRelocEntry(name.CString(), function);   // reports another function; keeps nothing
    else
        RuntimeAddRelocEntry(CStringDuplicate(name.CString()), function);
}

void add_property_entrypoints(TALVstring const& prefix, PluginPropertyDefinition const* properties,
                              int32_t count)
{
    // A nil array is valid with a count of 0; with another count it is reported and the group is
    // skipped.
    if (!properties) {
        if (count != 0)
            ReportFailedAssertion(kPluginModule, kLineNilProperties, "properties || propertyCount == 0");
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        PluginPropertyDefinition const& p = properties[i];
        // Getter and setter are judged separately, so a property with one marker still enters its
        // other accessor.
        if (!is_generic_marker(p.getter))
            enter_and_bind(name_of(prefix, p.name, ".Get"), p.getter);
        if (!is_generic_marker(p.setter))
            enter_and_bind(name_of(prefix, p.name, ".Set"), p.setter);
    }
}

void add_method_entrypoints(TALVstring const& prefix, void* methods, int32_t count, bool shortEntries)
{
    if (!methods) {
        if (count != 0)
            ReportFailedAssertion(kPluginModule, kLineNilMethods, "methods || methodCount == 0");
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Method entries come in two sizes depending on the record's version, so the array is
        // untyped and must be stepped through with PluginMethodAt instead of being indexed.
        PluginMethodDefinition const* m = PluginMethodAt(methods, i, shortEntries);
        if (is_generic_marker(m->function)) {
            TALVstring message = TALVstring::FromCString("plugin method without implementation: ");
            message.Append(prefix);
            message.AppendCString(".");
            message.AppendCString(m->declaration ? m->declaration : "");
            ReportFailedAssertion(kPluginModule, kLineUnimplemented, "meth->function != -1",
                                  message.CString());
        }
        // The declaration text as a whole becomes the second part of the name. Methods go into the
        // map alone, so PluginEntrypointResolver does not find them through this step.
        enter(name_of(prefix, m->declaration), m->function);
        if (!is_generic_marker(m->setter))
            enter(name_of(prefix, m->declaration, ".Set"), m->setter);
    }
}

void add_event_entrypoints(TALVstring const& prefix, PluginEventInstanceDefinition const* events,
                           int32_t count)
{
    if (!events) {
        if (count != 0)
            ReportFailedAssertion(kPluginModule, kLineNilEvents, "events || eventCount == 0");
        return;
    }
    TALVstring eventPrefix = prefix;
    // Events get a level of their own: event "Bar" of class "Foo" is entered as "Foo.Events.Bar",
    // apart from a method of the same name.
    eventPrefix.AppendCString(".Events");
    for (int32_t i = 0; i < count; ++i)
        enter_and_bind(name_of(eventPrefix, events[i].eventName), events[i].function);
}

void add_class_entrypoints(PluginClassEntry const* entry)
{
    if (!entry) {
        ReportFailedAssertion(kPluginModule, kLineNilRecord, "plugclass");
        return;
    }
    PluginClassDefinition const* d = entry->ClassRecord();
    TALVstring const prefix = TALVstring::FromCString(d->name ? d->name : "", kEncodingASCII);
    add_property_entrypoints(prefix, d->properties, d->propertyCount);
    add_method_entrypoints(prefix, d->methods, d->methodCount, PluginShortMethodEntries(d->version));
    add_event_entrypoints(prefix, d->eventInstances, d->eventInstanceCount);
    // Shared members, constructor and destructor are read for records of version 9 and up only.
    // Shared methods use the full entry size, hence the false. They have the same prefix as
    // instance members, so a shared method replaces an instance method of the same name.
    if (d->version > 8) {
        add_property_entrypoints(prefix, d->sharedProperties, d->sharedPropertyCount);
        add_method_entrypoints(prefix, d->sharedMethods, d->sharedMethodCount, false);
        // Entered even when nil, so a lookup for a class without a constructor gives nil instead
        // of a report.
        enter(name_of(prefix, "__init"), d->constructor);
        enter(name_of(prefix, "__exit"), d->destructor);
    }
}

// The names use the extension record's own name as prefix. Extensions are entered after classes,
// so a member that is in both ends up with the extension's function.
void add_extension_entrypoints(PluginClassExtension const* node)
{
    PluginClassDefinition const* d = node->record;
    TALVstring const prefix = TALVstring::FromCString(d->name ? d->name : "", kEncodingASCII);
    add_property_entrypoints(prefix, d->properties, d->propertyCount);
    add_method_entrypoints(prefix, d->methods, d->methodCount, PluginShortMethodEntries(d->version));
}

void add_module_entrypoints(PluginClassEntry const* entry)
{
    if (!entry) {
        ReportFailedAssertion(kPluginModule, kLineNilRecord, "plugmod");
        return;
    }
    // The module list uses the same node type as the class list, but its records are module
    // definitions, so ClassRecord must not be used here.
    auto const* d = static_cast<PluginModuleDefinition const*>(entry->record);
    TALVstring const prefix = TALVstring::FromCString(d->name ? d->name : "", kEncodingASCII);
    add_method_entrypoints(prefix, d->methods, d->methodCount, PluginShortMethodEntries(d->version));
    add_property_entrypoints(prefix, d->properties, d->propertyCount);
}

void fill_table()
{
    table();
    for (PluginClassEntry const* e = PluginClassListHead(); e; e = e->next)
        add_class_entrypoints(e);
    // Control classes would follow: none is ever registered.
    for (PluginGlobalMethod const* g = PluginGlobalMethodListHead(); g; g = g->next)
        enter(TALVstring::FromCString(g->method->declaration ? g->method->declaration : "",
                                      kEncodingASCII).ToUTF8(),
              g->method->function);
    for (PluginClassExtension const* x = PluginClassExtensionListHead(); x; x = x->next)
        add_extension_entrypoints(x);
    for (PluginClassEntry const* m = PluginModuleListHead(); m; m = m->next)
        add_module_entrypoints(m);
}

} // namespace

// The next lookup fills a new map. Symbol table entries stay, and enter_and_bind finds them then,
// so the lasting name copies are not made again.
void PluginEntrypointsResetForTesting()
{
    delete g_table;
    g_table = nullptr;
    g_filled = false;
}

extern "C" {

void* PluginEntrypointResolver(char const* name)
{
    RelocEntry const* entry = FindRelocEntry(TALVstring::FromCString(name ? name : "", kEncodingASCII));
    return entry ? entry->code : nullptr;
}

void* RuntimeLookupPluginEntrypoint(StringRecord* name)
{
    if (!g_filled) {
        // Set before the fill, so a lookup made while it runs would not start it again.
        g_filled = true;
        fill_table();
    }
    TALVstring const held = TALVstring::share(name);
    // The name "_" gives nil without a report.
    if (held.Length() == 1 && held.CString()[0] == '_')
        return nullptr;
    uint32_t function = 0;
    // Being found is separate from having a function: a name stored with 0 returns nil silently,
    // while an absent name is reported.
    if (table().Find(held, &function))
        return reinterpret_cast<void*>(uintptr_t(function));
    TALVstring message = TALVstring::FromCString("can't find plugin method ");
    message.Append(held);
    ReportFailedAssertion(kPluginModule, kLineMissingEntry, "pluginEntryTable.GetEntry( entrypointName, out )",
                          message.CString());
    return nullptr;
}

void RuntimeAddPluginEntrypoint(StringRecord* name, void* function)
{
    // Does not start the fill. A name added before the first lookup is overwritten if a registered
    // record has the same one.
    table().Set(TALVstring::share(name), word_of(function));
}

void** RuntimeAllocatePluginEntrypointsTable(int32_t count)
{
    // The byte size is passed as 32 bits, so a count whose product would wrap is refused. With
    // 4-byte pointers the largest count is 1073741823.
    if (count <= 0 || uint32_t(count) > UINT32_MAX / sizeof(void*))
        return nullptr;
    return static_cast<void**>(RuntimeAllocateBlock(uint32_t(count) * sizeof(void*)));
}

} // extern "C"
