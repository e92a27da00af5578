// plugins/registration/plugin_registration.cpp
//
// The registration entry points with their version gates, the lists and
// maps they fill, the class lookups of plug-in declarations, and the
// background tasks of plug-ins. A refused registration (version gate, no
// current plug-in, a class name already known) does nothing and reports
// nothing.
#include "plugins/registration/plugin_registration.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/stringmap.h"
#include "runtime/objects/class_registry.h"
#include "services/timers/background_tasks.h"

#include <cstring>
#include <string_view>

namespace {

// Turns the calls a plug-in makes while it is current into entries pushed on the front of linked
// lists, so each list runs newest first. Classes and modules also go into a name map whose value
// is the entry's address as a 32-bit word. Registering a class only notes it, and its members are
// built later from the record the entry points to; modules and extensions have their members built
// during the call itself. Background tasks stand apart, with no version gate and an id map of
// their own. All this state is process-wide and has no lock.
constexpr int32_t kLineNoClassDefinition = 512;

// Each registration becomes the new head of its list. PluginRegisterInterface relies on this to
// recognise its own class in g_classes.
PluginClassEntry* g_classes = nullptr;
PluginClassEntry* g_modules = nullptr;
PluginClassExtension* g_extensions = nullptr;
PluginGlobalMethod* g_global_methods = nullptr;
stringmap* g_class_map = nullptr;    // PluginClassMap
stringmap* g_module_map = nullptr;   // PluginModuleMap

// Plug-in background tasks, by id; ids are never reused.
IntKeyHash* g_task_map = nullptr;
// Raised before use, so the first id is 1.
uint32_t g_last_task_id = 0;

class PluginBackgroundTask final : public BackgroundTask {
public:
    PluginBackgroundTask(int32_t period, uint32_t data, void (*procedure)(uint32_t))
        : BackgroundTask(period), m_data(data), m_procedure(procedure)
    {
    }
    void Run() override
    {
        // A null procedure is accepted: the task still gets an id, but its runs do nothing.
        if (m_procedure)
            m_procedure(m_data);
    }

private:
    uint32_t m_data;
    void (*m_procedure)(uint32_t);
};

// Takes the pointer by reference so that the map made on first use lands in the caller's global.
// Until then the global is null, which entry_in answers as "not found".
stringmap& made(stringmap*& map)
{
    if (!map)
        map = new stringmap(256);   // kept for the process
    return *map;
}

// The maps hold 32-bit words, so a pointer must fit in one; the header's size checks (three
// pointers in 12 bytes) already demand that. entry_in and PluginUnregisterBackgroundTask cast the
// word back.
uint32_t word_of(void const* pointer) { return uint32_t(reinterpret_cast<uintptr_t>(pointer)); }

PluginClassEntry* entry_in(stringmap const* map, TALVstring const& name)
{
    uint32_t found = 0;
    if (!map || !map->Find(name, &found))
        return nullptr;
    return reinterpret_cast<PluginClassEntry*>(uintptr_t(found));
}

TALVstring ascii(char const* text) { return TALVstring::FromCString(text ? text : "", kEncodingASCII); }

// Also false when no plug-in is current, so code past the gate may use PluginCurrent() without a
// null test.
bool gate(int32_t minimum)
{
    PluginRecord const* plugin = PluginCurrent();
    return plugin && plugin->version >= minimum;
}

// The built-in class of a name.
ObjectDefinition* builtin_class(char const* name) { return FindIntrinsicClass(ascii(name)); }

bool equal_ignoring_case(char const* a, char const* b)
{
    return TALVstring::CompareText(ascii(a), ascii(b)) == 0;
}

// A new entry of the current plug-in for a library's record: a class
// definition of that name without superclass, marked as the runtime's own.
PluginClassEntry* new_entry(void* record, char const* name)
{
    auto* entry = RuntimeNew<PluginClassEntry>();
    entry->plugin = PluginCurrent();
    entry->record = record;
    ObjectDefinition& d = entry->definition;
    d.kind = kTypeKindClass;
    d.className = ascii(name);
    d.super = nullptr;
    d.builtIn = 1;
    // Still in no list or map: the caller completes the definition and then links the entry.
    return entry;
}

// The entry size must match the record's version, or every entry after the first is read from the
// wrong place. Entry 2 starts at byte 24 in a version 6 table and at byte 32 in a version 7 one.
void build_methods(PluginRecord* plugin, ObjectDefinition* definition, void* methods, int32_t count,
                   bool shortEntries)
{
    if (!methods)
        return;
    for (int32_t i = 0; i < count; ++i)
        PluginBuildMethod(plugin, definition, PluginMethodAt(methods, i, shortEntries));
}

} // namespace

PluginClassEntry* PluginClassListHead() { return g_classes; }
PluginClassEntry* PluginModuleListHead() { return g_modules; }
PluginClassExtension* PluginClassExtensionListHead() { return g_extensions; }
PluginGlobalMethod* PluginGlobalMethodListHead() { return g_global_methods; }
PluginClassEntry* PluginClassByName(TALVstring const& name) { return entry_in(g_class_map, name); }
PluginClassEntry* PluginModuleByName(TALVstring const& name) { return entry_in(g_module_map, name); }

ObjectDefinition* PluginLookupClassDefinition(TALVstring const& name)
{
    PluginClassEntry* entry = PluginClassByName(name);
    return entry ? &entry->definition : nullptr;
}

// Compares addresses, not names, and walks only the class list, so a built-in class or a module
// gives nil.
PluginClassEntry* PluginEntryOfDefinition(ObjectDefinition const* definition)
{
    for (PluginClassEntry* e = g_classes; e; e = e->next)
        if (&e->definition == definition)
            return e;
    return nullptr;
}

// The maps must go together with the lists, or lookups by name would still find forgotten entries.
// Background tasks and their id counter are left as they are.
void PluginRegistrationResetForTesting()
{
    g_classes = nullptr;
    g_modules = nullptr;
    g_extensions = nullptr;
    g_global_methods = nullptr;
    delete g_class_map;
    delete g_module_map;
    g_class_map = nullptr;
    g_module_map = nullptr;
}

extern "C" {

void PluginRegisterClass(PluginClassDefinition* definition)
{
    if (!definition || !gate(3))
        return;
    // The first registration of a name wins.
    if (pluginObjectType(definition->name))
        return;
    // Only the name, constructor and destructor are taken over here. The rest stays in the
    // library's record, which must therefore outlive this call.
    PluginClassEntry* entry = new_entry(definition, definition->name);
    ObjectDefinition& d = entry->definition;
    d.builtInFlag2 = 1;
    d.initializer.toc = definition->constructor;
    d.finalizer.toc = definition->destructor;
    entry->next = g_classes;
    g_classes = entry;
    made(g_class_map).Set(d.className, word_of(entry));
}

void PluginRegisterClassExtension(PluginClassDefinition* definition)
{
    if (!definition)
        return;
    // Static because the library's record keeps pointing to this text after the call returns.
    static char const kSystemClass[] = "_SystemClass";
    if (definition->name && std::strcmp(definition->name, "SystemClass") == 0)
        definition->name = kSystemClass;
    ObjectDefinition* extended = PluginFindClass(definition->name);
    if (!gate(3))
        return;
    PluginRecord* plugin = PluginCurrent();
    // An unknown class gets no members built, yet the extension is still added to the list below.
    if (extended) {
        for (int32_t i = 0; definition->properties && i < definition->propertyCount; ++i)
            PluginBuildProperty(plugin, extended, &definition->properties[i], false);
        build_methods(plugin, extended, definition->methods, definition->methodCount,
                      PluginShortMethodEntries(definition->version));
        for (int32_t i = 0; definition->events && i < definition->eventCount; ++i)
            PluginBuildEvent(extended, &definition->events[i]);
    }
    auto* node = static_cast<PluginClassExtension*>(RuntimeAllocateBlock(sizeof(PluginClassExtension)));
    *node = { g_extensions, plugin, definition };
    g_extensions = node;
}

void PluginRegisterInterface(PluginInterfaceDefinition const* definition)
{
    if (!definition || !gate(4))
        return;
    auto* copy = static_cast<PluginClassDefinition*>(RuntimeAllocateBlock(sizeof(PluginClassDefinition)));
    if (!copy) {
        ReportFailedAssertion(kPluginModule, kLineNoClassDefinition, "classdef");
        return;
    }
    // The fields an interface lacks, such as superclass, properties and events, must read as null
    // or zero when the copy is used as a class record.
    std::memset(copy, 0, sizeof *copy);
    copy->version = definition->version;
    copy->name = definition->name;
    copy->methods = definition->methods;
    copy->methodCount = definition->methodCount;
    PluginRegisterClass(copy);
    // PluginRegisterClass returns nothing, so success shows only in the list: an accepted copy is
    // the record of the new head. The entry then keeps the copy, which must not be freed.
    if (g_classes && g_classes->record == copy) {
        g_classes->definition.isInterface = 1;
        g_classes->definition.builtInFlag2 = 0;
    } else {
        RuntimeFreeBlock(copy);   // refused: nothing points to the copy
    }
}

// Unlike a class, a module is not checked against names already known, and its methods are built
// before the entry is linked. The properties in its record are not read here.
void PluginRegisterModule(PluginModuleDefinition* definition)
{
    if (!definition || !gate(4))
        return;
    PluginClassEntry* entry = new_entry(definition, definition->name);
    ObjectDefinition& d = entry->definition;
    d.objectSize = 0;
    build_methods(PluginCurrent(), &d, definition->methods, definition->methodCount,
                  PluginShortMethodEntries(definition->version));
    entry->next = g_modules;
    g_modules = entry;
    made(g_module_map).Set(d.className, word_of(entry));
}

void PluginRegisterMethod(void const* definition)
{
    // Version 1 passes an index into its export table, and version 3 or later passes the method
    // record itself. Version 2 and anything below 1 are refused.
    PluginRecord* plugin = PluginCurrent();
    if (!definition || !plugin || plugin->version == 2 || plugin->version < 1)
        return;
    auto const* method = static_cast<PluginMethodDefinition const*>(definition);
    if (plugin->version == 1) {
        // The function is the second word of the export-table entry.
        auto const* indexed = static_cast<PluginIndexedMethodDefinition const*>(definition);
        if (!plugin->exportTable)
            return;
        auto* copy = static_cast<PluginMethodDefinition*>(RuntimeAllocateBlock(16));
        std::memset(copy, 0, 16);
        // Export-table entries are three words long, so index 2 reads word 2 * 3 + 1 = 7. The
        // zeroed copy leaves the setter null, meaning no assignment form.
        copy->function = reinterpret_cast<void*>(uintptr_t(plugin->exportTable[indexed->index * 3 + 1]));
        copy->declaration = indexed->declaration;
        method = copy;
    }
    auto* record = static_cast<PluginGlobalMethod*>(RuntimeAllocateBlock(sizeof(PluginGlobalMethod)));
    *record = { g_global_methods, plugin, method };
    g_global_methods = record;
}

uint32_t PluginRegisterBackgroundTask(void (*procedure)(uint32_t data), int32_t period, uint32_t data)
{
    if (!g_task_map)
        g_task_map = new IntKeyHash();
    uint32_t const id = ++g_last_task_id;
    auto* task = new PluginBackgroundTask(period, data, procedure);
    g_task_map->Set(id, word_of(task));
    return id;
}

void PluginUnregisterBackgroundTask(uint32_t id)
{
    uint32_t found = 0;
    if (!g_task_map || !g_task_map->Lookup(id, &found) || !found)
        return;
    // The id stays in the map with the value 0, which the test above treats as unknown, so a
    // second call with the same id does nothing. Clearing it before the delete means the map never
    // holds the address of a deleted task.
    g_task_map->Set(id, 0);
    delete reinterpret_cast<PluginBackgroundTask*>(uintptr_t(found));
}

void PluginRegisterControl(void const*) { }

ObjectDefinition* PluginFindClass(char const* name)
{
    if (!name)
        return nullptr;
    struct Alias {
        std::string_view from;
        char const* to;
    };
    static constexpr Alias kAliases[] = {
        { "DatabaseCursor", "RecordSet" },
        { "DatabaseCursorField", "DatabaseField" },
        { "ExcelApplication", "OldExcelApplication" },
        { "PowerPointApplication", "OldPowerPointApplication" },
        { "WordApplication", "OldWordApplication" },
    };
    // The comparison is exact and covers the whole name, so "databasecursor" is not renamed and
    // "DatabaseCursorField" does not match "DatabaseCursor". No new name is itself an old one, so
    // going on through the table cannot rename twice.
    for (Alias const& a : kAliases)
        if (a.from == name)
            name = a.to;
    if (ObjectDefinition* builtIn = builtin_class(name))
        return builtIn;
    // Plug-in control classes would follow; no control is ever kept.
    PluginClassEntry* entry = PluginClassByName(ascii(name));
    return entry ? &entry->definition : nullptr;
}

// PluginRegisterClass uses this as its test for a taken name, so a plug-in class can take neither
// a built-in name nor, while "RecordSet" is built in, the name "DatabaseCursor". Only these two
// old names are translated here, against five in PluginFindClass.
ObjectDefinition* pluginObjectType(char const* name)
{
    if (!name)
        return nullptr;
    if (equal_ignoring_case(name, "DatabaseCursor"))
        name = "RecordSet";
    else if (equal_ignoring_case(name, "DatabaseCursorField"))
        name = "DatabaseField";
    if (ObjectDefinition* builtIn = builtin_class(name))
        return builtIn;
    // Walks the list rather than the name map, so a class is found here as soon as it is linked.
    for (PluginClassEntry* e = g_classes; e; e = e->next)
        if (TALVstring::CompareText(e->definition.className, ascii(name)) == 0)
            return &e->definition;
    return nullptr;
}

// The match is exact: "Integer" gives its type, while "integer" gives nil, as does any name
// outside the table.
TypeDescriptor const* PluginIntrinsicTypeByName(char const* name)
{
    if (!name)
        return nullptr;
    struct TypeName {
        std::string_view name;
        IntrinsicType type;
    };
    static constexpr TypeName kTypes[] = {
        { "Color", IntrinsicType::Color },   { "Integer", IntrinsicType::Integer },
        { "Boolean", IntrinsicType::Boolean }, { "Single", IntrinsicType::Single },
        { "Double", IntrinsicType::Double }, { "String", IntrinsicType::String },
    };
    for (TypeName const& t : kTypes)
        if (t.name == name)
            return TypeOf(t.type);
    return nullptr;
}

} // extern "C"

PluginClassHooks PluginRegistrationClassHooks()
{
    return PluginClassHooks { PluginLookupClassDefinition, PluginBuildClassBeforeUse };
}
