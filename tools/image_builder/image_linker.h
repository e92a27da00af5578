// tools/image_builder/image_linker.h
//
// Links i386 relocatable objects into the code and data parts of an image.
//
// Code part: every executable section, so that the entry function begins
// at code offset 0, where the loader calls the image. The entry is the
// function named by LinkOptions::entry, else the function called
// kConventionalEntry, else the start of the first non-empty code section of
// the first object that has one (in C, the first function of the first
// source). An entry that begins its section moves that section first; any
// other function is reached through a jump that opens the code part.
// Without an entry name, a note says which function was taken when it is
// not the first of its source. The loader calls the entry with no
// arguments from outside its source: a static function, or one that holds
// a handler region and reads its arguments (the protected call of a
// regions object) is refused as the entry; any other whose code seems to
// read arguments is said in a note.
//
// Data part: .data, .rodata*, the string-literal records and the other
// allocated sections in object order, then .bss and COMMON symbols as zeros.
// Neither part may pass 256 MiB, alignments included.
//
// Every symbol that a relocation or the symbols part uses lies in its
// section (a data symbol may stand at its end), and every fix-up word holds
// an offset inside its part or at its end, as the loader demands; anything
// else is a BuildError naming the object, the place and the symbol.
//
// References from code become the import records: to a name no object
// defines, a kind-1 chain (absolute for R_386_32, relative for R_386_PC32
// and R_386_PLT32, with the standard addend only), or a kind-4 chain when
// the name is declared as a library function (a name of neither kind that
// the runtime's symbol table lacks is refused, see NameCheck); to data,
// kind 2; to code, kind 3 (absolute) or nothing (pc-relative within the
// code); to the start of a string-literal record, kind 5. Anything the
// loader could not apply is a BuildError: relocations in data, unknown
// relocation types, other addends, pc-relative references to data,
// references to sections that the image does not hold.
#pragma once

#include "tools/image_builder/elf_object.h"
#include "tools/image_builder/linked_image.h"

#include <string>
#include <vector>

namespace imagetool {

inline constexpr char kConventionalEntry[] = "talvex_main";

// Checked: a call of a name that no object defines, the runtime's symbol
// table lacks and no library declaration names is a BuildError. Unchecked
// leaves it to the loader's report (for the loader's own tests).
enum class NameCheck { Checked, Unchecked };

struct LinkOptions {
    std::string entry;   // empty: kConventionalEntry, else the first code of the first object
    NameCheck names { NameCheck::Checked };
};

LinkedImage LinkObjects(std::vector<ElfObject> const& objects, LinkOptions const& options);

} // namespace imagetool
