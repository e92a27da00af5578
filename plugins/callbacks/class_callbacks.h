// plugins/callbacks/class_callbacks.h
//
// The basic callbacks of the plug-in interface: strings handed across,
// references kept and dropped, the runtime's version and the application's
// folder, objects made from a class name, methods found by a declaration in
// the language's syntax, and the listing of a class's methods and
// properties as declarations.
//
// Class tables describe members by signature texts: "Name%ret%params" for
// methods (optionally "=" for an Assigns form or "*" for a ParamArray form in
// front, and a "Class." prefix), "Name%code%" for properties, where codes are
// b c e f4 f8 i1..i8 u1..u8 s p v o<Class> t<Struct> and A<n><code> (n
// dimensions), "&" before a parameter marking it ByRef.
//
// Called by plug-in code on the thread that called into the plug-in.
#pragma once

#include "plugins/declarations/declaration_parser.h"
#include "runtime/talvex_abi.h"

#include <cstdint>
#include <string_view>

extern "C" {
char const* StringGetCString(StringRecord* string);
uint8_t const* StringGetPString(StringRecord* string);
StringRecord* TALVBuildString(void const* bytes, int32_t length);
void TALVLockObject(RuntimeObject* object);
void TALVUnlockObject(RuntimeObject* object);
void TALVLockString(StringRecord* string);
void TALVUnlockString(StringRecord* string);
double TALVGetTLVersion();
void TALVGetGraphicsFontStyle();
void TALVGetGraphicsOrigin();
void TALVSetGraphicsOrigin();
RuntimeObject* TALVGetProjectFolder();
// The class record of that name (case ignored), or nil: the callback
// interface's form of pluginObjectType.
RuntimeClass* TalvexEntry_pluginObjectType(char const* name);
RuntimeObject* PluginNewInstance(char const* className);
RuntimeObject* PluginNewOfSameClass(RuntimeObject* object);
void* TALVLoadGlobalMethod(char const* module, char const* declaration);
void* TALVLoadObjectMethod(RuntimeObject* object, char const* declaration);
int32_t TALVCountClassMethods(RuntimeClass* theClass);
bool TALVGetClassMethod(RuntimeClass* theClass, int32_t index, void** outFunction,
                        StringRecord** outDeclaration);
int32_t TALVCountClassProperties(RuntimeClass* theClass);
bool TALVGetClassProperty(RuntimeClass* theClass, int32_t index, void** outGetter, void** outSetter,
                          int32_t* outParameter, StringRecord** outDeclaration);
}

// Names compared ignoring ASCII case, as class and member names are.
bool PluginNamesEqual(std::string_view a, std::string_view b);

// The type name of the type code at the front of `code`, which loses it.
TALVstring PluginTypeCodeName(char const*& code);
// The method table entry `index` (methods first, then accessors), or nil.
MethodEntry const* PluginClassMethodEntry(RuntimeClass const* theClass, int32_t index);
// The function, the declaration written from the signature (without the
// object parameter with skipSelf) and the name of a method entry.
bool PluginMethodEntryInfo(MethodEntry const* entry, void** outFunction, TALVstring* outDeclaration,
                           TALVstring* outName, bool skipSelf);
// Name, result type and parameters agree (by type record and ByRef flag).
bool PluginSignaturesMatch(ParsedDeclaration const& requested, char const* name,
                           TypeDescriptor const* returnType, ParameterDefinition const* parameters,
                           int32_t parameterCount);
