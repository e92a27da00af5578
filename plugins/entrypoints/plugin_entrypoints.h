// plugins/entrypoints/plugin_entrypoints.h
//
// The two directions of calls between the runtime and plug-in libraries:
// - PluginEntrypointResolver, the one argument of every library's
//   TALVPluginMain, turns the name of a runtime function into its address
//   through the runtime symbol table (case ignored). It takes its argument
//   in the C calling convention.
// - Compiled code finds plug-in functions by entry name through
//   RuntimeLookupPluginEntrypoint: "Class.Property.Get" and ".Set",
//   "Class.<method declaration>" (and ".Set" for its assignment form),
//   "Class.Events.<event>", "Class.__init" and "Class.__exit" (class
//   definitions of version 9 on), and a global method's declaration. The
//   table is filled from the registration records on the first lookup;
//   later registrations enter only through RuntimeAddPluginEntrypoint.
//
// Main thread only.
#pragma once

#include "plugins/registration/plugin_registration.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

extern "C" {
void* PluginEntrypointResolver(char const* name);
// The function of the entry name (case ignored), or 0; an unknown name is
// reported. "_" answers 0 without a lookup.
void* RuntimeLookupPluginEntrypoint(StringRecord* name);
void RuntimeAddPluginEntrypoint(StringRecord* name, void* function);
// Count 4-byte slots, not cleared; nil for a count of 0 or less. The
// caller owns them.
void** RuntimeAllocatePluginEntrypointsTable(int32_t count);
}

// Tests: empties the table and forgets that it was filled.
void PluginEntrypointsResetForTesting();
