// program/builtin_tables/global_methods.h
//
// The global-method table: the language's global functions, described by
// method records, built once in table order with every function entered in
// the symbol table.
#pragma once

#include "runtime/objects/class_definitions.h"

#include <cstdint>

// The module name of its reports.
inline constexpr char kGlobalMethodsModule[] = "intrinsicFunction";

// The number of global-method records.
inline constexpr int32_t kIntrinsicFunctionCount = 236;

extern "C" {
void BuildIntrinsicFunctionTable();
int32_t IntrinsicFunctionCount();
// The caller keeps the index below the count; another index gives nil.
MethodDefinition* IntrinsicFunctionAt(int32_t index);
void AddIntrinsicFunction(MethodDefinition* record);
void AddIntrinsicFunctions(MethodDefinition* records, int32_t count);
}
