// runtime/objects/class_registry.cpp
//
// The registry of built-in classes and modules: two case-insensitive maps
// from a name to its definition, each made on its first registration, and
// the entry of every function a definition names into the symbol table, so
// that compiled code and plug-ins bind it by name. Registering a name again
// replaces its definition; the functions already entered stay.
#include "runtime/objects/class_registry.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/stringmap.h"
#include "runtime/image/symbol_table.h"

namespace {

constexpr int32_t kLineNilMember = 44;
constexpr int32_t kLineNilModule = 199;
constexpr int32_t kLineModuleTwice = 231;

static_assert(sizeof(void*) == sizeof(uint32_t), "the maps store definition addresses");

stringmap* g_class_map = nullptr;    // made on the first registration
stringmap* g_module_map = nullptr;   // gIntrinsicModuleMap

stringmap& map_made(stringmap*& map)
{
    if (!map)
        map = new stringmap(256);   // lives to the end of the process
    return *map;
}

ObjectDefinition* find_in(stringmap const* map, TALVstring const& name)
{
    uint32_t found = 0;
    if (!map || !map->Find(name, &found))
        return nullptr;
    return reinterpret_cast<ObjectDefinition*>(uintptr_t(found));
}

uint32_t word_of(ObjectDefinition const* definition)
{
    return uint32_t(reinterpret_cast<uintptr_t>(definition));
}

// A named function. The default-accessor value stands for a generic accessor
// and is no address to bind a name to.
void register_function(char const* name, void* function)
{
    if (name && function && uintptr_t(function) != RuntimeProperty::kDefaultAccessor)
        RuntimeAddRelocEntry(name, function);
}

void check_module(bool holds, int32_t line, char const* condition)
{
    if (!holds)
        ReportFailedAssertion(kRegistryModule, line, condition);
}

} // namespace

extern "C" {

void RegisterMemberFunction(MemberDefinition const* member)
{
    if (!member) {
        ReportFailedAssertion(kRegistryModule, kLineNilMember, "meth");
        return;
    }
    register_function(member->name, member->toc);
}

void RegisterDefinitionFunctions(ObjectDefinition* definition)
{
    for (MethodDescriptor const* m = definition->methods; m; m = m->Next()) {
        RegisterMemberFunction(&m->record.function);
        RegisterMemberFunction(&m->record.setter);
    }
    for (PropertyDescriptor const* p = definition->members; p; p = p->Next()) {
        register_function(p->getterName, p->getter);
        register_function(p->setterName, p->setter);
    }
    if (definition->initializer.toc)
        RegisterMemberFunction(&definition->initializer);
    if (definition->finalizer.toc)
        RegisterMemberFunction(&definition->finalizer);
}

void RegisterIntrinsicClass(ObjectDefinition* definition)
{
    if (!definition)
        return;
    map_made(g_class_map).Set(definition->className, word_of(definition));
    RegisterDefinitionFunctions(definition);
}

ObjectDefinition* LookupIntrinsicClass(StringRecord* name)
{
    return find_in(g_class_map, TALVstring::share(name));
}

void RegisterIntrinsicModule(ObjectDefinition* definition)
{
    if (!definition) {
        ReportFailedAssertion(kRegistryModule, kLineNilModule, "defn");
        return;
    }
    check_module(definition->objectSize == 0, 202, "0 == defn->objectSize");
    check_module(!definition->super, 203, "NULL == defn->super");
    check_module(!definition->initializer.toc, 204, "NULL == defn->initializer.toc");
    check_module(!definition->finalizer.toc, 205, "NULL == defn->finalizer.toc");
    check_module(!definition->hooks, 206, "NULL == defn->hooks");
    check_module(!definition->hookInstances, 207, "NULL == defn->hookInstances");
    check_module(!definition->menuHandlers, 208, "NULL == defn->menuHandlers");
    check_module(!definition->interfaces, 209, "NULL == defn->interfaces");
    stringmap& modules = map_made(g_module_map);
    if (modules.Find(definition->className, nullptr))
        ReportFailedAssertion(kRegistryModule, kLineModuleTwice,
                              "not gIntrinsicModuleMap->HasEntry( defn->className )");
    modules.Set(definition->className, word_of(definition));
    RegisterDefinitionFunctions(definition);
}

ObjectDefinition* LookupIntrinsicModule(StringRecord* name)
{
    return find_in(g_module_map, TALVstring::share(name));
}

} // extern "C"

ObjectDefinition* FindIntrinsicClass(TALVstring const& name) { return find_in(g_class_map, name); }
