// plugins/loading/plugin_loading.h
//
// Start-up's installation of the plug-in libraries that the image carries
// as 'TLPl' resources (a length byte, the library's file name in UTF-8, then
// the DLL file image). The library of the last resource is handled first.
// A file of the library's name beside the application is loaded with
// LoadLibraryW (a library the host can load, or nothing: a file that is not
// one skips the library); otherwise the resource bytes are mapped by the
// in-memory loader. Each library's TALVPluginMain (found ignoring case in a
// mapped image) is called with PluginEntrypointResolver while the library is
// the current plug-in; then every registered class is built.
//
// Libraries stay loaded until the process ends. Main thread, once, during
// start-up.
#pragma once

#include "plugins/loading/plugin_record.h"

#include <cstdint>
#include <string>

using PluginResolver = void* (*)(char const* name);
using PluginMainFunction = void (*)(PluginResolver resolver);   // the C calling convention

extern "C" {
void InstallEmbeddedPlugins();
// Builds the classes of every plug-in again (their members are added a
// second time); loads no libraries.
void LoadPlugins();
void Win32InstallPlugins(uint32_t value);
}

// The record of a started library, or nil when the library did not load or
// has no entry point (a library without one stays loaded).
PluginRecord* PluginLoadFromFile(std::u16string const& path, uint32_t loadFlag, bool installed);
PluginRecord* PluginLoadFromMemory(void const* image, uint32_t size, uint32_t loadFlag);
