// runtime/objects/global_method_table.cpp
//
// The hook through which the plug-in interface reaches the program's
// global-method records.
#include "runtime/objects/global_method_table.h"

namespace {

GlobalMethodTable g_table;

} // namespace

void RuntimeSetGlobalMethodTable(MethodDefinition const* records, int32_t count)
{
    g_table = records && count > 0 ? GlobalMethodTable { records, count } : GlobalMethodTable {};
}

GlobalMethodTable RuntimeGlobalMethodTable() { return g_table; }
