// tools/pe_dll_builder/pe_dll_builder.h
//
// Wraps i386 ELF relocatable objects (`gcc -m32 -c`, not position
// independent) into a 32-bit Windows DLL that the runtime's in-memory loader
// maps: the objects' sections merged into .text, .rdata, .data and .bss, an
// export table of the named functions, an import table of the named
// library functions, and a base relocation table (HIGHLOW) made from the
// objects' R_386_32 relocations, all laid out for a chosen preferred base.
//
// Code calls an imported function X directly (the builder makes a jump
// through X's import-address slot) or reads the slot through the symbol
// __imp_X. Every other undefined symbol is an error, as are relocation
// types other than R_386_32, R_386_PC32 and R_386_PLT32, thread-local data
// and constructor tables (nothing would run them).
//
//   talvex_pe_dll_builder --output FILE [--base ADDRESS] [--name DLLNAME]
//                         [--entry SYMBOL] [--export NAME[=SYMBOL]]...
//                         [--import LIBRARY:FUNCTION]... [--strip-relocations]
//                         [--tls-directory] OBJECT...
//
// --tls-directory gives the DLL a thread-local-storage directory (over the
// start of its code), as a C runtime's DLL has: a file that loaders which
// set up no thread-local storage must refuse.
#pragma once

#include "tools/image_builder/build_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dlltool {

using imagetool::Bytes;

struct DllExport {
    std::string name;     // as exported
    std::string symbol;   // the defining global symbol
};

struct DllImport {
    std::string library;
    std::string function;
};

struct DllRequest {
    std::vector<std::string> objects;
    std::string output;
    std::string name { "plugin.dll" };   // the export directory's name
    uint32_t base { 0x10000000 };
    std::string entry;                   // empty: no entry point
    std::vector<DllExport> exports;
    std::vector<DllImport> imports;
    bool stripRelocations { false };     // no .reloc, marked as not movable
    bool tlsDirectory { false };         // a thread-local-storage directory
};

DllRequest ParseDllArguments(std::vector<std::string> const& arguments);
// The DLL file image; a imagetool::BuildError for anything it cannot express.
Bytes BuildDll(DllRequest const& request);
int DllBuilderMain(int argc, char** argv);

} // namespace dlltool
