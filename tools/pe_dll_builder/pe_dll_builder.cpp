// tools/pe_dll_builder/pe_dll_builder.cpp
//
// The DLL builder: places the objects' allocated sections, adds the import
// thunks, lays out the PE sections at 4096-byte alignment above 1024 bytes
// of headers, resolves every relocation for the preferred base and writes
// the file. The tables of the DLL are pe::* records of the loader's own
// format header, so builder and loader agree on every offset.
#include "tools/pe_dll_builder/pe_dll_builder.h"

#include "plugins/loader/pe_image_format.h"
#include "tools/image_builder/elf_object.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace dlltool {

using imagetool::BuildError;
using imagetool::ElfObject;
using imagetool::ElfSection;
using imagetool::ElfSymbol;
using imagetool::Hex;

namespace {

// The builder runs on the build machine, of any word width. Words are
// written little-endian one byte at a time; the pe::* records of fixed-width
// fields are copied as they lie in memory, which is their file form on a
// little-endian machine only.
static_assert(std::endian::native == std::endian::little,
              "the PE records are copied from memory: build the tools on a little-endian machine");

// Also the RVA of the first section: the page from 0 to 0xFFF is left to the headers, so no symbol
// placed in a section has an RVA below 0x1000.
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kFileAlignment = 0x200;
// Room for all headers: the DOS header's 64 bytes, 248 for the PE32 headers and 40 for each of at
// most seven sections make 592 bytes. A new output section must keep the sum within 1024.
constexpr uint32_t kHeadersSize = 0x400;
constexpr uint32_t kNtOffset = 0x40;
constexpr uint32_t kThunkSize = 6;   // jmp dword [slot]

// The order here is the order in memory, in the file and in the section headers. kReloc has to
// stay last: it gets its size after every address has been used, and nothing may move behind it.
enum OutIndex { kText, kRData, kData, kBss, kIData, kEData, kReloc, kOutCount };

// For sections other than .bss, `size` equals bytes.size() once their contents are placed. `rva`
// and `fileOffset` mean nothing before lay_out().
struct OutSection {
    char const* name;
    uint32_t characteristics;
    Bytes bytes;            // empty for .bss
    uint32_t size { 0 };
    uint32_t rva { 0 };
    uint32_t fileOffset { 0 };
};

// Where one input section went. An `out` of -1 marks a section that was left out of the DLL; test
// it before using it as an index into m_out.
struct Placement {
    int out { -1 };
    uint32_t offset { 0 };
};

// Like Placement, but `out` is a valid index: a Location is made only for something already
// placed. It holds an offset, not an RVA, so it can be recorded before the layout is known.
struct Location {
    int out;
    uint32_t offset;
};

// Rounds up to a multiple of `alignment`, which must not be zero but need not be a power of two.
// For example, 0x401 at 0x200 gives 0x600, while 0x400 and 0 stay as they are.
uint32_t align_up(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Tables are sized in one pass and filled in another. A word that runs past the buffer means the
// two disagree, or that a relocation lies outside its section, and the build stops.
void put32(Bytes& bytes, uint32_t offset, uint32_t value)
{
    if (offset + 4 > bytes.size())
        throw BuildError("internal: a word at " + Hex(offset) + " beyond its section");
    WriteLE32(bytes.data() + offset, value);
}

uint32_t get32(Bytes const& bytes, uint32_t offset)
{
    return ReadLE32(bytes.data() + offset);
}

// Does not check the bounds: the buffer must already hold offset + sizeof(Record) bytes.
template <typename Record>
void put_record(Bytes& bytes, uint32_t offset, Record const& record)
{
    std::memcpy(bytes.data() + offset, &record, sizeof record);
}

// Writes the terminating zero too, so the size passes count text.size() + 1 for each string. The
// buffer must already be large enough.
void put_text(Bytes& bytes, uint32_t offset, std::string const& text)
{
    std::memcpy(bytes.data() + offset, text.c_str(), text.size() + 1);
}

// A search limited to position 0 can match only at the start, so the rest of the text is not
// scanned.
bool starts_with(std::string const& text, char const* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Picks the output section by flags and type; the first match wins, so the order of the tests
// matters.
int classify(ElfObject const& object, ElfSection const& section)
{
    // Tested before the no-bits type, because zero-initialised thread-local data has both marks
    // and would otherwise land in .bss as ordinary data.
    if (section.flags & imagetool::kSectionTls)
        throw BuildError(object.path + ": thread-local section " + section.name
                         + " (the loader sets up no thread-local storage)");
    // Compared as prefixes, so that names with a priority suffix such as .init_array.00100 are
    // caught as well.
    for (char const* table : { ".init_array", ".fini_array", ".ctors", ".dtors", ".preinit_array" })
        if (starts_with(section.name, table))
            throw BuildError(object.path + ": constructor table " + section.name
                             + " (nothing runs it in a plug-in)");
    if (section.flags & imagetool::kSectionExec)
        return kText;
    // Comes before the write test: zero-initialised data is normally writable too, and in .data it
    // would need bytes that the object does not carry.
    if (section.type == imagetool::kSectionNoBits)
        return kBss;
    if (section.flags & imagetool::kSectionWrite)
        return kData;
    return kRData;
}

// Builds one DLL, once: the members gather state from step to step and are not reset. Sizes are
// settled first, then addresses, then the contents that depend on addresses.
class Builder {
public:
    explicit Builder(DllRequest const& request) : m_request(request) { }

    Bytes Build()
    {
        m_out[kText] = { ".text", pe::kSectionCode | pe::kSectionExecute | pe::kSectionRead, {} };
        m_out[kRData] = { ".rdata", pe::kSectionInitializedData | pe::kSectionRead, {} };
        m_out[kData] = { ".data",
                         pe::kSectionInitializedData | pe::kSectionRead | pe::kSectionWrite, {} };
        m_out[kBss] = { ".bss",
                        pe::kSectionUninitializedData | pe::kSectionRead | pe::kSectionWrite, {} };
        m_out[kIData] = { ".idata",
                          pe::kSectionInitializedData | pe::kSectionRead | pe::kSectionWrite, {} };
        m_out[kEData] = { ".edata", pe::kSectionInitializedData | pe::kSectionRead, {} };
        m_out[kReloc] = { ".reloc",
                          pe::kSectionInitializedData | pe::kSectionRead | pe::kSectionDiscardable,
                          {} };
        for (auto const& path : m_request.objects)
            m_objects.push_back(imagetool::LoadElfObject(path));
        // The order of these calls is fixed. Whatever makes a section grow comes before lay_out(),
        // and whatever needs an RVA after it. fill_imports() records the slots that
        // apply_relocations() resolves against, and both add to the sites that
        // build_relocation_section() turns into .reloc.
        place_sections();
        collect_symbols();
        add_thunks();
        size_import_section();
        size_export_section();
        lay_out();
        fill_imports();
        fill_exports();
        apply_relocations();
        build_relocation_section();
        return write_file();
    }

private:
    // Adds `size` bytes to an output section at the next aligned offset and reports the place in
    // `at`. With 5 bytes present and an alignment of 4, the new data starts at 8 and bytes 5 to 7
    // are zero. Null `bytes` reserves zeroed space.
    void append(int out, Bytes const* bytes, uint32_t size, uint32_t alignment, Placement& at)
    {
        OutSection& section = m_out[out];
        // ELF allows an alignment of 0 for "no constraint"; the maximum turns it into 1, as
        // align_up() divides by it.
        section.size = align_up(section.size, std::max<uint32_t>(alignment, 1));
        at = { out, section.size };
        section.size += size;
        // .bss only counts its size; it has no bytes in memory here or in the file.
        if (out != kBss) {
            section.bytes.resize(section.size, 0);
            if (bytes && size)
                std::memcpy(section.bytes.data() + at.offset, bytes->data(), size);
        }
    }

    void place_sections()
    {
        // Kept parallel to the objects and their section tables, skipped sections included, so a
        // symbol's ELF section index can be used directly as the subscript.
        m_placements.resize(m_objects.size());
        for (size_t o = 0; o < m_objects.size(); ++o) {
            ElfObject const& object = m_objects[o];
            m_placements[o].resize(object.sections.size());
            for (size_t s = 0; s < object.sections.size(); ++s) {
                ElfSection const& section = object.sections[s];
                // Sections that are not loaded, such as debug information, and empty ones keep
                // `out` at -1. Later steps then pass over their symbols and relocations.
                if (!(section.flags & 0x2) || section.size == 0)   // SHF_ALLOC
                    continue;
                int out = classify(object, section);
                append(out, out == kBss ? nullptr : &section.bytes, section.size, section.alignment,
                       m_placements[o][s]);
            }
        }
    }

    // Records the global and weak definitions by name, for references from other objects, the
    // exports and the entry. Local symbols are left out, since equal local names in two objects
    // are unrelated; resolve() reaches them through their own object.
    void collect_symbols()
    {
        for (size_t o = 0; o < m_objects.size(); ++o) {
            for (ElfSymbol const& symbol : m_objects[o].symbols) {
                if (symbol.name.empty() || symbol.bind == imagetool::kBindLocal)
                    continue;
                // A common symbol has no section yet, so it gets space in .bss here. ELF keeps its
                // alignment in the value field, which is why symbol.value is passed as the
                // alignment. A name already recorded gets no second space.
                if (symbol.section == imagetool::kIndexCommon) {
                    if (!m_globals.count(symbol.name)) {
                        Placement at;
                        append(kBss, nullptr, symbol.size, symbol.value, at);
                        m_globals[symbol.name] = { at.out, at.offset };
                    }
                    continue;
                }
                // The bound also stops reserved section indices, which lie above the section
                // table, from being used as subscripts.
                if (symbol.section == imagetool::kIndexUndefined
                    || symbol.section == imagetool::kIndexAbsolute
                    || symbol.section >= m_placements[o].size())
                    continue;
                Placement const& at = m_placements[o][symbol.section];
                if (at.out < 0)
                    continue;
                if (m_globals.count(symbol.name)) {
                    if (symbol.bind == imagetool::kBindWeak)
                        continue;
                    throw BuildError(m_objects[o].path + ": " + symbol.name + " is defined twice");
                }
                // In a relocatable object the value counts from the start of its input section. A
                // symbol at 8 in a section placed at 0x120 is thus at 0x128 of the output section.
                m_globals[symbol.name] = { at.out, at.offset + symbol.value };
            }
        }
    }

    // Gives each import a six-byte jump in .text, so code can call it like a local function. The
    // last four bytes of the thunk stay zero until fill_imports() knows the address of the slot.
    void add_thunks()
    {
        for (size_t i = 0; i < m_request.imports.size(); ++i) {
            Placement at;
            Bytes thunk = { 0xFF, 0x25, 0, 0, 0, 0 };
            append(kText, &thunk, kThunkSize, 2, at);
            m_thunks.push_back(at.offset);
            // The same index i serves m_request.imports, m_thunks and m_slots. If a function name
            // is given twice, the later import is the one references find.
            m_import_index[m_request.imports[i].function] = i;
        }
    }

    // Descriptors, then per library its name table and address table, then
    // the hint-and-name records, then the library names.
    void size_import_section()
    {
        // Libraries are kept once each, in order of first use, compared exactly; upper and lower
        // case count as different.
        for (size_t i = 0; i < m_request.imports.size(); ++i) {
            std::string const& library = m_request.imports[i].library;
            if (std::find(m_libraries.begin(), m_libraries.end(), library) == m_libraries.end())
                m_libraries.push_back(library);
        }
        if (m_libraries.empty())
            return;
        // One descriptor more than there are libraries: the last stays all zero and ends the list.
        uint32_t size = uint32_t(m_libraries.size() + 1) * sizeof(pe::ImportDescriptor);
        for (std::string const& library : m_libraries) {
            uint32_t count = 0;
            for (DllImport const& import : m_request.imports)
                count += import.library == library;
            // Two tables of four-byte words, each with a zero word at its end. With functions f
            // and go from a.dll the total is 40 for descriptors, 24 for tables, 4 + 6 for name
            // records and 6 for the library name: 80 bytes.
            size += 2 * (count + 1) * 4;
        }
        // A record is a two-byte hint, the name and its zero, rounded to an even size.
        // fill_imports() moves its cursor by the same formula; change both together.
        for (DllImport const& import : m_request.imports)
            size += align_up(2 + uint32_t(import.function.size()) + 1, 2);
        for (std::string const& library : m_libraries)
            size += uint32_t(library.size()) + 1;
        m_out[kIData].size = size;
        m_out[kIData].bytes.assign(size, 0);
    }

    void size_export_section()
    {
        if (m_request.exports.empty())
            return;
        // Sorted by byte value, as the PE format requires: loaders may look a name up by binary
        // search. The request is const, so a copy is sorted.
        m_exports = m_request.exports;
        std::sort(m_exports.begin(), m_exports.end(),
                  [](DllExport const& a, DllExport const& b) { return a.name < b.name; });
        uint32_t const n = uint32_t(m_exports.size());
        // After the directory come three arrays: function RVAs, name RVAs and two-byte ordinals,
        // ten bytes an export in all. The strings follow, the DLL's own name first.
        uint32_t size = sizeof(pe::ExportDirectory) + n * 4 + n * 4 + n * 2;
        size += uint32_t(m_request.name.size()) + 1;
        for (DllExport const& e : m_exports)
            size += uint32_t(e.name.size()) + 1;
        m_out[kEData].size = size;
        m_out[kEData].bytes.assign(size, 0);
    }

    // RVAs and file offsets of the sections that have contents; .reloc,
    // last, is sized only after the others are laid out and relocated.
    void lay_out()
    {
        // With .text at 0x1234 bytes, the next section starts at RVA 0x3000 and file offset
        // 0x1800. Running this again with only .reloc changed gives the other sections the same
        // places.
        uint32_t rva = kSectionAlignment;
        uint32_t file = kHeadersSize;
        for (OutSection& section : m_out) {
            // Set even for an empty section, which then shares the RVA of the next one and takes
            // up no space.
            section.rva = rva;
            if (section.size == 0)
                continue;
            // .bss takes address space but no file space, so the section after it continues at the
            // same file offset.
            if (&section != &m_out[kBss]) {
                section.fileOffset = file;
                file += align_up(section.size, kFileAlignment);
            }
            rva += align_up(section.size, kSectionAlignment);
        }
    }

    // Valid only after lay_out(); before it, each section's RVA is still 0.
    uint32_t rva_of(Location const& location) const
    {
        return m_out[location.out].rva + location.offset;
    }

    // Fills .idata in the order size_import_section() counted it: tables, name records, library
    // names. Also completes the thunks and records each import's slot.
    void fill_imports()
    {
        if (m_libraries.empty())
            return;
        Bytes& bytes = m_out[kIData].bytes;
        uint32_t const base = m_out[kIData].rva;
        uint32_t cursor = uint32_t(m_libraries.size() + 1) * sizeof(pe::ImportDescriptor);
        std::vector<pe::ImportDescriptor> descriptors(m_libraries.size());
        std::vector<std::pair<uint32_t, uint32_t>> tables;   // name table, address table
        for (size_t l = 0; l < m_libraries.size(); ++l) {
            uint32_t count = 0;
            for (DllImport const& import : m_request.imports)
                count += import.library == m_libraries[l];
            uint32_t names = cursor;
            uint32_t addresses = cursor + (count + 1) * 4;
            cursor = addresses + (count + 1) * 4;
            tables.emplace_back(names, addresses);
            descriptors[l].originalFirstThunk = base + names;
            descriptors[l].firstThunk = base + addresses;
        }
        // Imports of different libraries may alternate in the request, so each library counts its
        // own filled entries.
        std::vector<uint32_t> filled(m_libraries.size(), 0);
        for (size_t i = 0; i < m_request.imports.size(); ++i) {
            DllImport const& import = m_request.imports[i];
            size_t l = size_t(std::find(m_libraries.begin(), m_libraries.end(), import.library)
                              - m_libraries.begin());
            // The two hint bytes stay zero. A hint is only a first guess at the name's index, and
            // the name itself decides.
            uint32_t hint = cursor;
            put_text(bytes, hint + 2, import.function);
            cursor += align_up(2 + uint32_t(import.function.size()) + 1, 2);
            uint32_t slot = tables[l].second + 4 * filled[l];
            // Both tables start out with the RVA of the name record. The loader overwrites the
            // second with function addresses; the first keeps the names.
            put32(bytes, tables[l].first + 4 * filled[l], base + hint);
            put32(bytes, slot, base + hint);   // bound at load
            ++filled[l];
            m_slots.push_back(base + slot);
            // The thunk jumps through the slot: an absolute address to relocate.
            uint32_t thunk = m_thunks[i];
            // The operand follows the two opcode bytes. With base 0x10000000 and a slot at RVA
            // 0x4030 it becomes 0x10004030. It changes if the DLL is loaded elsewhere, hence the
            // entry in m_sites.
            put32(m_out[kText].bytes, thunk + 2, m_request.base + base + slot);
            m_sites.push_back(m_out[kText].rva + thunk + 2);
        }
        for (size_t l = 0; l < m_libraries.size(); ++l) {
            // The library names come last, so a descriptor is complete, and can be written, only
            // here. The zero descriptor after them is left from sizing.
            descriptors[l].name = base + cursor;
            put_text(bytes, cursor, m_libraries[l]);
            cursor += uint32_t(m_libraries[l].size()) + 1;
            put_record(bytes, uint32_t(l * sizeof(pe::ImportDescriptor)), descriptors[l]);
        }
    }

    void fill_exports()
    {
        if (m_exports.empty())
            return;
        Bytes& bytes = m_out[kEData].bytes;
        uint32_t const base = m_out[kEData].rva;
        uint32_t const n = uint32_t(m_exports.size());
        pe::ExportDirectory directory {};
        // Ordinals start at 1, but the ordinal table holds indices from 0: the first export has
        // ordinal 1 and table entry 0.
        directory.base = 1;
        directory.numberOfFunctions = n;
        directory.numberOfNames = n;
        directory.addressOfFunctions = base + sizeof directory;
        directory.addressOfNames = directory.addressOfFunctions + 4 * n;
        directory.addressOfNameOrdinals = directory.addressOfNames + 4 * n;
        uint32_t cursor = sizeof directory + 10 * n;
        directory.name = base + cursor;
        put_text(bytes, cursor, m_request.name);
        cursor += uint32_t(m_request.name.size()) + 1;
        for (uint32_t i = 0; i < n; ++i) {
            // Looks only at symbols defined in the objects; naming an import here does not
            // re-export it.
            auto found = m_globals.find(m_exports[i].symbol);
            if (found == m_globals.end())
                throw BuildError("exported symbol " + m_exports[i].symbol + " is not defined");
            put32(bytes, sizeof directory + 4 * i, rva_of(found->second));
            put32(bytes, sizeof directory + 4 * n + 4 * i, base + cursor);
            // Functions are stored in name order, so name i belongs to function i and the table
            // simply counts up, low byte first.
            bytes[sizeof directory + 8 * n + 2 * i] = uint8_t(i);
            bytes[sizeof directory + 8 * n + 2 * i + 1] = uint8_t(i >> 8);
            put_text(bytes, cursor, m_exports[i].name);
            cursor += uint32_t(m_exports[i].name.size()) + 1;
        }
        put_record(bytes, 0, directory);
    }

    // The symbol's RVA; `absolute` is set for an absolute symbol (its value
    // is no address in the image and is not relocated).
    uint32_t resolve(size_t o, ElfSymbol const& symbol, bool& absolute)
    {
        absolute = false;
        ElfObject const& object = m_objects[o];
        if (symbol.section == imagetool::kIndexAbsolute) {
            absolute = true;
            return symbol.value;
        }
        // A symbol defined in this object is taken from its own section, without a search by name.
        // This is how local and section symbols resolve. Common and undefined symbols go on to the
        // lookup by name.
        if (symbol.section != imagetool::kIndexUndefined && symbol.section != imagetool::kIndexCommon) {
            if (symbol.section < m_placements[o].size() && m_placements[o][symbol.section].out >= 0) {
                Placement const& at = m_placements[o][symbol.section];
                return m_out[at.out].rva + at.offset + symbol.value;
            }
            throw BuildError(object.path + ": a relocation refers to section "
                             + std::to_string(symbol.section) + ", which is not in the DLL");
        }
        // Definitions in the objects come before imports, so an object can supply a function that
        // is also named by --import.
        auto global = m_globals.find(symbol.name);
        if (global != m_globals.end())
            return rva_of(global->second);
        // Code compiled for a dllimport function reads the slot itself: __imp_f yields the address
        // of f's slot, whereas plain f yields its thunk.
        if (starts_with(symbol.name, "__imp_")) {
            auto import = m_import_index.find(symbol.name.substr(6));
            if (import != m_import_index.end())
                return m_slots[import->second];   // the slot itself
        }
        auto import = m_import_index.find(symbol.name);
        if (import != m_import_index.end())
            return m_out[kText].rva + m_thunks[import->second];
        throw BuildError(object.path + ": undefined symbol " + symbol.name
                         + " (neither defined nor named by --import)");
    }

    // Patches the placed bytes in .text, .rdata and .data. Each word is computed for the preferred
    // base, and words that depend on that base are noted in m_sites.
    void apply_relocations()
    {
        for (size_t o = 0; o < m_objects.size(); ++o) {
            ElfObject const& object = m_objects[o];
            for (size_t s = 0; s < object.sections.size(); ++s) {
                Placement const& at = m_placements[o][s];
                ElfSection const& section = object.sections[s];
                if (at.out < 0 || section.relocations.empty())
                    continue;
                Bytes& bytes = m_out[at.out].bytes;
                for (auto const& r : section.relocations) {
                    if (r.symbol >= object.symbols.size())
                        throw BuildError(object.path + ": relocation symbol out of range");
                    uint32_t const offset = at.offset + r.offset;
                    uint32_t const site = m_out[at.out].rva + offset;
                    bool absolute = false;
                    uint32_t const target = resolve(o, object.symbols[r.symbol], absolute);
                    // i386 ELF objects keep the addend in the word being relocated, so it has to
                    // be read before the result overwrites it.
                    uint32_t const addend = get32(bytes, offset);
                    switch (r.type) {
                    case imagetool::kReloc32:
                        // With base 0x10000000, target 0x3010 and addend 4 the word becomes
                        // 0x10003014. An absolute symbol gets no base and no site, since its value
                        // must not move with the image.
                        put32(bytes, offset, (absolute ? 0 : m_request.base) + target + addend);
                        if (!absolute)
                            m_sites.push_back(site);
                        break;
                    case imagetool::kRelocPC32:
                    case imagetool::kRelocPLT32:
                        // The distance from code to a fixed value would change with the load
                        // address, and no relocation is recorded for such a word.
                        if (absolute)
                            throw BuildError(object.path + ": PC-relative use of an absolute symbol");
                        // The base cancels out, so no site is needed. A call whose operand is at
                        // 0x1005, with target 0x1100 and addend -4, gets 0xF7; counted from the
                        // next instruction at 0x1009 that reaches 0x1100. Backward distances rely
                        // on unsigned wrap-around.
                        put32(bytes, offset, target + addend - site);
                        break;
                    default:
                        throw BuildError(object.path + ": relocation "
                                         + imagetool::RelocationTypeName(r.type) + " in "
                                         + section.name + " (compile without -fpic)");
                    }
                }
            }
        }
    }

    // Turns the sites into .reloc: one block a page, with the page's RVA, the block's size in
    // bytes and a 16-bit entry for each site. Without sites, or with stripping requested, the
    // section stays empty and is left out.
    void build_relocation_section()
    {
        if (m_request.stripRelocations || m_sites.empty())
            return;
        // Sorting brings the sites of a page together; the loop below starts a new block whenever
        // the page changes.
        std::sort(m_sites.begin(), m_sites.end());
        Bytes& bytes = m_out[kReloc].bytes;
        size_t i = 0;
        while (i < m_sites.size()) {
            uint32_t const page = m_sites[i] & ~0xFFFu;
            Bytes block(8, 0);
            // An entry has its type in the top four bits and the offset within the page in the
            // lower twelve. Sites 0x1006, 0x1010 and 0x2004 give two blocks of 12 bytes, the
            // second one padded.
            for (; i < m_sites.size() && (m_sites[i] & ~0xFFFu) == page; ++i)
                imagetool::AppendLE16(block, uint16_t(pe::kRelocHighLow << 12 | (m_sites[i] & 0xFFF)));
            if (block.size() % 4)
                imagetool::AppendLE16(block, 0);   // an absolute entry pads the block
            put32(block, 0, page);
            // Written after the padding, which the size has to include: a loader finds the next
            // block by it.
            put32(block, 4, uint32_t(block.size()));
            bytes.insert(bytes.end(), block.begin(), block.end());
        }
        m_out[kReloc].size = uint32_t(bytes.size());
        // .reloc now has a size and needs a file offset. Being last, it moves no address already
        // written into the other sections.
        lay_out();
    }

    Bytes write_file()
    {
        std::vector<int> present;
        uint32_t imageEnd = kSectionAlignment;
        for (int i = 0; i < kOutCount; ++i) {
            if (m_out[i].size) {
                present.push_back(i);
                // Sections are visited by rising RVA, so the last one present decides the end of
                // the image.
                imageEnd = m_out[i].rva + align_up(m_out[i].size, kSectionAlignment);
            }
        }
        uint32_t fileEnd = kHeadersSize;
        for (int i : present)
            if (i != kBss)
                fileEnd = m_out[i].fileOffset + align_up(m_out[i].size, kFileAlignment);
        // Zero-filled, which supplies the padding after the headers and after each section's
        // contents.
        Bytes file(fileEnd, 0);

        pe::DosHeader dos {};
        dos.magic = pe::kDosMagic;
        dos.ntHeadersOffset = kNtOffset;
        put_record(file, 0, dos);

        pe::NtHeaders32 nt {};
        nt.signature = pe::kNtSignature;
        nt.fileHeader.machine = pe::kMachineI386;
        nt.fileHeader.numberOfSections = uint16_t(present.size());
        nt.fileHeader.sizeOfOptionalHeader = sizeof(pe::OptionalHeader32);
        // The stripped flag is set only on request and tells a loader that the image cannot be
        // moved. A DLL that merely has no sites does not get it.
        nt.fileHeader.characteristics = pe::kFileExecutable | pe::kFile32BitMachine | pe::kFileDll
            | (m_request.stripRelocations ? pe::kFileRelocsStripped : 0);
        pe::OptionalHeader32& o = nt.optionalHeader;
        o.magic = pe::kOptionalMagicPE32;
        o.sizeOfCode = align_up(m_out[kText].size, kFileAlignment);
        for (int i : { kRData, kData, kIData, kEData, kReloc })
            o.sizeOfInitializedData += align_up(m_out[i].size, kFileAlignment);
        o.sizeOfUninitializedData = align_up(m_out[kBss].size, kFileAlignment);
        // Without --entry the field stays 0, which in a DLL means that there is no entry function
        // to call.
        if (!m_request.entry.empty()) {
            auto found = m_globals.find(m_request.entry);
            // Requiring .text refuses data symbols; an import is refused too, as it has no entry
            // in m_globals.
            if (found == m_globals.end() || found->second.out != kText)
                throw BuildError("entry " + m_request.entry + " is not a defined function");
            o.addressOfEntryPoint = rva_of(found->second);
        }
        o.baseOfCode = m_out[kText].rva;
        o.baseOfData = m_out[kRData].rva;
        o.imageBase = m_request.base;
        o.sectionAlignment = kSectionAlignment;
        o.fileAlignment = kFileAlignment;
        o.majorOperatingSystemVersion = 4;
        o.majorSubsystemVersion = 4;
        o.sizeOfImage = imageEnd;
        o.sizeOfHeaders = kHeadersSize;
        o.subsystem = 3;   // console
        o.sizeOfStackReserve = 0x100000;
        o.sizeOfStackCommit = 0x1000;
        o.sizeOfHeapReserve = 0x100000;
        o.sizeOfHeapCommit = 0x1000;
        o.numberOfRvaAndSizes = pe::kDirectoryCount;
        // Directory entries of absent sections stay zero, the PE form of "no such table".
        if (m_out[kEData].size)
            o.dataDirectory[pe::kDirectoryExport] = { m_out[kEData].rva, m_out[kEData].size };
        if (m_out[kIData].size)
            o.dataDirectory[pe::kDirectoryImport] = { m_out[kIData].rva, m_out[kIData].size };
        if (m_out[kReloc].size)
            o.dataDirectory[pe::kDirectoryBaseReloc] = { m_out[kReloc].rva, m_out[kReloc].size };
        // Only this entry is set: it covers the first 24 bytes of .text, and no thread-local data
        // is built for it.
        if (m_request.tlsDirectory)
            o.dataDirectory[pe::kDirectoryTls] = { m_out[kText].rva, 24 };
        put_record(file, kNtOffset, nt);

        uint32_t header = kNtOffset + sizeof nt;
        for (int i : present) {
            OutSection const& section = m_out[i];
            pe::SectionHeader h {};
            // The field holds eight bytes and is zero-padded; a name of exactly eight characters
            // would have no terminating zero.
            std::memcpy(h.name, section.name, std::min(sizeof h.name, std::strlen(section.name)));
            // The exact size in memory, while the raw size is rounded to the file alignment. Only
            // section.size bytes are copied, and the rest of the last file block stays zero.
            h.misc = section.size;
            h.virtualAddress = section.rva;
            h.characteristics = section.characteristics;
            // For .bss the raw size and file pointer stay 0, and the loader supplies zeroed
            // memory.
            if (i != kBss) {
                h.sizeOfRawData = align_up(section.size, kFileAlignment);
                h.pointerToRawData = section.fileOffset;
                std::memcpy(file.data() + section.fileOffset, section.bytes.data(), section.size);
            }
            put_record(file, header, h);
            header += sizeof h;
        }
        return file;
    }

    // A reference, not a copy: the request must outlive the builder.
    DllRequest const& m_request;
    std::vector<ElfObject> m_objects;
    // By object, then by ELF section index.
    std::vector<std::vector<Placement>> m_placements;
    OutSection m_out[kOutCount];
    std::map<std::string, Location> m_globals;
    std::vector<uint32_t> m_thunks;           // text offsets, by import
    std::vector<uint32_t> m_slots;            // RVAs of the address-table slots, by import
    // From function name to index in m_request.imports, which is also the index into m_thunks and
    // m_slots.
    std::map<std::string, size_t> m_import_index;
    std::vector<std::string> m_libraries;
    std::vector<DllExport> m_exports;
    std::vector<uint32_t> m_sites;            // RVAs of absolute words
};

// Base 0 lets the prefix choose: 0x400000 is hexadecimal, 4194304 decimal, and a leading 0 alone
// means octal. Trailing characters and values above 32 bits are errors.
uint32_t parse_number(std::string const& text)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // Empty text needs its own test: strtoul stops at its terminating zero and would pass it as 0.
    if (text.empty() || *end || value > 0xFFFFFFFFul)
        throw BuildError("not a number: " + text);
    return uint32_t(value);
}

} // namespace

DllRequest ParseDllArguments(std::vector<std::string> const& arguments)
{
    DllRequest request;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string const& a = arguments[i];
        // Takes the next argument and moves i past it, so the loop does not read it again. A value
        // may therefore begin with "--"; only the end of the list is an error.
        auto value = [&]() -> std::string const& {
            if (i + 1 >= arguments.size())
                throw BuildError(a + " needs a value");
            return arguments[++i];
        };
        if (a == "--output") {
            request.output = value();
        } else if (a == "--base") {
            request.base = parse_number(value());
            // Windows wants 64 KiB steps; test DLLs may take any page.
            if (request.base % 0x1000)
                throw BuildError("the base must be a multiple of 4 KiB");
        } else if (a == "--name") {
            request.name = value();
        } else if (a == "--entry") {
            request.entry = value();
        } else if (a == "--export") {
            std::string const& v = value();
            // Splits at the first "=": Init=init_impl exports init_impl under the name Init.
            // Without "=" the name and symbol are the same.
            size_t eq = v.find('=');
            request.exports.push_back(eq == std::string::npos
                                          ? DllExport { v, v }
                                          : DllExport { v.substr(0, eq), v.substr(eq + 1) });
        } else if (a == "--import") {
            std::string const& v = value();
            size_t colon = v.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == v.size())
                throw BuildError("--import takes LIBRARY:FUNCTION, not " + v);
            request.imports.push_back({ v.substr(0, colon), v.substr(colon + 1) });
        } else if (a == "--strip-relocations") {
            request.stripRelocations = true;
        } else if (a == "--tls-directory") {
            request.tlsDirectory = true;
        } else if (starts_with(a, "--")) {
            // Must follow all known options. Only two dashes mark an option; an argument with a
            // single dash is taken as an object path.
            throw BuildError("unknown option " + a);
        } else {
            request.objects.push_back(a);
        }
    }
    if (request.output.empty())
        throw BuildError("--output is required");
    if (request.objects.empty())
        throw BuildError("no objects");
    return request;
}

Bytes BuildDll(DllRequest const& request) { return Builder(request).Build(); }

// Returns 0 on success; on an exception it prints one line and returns 1. The output is written
// only after the whole DLL is built in memory, so a failed build does not touch an existing file.
int DllBuilderMain(int argc, char** argv)
{
    try {
        DllRequest request = ParseDllArguments(std::vector<std::string>(argv + 1, argv + argc));
        imagetool::WriteFileBytes(request.output, BuildDll(request));
        return 0;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "talvex_pe_dll_builder: %s\n", error.what());
        return 1;
    }
}

} // namespace dlltool
