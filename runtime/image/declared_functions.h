// runtime/image/declared_functions.h
//
// Functions of other libraries that an application declares by name and
// library name, resolved at run time and cached.
#pragma once

#include "runtime/talvex_abi.h"

extern "C" {
// The function's address, or 0. Each pair of function and library records
// is resolved once; libraries stay loaded.
void* LoadFunctionPointerFromLibrary(StringRecord* function, StringRecord* library);
// Whether LoadFunctionPointerFromLibrary gives an address.
bool IsFunctionAvailable(RuntimeObject* unused, StringRecord* function, StringRecord* library);
}

// Libraries loaded and function lookups made so far (tests).
uint32_t DeclaredLibraryLoads();
uint32_t DeclaredFunctionLookups();
