// tools/image_builder/elf_object.cpp
//
// The ELF32 reader. Only what a relocatable i386 object holds is accepted:
// little-endian ELFCLASS32, ET_REL, EM_386, REL relocation sections.
#include "tools/image_builder/elf_object.h"

#include <iterator>

namespace imagetool {

namespace {

// Turns the bytes of one object file into an ElfObject, refusing the file with a BuildError at the
// first thing that does not fit. ParseElfObject works in passes whose order matters: the file
// header locates the section headers, these give the sections and their bytes, the symbol pass
// reads names from section bytes already copied, and the relocation pass checks indices against
// the finished symbol list. A Reader carries the path and the bytes through the helpers, so a
// bounds check and its message come from one place. The result holds copies and does not refer
// back to the input buffer.
constexpr uint32_t kElfHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kRelSize = 8;
constexpr uint16_t kTypeRelocatable = 1;
constexpr uint16_t kMachine386 = 3;
constexpr uint16_t kIndexReserveLow = 0xFF00;

// Keeps references only, so the path and the bytes must outlive it.
class Reader {
public:
    Reader(std::string const& path, Bytes const& bytes) : m_path(path), m_bytes(bytes) { }

    [[noreturn]] void fail(std::string const& what) const
    {
        throw BuildError(m_path + ": " + what);
    }

    // The byte range [offset, offset + size) must lie in the file.
    uint8_t const* at(uint32_t offset, uint32_t size, char const* what) const
    {
        // Compares without adding offset and size, because a 32-bit sum could wrap: offset
        // 0xFFFFFFF0 with size 0x20 would give 0x10 and seem to fit. The first test also keeps the
        // subtraction from going below zero.
        if (offset > m_bytes.size() || size > m_bytes.size() - offset)
            fail(std::string(what) + " lies beyond the end of the file");
        return m_bytes.data() + offset;
    }

private:
    std::string const& m_path;
    Bytes const& m_bytes;
};

struct RawSection {
    uint32_t name, type, flags, offset, size, link, info, alignment, entrySize;
};

// A zero-terminated name at `offset` of a string table.
std::string table_string(Reader const& reader, Bytes const& table, uint32_t offset,
                         char const* what)
{
    // An empty table fails here even for offset 0, so a nameless entry still needs a table with at
    // least its zero byte.
    if (offset >= table.size())
        reader.fail(std::string(what) + " name lies outside its string table");
    for (uint32_t end = offset; end < table.size(); ++end) {
        if (table[end] == 0)
            return std::string(reinterpret_cast<char const*>(table.data()) + offset, end - offset);
    }
    // Reached when the table ends before a zero byte does; fail() does not return, so no return
    // value is needed.
    reader.fail(std::string(what) + " name is not terminated");
}

Bytes section_bytes(Reader const& reader, RawSection const& raw, char const* what)
{
    // A NOBITS section takes no space in the file, so its offset and size must not be checked
    // against the file's length.
    if (raw.type == kSectionNoBits)
        return { };
    uint8_t const* p = reader.at(raw.offset, raw.size, what);
    return Bytes(p, p + raw.size);
}

} // namespace

std::string RelocationTypeName(uint32_t type)
{
    // Indexed by type number, so the two null entries hold places 12 and 13; removing them would
    // shift the names after them. Those types get the "type 12" form.
    static char const* const names[] = {
        "R_386_NONE", "R_386_32", "R_386_PC32", "R_386_GOT32", "R_386_PLT32", "R_386_COPY",
        "R_386_GLOB_DAT", "R_386_JMP_SLOT", "R_386_RELATIVE", "R_386_GOTOFF", "R_386_GOTPC",
        "R_386_32PLT", nullptr, nullptr, "R_386_TLS_TPOFF", "R_386_TLS_IE", "R_386_TLS_GOTIE",
        "R_386_TLS_LE", "R_386_TLS_GD", "R_386_TLS_LDM", "R_386_16", "R_386_PC16", "R_386_8",
        "R_386_PC8",
    };
    if (type < std::size(names) && names[type])
        return names[type];
    if (type == 43)
        return "R_386_GOT32X";
    return "type " + std::to_string(type);
}

ElfObject ParseElfObject(std::string const& path, Bytes const& bytes)
{
    Reader reader(path, bytes);
    ElfObject object;
    object.path = path;

    // The magic first: a text file or an empty one is no ELF object at all,
    // whatever its length.
    if (bytes.size() < 4 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F')
        reader.fail(bytes.empty() ? "is empty: not an ELF object (give the .o files that gcc -c writes)"
                                  : "not an ELF object (give the .o files that gcc -c writes)");
    uint8_t const* header = reader.at(0, kElfHeaderSize, "the ELF header");
    if (header[4] != 1 || header[5] != 1)
        reader.fail("not a little-endian 32-bit ELF object (compile with gcc -m32 -c)");
    if (ReadLE16(header + 16) != kTypeRelocatable)
        reader.fail("not a relocatable object (give the .o files, not a linked program)");
    if (ReadLE16(header + 18) != kMachine386)
        reader.fail("not an i386 object (compile with gcc -m32 -c)");
    uint32_t sectionTable = ReadLE32(header + 32);
    uint16_t entrySize = ReadLE16(header + 46);
    uint16_t sectionCount = ReadLE16(header + 48);
    uint16_t namesIndex = ReadLE16(header + 50);
    if (sectionCount == 0 || entrySize != kSectionHeaderSize)
        reader.fail("has no usable section header table");
    if (namesIndex >= sectionCount)
        reader.fail("the section name table index is out of range");

    // The count is at most 65535, so the product with 40 stays far below the 32-bit limit.
    uint8_t const* table = reader.at(sectionTable, uint32_t(sectionCount) * kSectionHeaderSize,
                                     "the section header table");
    std::vector<RawSection> raw(sectionCount);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        uint8_t const* h = table + i * kSectionHeaderSize;
        // The values follow the member order of RawSection. The word at +12, the section's
        // address, is left out, which is why the offsets jump from 8 to 16.
        raw[i] = { ReadLE32(h), ReadLE32(h + 4), ReadLE32(h + 8), ReadLE32(h + 16),
                   ReadLE32(h + 20), ReadLE32(h + 24), ReadLE32(h + 28), ReadLE32(h + 32),
                   ReadLE32(h + 36) };
    }
    // Read before the loop, since naming any section needs this table, which may stand anywhere in
    // the section order.
    Bytes names = section_bytes(reader, raw[namesIndex], "the section name table");

    object.sections.resize(sectionCount);
    uint32_t symbolTable = 0;
    // Section 0 is the null section and keeps its defaults. That also lets symbolTable use 0 for
    // "none found".
    for (uint32_t i = 1; i < sectionCount; ++i) {
        ElfSection& section = object.sections[i];
        section.name = table_string(reader, names, raw[i].name, "a section");
        section.type = raw[i].type;
        section.flags = raw[i].flags;
        // For a NOBITS section this is the only record of its length, as its bytes stay empty.
        section.size = raw[i].size;
        section.alignment = raw[i].alignment == 0 ? 1 : raw[i].alignment;
        // A power of 2 shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8
        // and is refused.
        if (section.alignment & (section.alignment - 1))
            reader.fail("section " + section.name + " has an alignment that is not a power of 2");
        if (section.type == kSectionSymbolTable) {
            if (symbolTable != 0)
                reader.fail("has more than one symbol table");
            symbolTable = i;
        }
        section.bytes = section_bytes(reader, raw[i], ("section " + section.name).c_str());
    }

    if (symbolTable != 0) {
        RawSection const& symtab = raw[symbolTable];
        if (symtab.link == 0 || symtab.link >= sectionCount
            || raw[symtab.link].type != kSectionStringTable)
            reader.fail("the symbol table has no string table");
        // With the size a multiple of 16 and the bytes already copied in full, the loop below can
        // read whole entries without further bounds checks.
        if (symtab.entrySize != kSymbolSize || symtab.size % kSymbolSize != 0)
            reader.fail("the symbol table has entries of an unknown size");
        Bytes const& strings = object.sections[symtab.link].bytes;
        Bytes const& symbols = object.sections[symbolTable].bytes;
        uint32_t count = symtab.size / kSymbolSize;
        object.symbols.resize(count);
        for (uint32_t k = 1; k < count; ++k) {
            uint8_t const* s = symbols.data() + k * kSymbolSize;
            ElfSymbol& symbol = object.symbols[k];
            symbol.name = table_string(reader, strings, ReadLE32(s), "a symbol");
            symbol.value = ReadLE32(s + 4);
            symbol.size = ReadLE32(s + 8);
            // One byte packs both values: 0x12 splits into bind 1 (global) and type 2 (function).
            symbol.bind = s[12] >> 4;
            symbol.type = s[12] & 0xF;
            symbol.section = ReadLE16(s + 14);
            // Indices from 0xFF00 up are reserved and do not count sections, so they are compared
            // with the two supported values and not with the section count. Index 0, undefined,
            // passes both tests.
            bool special = symbol.section >= kIndexReserveLow;
            if (special && symbol.section != kIndexAbsolute && symbol.section != kIndexCommon)
                reader.fail("symbol " + symbol.name + " has an unsupported section index "
                            + Hex(symbol.section));
            if (!special && symbol.section >= sectionCount)
                reader.fail("symbol " + symbol.name + " names a section that does not exist");
        }
        // A symbol table without entries still gets the null symbol, so index 0 exists for
        // relocations that name it.
        if (object.symbols.empty())
            object.symbols.resize(1);
    }

    for (uint32_t i = 1; i < sectionCount; ++i) {
        ElfSection const& section = object.sections[i];
        if (section.type == kSectionRela)
            reader.fail("section " + section.name + " holds RELA relocations, which i386 objects "
                        "do not use");
        if (section.type != kSectionRel)
            continue;
        if (raw[i].info == 0 || raw[i].info >= sectionCount)
            reader.fail("relocation section " + section.name + " applies to no section");
        // The test for 0 is needed on its own: without a symbol table, a link of 0 would equal
        // symbolTable and pass.
        if (raw[i].link != symbolTable || symbolTable == 0)
            reader.fail("relocation section " + section.name + " does not use the symbol table");
        if (raw[i].entrySize != kRelSize || section.size % kRelSize != 0)
            reader.fail("relocation section " + section.name + " has entries of an unknown size");
        // Relocations are stored with the section they patch, not with the one that lists them.
        // Several relocation sections for one target append in section order.
        ElfSection& target = object.sections[raw[i].info];
        for (uint32_t k = 0; k < section.size / kRelSize; ++k) {
            uint8_t const* r = section.bytes.data() + k * kRelSize;
            uint32_t info = ReadLE32(r + 4);
            // The low 8 bits of info are the type and the upper 24 the symbol index: 0x00000502 is
            // type 2 (R_386_PC32) against symbol 5.
            ElfRelocation relocation { ReadLE32(r), info & 0xFF, info >> 8 };
            if (relocation.symbol >= object.symbols.size())
                reader.fail("a relocation in " + section.name + " names symbol "
                            + std::to_string(relocation.symbol) + ", which does not exist");
            target.relocations.push_back(relocation);
        }
    }
    return object;
}

ElfObject LoadElfObject(std::string const& path) { return ParseElfObject(path, ReadFileBytes(path)); }

} // namespace imagetool
