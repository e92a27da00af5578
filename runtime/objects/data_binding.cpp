// runtime/objects/data_binding.cpp
//
// The four binder classes, which connect a data source to a destination
// through the data-binding interfaces, and the registration of the
// data-binding group. Binders hold source and destination without
// references: both must outlive the binding.
#include "runtime/objects/builtin_interfaces.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <iterator>

namespace {

using BinderCall = void (*)(RuntimeObject* self, RuntimeObject* argument);
using ReloadCall = void (*)(RuntimeObject* self);

// The cast is unchecked: binder must be an instance made from one of the definitions below, whose
// instance size is sizeof(BinderObject).
BinderObject* binder_of(RuntimeObject* binder) { return reinterpret_cast<BinderObject*>(binder); }

// Calls the named one-argument method of the interface on `target` when
// the target implements it.
void call_if_implemented(RuntimeObject* target, ObjectDefinition* interfaceDefinition, char const* name,
                         RuntimeObject* argument)
{
    // The look-up result doubles as the test for support: when no method comes back, the call is
    // skipped without a report, so binding to an object that lacks the interface does nothing at
    // this step.
    if (auto call = reinterpret_cast<BinderCall>(RuntimeLookupInterfaceMethod(target, interfaceDefinition, name)))
        call(target, argument);
}

// enablingBinder and stringBinder: leave the old source's receivers, keep
// the new ends, join the new source's receivers, then reload.
void bind_as_receiver(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest)
{
    // The fields still describe the previous binding here. Rebinding from source A to source B
    // removes the binder from A, stores B, adds the binder to B and then reloads.
    BinderObject* fields = binder_of(binder);
    // This must come before the assignment below, because fields->source is the sole record of
    // where the binder was registered. Once it is overwritten, the old source could no longer be
    // told to drop the binder.
    call_if_implemented(fields->source, dataNotifierDefinition(), "removeDataNotificationReceiver", binder);
    // Plain pointer stores, with no lock on the new ends and no unlock of the old ones.
    fields->source = source;
    fields->dest = dest;
    call_if_implemented(source, dataNotifierDefinition(), "addDataNotificationReceiver", binder);
    // The reload goes through the binder's own interface table, not a direct call, so one helper
    // serves both classes and each reaches its own DataChanged method. Source and dest are already
    // stored when it runs.
    if (auto reload = reinterpret_cast<ReloadCall>(
            RuntimeLookupInterfaceMethod(binder, dataNotificationReceiverDefinition(), "dataChanged")))
        reload(binder);
}

// Parameter records shared by the bind method of the four binder classes. The static method tables
// keep this array's address, so it has to live as long as they do.
ParameterDefinition g_ends[2];

// Filled at run time because the parameter type comes from a call to ObjectClassDefinition. Each
// binder definition calls this when it is first built; repeated calls write the same values again.
void fill_ends()
{
    g_ends[0] = { "source", ObjectClassDefinition(), 0, 0, 0, {} };
    g_ends[1] = { "dest", ObjectClassDefinition(), 0, 0, 0, {} };
}

// A binder definition: Object's subclass with source and dest, the given
// methods and interfaces.
template <size_t N>
ObjectDefinition* binder(ObjectDefinition& definition, char const* name, MethodDefinition (&methods)[N],
                         std::initializer_list<ObjectDefinition* (*)()> interfaces)
{
    // The four classes share the BinderObject layout, so instances of actionBinder and listBinder
    // also have the source and dest fields, although their bind functions leave them untouched.
    DefinitionBegin(&definition, name, sizeof(BinderObject), ObjectClassDefinition());
    ClassAddMethods(&definition, methods, int32_t(N));
    // Interfaces arrive as functions and are resolved here one by one, in list order, after the
    // methods have been added.
    for (auto interfaceCreator : interfaces)
        ObjectDefinitionAddInterface(&definition, interfaceCreator());
    definition.built = 1;
    return &definition;
}

} // namespace

extern "C" {

void enablingBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest)
{
    bind_as_receiver(binder, source, dest);
}

void enablingBinderReload(RuntimeObject*) { }

void stringBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest)
{
    bind_as_receiver(binder, source, dest);
}

void stringBinderReload(RuntimeObject*) { }

// The binder takes no part after this call: dest itself is registered with the source as the
// receiver, and nothing is stored in the binder, so a second bind does not undo the first.
void actionBinderBind(RuntimeObject*, RuntimeObject* source, RuntimeObject* dest)
{
    call_if_implemented(source, actionSourceDefinition(), "addActionNotificationReceiver", dest);
}

// The direction is reversed compared with the other binders: the destination is asked to bind, and
// it is handed the source as the argument.
void listBinderBind(RuntimeObject*, RuntimeObject* source, RuntimeObject* dest)
{
    call_if_implemented(dest, ListInterfaceDefinition(), "BindList", source);
}

ObjectDefinition* enablingBinderDefinition()
{
    // An empty class name marks a definition that has not been built. The first call builds it in
    // place, and later calls return the same address, which the class cache relies on as its key.
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    fill_ends();
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("bind", nullptr, g_ends, 2, enablingBinderBind),
        CLASS_TABLE_METHOD("DataChanged", nullptr, nullptr, 0, enablingBinderReload),
    };
    return binder(s_definition, "enablingBinder", methods,
                  { dataNotificationReceiverDefinition, bindingInterfaceDefinition });
}

ObjectDefinition* actionBinderDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    fill_ends();
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("bind", nullptr, g_ends, 2, actionBinderBind),
    };
    return binder(s_definition, "actionBinder", methods, { bindingInterfaceDefinition });
}

ObjectDefinition* stringBinderDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    fill_ends();
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("bind", nullptr, g_ends, 2, stringBinderBind),
        CLASS_TABLE_METHOD("DataChanged", nullptr, nullptr, 0, stringBinderReload),
    };
    return binder(s_definition, "stringBinder", methods,
                  { bindingInterfaceDefinition, dataNotificationReceiverDefinition });
}

ObjectDefinition* listBinderDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    fill_ends();
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("bind", nullptr, g_ends, 2, listBinderBind),
    };
    return binder(s_definition, "listBinder", methods, { bindingInterfaceDefinition });
}

// Calling a creator builds its definition on first use, so this loop both builds and registers.
// The interfaces stand before the binders, but a binder would also build the interfaces it names
// on demand.
void RegisterBindingClasses()
{
    ObjectDefinition* (*const creators[])() = {
        StringProviderDefinition, BooleanProviderDefinition, StringInterfaceDefinition,
        ListInterfaceDefinition, DataAvailableProviderDefinition, dataNotifierDefinition,
        dataNotificationReceiverDefinition, listSelectionNotifierDefinition,
        listSelectionNotificationReceiverDefinition, listDataProviderDefinition,
        listDataNotifierDefinition, listDataNotificationReceiverDefinition, tupleInterfaceDefinition,
        actionSourceDefinition, actionNotificationReceiverDefinition, bindingInterfaceDefinition,
        enablingBinderDefinition, actionBinderDefinition, stringBinderDefinition, listBinderDefinition,
        bindingPartInterfaceDefinition,
    };
    for (auto creator : creators)
        RegisterIntrinsicClass(creator());
}

} // extern "C"
