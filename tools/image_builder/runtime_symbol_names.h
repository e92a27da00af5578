// tools/image_builder/runtime_symbol_names.h
//
// The names of the runtime's symbol table (tools/symbol_names.txt, built
// into the builder), against which the builder checks the calls that no
// object defines: a name the table lacks would only be reported when the
// image loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace imagetool {

// Whether the table holds `name`, ignoring ASCII case as the loader does.
bool IsRuntimeSymbolName(std::string const& name);

// How many names the table has, and a digest of them in table order (FNV-1a
// of the names, each ended by a zero byte), which --version shows: two
// builders with one digest check against the same table.
size_t RuntimeSymbolNameCount();
uint32_t RuntimeSymbolNamesDigest();

// Why gcc's code calls a name that the runtime does not export, with the
// flag that avoids it, or "" for a name of the application's own.
std::string CompilerHelperHint(std::string const& name);

} // namespace imagetool
