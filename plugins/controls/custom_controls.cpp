// plugins/controls/custom_controls.cpp
//
// The hooks of every plug-in control class: the initializer
// (CustomControlConstructor), the finalizer (CustomControlDestructor) and the
// pane factory (CustomControlCreatePane), and PluginControlClassMap, where
// they find the control's class entry by the names of its class and its
// superclasses.
#include "plugins/controls/plugin_control_records.h"
#include "plugins/panes/control_fields.h"
#include "plugins/panes/plugin_control_pane.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/stringmap.h"

#include <cstring>

namespace {

constexpr int32_t kLineNoDefinition = 118;

stringmap* g_control_map = nullptr;   // PluginControlClassMap

PluginControlEntry* entry_named(TALVstring const& name)
{
    uint32_t found = 0;
    if (!g_control_map || !g_control_map->Find(name, &found))
        return nullptr;
    return reinterpret_cast<PluginControlEntry*>(uintptr_t(found));
}

// The entry of the object's class or of the nearest superclass that has
// one; reported when none has.
PluginControlEntry* find_entry(RuntimeObject* control)
{
    for (RuntimeClass* c = control->classPtr; c; c = c->parent) {
        if (PluginControlEntry* entry = entry_named(TALVstring::share(c->name)))
            return entry;
    }
    ReportFailedAssertion(kPluginModule, kLineNoDefinition, "pdefn");
    return nullptr;
}

uint32_t word_at(Rect const& bounds, size_t offset)
{
    uint32_t word;
    memcpy(&word, reinterpret_cast<uint8_t const*>(&bounds) + offset, sizeof word);
    return word;
}

} // namespace

PluginControlEntry* PluginControlClassMapFind(TALVstring const& name) { return entry_named(name); }

void PluginControlClassMapAddForTesting(PluginControlEntry* entry)
{
    if (!g_control_map)
        g_control_map = new stringmap(64);   // kept for the process
    g_control_map->Set(TALVstring::FromCString(entry->ctl()->name), uint32_t(reinterpret_cast<uintptr_t>(entry)));
}

void PluginControlClassMapResetForTesting()
{
    delete g_control_map;
    g_control_map = nullptr;
}

uint32_t PluginControlClassMapCount() { return g_control_map ? g_control_map->Count() : 0; }

extern "C" {

void CustomControlConstructor(RuntimeObject* control)
{
    if (!control)
        return;
    ControlFields* fields = AsControl(control);
    fields->enabled = 1;
    fields->mControl = find_entry(control);
    if (fields->mControl && fields->mControl->behaviour && fields->mControl->behaviour->constructor)
        fields->mControl->behaviour->constructor(control);
}

void* CustomControlCreatePane(RuntimeObject* control)
{
    if (!control)
        return nullptr;
    ControlFields* fields = AsControl(control);
    PluginControlDefinition const* definition = fields->mControl ? fields->mControl->ctl() : nullptr;
    if (!definition)
        return nullptr;
    PluginControlPane* pane = PluginControlPaneCreate(control, fields->parentPane, fields->panelIndex,
                                                      word_at(fields->bounds, 0), word_at(fields->bounds, 4),
                                                      (definition->flags & kControlNoInvalidateOnResize) == 0);
    fields->pane = pane;
    RuntimeObject* parent = fields->parentControl;
    if (parent && AsControl(parent)->pane)
        pane->SetParent(AsControl(parent)->pane);
    return pane;
}

void CustomControlDestructor(RuntimeObject* control)
{
    if (!control)
        return;
    ControlFields* fields = AsControl(control);
    PluginControlEntry* entry = find_entry(control);
    auto* pane = static_cast<PluginControlPane*>(fields->pane);
    // Held across the steps: closing a pane that no callback locks would
    // destroy it at once, and its owner is still to be cleared below.
    if (pane)
        pane->Lock();
    if (pane && !pane->m_closing)
        pane->Close();
    if (entry && entry->behaviour && entry->behaviour->destructor)
        entry->behaviour->destructor(control);
    if (pane) {
        if (pane->m_owner == control)
            pane->m_owner = nullptr;
        fields->pane = nullptr;
        pane->Unlock();
    }
}

} // extern "C"
