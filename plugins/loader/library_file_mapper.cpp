// plugins/loader/library_file_mapper.cpp
//
// Gives the platform's LoadLibrary this loader for DLL files: a file is
// mapped as an image held in memory is, with the same checks, and its
// exports are found by exact name or ordinal, as GetProcAddress finds them.
#include "platform/process/modules.h"
#include "plugins/loader/memory_image_loader.h"

namespace {

void* map_file_image(void const* bytes, uint32_t size, DWORD* error, char const** reason)
{
    ImageModuleRecord* record = LoadImageAsLibrary(bytes, size);
    if (!record) {
        *error = ImageLoaderLastErrorCode();
        *reason = ImageLoaderLastError();
    }
    return record;
}

void* find_file_export(void* image, LPCSTR name)
{
    return FindImageExportExactly(static_cast<ImageModuleRecord*>(image), name);
}

void release_file_image(void* image) { FreeImageFromMemory(static_cast<ImageModuleRecord*>(image)); }

PlatformImageMapper const kMapper = { &map_file_image, &find_file_export, &release_file_image };

struct MapperRegistrar {
    MapperRegistrar() { PlatformSetImageMapper(&kMapper); }
} const s_registrar;

} // namespace
