// plugins/loading/plugin_record.h
//
// One record per plug-in library whose entry point was found, on a list of
// every loaded library (the most recent first, never freed), and the current
// plug-in: the library whose entry point is running, to which every
// registration of plugins/registration applies. Only the runtime reads these
// records; plug-ins see none of them.
//
// Main thread only, during start-up and plug-in calls.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

struct PluginRecord {
    PluginRecord* next { nullptr };
    uint32_t const* exportTable { nullptr };   // RegisterPluginExports: 12-byte entries
    int32_t reserved1 { -1 };
    int32_t reserved2 { -1 };
    uint32_t reserved3 { 0 };
    uint8_t reservedFlag { 0 };
    uint8_t usesSockets { 0 };
    int32_t version { 1 };                     // RegisterPluginVersion; gates registration
    uint8_t registrationByte { 0 };
    uint8_t reservedBytes[5] {};
    TALVstring installedPath;                  // a library file this process wrote
    TALVstring name2;
    uint32_t reserved4 { 0 };
    uint32_t loadFlag { 0 };
    uint32_t reserved5 { 0 };
    void* module { nullptr };                  // HMODULE, or the ImageModuleRecord of a mapped image
    bool mappedFromMemory { false };
};

// A new record from the runtime's allocation operator: cleared, made the
// current plug-in and inserted at the head of the plug-in list.
PluginRecord* PluginRecordConstructor();
PluginRecord* PluginCurrent();
void PluginSetCurrent(PluginRecord* plugin);
PluginRecord* PluginListHead();

extern "C" {
// Entry points of the callback interface that record something on the
// current plug-in; nothing happens without one.
void RegisterPluginVersion(int32_t version);
void RegisterPluginExports(uint32_t const* table);
void PluginMarkSocketUsage();
}

// Tests: forgets every record (the records themselves stay allocated, as
// registrations may point to them) and the current plug-in.
void PluginRecordsResetForTesting();
