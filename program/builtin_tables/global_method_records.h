// program/builtin_tables/global_method_records.h
//
// The static method records of the language's global functions, in table
// order: records 0 to 199 are plain functions, 200 to 235 the Extends forms
// of string functions (called on a String as if they were its methods).
// Their class-typed parameter and result types are unresolved until
// ResolveGlobalMethodClassTypes runs; the table builder
// (global_methods.cpp) does that before anyone reads them. The plug-in
// interface reads them through runtime/objects/global_method_table.h.
#pragma once

#include "runtime/objects/class_definitions.h"

// The classes that global methods take or return.
enum class GlobalClassType : uint32_t {
    FolderItem, ConsoleApplication, Runtime, Keyboard, SystemClass, Encodings, EndOfLine,
    SpecialFolder, TextEncoding, TextConverter, MemoryBlock, Database, RegistryItem,
    StandardInputStream, StandardOutputStream, AppleEvent, AppleEventTarget, Date, Variant,
    Object, RuntimeException,
    Count
};

// The definition a class-typed field gets; nil (the default) leaves it nil.
void SetGlobalMethodClassType(GlobalClassType type, ObjectDefinition* definition);
// Stores the definitions set so far into the class-typed fields, each once;
// fields of classes without a definition become nil.
void ResolveGlobalMethodClassTypes();
// The default text " " of the optional delimiter of Split, SplitB and Join.
void FillGlobalMethodDefaults();

MethodDefinition* GlobalMethodRecords();
int32_t GlobalMethodRecordCount();
