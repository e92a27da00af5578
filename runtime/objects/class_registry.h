// runtime/objects/class_registry.h
//
// From definitions to classes, and the registry of built-in classes:
// - a definition becomes its RuntimeClass on first use (superclass first)
//   and is cached by address; CreateInstance makes objects from it;
// - built-in classes and modules are registered by name at start-up, with
//   every function they name entered in the symbol table;
// - RuntimeLookupClass finds a built-in class by name for compiled code.
// Start-up's order of the groups of built-in classes and the global-method
// table are the program's, in program/builtin_tables/.
#pragma once

#include "runtime/objects/class_definitions.h"

// The module names of these reports.
inline constexpr char kConverterModule[] = "ObjectDefinitionConverter";
inline constexpr char kRegistryModule[] = "intrinsicClass";

extern "C" {
// A new object of the definition's class, holding one reference. A nil
// definition is reported and gives nil (with NilObjectException raised).
RuntimeObject* CreateInstance(ObjectDefinition* definition);
// The class of a definition, converted on first use; nil for nil.
RuntimeClass* LookupObjectDefinition(ObjectDefinition* definition);
// A new class made from the definition.
RuntimeClass* ConvertObjectDefinition(ObjectDefinition* definition);
// The built-in class of that name (case ignored), or nil. The name is borrowed.
RuntimeClass* RuntimeLookupClass(StringRecord* name);

void RegisterIntrinsicClass(ObjectDefinition* definition);
// The registered definition, or nil.
ObjectDefinition* LookupIntrinsicClass(StringRecord* name);
void RegisterIntrinsicModule(ObjectDefinition* definition);
// The registered module definition, or nil.
ObjectDefinition* LookupIntrinsicModule(StringRecord* name);
void RegisterDefinitionFunctions(ObjectDefinition* definition);
void RegisterMemberFunction(MemberDefinition const* member);
}

// LookupIntrinsicClass for runtime code.
ObjectDefinition* FindIntrinsicClass(TALVstring const& name);

// The signature of the method whose function (or assignment-form setter) is
// the given one, searched from the definition up; empty when none has it.
TALVstring MethodSignatureOfFunction(void* function, ObjectDefinition const* definition);

// The classes of plug-in libraries, which the plug-in registry keeps, reach
// the conversion through these: the definition of a plug-in class by name,
// asked after the built-in classes, and the build of a plug-in definition
// that is made into a class before the end of its library's loading has
// built it. The plug-in registry sets them; until then no name finds a
// plug-in class and nothing is built.
struct PluginClassHooks {
    ObjectDefinition* (*lookupClass)(TALVstring const& name);
    void (*buildBeforeUse)(ObjectDefinition* definition);
};
void RuntimeSetPluginClassHooks(PluginClassHooks const& hooks);
