// tools/image_builder/elf_object.h
//
// One i386 ELF relocatable object, as `gcc -m32 -c` writes it from C or
// assembly: its sections with their bytes, its symbols and the relocations
// of each section. Reading checks every offset, size and index against the
// file, so a damaged or foreign object is refused with a BuildError that
// names it, never read out of bounds.
#pragma once

#include "tools/image_builder/build_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetool {

// Section types, flags, symbol bindings and types, special section indices
// and i386 relocation types that the builder tells apart.
enum : uint32_t {
    kSectionNull = 0,
    kSectionProgBits = 1,
    kSectionSymbolTable = 2,
    kSectionStringTable = 3,
    kSectionRela = 4,
    kSectionNote = 7,
    kSectionNoBits = 8,
    kSectionRel = 9,
};
enum : uint32_t {
    kSectionWrite = 0x1,
    kSectionAlloc = 0x2,
    kSectionExec = 0x4,
    kSectionTls = 0x400,
};
enum : uint8_t { kBindLocal = 0, kBindGlobal = 1, kBindWeak = 2 };
enum : uint8_t { kSymbolNoType = 0, kSymbolObject = 1, kSymbolFunction = 2, kSymbolSection = 3 };
enum : uint16_t { kIndexUndefined = 0, kIndexAbsolute = 0xFFF1, kIndexCommon = 0xFFF2 };
enum : uint32_t {
    kRelocNone = 0,
    kReloc32 = 1,
    kRelocPC32 = 2,
    kRelocPLT32 = 4,
};

struct ElfRelocation {
    uint32_t offset;   // of the 32-bit site in the section it applies to
    uint32_t type;
    uint32_t symbol;   // index into ElfObject::symbols
};

struct ElfSection {
    std::string name;
    uint32_t type { 0 };
    uint32_t flags { 0 };
    uint32_t size { 0 };
    uint32_t alignment { 1 };          // 1 for a recorded 0
    Bytes bytes;                       // empty for SHT_NOBITS
    std::vector<ElfRelocation> relocations;
};

struct ElfSymbol {
    std::string name;
    uint32_t value { 0 };   // offset in its section; the alignment of a COMMON symbol
    uint32_t size { 0 };
    uint8_t bind { 0 };
    uint8_t type { 0 };
    uint16_t section { 0 }; // section index or one of kIndex...
};

struct ElfObject {
    std::string path;                  // for messages
    std::vector<ElfSection> sections;  // by section index; index 0 is the null section
    std::vector<ElfSymbol> symbols;    // by symbol index; index 0 is the null symbol
};

// Parses the bytes of one object; `path` only names it in messages.
ElfObject ParseElfObject(std::string const& path, Bytes const& bytes);
ElfObject LoadElfObject(std::string const& path);

// "R_386_GOTOFF" for a relocation type, "type 77" for one without a name.
std::string RelocationTypeName(uint32_t type);

} // namespace imagetool
