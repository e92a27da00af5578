// tools/image_builder/image_linker.cpp
//
// Placement of sections, resolution of symbols across objects and the
// translation of each relocation into a word of the code part and, where
// the loader must finish it, an import record.
#include "tools/image_builder/image_linker.h"

#include "tools/image_builder/runtime_symbol_names.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace imagetool {

namespace {

constexpr uint32_t kRelativeAddend = 0xFFFFFFFC;    // -4: the site is the last word of its jump
constexpr uint32_t kMaxPartSize = 256u << 20;       // far above any test application
constexpr uint8_t kCodePadding = 0xCC;              // int3 between sections
// Five 32-bit words: reference count, buffer pointer, buffer size, length and encoding. The length
// byte therefore stands at offset 20 of a record and the text at 21.
constexpr uint32_t kLiteralHeaderSize = 20;
constexpr uint32_t kLiteralRefCount = 1;
constexpr uint8_t kJumpOpcode = 0xE9;               // jmp rel32
// The opcode byte and a 32-bit displacement. The processor counts the displacement from the end of
// the jump, which is why place_code subtracts this size.
constexpr uint32_t kJumpSize = 5;

// What a section contributes to the image, as classify decides. Sections with the role Ignored or
// Libraries are never placed. Literals go into the data part among the Data sections but get
// stricter checks on content and references.
enum class Role { Ignored, Code, Data, Bss, Literals, Libraries };

// None is the state of a section before place() has run on it, and it stays that way for a section
// that the image leaves out. placed_section relies on this.
enum class Part { None, Code, Data };

struct Placement {
    Part part { Part::None };
    uint32_t offset { 0 };
};

// Where a relocation's symbol ends up.
struct Target {
    enum Kind { InCode, InData, Absolute, Runtime, Library } kind;
    // Stays 0 for Runtime and Library targets, whose site is bound by name through a chain. For
    // the other kinds the relocation's addend is not yet included: apply adds it.
    uint32_t value;        // part offset or absolute value
    std::string name;      // Runtime, Library
    std::string library;   // Library
};

// The entry function: where it lies, its name ("" for code without a
// function symbol) and whether it is local to its object.
struct EntryChoice {
    uint32_t object;
    uint32_t section;
    uint32_t offset;
    std::string name;
    bool isStatic;
};

// Indices into m_objects and into that object's symbol table. The weak flag is kept so that a
// strong definition met later may still replace this one.
struct GlobalDefinition {
    uint32_t object;
    uint32_t symbol;
    bool weak;
};

// The merged result of the COMMON declarations of one name: the largest size and the largest
// alignment among them. The offset is valid once place_commons has run, which must come before
// relocations are resolved.
struct CommonSymbol {
    uint32_t size { 0 };
    uint32_t alignment { 1 };
    uint32_t offset { 0 };
    std::string object;   // the first object that declares it, for messages and the map
};

// Rounds up to a multiple of a power of 2 by clearing the low bits: align_up(27, 4) is 30 with its
// two low bits cleared, 28. The sum is taken in 32 bits, so it suits offsets within a section that
// has already passed the size limit; placement uses aligned_end instead.
uint32_t align_up(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Where a piece of `size` bytes aligned to `alignment` begins after `used`
// bytes of a part, or past kMaxPartSize when the part could not hold it.
// In 64 bits: an alignment of 2^31 would wrap in 32.
uint64_t aligned_end(uint64_t used, uint32_t alignment, uint32_t size, uint64_t* start)
{
    *start = (used + alignment - 1) & ~(uint64_t(alignment) - 1);
    // With 5 bytes used, alignment 16 and size 10, the start is 16 and the result 26. The caller
    // compares the result with kMaxPartSize before it narrows the start to 32 bits.
    return *start + size;
}

std::string place_text(ElfObject const& object, ElfSection const& section, uint32_t offset)
{
    return object.path + ": " + section.name + "+" + Hex(offset);
}

// Builds one image from parsed objects in passes that hand their results on through members:
// roles, global names, placements, literal ranges, chains. link() runs the passes once, in a fixed
// order, and moves the image out, so an instance serves a single link. Relocations are written
// straight into the copied code bytes; references that the loader must finish are also listed as
// fix-ups or gathered in chains. Errors leave through BuildError, so no half-built image is
// returned.
class Linker {
public:
    Linker(std::vector<ElfObject> const& objects, LinkOptions const& options)
        : m_objects(objects), m_options(options) { }

    LinkedImage link()
    {
        if (m_objects.empty())
            throw BuildError("no object files given");
        // Roles come first: the library declarations, the choice of entry and both placement
        // passes select sections by role.
        classify_sections();
        collect_globals();
        // Runs after collect_globals because it refuses a name that is both declared as a library
        // function and defined in an object.
        collect_library_declarations();
        place_code();
        place_data();
        // Commons follow the sections of the data part, so their offsets are known before a
        // relocation refers to them by name.
        place_commons();
        // Needs the data offsets from place_data, and must finish before the relocations: apply
        // looks up literal ranges and record starts to pick the kind of fix-up.
        check_literals();
        // A relocation may refer to a section of any object, earlier or later, so this starts when
        // everything has its final offset and both parts have their final size.
        for (uint32_t o = 0; o < m_objects.size(); ++o)
            apply_relocations(o);
        check_unknown_names();
        // Sorts the sites of each chain, and write_chains depends on that order.
        check_sites();
        // Overwrites the words at the chain sites, so it must follow apply, which reads each
        // word's addend from the same place.
        write_chains();
        collect_symbols();
        return std::move(m_image);
    }

private:
    [[noreturn]] static void fail(std::string const& message) { throw BuildError(message); }

    ElfSection const& section_of(uint32_t o, uint32_t s) const { return m_objects[o].sections[s]; }

    // Decides the role of a section, or fails for one that the image cannot represent. The order
    // of the tests matters: sections to be skipped are sorted out before the checks that fail, so
    // a note or an unallocated section of an odd type does no harm.
    Role classify(ElfObject const& object, ElfSection const& section) const
    {
        // Tested before the allocation flag, so the library declarations are read whether or not
        // their section is marked as allocated.
        if (section.name == kLibrarySection)
            return Role::Libraries;
        if (!(section.flags & kSectionAlloc))
            return Role::Ignored;   // symbols, debug information, comments
        // Unwind tables and notes mean nothing inside an image.
        if (section.name == ".eh_frame" || section.type == kSectionNote)
            return Role::Ignored;
        std::string const where = object.path + ": section " + section.name;
        if (section.flags & kSectionTls)
            fail(where + " is thread-local storage, which an image cannot hold");
        if (section.type != kSectionProgBits && section.type != kSectionNoBits)
            fail(where + " has type " + Hex(section.type) + ", which an image cannot hold "
                 "(constructor tables and the like are never run)");
        // Has to precede the tests for code and data: by flags and type alone a literal section
        // would pass as ordinary data, and its records would go unchecked.
        if (section.name == kLiteralSection) {
            if (section.type != kSectionProgBits || (section.flags & kSectionExec))
                fail(where + " must be initialised, non-executable data");
            return Role::Literals;
        }
        if (section.flags & kSectionExec) {
            if (section.type == kSectionNoBits)
                fail(where + " is executable but has no contents");
            return Role::Code;
        }
        return section.type == kSectionNoBits ? Role::Bss : Role::Data;
    }

    void classify_sections()
    {
        // Both tables get one row per object and one column per section. Column 0 keeps the role
        // Ignored and no placement, since the loop starts at 1: ELF reserves section 0 as the null
        // section.
        m_roles.resize(m_objects.size());
        m_placement.resize(m_objects.size());
        for (uint32_t o = 0; o < m_objects.size(); ++o) {
            ElfObject const& object = m_objects[o];
            m_roles[o].resize(object.sections.size(), Role::Ignored);
            m_placement[o].resize(object.sections.size());
            for (uint32_t s = 1; s < object.sections.size(); ++s)
                m_roles[o][s] = classify(object, object.sections[s]);
        }
    }

    // The bounds test also covers the reserved section indices of ELF, such as those for absolute
    // and COMMON symbols: an index past the object's sections counts as not placed instead of
    // reading beyond the row.
    bool placed_section(uint32_t o, uint16_t s) const
    {
        return s < m_placement[o].size() && m_placement[o][s].part != Part::None;
    }

    // Merges the global and weak symbols of the objects into one table by name. Two strong
    // definitions are an error, a strong one replaces a weak one, and of two weak ones the first
    // stays. COMMON declarations are collected apart, because they may repeat and must be merged.
    void collect_globals()
    {
        for (uint32_t o = 0; o < m_objects.size(); ++o) {
            ElfObject const& object = m_objects[o];
            for (uint32_t k = 1; k < object.symbols.size(); ++k) {
                ElfSymbol const& symbol = object.symbols[k];
                if (symbol.bind != kBindGlobal && symbol.bind != kBindWeak)
                    continue;
                if (symbol.section == kIndexUndefined || symbol.name.empty())
                    continue;
                if (symbol.section == kIndexCommon) {
                    // The subscript creates the entry on first sight with size 0 and alignment 1.
                    // An empty object path thus marks a new entry, and the next line fills it
                    // once.
                    CommonSymbol& common = m_commons[symbol.name];
                    if (common.object.empty())
                        common.object = object.path;
                    common.size = std::max(common.size, symbol.size);
                    // For a COMMON symbol, ELF keeps the alignment in the value field, not an
                    // address. A value of 0 is taken as no demand, that is 1. Declarations of 4
                    // bytes aligned to 4 and 16 bytes aligned to 8 merge into 16 bytes aligned to
                    // 8.
                    common.alignment = std::max(common.alignment, symbol.value ? symbol.value : 1);
                    if (common.alignment & (common.alignment - 1))
                        fail(object.path + ": COMMON symbol " + symbol.name
                             + " has an alignment that is not a power of 2");
                    continue;
                }
                bool weak = symbol.bind == kBindWeak;
                // try_emplace leaves an existing entry alone, so the first definition stays unless
                // the code below replaces it.
                auto [it, inserted] = m_globals.try_emplace(symbol.name, GlobalDefinition { o, k, weak });
                if (inserted)
                    continue;
                GlobalDefinition& existing = it->second;
                if (!existing.weak && !weak)
                    fail(symbol.name + " is defined in both " + m_objects[existing.object].path
                         + " and " + object.path);
                if (existing.weak && !weak)
                    existing = GlobalDefinition { o, k, false };
            }
        }
        // A definition wins over COMMON declarations of the same name.
        for (auto it = m_commons.begin(); it != m_commons.end();)
            it = m_globals.count(it->first) ? m_commons.erase(it) : std::next(it);
    }

    // Gathers the function and library names from the library sections of the objects into
    // m_libraryOf, then refuses any of these functions that an object also defines. That check is
    // what lets resolve_name look at definitions first without hiding a declaration.
    void collect_library_declarations()
    {
        for (uint32_t o = 0; o < m_objects.size(); ++o) {
            ElfObject const& object = m_objects[o];
            for (uint32_t s = 1; s < object.sections.size(); ++s) {
                if (m_roles[o][s] != Role::Libraries)
                    continue;
                ElfSection const& section = object.sections[s];
                // The names are read as plain bytes here and apply_relocations passes over this
                // role, so a relocation in the section would otherwise be dropped without a word.
                if (!section.relocations.empty())
                    fail(object.path + ": section " + section.name + " must hold only text");
                read_library_pairs(object, section);
            }
        }
        for (auto const& [function, library] : m_libraryOf) {
            auto it = m_globals.find(function);
            if (it != m_globals.end() || m_commons.count(function))
                fail(function + " is declared as a function of " + library + " but also defined"
                     + (it != m_globals.end() ? " in " + m_objects[it->second.object].path : ""));
        }
    }

    // Cuts the section at its zero bytes and takes the pieces two by two. The bytes of "f", 0,
    // "lib", 0 give the texts "f" and "lib", so f belongs to lib. An empty section gives no texts
    // and declares nothing.
    void read_library_pairs(ElfObject const& object, ElfSection const& section)
    {
        std::string const where = object.path + ": section " + section.name;
        std::vector<std::string> texts;
        Bytes const& bytes = section.bytes;
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != 0)
                continue;
            texts.emplace_back(reinterpret_cast<char const*>(bytes.data()) + start, i - start);
            start = i + 1;
        }
        // After the loop, start stands just past the last zero byte. If that is not the end of the
        // section, the last name lacks its terminator; an odd count means a function without a
        // library.
        if (start != bytes.size() || texts.size() % 2 != 0)
            fail(where + " must hold pairs of zero-terminated names: function, library");
        for (size_t i = 0; i < texts.size(); i += 2) {
            std::string const& function = texts[i];
            std::string const& library = texts[i + 1];
            if (function.empty() || library.empty() || function.size() > 255 || library.size() > 255)
                fail(where + ": a library function and its library need names of 1 to 255 bytes");
            // The same pair may occur again, so several objects can carry the same declaration.
            // Only a different library for the same function is a conflict.
            auto [it, inserted] = m_libraryOf.try_emplace(function, library);
            if (!inserted && it->second != library)
                fail(function + " is declared as a function of both " + it->second + " and "
                     + library);
        }
    }

    // The defined code symbols called `name`: object and symbol index.
    std::vector<std::pair<uint32_t, uint32_t>> code_symbols_named(std::string const& name) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> found;
        for (uint32_t o = 0; o < m_objects.size(); ++o) {
            ElfObject const& object = m_objects[o];
            for (uint32_t k = 1; k < object.symbols.size(); ++k) {
                ElfSymbol const& symbol = object.symbols[k];
                // Takes local, weak and global symbols alike and does not look at the section's
                // role: a data symbol of this name is found too, and named_entry then refuses it.
                // The bounds test drops symbols with a reserved section index, which have no
                // section to look up.
                if (symbol.name == name && symbol.section != kIndexUndefined
                    && symbol.section < object.sections.size() && symbol.type != kSymbolSection)
                    found.emplace_back(o, k);
            }
        }
        return found;
    }

    // The first non-empty code section of object `o`, or 0.
    uint32_t first_code_section(uint32_t o) const
    {
        // Starting at 1 leaves 0 free to mean that there is none. Empty code sections are passed
        // over, since an entry needs at least one byte of code to begin with.
        for (uint32_t s = 1; s < m_objects[o].sections.size(); ++s) {
            if (m_roles[o][s] == Role::Code && section_of(o, s).size > 0)
                return s;
        }
        return 0;
    }

    // Turns a symbol found by name into the entry, after checking that it is in a code section and
    // before its end. The end itself is refused here, unlike in resolve_defined: an address just
    // past an array is useful, but there is no code to run there.
    EntryChoice named_entry(std::string const& name, std::pair<uint32_t, uint32_t> found) const
    {
        auto [o, k] = found;
        ElfSymbol const& symbol = m_objects[o].symbols[k];
        if (m_roles[o][symbol.section] != Role::Code)
            fail("the entry " + name + " in " + m_objects[o].path + " is not code");
        if (symbol.value >= section_of(o, symbol.section).size)
            fail("the entry " + name + " lies at "
                 + place_text(m_objects[o], section_of(o, symbol.section), symbol.value)
                 + ", past the end of its section");
        return EntryChoice { o, symbol.section, symbol.value, name, symbol.bind == kBindLocal };
    }

    // The entry: the function that --entry names, else the function named
    // kConventionalEntry, else the start of the first code of the first
    // object that has code (in C, the first function of the first source).
    EntryChoice choose_entry() const
    {
        std::string const& asked = m_options.entry;
        std::string const name = asked.empty() ? std::string(kConventionalEntry) : asked;
        auto found = code_symbols_named(name);
        // Counts definitions in all objects, local ones included, so the object order never
        // decides silently between two functions of the entry's name.
        if (found.size() > 1)
            fail("the entry function " + name + " is defined more than once");
        if (!found.empty())
            return named_entry(name, found.front());
        // Only a name that the user gave must exist. Without one, a missing conventional entry
        // leads on to the first code of the objects.
        if (!asked.empty())
            fail("the entry function " + asked + " is defined in none of the objects");
        for (uint32_t o = 0; o < m_objects.size(); ++o) {
            uint32_t s = first_code_section(o);
            if (s == 0)
                continue;
            // An empty name and isStatic false stand for code without a function symbol, as an
            // assembler source may give. check_entry and note_entry then describe it by its
            // section.
            EntryChoice choice { o, s, 0, "", false };
            // The loop does not stop at a match: when several functions share offset 0, the last
            // one in the symbol table gives both the name and the static flag.
            for (ElfSymbol const& symbol : m_objects[o].symbols) {
                if (symbol.section == s && symbol.value == 0 && symbol.type == kSymbolFunction
                    && !symbol.name.empty()) {
                    choice.name = symbol.name;
                    choice.isStatic = symbol.bind == kBindLocal;
                }
            }
            return choice;
        }
        // fail() does not return, which is why the function can end without a value.
        fail("the objects hold no code: an image needs an entry function");
    }

    // The bytes of the entry function: to its end by its size, else to the
    // next symbol of its section, else to the section's end.
    std::pair<uint32_t, uint32_t> entry_extent(EntryChoice const& entry) const
    {
        ElfSection const& section = section_of(entry.object, entry.section);
        uint32_t end = section.size;
        // The end only ever moves down. For an entry at 0x10 without a size, in a section of 0x80
        // bytes with symbols at 0x40 and 0x30, it goes from 0x80 to 0x40 to 0x30. The order of the
        // symbols does not matter in that case.
        for (ElfSymbol const& symbol : m_objects[entry.object].symbols) {
            if (symbol.section != entry.section || symbol.type == kSymbolSection)
                continue;
            // The name must match as well as the offset, so the size of an alias at the same place
            // is not taken. The sum is formed in 64 bits because offset plus size could wrap in
            // 32.
            if (symbol.value == entry.offset && symbol.size > 0 && symbol.name == entry.name)
                return { entry.offset, uint32_t(std::min<uint64_t>(uint64_t(entry.offset) + symbol.size, end)) };
            if (symbol.value > entry.offset && symbol.value < end)
                end = symbol.value;
        }
        return { entry.offset, end };
    }

    // A handler marker of compiled code's protected regions: a near jump
    // (E9 rel32) or a short one (EB rel8, three zero bytes), the kind 1041,
    // 1042 or 1043 and a zero word.
    static bool marker_at(Bytes const& code, uint32_t at)
    {
        // The size test comes first: on a shorter section the unsigned size - 13 would wrap to a
        // huge number and let the reads below run past the end.
        if (code.size() < 13 || at > code.size() - 13)
            return false;
        uint8_t const* p = code.data() + at;
        bool jump = p[0] == 0xE9 || (p[0] == 0xEB && p[2] == 0 && p[3] == 0 && p[4] == 0);
        uint32_t kind = ReadLE32(p + 5);
        return jump && kind >= 1041 && kind <= 1043 && p[9] == 0 && p[10] == 0;
    }

    // Where unoptimised code with a frame pointer reads an argument: one of
    // the instructions through which gcc reaches its arguments (mov, lea,
    // push, call, movzx or movsx, fld, a store, cmp with a byte) with a
    // ModRM byte of [ebp + disp8] and a displacement of 8 or more (the
    // first argument lies above the saved EBP and the return address). The
    // bytes are not decoded, so a match may lie inside another instruction:
    // the answer is a hint. UINT32_MAX when none.
    static uint32_t argument_read(Bytes const& code, uint32_t begin, uint32_t end)
    {
        // Tries every byte position, not just the starts of instructions. The bound leaves room
        // for the shortest form: opcode, ModRM and displacement.
        for (uint32_t i = begin; i + 2 < end; ++i) {
            uint8_t const op = code[i];
            bool const extended = op == 0x0F && (code[i + 1] == 0xB6 || code[i + 1] == 0xB7
                                                 || code[i + 1] == 0xBE || code[i + 1] == 0xBF);
            // Position of the ModRM byte: after one opcode byte, or after two for the 0F forms.
            // Those need one byte more than the loop's bound guarantees, hence the check that
            // follows.
            uint32_t const at = i + (extended ? 2 : 1);
            if (at + 1 >= end)
                break;
            uint8_t const modrm = code[at];
            uint8_t const displacement = code[at + 1];
            // The mask 0xC7 drops the three register bits of the ModRM byte; 0x45 is then [ebp +
            // disp8]. The bytes 8B 45 08, mov eax, [ebp+8], pass. 8B 45 FC reads [ebp-4], a local
            // variable: as a signed byte, a displacement from 0x80 up is negative, so it is
            // skipped.
            if ((modrm & 0xC7) != 0x45 || displacement < 8 || displacement >= 0x80)
                continue;
            bool const anyRegister = extended || op == 0x8B || op == 0x8D || op == 0x89 || op == 0xD9
                                  || op == 0xDD;
            // For the opcodes FF and 83 the register bits select the operation, so the whole ModRM
            // byte is compared: 0x75 is push, 0x55 is call and, under 83, 0x7D is cmp.
            bool const pushOrCall = op == 0xFF && (modrm == 0x75 || modrm == 0x55);
            bool const compare = op == 0x83 && modrm == 0x7D;
            if (anyRegister || pushOrCall || compare)
                return i;
        }
        return UINT32_MAX;
    }

    // The loader calls the entry with no arguments, from outside its
    // source. A static function is the compiler's to call as it likes, and
    // a function with a handler region that reads its arguments is the
    // protected call of a regions object, which calls the body it is given:
    // neither can be the entry. (An entry may hold a catch-all region of
    // its own.) Any other function that seems to read arguments may still
    // be right when it never uses them: it is said, not refused.
    void check_entry(EntryChoice const& entry)
    {
        ElfObject const& object = m_objects[entry.object];
        ElfSection const& section = section_of(entry.object, entry.section);
        bool const named = !m_options.entry.empty();
        std::string const what = entry.name.empty() ? "the code at the start of " + section.name
                                                    : entry.name;
        std::string const which = named ? "the entry function " + what + " of " + object.path
                                        : "the entry would be " + what + ", the first function of "
                                              + object.path + ",";
        std::string const choose = named ? "" : "; name the entry function " + std::string(kConventionalEntry)
                                                + " or give --entry FUNCTION";
        if (entry.isStatic)
            fail(which + (named ? " is static" : " which is static")
                 + ": the loader calls the entry from outside its source, so it must be a global function"
                 + choose);
        auto [begin, end] = entry_extent(entry);
        uint32_t const read = argument_read(section.bytes, begin, end);
        // The scan for handler markers runs only when an argument read was found, since a region
        // alone is allowed. The marker may begin anywhere in the function's extent; marker_at
        // itself keeps within the section.
        for (uint32_t at = begin; at < end && read != UINT32_MAX; ++at) {
            if (marker_at(section.bytes, at))
                fail(which + (named ? " holds" : " which holds") + " a handler region at " + section.name
                     + "+" + Hex(at) + " and reads an argument at " + section.name + "+" + Hex(read)
                     + ": a protected call, which takes its body as an argument, is no entry"
                     + (named ? "" : " (the first object decides the entry: give the regions object"
                                     " after the others)") + choose);
        }
        if (read != UINT32_MAX)
            m_image.notes.push_back("the entry function " + what + " of " + object.path
                                    + " seems to read an argument (" + section.name + "+" + Hex(read)
                                    + " reads above its frame pointer), but the loader calls the entry"
                                      " with none");
    }

    // Without --entry, a reader learns which function became the entry
    // when it does not open its source.
    void note_entry(EntryChoice const& entry)
    {
        if (!m_options.entry.empty())
            return;
        ElfObject const& object = m_objects[entry.object];
        bool first = entry.offset == 0 && entry.section == first_code_section(entry.object);
        std::string what = entry.name.empty() ? "the code at the start of section "
                               + section_of(entry.object, entry.section).name
                                              : entry.name;
        if (!first)
            m_image.notes.push_back("the entry is " + what + " of " + object.path
                                    + ", which is not the first function of its source");
    }

    // Appends one section to a part and records where it went. It is shared by code and data; the
    // caller passes the byte vector and the padding that belong to the part. After it returns,
    // placed_section holds for the section.
    void place(uint32_t o, uint32_t s, Part part, Bytes& bytes, uint8_t padding)
    {
        ElfSection const& section = section_of(o, s);
        uint32_t alignment = section.alignment;
        if (m_roles[o][s] == Role::Literals)
            alignment = std::max<uint32_t>(alignment, 4);   // records lie at multiples of 4
        uint64_t start = 0;
        // Checked before the vector grows. Past this point offsets and sizes fit easily in 32
        // bits, which the arithmetic in the later passes counts on.
        if (aligned_end(bytes.size(), alignment, section.size, &start) > kMaxPartSize)
            fail((part == Part::Code ? "the code part" : "the data part")
                 + std::string(" would exceed ") + Hex(kMaxPartSize) + " bytes at "
                 + m_objects[o].path + ": " + section.name + " (" + Hex(section.size)
                 + " bytes aligned to " + Hex(alignment) + ")");
        uint32_t offset = uint32_t(start);
        // Fills the gap up to the aligned start. With 0x13 bytes used and an alignment of 0x10 the
        // section starts at 0x20, after 13 padding bytes.
        bytes.resize(offset, padding);
        (part == Part::Code ? m_image.placedCode : m_image.placedData)
            .push_back(PlacedSection { offset, section.size, m_objects[o].path, section.name });
        // A section without contents in the object has a size but no bytes to copy, so its space
        // is written out as zeros.
        if (section.type == kSectionNoBits)
            bytes.resize(offset + section.size, 0);
        else
            bytes.insert(bytes.end(), section.bytes.begin(), section.bytes.end());
        m_placement[o][s] = Placement { part, offset };
    }

    // The entry lies at code offset 0: its section goes first when the
    // entry begins it; otherwise a jump to it opens the code part.
    void place_code()
    {
        EntryChoice entry = choose_entry();
        check_entry(entry);
        note_entry(entry);
        // An entry at the start of its section needs no jump, even if other code sections come
        // before it in the objects, because that section is placed ahead of the rest.
        bool jump = entry.offset != 0;
        m_image.entry = entry.name;
        m_image.entryJump = jump;
        // Reserves the jump with a displacement of 0. Its target is not known until the entry's
        // section has been placed, so the displacement is filled in at the end of this method.
        if (jump)
            m_image.code = { kJumpOpcode, 0, 0, 0, 0 };
        else
            place(entry.object, entry.section, Part::Code, m_image.code, kCodePadding);
        for (uint32_t o = 0; o < m_objects.size(); ++o) {
            for (uint32_t s = 1; s < m_objects[o].sections.size(); ++s) {
                // The entry's section was already placed above when there is no jump. A second
                // placement would duplicate its bytes and move its recorded offset away from 0.
                bool placed = !jump && o == entry.object && s == entry.section;
                if (m_roles[o][s] == Role::Code && !placed)
                    place(o, s, Part::Code, m_image.code, kCodePadding);
            }
        }
        if (jump) {
            uint32_t target = m_placement[entry.object][entry.section].offset + entry.offset;
            // Counted from the end of the jump. If the entry's section was placed at 0x10 and the
            // entry lies 0x20 into it, the target is 0x30 and the displacement 0x30 - 5 = 0x2B.
            WriteLE32(m_image.code.data() + 1, target - kJumpSize);
        }
    }

    void place_data()
    {
        // Two passes over all objects put the initialised sections, literals included, before the
        // zero-filled ones. Within a pass the order is that of the objects and their sections.
        for (Role pass : { Role::Data, Role::Bss }) {
            for (uint32_t o = 0; o < m_objects.size(); ++o) {
                for (uint32_t s = 1; s < m_objects[o].sections.size(); ++s) {
                    Role role = m_roles[o][s];
                    bool here = pass == Role::Data ? (role == Role::Data || role == Role::Literals)
                                                   : role == Role::Bss;
                    if (here)
                        place(o, s, Part::Data, m_image.data, 0);
                }
            }
        }
    }

    // Gives each remaining COMMON symbol zeroed space at the end of the data part. The map yields
    // the names in sorted order, so the layout does not depend on which object declared a name
    // first.
    void place_commons()
    {
        for (auto& [name, common] : m_commons) {
            uint64_t start = 0;
            if (aligned_end(m_image.data.size(), common.alignment, common.size, &start) > kMaxPartSize)
                fail(common.object + ": the data part would exceed " + Hex(kMaxPartSize)
                     + " bytes at COMMON symbol " + name + " (" + Hex(common.size)
                     + " bytes aligned to " + Hex(common.alignment) + ")");
            common.offset = uint32_t(start);
            m_image.data.resize(common.offset + common.size, 0);
            m_image.commons.push_back(PlacedSection { common.offset, common.size, common.object, name });
        }
    }

    // Every record of a literal section: {1, 0, n + 2, n, encoding}, the
    // length byte (n, or 255 from 256 on), n bytes, a zero byte, and zeros
    // up to the next multiple of 4.
    void check_literals()
    {
        for (uint32_t o = 0; o < m_objects.size(); ++o) {
            for (uint32_t s = 1; s < m_objects[o].sections.size(); ++s) {
                if (m_roles[o][s] != Role::Literals)
                    continue;
                ElfSection const& section = section_of(o, s);
                uint32_t base = m_placement[o][s].offset;
                uint32_t pos = 0;
                // check_literal either fails or returns a position past the record it read, so the
                // loop ends. A section of size 0 holds no records and adds an empty range that
                // matches no offset.
                while (pos < section.size)
                    pos = check_literal(m_objects[o], section, base, pos);
                m_literalRanges.emplace_back(base, base + section.size);
            }
        }
    }

    // Checks the record at `pos` of a literal section placed at data offset
    // `base`; returns where the next record starts.
    uint32_t check_literal(ElfObject const& object, ElfSection const& section, uint32_t base,
                           uint32_t pos)
    {
        std::string const where = place_text(object, section, pos);
        uint8_t const* p = section.bytes.data() + pos;
        uint32_t room = section.size - pos;
        // 22 bytes are the least that a record takes: the header, the length byte and the final
        // zero. Testing this first lets the header be read and keeps the subtraction in the length
        // test from wrapping.
        if (room < kLiteralHeaderSize + 2)
            fail(where + ": a string-literal record is cut short by the end of the section");
        uint32_t refCount = ReadLE32(p);
        uint32_t dataWord = ReadLE32(p + 4);
        uint32_t bufferSize = ReadLE32(p + 8);
        uint32_t length = ReadLE32(p + 12);
        if (refCount != kLiteralRefCount || dataWord != 0)
            fail(where + ": a string-literal record must start with reference count 1 and "
                 "buffer pointer 0");
        if (length == 0)
            fail(where + ": an empty string literal; the empty string is nil");
        // The length is compared with what is left instead of being added to, so a huge value
        // cannot wrap past the test. A text of 5 bytes needs buffer size 7 and 27 bytes in all.
        if (length > room - kLiteralHeaderSize - 2 || bufferSize != length + 2)
            fail(where + ": a string-literal record with length " + std::to_string(length)
                 + " needs buffer size " + std::to_string(uint64_t(length) + 2) + " and "
                 + std::to_string(uint64_t(length) + 22) + " bytes");
        uint8_t lengthByte = p[kLiteralHeaderSize];
        // A text of 300 bytes has the length byte 255; the true length stands in the header.
        if (lengthByte != std::min<uint32_t>(length, 255))
            fail(where + ": the length byte of a string literal must be min(length, 255)");
        if (p[kLiteralHeaderSize + 1 + length] != 0)
            fail(where + ": a string literal must end with a zero byte");
        uint32_t end = pos + kLiteralHeaderSize + length + 2;
        // For a record at 0 with 5 bytes of text, end is 27 and the next record starts at 28. The
        // last record may leave out its padding, hence the limit to the section's size. Rounding
        // within the section also gives multiples of 4 in the part, because place() aligns literal
        // sections to at least 4.
        uint32_t next = std::min(align_up(end, 4), section.size);
        for (uint32_t i = end; i < next; ++i) {
            if (section.bytes[i] != 0)
                fail(where + ": string-literal records must be separated by zero padding only");
        }
        // Stored as an offset in the data part, the form in which apply computes the offset that a
        // reference leads to.
        m_literalStarts.insert(base + pos);
        return next;
    }

    // The ranges are half open: an offset just past a literal section does not count as a
    // reference to a literal.
    bool in_literals(uint32_t dataOffset) const
    {
        for (auto [begin, end] : m_literalRanges) {
            if (dataOffset >= begin && dataOffset < end)
                return true;
        }
        return false;
    }

    // Looks a name up among the definitions, then the COMMON symbols, then the declared library
    // functions. Whatever is left is taken for a runtime function; this does not fail here, and
    // whether the runtime knows the name is checked in apply.
    Target resolve_name(std::string const& name, std::string const& where) const
    {
        auto it = m_globals.find(name);
        if (it != m_globals.end()) {
            GlobalDefinition const& definition = it->second;
            ElfObject const& object = m_objects[definition.object];
            return resolve_defined(definition.object, object.symbols[definition.symbol], where);
        }
        auto common = m_commons.find(name);
        if (common != m_commons.end())
            return Target { Target::InData, common->second.offset, { }, { } };
        auto library = m_libraryOf.find(name);
        if (library != m_libraryOf.end())
            return Target { Target::Library, 0, name, library->second };
        if (name.size() > 255)
            fail(where + ": the name " + name.substr(0, 40) + "... is longer than 255 bytes");
        return Target { Target::Runtime, 0, name, { } };
    }

    // Turns a defined symbol into an offset in the image. It fails when the symbol's section was
    // left out, for example when code refers to a section with the role Ignored.
    Target resolve_defined(uint32_t o, ElfSymbol const& symbol, std::string const& where) const
    {
        // Must come before the section is looked up: the index for absolute symbols is a reserved
        // number, not a place in the section table.
        if (symbol.section == kIndexAbsolute)
            return Target { Target::Absolute, symbol.value, { }, { } };
        ElfObject const& object = m_objects[o];
        if (!placed_section(o, symbol.section)) {
            std::string what = symbol.type == kSymbolSection ? "section" : "symbol " + symbol.name
                             + " in section";
            fail(where + " refers to " + what + " " + object.sections[symbol.section].name
                 + ", which the image does not hold");
        }
        // A symbol may stand at the end of its section (the address just
        // past an array), not beyond: there it would name another
        // section's bytes, or none.
        ElfSection const& section = object.sections[symbol.section];
        if (symbol.type != kSymbolSection && symbol.value > section.size)
            fail(where + " refers to symbol " + symbol.name + " at " + section.name + "+"
                 + Hex(symbol.value) + ", past the end of its section (" + Hex(section.size)
                 + " bytes)");
        Placement placement = m_placement[o][symbol.section];
        return Target { placement.part == Part::Code ? Target::InCode : Target::InData,
                        placement.offset + symbol.value, { }, { } };
    }

    Target resolve(uint32_t o, uint32_t index, std::string const& where) const
    {
        // Symbol 0 is the null symbol of ELF. As an absolute 0 it leaves the addend as the whole
        // value.
        if (index == 0)
            return Target { Target::Absolute, 0, { }, { } };
        ElfSymbol const& symbol = m_objects[o].symbols[index];
        bool external = symbol.bind == kBindGlobal || symbol.bind == kBindWeak;
        if (symbol.section == kIndexUndefined) {
            if (symbol.name.empty())
                fail(where + " refers to an undefined symbol without a name");
            return resolve_name(symbol.name, where);
        }
        // Global and weak symbols go through the table by name even when this object defines them.
        // A weak function whose name has a strong definition in another object thus resolves to
        // the strong one, also for calls inside its own object.
        if (symbol.section == kIndexCommon || (external && symbol.section != kIndexAbsolute))
            return resolve_name(symbol.name, where);
        return resolve_defined(o, symbol, where);
    }

    // "symbol NAME" or "section NAME", for messages about a relocation.
    std::string symbol_text(uint32_t o, uint32_t index) const
    {
        ElfObject const& object = m_objects[o];
        ElfSymbol const& symbol = object.symbols[index];
        if (symbol.type == kSymbolSection && symbol.section < object.sections.size())
            return "section " + object.sections[symbol.section].name;
        return "symbol " + (symbol.name.empty() ? std::string("without a name") : symbol.name);
    }

    // The offset that a fix-up word holds must lie in its part, at most at
    // its end: the loader adds the part's base to it and refuses anything
    // further.
    void check_held(uint32_t o, ElfRelocation const& relocation, std::string const& where,
                    uint32_t held, uint32_t addend, Part part) const
    {
        uint32_t const size = uint32_t(part == Part::Code ? m_image.code.size() : m_image.data.size());
        // One comparison covers both directions: offsets are unsigned, so a symbol at 0x10 with an
        // addend of -0x20 gives 0xFFFFFFF0, far above any part size, and is refused.
        if (held <= size)
            return;
        fail(where + ": the address of " + symbol_text(o, relocation.symbol) + " with addend "
             + Hex(addend) + " is offset " + Hex(held) + ", outside the "
             + (part == Part::Code ? "code" : "data") + " part of " + Hex(size) + " bytes");
    }

    // Finds or creates the chain for a name. Calls and absolute uses of the same name get separate
    // chains, because relative is part of the key. The reference holds until the next chain is
    // added, as the vector may then move; callers use it at once.
    FixupChain& chain(ImportKind kind, bool relative, Target const& target)
    {
        auto key = std::make_tuple(kind, relative, target.name);
        auto it = m_chainIndex.find(key);
        if (it != m_chainIndex.end())
            return m_image.chains[it->second];
        // An index rather than a pointer, since the vector may reallocate. check_sites later sorts
        // the chains, which makes these indices stale, so chain() must not be called after it.
        m_chainIndex.emplace(key, m_image.chains.size());
        m_image.chains.push_back(FixupChain { kind, relative, target.name, target.library, { } });
        return m_image.chains.back();
    }

    void apply_relocations(uint32_t o)
    {
        ElfObject const& object = m_objects[o];
        for (uint32_t s = 1; s < object.sections.size(); ++s) {
            ElfSection const& section = object.sections[s];
            Role role = m_roles[o][s];
            // Debug information and unwind tables carry relocations too, but they have no place in
            // the image, so there is no word to patch.
            if (role == Role::Ignored || role == Role::Libraries)
                continue;
            for (ElfRelocation const& relocation : section.relocations) {
                if (relocation.type == kRelocNone)
                    continue;
                std::string const where = place_text(object, section, relocation.offset);
                if (role != Role::Code) {
                    ElfSymbol const& symbol = object.symbols[relocation.symbol];
                    bool isSection = symbol.type == kSymbolSection && symbol.section < object.sections.size();
                    std::string what = isSection ? "an address in " + object.sections[symbol.section].name
                                               : "the address of " + symbol.name;
                    bool code = symbol.section < object.sections.size()
                             && m_roles[o][symbol.section] == Role::Code;
                    // A prefix test, so that .rodata.str1.1 and similar names count as well.
                    bool readOnly = section.name.rfind(".rodata", 0) == 0;
                    fail(where + " stores " + what + " in data (" + RelocationTypeName(relocation.type)
                         + "): an image has no fix-ups in its data part; compute the address in code"
                         + (code && readOnly ? " (a switch's jump table is such data: compile with "
                                               "-fno-jump-tables)" : ""));
                }
                // The first half of the test keeps size - 4 from wrapping on a section shorter
                // than a word.
                if (section.size < 4 || relocation.offset > section.size - 4)
                    fail(where + ": the relocation's word lies outside the section");
                apply(o, relocation, m_placement[o][s].offset + relocation.offset, where);
            }
        }
    }

    // Resolves one relocation and patches its word in the code part; site is the word's offset
    // there. Data sections never get here, because apply_relocations refuses their relocations.
    void apply(uint32_t o, ElfRelocation const& relocation, uint32_t site, std::string const& where)
    {
        uint8_t* word = m_image.code.data() + site;
        // The addend is stored in the word itself, as place() copied it from the object, so it has
        // to be read before anything is written there.
        uint32_t addend = ReadLE32(word);
        // Both types are computed alike: the image has no procedure linkage table, so a PLT32 call
        // goes straight to its target.
        bool pcRelative = relocation.type == kRelocPC32 || relocation.type == kRelocPLT32;
        if (relocation.type != kReloc32 && !pcRelative)
            fail(where + ": relocation " + RelocationTypeName(relocation.type)
                 + " is not supported (only R_386_32, R_386_PC32 and R_386_PLT32; compile with "
                   "-fno-pic)");
        Target target = resolve(o, relocation.symbol, where);
        switch (target.kind) {
        case Target::InCode:
            if (pcRelative) {
                // A call or jump lands at target + addend + 4: inside the
                // code or at its end (a word `label - .` may name the end
                // from the code's last word).
                int64_t lands = int64_t(target.value) + int32_t(addend) + 4;
                // An ordinary call has addend -4, so lands equals the target. A word `label - .`
                // has addend 0, and with the label at the end of the code lands comes to the size
                // plus 4; the bound allows for that.
                if (lands < 0 || lands > int64_t(m_image.code.size()) + 4)
                    fail(where + ": the pc-relative reference to " + symbol_text(o, relocation.symbol)
                         + " with addend " + Hex(addend) + " leads outside the code part of "
                         + Hex(uint32_t(m_image.code.size())) + " bytes");
                // A call to 0x40 whose word lies at 0x11 gets 0x40 - 4 - 0x11 = 0x2B, and the
                // processor adds that to 0x15, the end of the word. Both ends move together with
                // the code part, so no fix-up is recorded.
                WriteLE32(word, target.value + addend - site);
            } else {
                check_held(o, relocation, where, target.value + addend, addend, Part::Code);
                WriteLE32(word, target.value + addend);
                // The word now holds an offset from the start of the code part; the fix-up tells
                // the loader to add the base there.
                m_image.fixups.push_back(AddressFixup { ImportKind::CodeAddress, site });
            }
            return;
        case Target::InData: {
            if (pcRelative)
                fail(where + ": a pc-relative reference from code to data; the data part is placed "
                     "apart from the code, so only absolute (R_386_32) references reach it");
            uint32_t offset = target.value + addend;
            check_held(o, relocation, where, offset, addend, Part::Data);
            if (in_literals(offset)) {
                // The test uses symbol plus addend. Compilers often refer to a section symbol with
                // the record's offset as addend, so the symbol alone would not show which record
                // is meant.
                if (!m_literalStarts.count(offset))
                    fail(where + ": refers into the middle of a string-literal record at data offset "
                         + Hex(offset) + "; only the record's start can be referred to");
                m_image.fixups.push_back(AddressFixup { ImportKind::StringLiteral, site });
            } else {
                m_image.fixups.push_back(AddressFixup { ImportKind::DataAddress, site });
            }
            WriteLE32(word, offset);
            return;
        }
        case Target::Absolute:
            if (pcRelative)
                fail(where + ": a pc-relative reference to an absolute symbol");
            // Does not depend on where the image is loaded, so it needs no fix-up.
            WriteLE32(word, target.value + addend);
            return;
        case Target::Runtime:
            // The word at the site is about to become a link of the chain, which leaves no room
            // for an addend. Accepted are 0 for an address and -4 for a call, the values that
            // stand for the name alone.
            if (addend != (pcRelative ? kRelativeAddend : 0))
                fail(where + ": " + target.name + " is referred to with addend " + Hex(addend)
                     + "; the loader binds only the name itself (" + Hex(pcRelative ? kRelativeAddend : 0)
                     + " for " + RelocationTypeName(relocation.type) + ")");
            // Only noted here, so that one run reports all unknown names together. try_emplace
            // keeps the first object that refers to the name.
            if (m_options.names == NameCheck::Checked && !IsRuntimeSymbolName(target.name))
                m_unknownNames.try_emplace(target.name, m_objects[o].path);
            chain(ImportKind::RuntimeFunction, pcRelative, target).sites.push_back(site);
            return;
        case Target::Library:
            if (!pcRelative)
                fail(where + ": the library function " + target.name + " is used as an address; "
                     "the loader binds only calls (pc-relative sites) to library functions");
            if (addend != kRelativeAddend)
                fail(where + ": " + target.name + " is called with addend " + Hex(addend)
                     + "; the loader binds only the name itself");
            chain(ImportKind::LibraryFunction, true, target).sites.push_back(site);
            return;
        }
    }

    // A name that the runtime's table lacks fails when the image loads (the
    // loader's "was not exported"): the build names it now, with the first
    // object that refers to it.
    void check_unknown_names() const
    {
        if (m_unknownNames.empty())
            return;
        std::string message;
        // The map gives the names in sorted order, one line for each, with a hint appended where
        // CompilerHelperHint has one.
        for (auto const& [name, object] : m_unknownNames) {
            std::string hint = CompilerHelperHint(name);
            message += (message.empty() ? "" : "\n") + object + ": Function '" + name
                     + "' was not exported: no object defines it, the runtime's symbol table"
                       " (tools/symbol_names.txt) lacks it and no TALVEX_LIBRARY_FUNCTION declares it"
                     + (hint.empty() ? "" : " (" + hint + ")");
        }
        fail(message + "\n(--unchecked-names leaves such names for the loader to report)");
    }

    // Sites never overlap, and offset 0 cannot be a chain site: a chain link
    // of 0 ends the chain.
    void check_sites()
    {
        // Collects chain sites and address fix-ups in one list, so that overlaps between the two
        // kinds are found as well. On the way it sorts the sites in each chain and then both
        // lists, which puts the import records in code order.
        std::vector<uint32_t> sites;
        for (FixupChain& c : m_image.chains) {
            std::sort(c.sites.begin(), c.sites.end());
            // front() is valid because each chain got its first site right after it was created.
            // Address fix-ups at offset 0 are allowed, since they are not linked through the code.
            if (c.sites.front() == 0)
                fail("the code word at offset 0 refers to " + c.name
                     + ", but a chain cannot start at offset 0: begin the entry with code");
            sites.insert(sites.end(), c.sites.begin(), c.sites.end());
        }
        for (AddressFixup const& f : m_image.fixups)
            sites.push_back(f.site);
        std::sort(sites.begin(), sites.end());
        for (size_t i = 1; i < sites.size(); ++i) {
            // Each site is a 4-byte word: sites at 0x10 and 0x12 share two bytes, while 0x10 and
            // 0x14 just touch. Two entries for the same site differ by 0 and are caught too.
            if (sites[i] - sites[i - 1] < 4)
                fail("two fix-ups overlap at code offsets " + Hex(sites[i - 1]) + " and " + Hex(sites[i]));
        }
        // No two chains have the same first site, as the overlap check has passed, so the order is
        // fully determined.
        std::sort(m_image.chains.begin(), m_image.chains.end(),
                  [](FixupChain const& a, FixupChain const& b) { return a.sites.front() < b.sites.front(); });
        std::sort(m_image.fixups.begin(), m_image.fixups.end(),
                  [](AddressFixup const& a, AddressFixup const& b) { return a.site < b.site; });
    }

    // Threads each chain through the code: a site's word holds the offset of the next site, and
    // the last holds 0. Sites 0x10, 0x24 and 0x30 get the words 0x24, 0x30 and 0. The loader needs
    // just the first site to find the rest.
    void write_chains()
    {
        for (FixupChain const& c : m_image.chains) {
            for (size_t i = 0; i < c.sites.size(); ++i) {
                uint32_t next = i + 1 < c.sites.size() ? c.sites[i + 1] : 0;
                WriteLE32(m_image.code.data() + c.sites[i], next);
            }
        }
    }

    // Lists the placed functions, static ones included, with their offsets in the code part, and
    // copies the record starts of the literals into the image.
    void collect_symbols()
    {
        for (uint32_t o = 0; o < m_objects.size(); ++o) {
            ElfObject const& object = m_objects[o];
            for (uint32_t k = 1; k < object.symbols.size(); ++k) {
                ElfSymbol const& symbol = object.symbols[k];
                if (symbol.type != kSymbolFunction || symbol.name.empty()
                    || symbol.section >= object.sections.size() || !placed_section(o, symbol.section))
                    continue;
                Placement placement = m_placement[o][symbol.section];
                if (placement.part != Part::Code)
                    continue;
                ElfSection const& section = object.sections[symbol.section];
                // Compares the size with what is left after the value instead of adding the two,
                // since the sum could wrap. The first half of the test ensures that the
                // subtraction does not.
                if (symbol.value >= section.size || symbol.size > section.size - symbol.value)
                    fail(object.path + ": function " + symbol.name + " at " + section.name + "+"
                         + Hex(symbol.value) + " of " + Hex(symbol.size) + " bytes runs past the end of "
                         + "its section (" + Hex(section.size) + " bytes)");
                m_image.symbols.push_back(SymbolEntry { placement.offset + symbol.value, symbol.name });
            }
        }
        // Stable, so functions at the same offset keep the order of their objects and symbol
        // tables.
        std::stable_sort(m_image.symbols.begin(), m_image.symbols.end(),
                         [](SymbolEntry const& a, SymbolEntry const& b) {
                             return a.codeOffset < b.codeOffset;
                         });
        // A std::set iterates in ascending order, so the list comes out sorted without further
        // work.
        m_image.literals.assign(m_literalStarts.begin(), m_literalStarts.end());
    }

    // The objects and options are held by reference and belong to the caller; they must live until
    // link() has returned.
    std::vector<ElfObject> const& m_objects;
    LinkOptions const& m_options;
    LinkedImage m_image;
    std::vector<std::vector<Role>> m_roles;             // [object][section]
    std::vector<std::vector<Placement>> m_placement;    // [object][section]
    std::map<std::string, GlobalDefinition> m_globals;
    std::map<std::string, CommonSymbol> m_commons;
    std::map<std::string, std::string> m_libraryOf;     // function -> library
    std::map<std::string, std::string> m_unknownNames;  // name -> the first object that calls it
    // Key of kind, pc-relative or not, and name; the value is the position in m_image.chains while
    // relocations are being applied.
    std::map<std::tuple<ImportKind, bool, std::string>, size_t> m_chainIndex;
    std::set<uint32_t> m_literalStarts;                 // data offsets of records
    // Begin and end data offsets of each literal section, the end not included.
    std::vector<std::pair<uint32_t, uint32_t>> m_literalRanges;
};

} // namespace

// Uses a fresh Linker for each call, so nothing carries over from one image to the next. Any
// problem in the input arrives as a BuildError.
LinkedImage LinkObjects(std::vector<ElfObject> const& objects, LinkOptions const& options)
{
    return Linker(objects, options).link();
}

} // namespace imagetool
