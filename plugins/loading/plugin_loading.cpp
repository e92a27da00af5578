// plugins/loading/plugin_loading.cpp
//
// Installation of the embedded plug-in libraries. A library's file name
// comes from the image; a name that is empty, cut short by its resource or
// holds a path separator names no file beside the application, and the
// library is mapped from memory.
#include "plugins/loading/plugin_loading.h"

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/nls.h"
#include "plugins/entrypoints/plugin_entrypoints.h"
#include "plugins/loader/memory_image_loader.h"
#include "plugins/registration/plugin_registration.h"
#include "runtime/image/resource_manager.h"

#include <vector>

namespace {

constexpr char kPluginEntryName[] = "TALVPluginMain";

uint32_t g_install_value = 0;   // Win32InstallPlugins; read by nothing

struct EmbeddedPluginLibrary {
    uint8_t const* data;   // the DLL file image
    uint32_t size;
    TALVstring name;       // UTF-8; empty when the resource names no usable file
};

// The libraries in the order they are handled: the last resource first.
std::vector<EmbeddedPluginLibrary> embedded_libraries()
{
    std::vector<EmbeddedPluginLibrary> libraries;
    uint32_t const count = ResourceManagerGetCount();
    for (uint32_t i = 0; i < count; ++i) {
        ResourceManagerEntry const entry = ResourceManagerGetEntry(i);
        if (entry.type != kResourceTypePlugin || !entry.data || entry.size == 0)
            continue;
        uint32_t const n = entry.data[0];
        if (1 + n > entry.size)
            continue;   // the name runs past the resource: there is no library
        EmbeddedPluginLibrary library { entry.data + 1 + n, entry.size - 1 - n, {} };
        bool usable = n > 0;
        for (uint32_t k = 1; k <= n && usable; ++k)
            usable = entry.data[k] != '\\' && entry.data[k] != '/' && entry.data[k] != ':'
                && entry.data[k] != 0;
        if (usable)
            library.name = TALVstring::FromBytes(entry.data + 1, n, kEncodingUTF8);
        libraries.insert(libraries.begin(), library);
    }
    return libraries;
}

// The application's folder, with its closing backslash; empty when the
// system does not tell it.
std::u16string application_folder()
{
    WCHAR path[1024];
    DWORD n = GetModuleFileNameW(nullptr, path, 1024);
    if (n == 0 || n >= 1024)
        return {};
    std::u16string folder(path, n);
    size_t slash = folder.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
}

std::u16string utf16_of(TALVstring const& utf8)
{
    int const bytes = int(utf8.Length());
    int const units = MultiByteToWideChar(CP_UTF8, 0, utf8.CString(), bytes, nullptr, 0);
    std::u16string out(size_t(units > 0 ? units : 0), u'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.CString(), bytes, out.data(), units);
    return out;
}

PluginRecord* start_library(void* module, bool fromMemory, PluginMainFunction main, uint32_t loadFlag)
{
    PluginRecord* record = PluginRecordConstructor();
    record->version = 1;
    record->reserved1 = record->reserved2 = -1;
    record->reserved3 = 0;
    record->registrationByte = 0;
    record->module = module;
    record->mappedFromMemory = fromMemory;
    record->loadFlag = loadFlag;
    main(&PluginEntrypointResolver);
    PluginSetCurrent(nullptr);
    return record;
}

} // namespace

PluginRecord* PluginLoadFromFile(std::u16string const& path, uint32_t loadFlag, bool installed)
{
    HMODULE module = LoadLibraryW(path.c_str());
    auto main = module ? reinterpret_cast<PluginMainFunction>(
                             reinterpret_cast<void*>(GetProcAddress(module, kPluginEntryName)))
                       : nullptr;
    if (!main) {
        PluginSetCurrent(nullptr);
        return nullptr;
    }
    PluginRecord* record = start_library(module, false, main, loadFlag);
    if (installed)
        record->installedPath.SetUTF16(path.data(), uint32_t(path.size()));
    return record;
}

PluginRecord* PluginLoadFromMemory(void const* image, uint32_t size, uint32_t loadFlag)
{
    ImageModuleRecord* module = LoadImageFromMemory(image, size);
    auto main = module ? reinterpret_cast<PluginMainFunction>(FindImageExport(module, kPluginEntryName))
                       : nullptr;
    if (!main) {
        PluginSetCurrent(nullptr);
        return nullptr;
    }
    return start_library(module, true, main, loadFlag);
}

extern "C" {

void InstallEmbeddedPlugins()
{
    std::u16string const folder = application_folder();
    for (EmbeddedPluginLibrary const& library : embedded_libraries()) {
        if (!folder.empty() && library.name.Length()) {
            std::u16string child = folder + utf16_of(library.name);
            if (GetFileAttributesW(child.c_str()) != INVALID_FILE_ATTRIBUTES) {
                PluginLoadFromFile(child, 0, false);
                continue;
            }
        }
        PluginLoadFromMemory(library.data, library.size, 0);
    }
    PluginFinishLoading(nullptr);
}

void LoadPlugins() { PluginFinishLoading(nullptr); }

void Win32InstallPlugins(uint32_t value) { g_install_value = value; }

} // extern "C"
