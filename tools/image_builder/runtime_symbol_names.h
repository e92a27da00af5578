// tools/image_builder/runtime_symbol_names.h
//
// The names of the runtime's symbol table (tools/symbol_names.txt, built
// into the builder), against which the builder checks the calls that no
// object defines: a name the table lacks would only be reported when the
// image loads.
#pragma once

#include <string>

namespace imagetool {

// Whether the table holds `name`, ignoring ASCII case as the loader does.
bool IsRuntimeSymbolName(std::string const& name);

// Why gcc's code calls a name that the runtime does not export, with the
// flag that avoids it, or "" for a name of the application's own.
std::string CompilerHelperHint(std::string const& name);

} // namespace imagetool
