// runtime/objects/global_method_table.h
//
// The global-method records as the plug-in interface reads them, to hand a
// plug-in a global function that it asks for by declaration. The program
// installs its records as the process starts; until then, or when they are
// taken away, the table is empty and nothing is found.
#pragma once

#include "runtime/objects/class_definitions.h"

#include <cstdint>

struct GlobalMethodTable {
    MethodDefinition const* records = nullptr;
    int32_t count = 0;
};

void RuntimeSetGlobalMethodTable(MethodDefinition const* records, int32_t count);
GlobalMethodTable RuntimeGlobalMethodTable();
