// plugins/loader/memory_image_loader.h
//
// Maps a 32-bit Windows DLL held in memory (a plug-in library's resource
// bytes) the way the system loader maps a simple DLL, without a file on
// disk: reserves the image at its preferred base or elsewhere, copies the
// headers and sections, binds the imports through LoadLibraryA and
// GetProcAddress (the platform layer's pseudo-modules, or libraries of the
// host), applies HIGHLOW base relocations, sets page protections, calls the
// DLL's entry for process attach, finds exports by name ignoring case, and
// undoes all of it.
//
// The bytes come from outside: every header field, RVA and size is checked
// against the given size and the image size before anything is mapped or
// written, and a damaged image is refused (nil, with a reason that
// ImageLoaderLastError tells) instead of being trusted. The image base must
// be a multiple of 64 KiB, as images are placed only there. Sections must not
// overlap, and sections that share a page must ask for the same protection
// (a discardable one shares no page with anything kept), since protections
// and decommits apply to whole pages; a section alignment below the page
// size is taken only when it equals the file alignment. Images that need
// thread-local storage, delay-loaded or bound imports, structured exception
// tables or relocation types other than HIGHLOW are outside what this loader
// supports; forwarded exports are not found.
//
// Used on the main thread. A load may start another while it binds its
// imports (a DLL file that imports another); each keeps its own state, and
// the last error is that of the load that returned last.
#pragma once

#include "platform/process/modules.h"
#include "plugins/loader/pe_image_format.h"

#include <cstddef>
#include <cstdint>

struct ImageModuleRecord {
    pe::NtHeaders32* headers;   // inside the mapped copy (codeBase + e_lfanew)
    uint8_t* codeBase;          // the mapped image
    HMODULE* modules;           // libraries loaded for the imports (a process-heap block)
    int32_t moduleCount;
    int32_t initialized;        // 1 once the entry answered non-zero for process attach
    // Checked before mapping, kept here so that nothing the library's code
    // writes into its own headers changes what the loader reads.
    uint32_t imageSize;         // SizeOfImage: the bound of every RVA read after mapping
    uint32_t entryPoint;        // AddressOfEntryPoint; 0 for none
    pe::DataDirectory directories[pe::kDirectoryCount];   // absent ones are zero
    // One byte a page of the image, non-zero while the page can be read:
    // the export lookup reads only such pages, whatever protections the
    // section headers asked for (a process-heap block).
    uint8_t* readablePages;
};

extern "C" {
// The mapped image, or nil when it is damaged, needs more than this loader
// supports, finds no address space, cannot bind an import (a library that
// does not load is also shown in a message box) or its entry refuses to
// attach.
ImageModuleRecord* LoadImageFromMemory(void const* image, uint32_t size);
// The exported function of that name (ASCII case ignored), or nil; a
// forwarded export, or one whose tables do not fit in the image, is not
// found.
void* FindImageExport(ImageModuleRecord* record, char const* name);
// Calls the entry for process detach when it attached, frees the imported
// libraries and releases the image and the record. Nil does nothing.
void FreeImageFromMemory(ImageModuleRecord* record);
}

// Why the last load gave nil ("" after a success), and the Win32 error code
// of that reason: ERROR_BAD_EXE_FORMAT for a damaged or unsupported image,
// ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND for an import that cannot be
// bound, ERROR_DLL_INIT_FAILED for an entry that refused to attach,
// ERROR_NOT_ENOUGH_MEMORY.
char const* ImageLoaderLastError();
DWORD ImageLoaderLastErrorCode();

// As LoadImageFromMemory, for the platform's LoadLibrary of a DLL file: an
// imported library that does not load shows no message box, as the system
// loader shows none to a caller of LoadLibrary.
ImageModuleRecord* LoadImageAsLibrary(void const* image, uint32_t size);
// The export of exactly that name, or of that ordinal when `name` is below
// 0x10000 (the ordinal counted from the export table's base), as
// GetProcAddress finds it; nil as FindImageExport gives it.
void* FindImageExportExactly(ImageModuleRecord* record, char const* name);

// Tests: maps, binds and relocates as LoadImageFromMemory does but never
// calls the entry, so that damaged images can be loaded without running
// code that the damage may have moved.
ImageModuleRecord* LoadImageWithoutEntryForTesting(void const* image, uint32_t size);
