// tools/image_builder/linked_image.h
//
// The result of linking objects into an image: the code and data parts and,
// kept apart until they are encoded, the fix-ups that the loader applies.
// Invariant: `code` is final as the loader reads it; the word at every
// fix-up site already holds what the format wants there (the next site of a
// chain or 0 at its end; a part offset for kinds 2, 3 and 5).
#pragma once

#include "tools/image_builder/build_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetool {

// The section that holds string-literal records (placed in the data part)
// and the section in which "function\0library\0" pairs declare functions of
// other libraries (read by the builder, never placed). The header and the
// macros for test applications write both.
inline constexpr char kLiteralSection[] = ".talvex_strings";
inline constexpr char kLibrarySection[] = ".talvex_libfuncs";

// ImportKind is the loader's own (runtime/image/import_record_format.h).

// Kinds 1 and 4: every site that refers to one name, chained.
struct FixupChain {
    ImportKind kind;
    bool relative;                 // kind 1 only; kind-4 sites are always relative
    std::string name;
    std::string library;           // kind 4 only
    std::vector<uint32_t> sites;   // code offsets, ascending; sites[0] is the first fix-up
};

// Kinds 2, 3 and 5: one word each.
struct AddressFixup {
    ImportKind kind;
    uint32_t site;
};

struct SymbolEntry {
    uint32_t codeOffset;
    std::string name;
};

// A section of an object as placed in the code or the data part, or a
// COMMON symbol in the data part (for the map).
struct PlacedSection {
    uint32_t offset;        // in its part
    uint32_t size;
    std::string object;
    std::string section;    // the COMMON symbol's name for a COMMON symbol
};

struct LinkedImage {
    Bytes code;
    Bytes data;
    std::vector<FixupChain> chains;        // in order of their first site
    std::vector<AddressFixup> fixups;      // in order of their site
    std::vector<SymbolEntry> symbols;      // functions, ascending code offset
    std::vector<uint32_t> literals;        // data offsets of the string-literal records
    std::vector<std::string> notes;        // what the builder tells its user on standard error
    std::vector<PlacedSection> placedCode;   // ascending code offset
    std::vector<PlacedSection> placedData;   // ascending data offset: data, literals, then bss
    std::vector<PlacedSection> commons;      // after the bss, ascending data offset
    std::string entry;                     // the entry's name, "" for code without one
    bool entryJump { false };              // a jump at offset 0 leads to the entry
};

} // namespace imagetool
