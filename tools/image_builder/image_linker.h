// tools/image_builder/image_linker.h
//
// Links i386 relocatable objects into the code and data parts of an image.
//
// Code part: every executable section, the entry's section first, so that
// the entry function begins at code offset 0. Without an entry name the
// entry is the first non-empty code section of the first object that has
// one (in C, the first function of the first source). With an entry name,
// the section holding that function goes first; the function must begin it.
//
// Data part: .data, .rodata*, the string-literal records and the other
// allocated sections in object order, then .bss and COMMON symbols as zeros.
//
// References from code become the import records: to a name no object
// defines, a kind-1 chain (absolute for R_386_32, relative for R_386_PC32
// and R_386_PLT32, with the standard addend only), or a kind-4 chain when
// the name is declared as a library function; to data, kind 2; to code,
// kind 3 (absolute) or nothing (pc-relative within the code); to the start
// of a string-literal record, kind 5. Anything the loader could not apply
// is a BuildError: relocations in data, unknown relocation types, other
// addends, pc-relative references to data, references to sections that the
// image does not hold.
#pragma once

#include "tools/image_builder/elf_object.h"
#include "tools/image_builder/linked_image.h"

#include <string>
#include <vector>

namespace imagetool {

struct LinkOptions {
    std::string entry;   // empty: the first code of the first object
};

LinkedImage LinkObjects(std::vector<ElfObject> const& objects, LinkOptions const& options);

} // namespace imagetool
