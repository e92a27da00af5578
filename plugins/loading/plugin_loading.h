// plugins/loading/plugin_loading.h
//
// Start-up's installation of the plug-in libraries that the image carries
// as 'TLPl' resources (a length byte, the library's file name in UTF-8, then
// the DLL file image). The library of the last resource is handled first.
//
// NT family: a file of the library's name beside the application is loaded
// with LoadLibraryW (a DLL file, or a library of the host); a file that does
// not load skips the library, and its resource bytes are not tried. Without
// such a file the resource bytes are mapped by the in-memory loader.
//
// The other family: every library is loaded from a file with LoadLibraryA.
// A library without a file beside the application is first written into an
// install folder chosen once (the user's application data, the
// application's folder, the Windows folder: the first that exists and can
// be written); the named mutex "TALVEX MUTEX", owned until the process
// ends, keeps a second starting process from writing at the same time (it
// waits at most 4 s). A library that cannot be written ends the process
// with exit code 0 after a message box. At shutdown a shutdown object
// unloads the libraries and deletes the files this process wrote.
//
// Each library's TALVPluginMain (found ignoring case in a mapped image) is
// called with PluginEntrypointResolver while the library is the current
// plug-in; then every registered class is built. A library that does not
// load, or has no entry point, is reported on standard error with its name
// and why, and skipped. Main thread, once, during start-up.
#pragma once

#include "plugins/loading/plugin_record.h"

#include <cstdint>
#include <string>

class FolderItemImp;
class ShutdownObject;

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
// has no entry point (a library without one stays loaded); `installed`
// marks a file this process wrote, which shutdown deletes. `name` names the
// library in the report of a failure.
PluginRecord* PluginLoadFromFile(std::u16string const& path, uint32_t loadFlag, bool installed);
PluginRecord* PluginLoadFromMemory(void const* image, uint32_t size, uint32_t loadFlag,
                                   char const* name = nullptr);

// The other family's install folder, chosen on the first call (nil when no
// candidate qualifies); the item stays owned by the choice.
FolderItemImp* PluginChooseInstallFolder();
// Deletes the file at `path` and writes the bytes there. A file that cannot
// be deleted but can be opened is in use, and taken as it is (true). False
// when the file cannot be made or not every byte was written (nothing of
// it is left then).
bool PluginWriteLibraryFile(std::u16string const& path, void const* bytes, uint32_t size);

// Tests: forgets the chosen install folder; the shutdown object of the
// other family while it exists (else nil).
void PluginInstallFolderResetForTesting();
ShutdownObject* PluginLibraryListForTesting();
