// tests/plugins/memory_image_loader_test.cpp
//
// The in-memory DLL loader on DLLs made by talvex_pe_dll_builder from
// tests/plugins/fixtures: mapping at the preferred base and elsewhere (every
// absolute address moved), imports bound from the pseudo-modules, the
// entry's attach and detach, exports found ignoring case, and damaged DLLs
// refused with a reason, by table and by seeded mutation.
#include "plugins/loader/memory_image_loader.h"

#include "platform/process/memory_probe.h"
#include "platform/process/modules.h"
#include "platform/process/time.h"
#include "platform/process/virtual_memory.h"

#include "tests/plugins/fixture_libraries.h"
#include "tests/support/image_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The base loader_probe is linked for. BaseHolder and PreferredBaseKeeper reserve this very
// address, so a fixture linked elsewhere would make the relocation tests prove nothing.
constexpr uint32_t kPreferredBase = 0x10000000;

// One call of a fixture's entry point as the DLL reports it: the reason it was given and the base
// address it was given as its instance.
struct DllEvent {
    uint32_t reason;
    void* instance;
};
// Filled by record_dll_event while a DLL is loaded or freed, and read by the tests afterwards. The
// fixture clears it before each test, and the table of damaged DLLs before each case, so an empty
// list means that no entry point reported a call.
std::vector<DllEvent> g_events;

// Called from the fixture's machine code, so the WINAPI convention and the parameter list must
// stay as that code expects; in 32-bit code a mismatch would unbalance the stack.
void WINAPI record_dll_event(uint32_t reason, void* instance) { g_events.push_back({ reason, instance }); }

// Puts the recorder under the module name that the fixture imports from. Without this entry
// loader_probe would have an import that can't be bound and would not load.
PLATFORM_EXPORT_ADDRESS("talvex_test", "RecordDllEvent", &record_dll_event);

using fixture_libraries::fixture;

// Nothing checks Function against the export's real signature, so the caller has to name the exact
// type. The lookup itself ignores case.
template <typename Function>
Function exported(ImageModuleRecord* record, char const* name)
{
    return reinterpret_cast<Function>(FindImageExport(record, name));
}

// Offsets of the fields the tests damage, read from the builder's output.
struct DllLayout {
    // Keeps a reference, so the bytes must outlive the layout and stay as they are. The tests
    // build it on the intact probe and damage a copy, which keeps these offsets right whatever the
    // damage. The NT headers start with 24 bytes of signature and file header; the field at nt +
    // 20 is the size of the optional header, and the section table follows that header.
    explicit DllLayout(Bytes const& bytes) : bytes(bytes)
    {
        nt = word(60);
        optional = nt + 24;
        sections = optional + uint32_t(half(nt + 20));
    }
    // The offset is not checked against the size, which is fine for the builder's whole files but
    // not for a file that has been cut.
    uint32_t word(uint32_t at) const
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    uint16_t half(uint32_t at) const
    {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    }
    // File offset of a data directory entry, an RVA followed by a size. A PE32 optional header has
    // 96 bytes before the first one, so entry 5, the base relocations, is at optional + 136.
    uint32_t directory(uint32_t index) const { return optional + 96 + 8 * index; }
    // File offset of a 40-byte section header. Within it the tests use the RVA at 12, the size of
    // the data at 16, its file offset at 20 and the flags at 36.
    uint32_t section(uint32_t index) const { return sections + 40 * index; }
    // The index of the section of that name.
    uint32_t section_named(char const* name) const
    {
        // The comparison takes in the terminating zero: ".text" is matched over 6 bytes, so
        // ".text2" is a different section. A name that isn't there fails the test and gives index
        // 0, so that the caller still has a valid index.
        for (uint32_t i = 0; i < half(nt + 6); ++i)
            if (std::memcmp(bytes.data() + section(i), name, std::strlen(name) + 1) == 0)
                return i;
        ADD_FAILURE() << "no section " << name;
        return 0;
    }
    // The file offset of an RVA inside a section's data.
    uint32_t file_of(uint32_t rva) const
    {
        for (uint32_t i = 0; i < half(nt + 6); ++i) {
            // Only the part of a section that has bytes in the file counts. For a section at RVA
            // 0x1000 with 0x200 bytes stored at file offset 0x400, RVA 0x1010 gives 0x410, while
            // 0x1200 belongs to no section and fails the test.
            uint32_t va = word(section(i) + 12), raw = word(section(i) + 16);
            if (rva >= va && rva < va + raw)
                return word(section(i) + 20) + (rva - va);
        }
        ADD_FAILURE() << "no section holds RVA " << rva;
        return 0;
    }

    Bytes const& bytes;
    uint32_t nt, optional, sections;
};

// Holds the preferred base, so that the next load must relocate.
struct BaseHolder {
    // Reserves 64 KiB without committing memory, enough to keep an image from being placed there.
    // It works only after PreferredBaseKeeper has let the range go; if the range is taken, address
    // stays null and the tests that depend on it stop at their assertion.
    BaseHolder()
        : address(VirtualAlloc(reinterpret_cast<void*>(uintptr_t(kPreferredBase)), 0x10000,
                               MEM_RESERVE, PAGE_READWRITE))
    {
    }
    // Two of the tests release the range early and set address to null; the check keeps it from
    // being released a second time.
    ~BaseHolder()
    {
        if (address)
            VirtualFree(address, 0, MEM_RELEASE);
    }
    void* address;
};

// Other cases of this program load libraries that prefer the same base and
// stay loaded until the process ends. The base is held from the start of the
// program and let go only during these cases, so that they find it free
// whichever cases ran before them in the same process.
class PreferredBaseKeeper : public ::testing::Environment {
public:
    void SetUp() override { hold(); }
    void TearDown() override { let_go(); }
    // Does nothing while the range is held. If the reservation fails, s_held stays null and the
    // next call tries again.
    static void hold()
    {
        if (!s_held)
            s_held = VirtualAlloc(reinterpret_cast<void*>(uintptr_t(kPreferredBase)), kKeptSize, MEM_RESERVE,
                                  PAGE_READWRITE);
    }
    static void let_go()
    {
        if (s_held)
            VirtualFree(s_held, 0, MEM_RELEASE);
        // Cleared so that hold() reserves the range again, and so that letting go twice is
        // harmless.
        s_held = nullptr;
    }

private:
    static constexpr uint32_t kKeptSize = 0x100000;   // more than the probe's image
    static inline void* s_held = nullptr;
};
::testing::Environment* const g_base_keeper = ::testing::AddGlobalTestEnvironment(new PreferredBaseKeeper);

// The preferred base is free only between SetUp and TearDown. A test has to free its image before
// it ends, or the keeper can't take the range back. Each test gets an object of its own and so an
// undamaged m_probe.
class MemoryImageLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        PreferredBaseKeeper::let_go();
    }
    void TearDown() override { PreferredBaseKeeper::hold(); }
    Bytes m_probe = fixture("loader_probe");
};

// The stored addresses are right as linked here, so this covers loading without relocation. The 41
// from ProbeIncrement is the value of a first call on a new image, and it is the mark of working
// code in the other tests too.
TEST_F(MemoryImageLoader, MapsAtAFreePreferredBaseAndRunsItsCode)
{
    ImageModuleRecord* record = LoadImageFromMemory(m_probe.data(), uint32_t(m_probe.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    EXPECT_EQ(record->codeBase, reinterpret_cast<uint8_t*>(uintptr_t(kPreferredBase)));
    EXPECT_EQ(record->initialized, 1);
    EXPECT_EQ(record->headers->optionalHeader.imageBase, kPreferredBase);
    EXPECT_STREQ(exported<char const* (*)()>(record, "ProbeMessage")(), "relocated text");
    EXPECT_EQ(exported<int32_t (*)()>(record, "ProbeIncrement")(), 41);
    EXPECT_EQ(exported<uint32_t (*)()>(record, "ProbeZeroSum")(), 0u) << "the .bss starts zeroed";
    FreeImageFromMemory(record);
}

// With the base reserved the image must go elsewhere, and every stored address has to move by the
// same distance. One address missed would still point into the holder's reserved range, outside
// the bounds checked below.
TEST_F(MemoryImageLoader, MovesEveryAbsoluteAddressWhenItsBaseIsTaken)
{
    BaseHolder holder;
    ASSERT_NE(holder.address, nullptr);
    ImageModuleRecord* record = LoadImageFromMemory(m_probe.data(), uint32_t(m_probe.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    uint8_t* base = record->codeBase;
    EXPECT_NE(base, reinterpret_cast<uint8_t*>(uintptr_t(kPreferredBase)));
    // The mapped copy of the header must name the actual base, so that code reading the header
    // agrees with the place it runs at.
    EXPECT_EQ(record->headers->optionalHeader.imageBase, uint32_t(uintptr_t(base)));
    // A pointer held in data, and the address of data taken in code.
    char const* message = exported<char const* (*)()>(record, "ProbeMessage")();
    EXPECT_STREQ(message, "relocated text");
    EXPECT_GE(reinterpret_cast<uint8_t const*>(message), base);
    EXPECT_LT(reinterpret_cast<uint8_t const*>(message), base + record->imageSize);
    int32_t* counter = exported<int32_t* (*)()>(record, "ProbeCounterAddress")();
    EXPECT_GE(reinterpret_cast<uint8_t*>(counter), base);
    EXPECT_LT(reinterpret_cast<uint8_t*>(counter), base + record->imageSize);
    EXPECT_EQ(exported<int32_t (*)()>(record, "ProbeIncrement")(), 41);
    // ProbeIncrement returned 41 and the address from ProbeCounterAddress reads 41, so both were
    // moved to the same place.
    EXPECT_EQ(*counter, 41) << "code and data reach the same moved variable";
    FreeImageFromMemory(record);
}

TEST_F(MemoryImageLoader, NeverMapsInTheLowest64KiB)
{
    // Linked for 0, where pointers read as ordinals and resource ids.
    Bytes dll = fixture("loader_probe_low");
    ImageModuleRecord* record = LoadImageFromMemory(dll.data(), uint32_t(dll.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    EXPECT_GE(uintptr_t(record->codeBase), 0x10000u);
    EXPECT_STREQ(exported<char const* (*)()>(record, "ProbeMessage")(), "relocated text");
    FreeImageFromMemory(record);
}

// The fixture's entry calls the recorder and ProbeTicks calls the tick counter, so both libraries'
// imports are used and not only counted.
TEST_F(MemoryImageLoader, BindsImportsFromThePseudoModules)
{
    ImageModuleRecord* record = LoadImageFromMemory(m_probe.data(), uint32_t(m_probe.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    EXPECT_EQ(record->moduleCount, 2) << "talvex_test and kernel32.dll";
    uint32_t const before = GetTickCount();
    uint32_t const ticks = exported<uint32_t (*)()>(record, "ProbeTicks")();
    uint32_t const after = GetTickCount();
    // Unsigned differences stay right when the tick count wraps. From 0xFFFFFFF0 to 0x10 the
    // difference is 0x20, whereas comparing the plain values would put the later one first.
    EXPECT_LE(ticks - before, after - before) << "the thunk reached GetTickCount";
    ASSERT_EQ(g_events.size(), 1u) << "the entry called the test's import";
    FreeImageFromMemory(record);
}

TEST_F(MemoryImageLoader, AttachesOnLoadAndDetachesOnFree)
{
    ImageModuleRecord* record = LoadImageFromMemory(m_probe.data(), uint32_t(m_probe.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    // Saved because the record can't be read once FreeImageFromMemory has taken it, and the detach
    // event is compared with the same base.
    void* base = record->codeBase;
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].reason, pe::kDllProcessAttach);
    EXPECT_EQ(g_events[0].instance, base);
    FreeImageFromMemory(record);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].reason, pe::kDllProcessDetach);
    EXPECT_EQ(g_events[1].instance, base);
    FreeImageFromMemory(nullptr);   // nil is an ordinary argument
}

// The list is checked after the free as well, so neither an attach nor a detach was attempted. The
// image is usable all the same: initialized tells whether an entry was run, not whether the load
// worked.
TEST_F(MemoryImageLoader, ADllWithoutEntryIsNeverCalled)
{
    Bytes dll = fixture("loader_probe_no_entry");
    ImageModuleRecord* record = LoadImageFromMemory(dll.data(), uint32_t(dll.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    EXPECT_EQ(record->initialized, 0);
    EXPECT_EQ(exported<int32_t (*)()>(record, "ProbeIncrement")(), 41);
    FreeImageFromMemory(record);
    EXPECT_TRUE(g_events.empty());
}

// An entry that refused its attach has set nothing up, so a detach must not follow. One event in
// the list proves both that the entry was asked and that it was not called again.
TEST_F(MemoryImageLoader, AnEntryThatRefusesToAttachUnmapsWithoutDetach)
{
    Bytes dll = fixture("loader_probe_refusing");
    EXPECT_EQ(LoadImageFromMemory(dll.data(), uint32_t(dll.size())), nullptr);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].reason, pe::kDllProcessAttach);
    EXPECT_NE(std::string(ImageLoaderLastError()).find("refused"), std::string::npos);
}

// This lookup differs from GetProcAddress on a DLL file, which wants the exact case. The whole
// name still has to match: a shorter and a longer spelling are both refused, and an empty name or
// a null record gives null.
TEST_F(MemoryImageLoader, FindsExportsIgnoringCaseOnly)
{
    ImageModuleRecord* record = LoadImageWithoutEntryForTesting(m_probe.data(), uint32_t(m_probe.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    void* increment = FindImageExport(record, "ProbeIncrement");
    ASSERT_NE(increment, nullptr);
    EXPECT_EQ(FindImageExport(record, "probeincrement"), increment);
    EXPECT_EQ(FindImageExport(record, "PROBEINCREMENT"), increment);
    // Mixed_Case_Export and ProbeIncrement are two names for one function, so the addresses agree.
    EXPECT_EQ(FindImageExport(record, "mixed_case_export"), increment) << "a second name";
    EXPECT_EQ(FindImageExport(record, "ProbeInc"), nullptr) << "a prefix is no match";
    EXPECT_EQ(FindImageExport(record, "ProbeIncrementX"), nullptr);
    EXPECT_EQ(FindImageExport(record, ""), nullptr);
    EXPECT_EQ(FindImageExport(nullptr, "ProbeIncrement"), nullptr);
    FreeImageFromMemory(record);
}

TEST_F(MemoryImageLoader, AForwardedExportIsNotFound)
{
    DllLayout layout(m_probe);
    Bytes dll = m_probe;
    uint32_t exports = layout.word(layout.directory(pe::kDirectoryExport));
    // The field at offset 28 of the export directory is the RVA of its table of function
    // addresses. The directory's own header is 40 bytes long, so exports + 40 is the first place
    // behind it. An address inside the export directory stands for a forwarder's text and not for
    // code, and the lookup may not return it as a function.
    uint32_t functions = layout.word(layout.file_of(exports) + 28);
    // Every function now points into the export directory, as a forwarder's text does.
    for (uint32_t i = 0; i < 6; ++i)
        put32(dll, layout.file_of(functions) + 4 * i, exports + 40);
    ImageModuleRecord* record = LoadImageWithoutEntryForTesting(dll.data(), uint32_t(dll.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    EXPECT_EQ(FindImageExport(record, "ProbeIncrement"), nullptr);
    FreeImageFromMemory(record);
}

TEST_F(MemoryImageLoader, RefusesWhatItCannotBind)
{
    Bytes missing = fixture("loader_missing_library");
    EXPECT_EQ(LoadImageFromMemory(missing.data(), uint32_t(missing.size())), nullptr);
    EXPECT_STREQ(ImageLoaderLastError(), "Can't load library nosuchlib.dll");

    // The stripped DLL has no relocations and can run only where it was linked for. With that base
    // held there is no place for it, and it has to be refused before its entry runs.
    BaseHolder holder;
    ASSERT_NE(holder.address, nullptr);
    Bytes stripped = fixture("loader_probe_stripped");
    EXPECT_EQ(LoadImageFromMemory(stripped.data(), uint32_t(stripped.size())), nullptr);
    EXPECT_NE(std::string(ImageLoaderLastError()).find("no relocations"), std::string::npos);
    EXPECT_TRUE(g_events.empty());
}

// Each case makes one kind of damage and expects a reason that names it, so a DLL turned down by
// some other check fails the case. The reasons are matched as parts of the loader's message:
// changing the wording there means changing it here.
TEST_F(MemoryImageLoader, RefusesDamagedDllsWithAReason)
{
    DllLayout const l(m_probe);
    uint32_t const size = uint32_t(m_probe.size());
    uint32_t const imports = l.word(l.directory(pe::kDirectoryImport));
    uint32_t const descriptor = l.file_of(imports);
    // The first field of an import descriptor is the RVA of its name table, and the library's name
    // is at offset 12. This is the file offset of the table's first entry, so overwriting it
    // changes the first imported function.
    uint32_t const nameTable = l.file_of(l.word(descriptor));
    // File offset of the first relocation block, which opens with the RVA of its page and, 4 bytes
    // on, the size of the block.
    uint32_t const relocations = l.file_of(l.word(l.directory(pe::kDirectoryBaseReloc)));
    struct Case {
        char const* why;
        std::function<void(Bytes&)> damage;
        char const* reason;
        // Set for damage inside the relocation blocks, which matter only when the image has to
        // move. At its preferred base such a DLL would load without the damage being noticed.
        bool relocate = false;
    };
    // Several values aim at 32-bit sums. A size of 0xFFFFFE00 added to an RVA of 0x1000 wraps to
    // 0xE00, which a plain check of the end would accept. In the name table the top bit marks an
    // import by number, so 0x80000005 asks for ordinal 5. A count of 40 sections is not too many
    // in itself, but its table of 1600 bytes no longer fits in the headers, while 97 is refused as
    // a count.
    Case const cases[] = {
        { "cut below a DOS header", [](Bytes& b) { b.resize(40); }, "smaller than a DOS header" },
        { "no MZ", [](Bytes& b) { b[0] = 'X'; }, "\"MZ\"" },
        { "NT headers beyond the file", [&](Bytes& b) { put32(b, 60, size - 8); }, "NT headers offset" },
        { "negative NT headers offset", [](Bytes& b) { put32(b, 60, 0x80000000u); }, "NT headers offset" },
        { "no PE signature", [&](Bytes& b) { b[l.nt] = 'X'; }, "signature" },
        { "machine x86-64", [&](Bytes& b) { put16(b, l.nt + 4, 0x8664); }, "machine" },
        { "too many sections", [&](Bytes& b) { put16(b, l.nt + 6, 97); }, "too many" },
        { "section table beyond the headers", [&](Bytes& b) { put16(b, l.nt + 6, 40); }, "section table" },
        { "optional header too small", [&](Bytes& b) { put16(b, l.nt + 20, 64); }, "too small" },
        { "optional header beyond the file", [&](Bytes& b) { put16(b, l.nt + 20, 0xFFFF); }, "past the end" },
        { "PE32+ magic", [&](Bytes& b) { put16(b, l.optional, 0x20B); }, "not PE32" },
        { "17 directories", [&](Bytes& b) { put32(b, l.optional + 92, 17); }, "data directories" },
        { "image base 0x100F", [&](Bytes& b) { put32(b, l.optional + 28, 0x100F); }, "not a multiple of 64 KiB" },
        { "image base on a page, not on 64 KiB", [&](Bytes& b) { put32(b, l.optional + 28, 0x10001000); }, "not a multiple of 64 KiB" },
        { "image size 0", [&](Bytes& b) { put32(b, l.optional + 56, 0); }, "image size" },
        { "image size 1 GiB", [&](Bytes& b) { put32(b, l.optional + 56, 1u << 30); }, "image size" },
        { "headers larger than the file", [&](Bytes& b) { put32(b, l.optional + 60, size + 1); }, "headers" },
        { "image smaller than its parts", [&](Bytes& b) { put32(b, l.optional + 56, 0x2000); }, "outside the image" },
        { "section below the headers", [&](Bytes& b) { put32(b, l.section(0) + 12, 0x200); }, "section 0" },
        { "section beyond the image", [&](Bytes& b) { put32(b, l.section(0) + 12, 0x7FFFF000); }, "section 0" },
        { "section data beyond the file", [&](Bytes& b) { put32(b, l.section(0) + 20, size - 16); }, "outside the file" },
        { "section size wraps", [&](Bytes& b) { put32(b, l.section(0) + 16, 0xFFFFFE00); }, "section 0" },
        { "entry point outside the code", [&](Bytes& b) { put32(b, l.optional + 16, 0x10); }, "entry point" },
        { "import directory beyond the image", [&](Bytes& b) { put32(b, l.directory(1) + 4, 0x7FFFFFFF); }, "import directory" },
        { "export directory wraps", [&](Bytes& b) { put32(b, l.directory(0), 0xFFFFFFF0); }, "export directory" },
        { "thread-local storage", [&](Bytes& b) { put32(b, l.directory(9), 0x1000); put32(b, l.directory(9) + 4, 24); }, "thread-local" },
        { "relocation directory beyond", [&](Bytes& b) { put32(b, l.directory(5), 0x00FFFFF0); }, "base relocation directory" },
        { "library name outside the image", [&](Bytes& b) { put32(b, descriptor + 12, 0x7FFFFFF0); }, "library's name" },
        { "imported name outside the image", [&](Bytes& b) { put32(b, nameTable, 0x7FFFFFF0); }, "imported name" },
        { "name table outside the image", [&](Bytes& b) { put32(b, descriptor, 0x7FFFFFF0); }, "run past the end" },
        { "import by an unknown ordinal", [&](Bytes& b) { put32(b, nameTable, 0x80000005u); }, "ordinal" },
        { "relocation block of 4 bytes", [&](Bytes& b) { put32(b, relocations + 4, 4); }, "relocation block", true },
        { "relocation block beyond its directory", [&](Bytes& b) { put32(b, relocations + 4, 0x10000); }, "relocation block", true },
        { "relocation site beyond the image", [&](Bytes& b) { put32(b, relocations, 0x7FFFF000); }, "relocation site", true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        g_events.clear();
        Bytes damaged = m_probe;
        c.damage(damaged);
        BaseHolder holder;
        // The holder always takes the base first. Cases that don't need a move give it up here,
        // before the load, so that they are refused for their own damage and not for want of a
        // place.
        if (!c.relocate) {
            VirtualFree(holder.address, 0, MEM_RELEASE);
            holder.address = nullptr;
        }
        EXPECT_EQ(LoadImageFromMemory(damaged.data(), uint32_t(damaged.size())), nullptr);
        EXPECT_NE(std::string(ImageLoaderLastError()).find(c.reason), std::string::npos)
            << ImageLoaderLastError();
        EXPECT_TRUE(g_events.empty()) << "nothing of a refused DLL runs";
    }
}

// Sections that share a page, or overlap, would have one section's
// protection or decommit change its neighbour: they are refused before
// anything is mapped, unless a small alignment equals the file alignment and
// the sections on each shared page ask for the same protection.
TEST_F(MemoryImageLoader, RefusesSectionsThatSharePagesOrOverlap)
{
    DllLayout const l(m_probe);
    // These two are file offsets of the header fields, not the alignments themselves.
    uint32_t const kSectionAlignment = l.optional + 32, kFileAlignment = l.optional + 36;
    uint32_t const text = l.section_named(".text"), rdata = l.section_named(".rdata"), idata = l.section_named(".idata");
    // The RVA at which the code's stored data ends, and where behind_the_code puts .rdata. For
    // code at 0x1000 with 0x600 bytes this is 0x1600, still on the page at 0x1000. An end on a
    // page boundary would leave nothing shared, which the assertion below rules out.
    uint32_t const textEnd = l.word(l.section(text) + 12) + l.word(l.section(text) + 16);
    ASSERT_NE(textEnd % 0x1000, 0u) << "the code section's data ends inside a page";
    uint32_t const textFlags = l.word(l.section(text) + 36);
    // Small alignment: .rdata moved right behind the code, onto its last page.
    auto behind_the_code = [&](Bytes& b, uint32_t flags) {
        // Both alignments are set because a section alignment below a page is accepted only when
        // it equals the file alignment. With one of them changed the DLL would be refused for its
        // alignment before the shared page came into question.
        put32(b, kSectionAlignment, 0x200);
        put32(b, kFileAlignment, 0x200);
        put32(b, l.section(rdata) + 12, textEnd);
        put32(b, l.section(rdata) + 36, flags);
    };
    struct Case {
        char const* why;
        std::function<void(Bytes&)> damage;
        char const* reason;   // null: it loads
    };
    // The same move of .rdata appears three times and only the flags differ: its own and the
    // discardable ones are refused, the code's flags are accepted. At RVA 0x400 a section lies on
    // the first page together with the headers, which must stay readable. The .idata case leaves
    // the alignment alone, since an overlap is refused whatever the alignment.
    Case const cases[] = {
        { "alignment 0x100 against a file alignment of 0x200",
          [&](Bytes& b) { put32(b, kSectionAlignment, 0x100); }, "alignment" },
        { "a read-only section on the code's page",
          [&](Bytes& b) { behind_the_code(b, l.word(l.section(rdata) + 36)); }, "share a page" },
        { "a discardable section on the code's page",
          [&](Bytes& b) { behind_the_code(b, textFlags | pe::kSectionDiscardable); }, "share a page" },
        { "a discardable section on the headers' page",
          [&](Bytes& b) {
              put32(b, kSectionAlignment, 0x200);
              put32(b, kFileAlignment, 0x200);
              put32(b, l.section(rdata) + 12, 0x400);
              put32(b, l.section(rdata) + 36, pe::kSectionRead | pe::kSectionDiscardable);
          },
          "headers" },
        { ".idata moved onto .rdata",
          [&](Bytes& b) { put32(b, l.section(idata) + 12, l.word(l.section(rdata) + 12)); }, "overlap" },
        { "alignment 0x200 like the file's, nothing shared", [&](Bytes& b) {
              put32(b, kSectionAlignment, 0x200);
              put32(b, kFileAlignment, 0x200);
          }, nullptr },
        { "a shared page whose sections agree", [&](Bytes& b) { behind_the_code(b, textFlags); }, nullptr },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes dll = m_probe;
        c.damage(dll);
        ImageModuleRecord* record = LoadImageWithoutEntryForTesting(dll.data(), uint32_t(dll.size()));
        if (c.reason) {
            EXPECT_EQ(record, nullptr);
            EXPECT_NE(std::string(ImageLoaderLastError()).find(c.reason), std::string::npos)
                << ImageLoaderLastError();
        } else {
            EXPECT_NE(record, nullptr) << ImageLoaderLastError();
        }
        // Runs for the refused cases too, where record is null and the call does nothing.
        FreeImageFromMemory(record);
    }
}

// A section without data is protected over the optional header's total of
// its kind, which may be larger than the section: the protection stops at
// the next section, here the read-only exports placed above the .bss but
// protected before it.
TEST_F(MemoryImageLoader, ASectionWithoutDataProtectsNoNeighbour)
{
    DllLayout const l(m_probe);
    // Indexes into the table as built. The assertion on their order matters: only if .bss comes
    // first does the swap put the exports ahead of it, so that protecting .bss is the later step
    // and could undo theirs.
    uint32_t const bss = l.section_named(".bss"), edata = l.section_named(".edata");
    ASSERT_LT(bss, edata);
    Bytes dll = m_probe;
    // The .bss comes after the exports in the table, and its total reaches past them.
    std::swap_ranges(dll.begin() + l.section(bss), dll.begin() + l.section(bss) + 40,
                     dll.begin() + l.section(edata));
    // One MiB, far more than the .bss needs, so without a stop at the next section the writable
    // range would run across the exports.
    put32(dll, l.optional + 12, 0x100000);   // SizeOfUninitializedData
    ImageModuleRecord* record = LoadImageWithoutEntryForTesting(dll.data(), uint32_t(dll.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    // The layout still reads the intact probe, where the index of .edata leads to the header of
    // .edata. The swap was made only in the copy and moved the headers in the table, not the
    // sections' addresses.
    uint8_t* exports = record->codeBase + l.word(l.section(edata) + 12);
    EXPECT_TRUE(PlatformMemoryReadable(exports, 1));
    EXPECT_FALSE(PlatformMemoryWritable(exports, 1)) << "the exports stay read-only";
    EXPECT_TRUE(PlatformMemoryWritable(record->codeBase + l.word(l.section(bss) + 12), 1));
    FreeImageFromMemory(record);
}

// The relocation section is discardable: after loading its pages are
// decommitted, so they can no longer be read, and committing them again
// gives zeroed pages, not the relocation blocks.
TEST_F(MemoryImageLoader, DecommitsADiscardableSection)
{
    DllLayout const l(m_probe);
    uint32_t const relocations = l.word(l.directory(pe::kDirectoryBaseReloc));
    // Without relocations the address below would be the image's own header, and the test would be
    // looking at the wrong page.
    ASSERT_NE(relocations, 0u);
    ImageModuleRecord* record = LoadImageWithoutEntryForTesting(m_probe.data(), uint32_t(m_probe.size()));
    ASSERT_NE(record, nullptr) << ImageLoaderLastError();
    uint8_t* placed = record->codeBase + relocations;
    EXPECT_FALSE(PlatformMemoryReadable(placed, 1));
    EXPECT_TRUE(PlatformMemoryReadable(record->codeBase + l.word(l.section(0) + 12), 1))
        << "the code stays";
    // A decommitted page keeps its reservation, so it can be committed again in place. The first 8
    // bytes were the first block's page RVA and size, and the size of a block is not 0, so all
    // zeros shows that the old contents are gone.
    ASSERT_NE(VirtualAlloc(placed, 8, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(std::count(placed, placed + 8, 0), 8) << "the blocks' contents were discarded";
    FreeImageFromMemory(record);
}

// Seeded random damage to the headers and the import, export and relocation
// tables: every mutant either loads (and its exports can be looked up) or is
// refused; under AddressSanitizer a read outside the file's bytes fails.
TEST_F(MemoryImageLoader, EveryMutantLoadsOrIsRefused)
{
    DllLayout const l(m_probe);
    struct Region {
        uint32_t begin, end;
    };
    // Half-open ranges of file offsets, the first of them covering the headers. The three tables
    // are added from the intact probe's directories, turned from RVAs into file offsets because
    // the damage is done to the file and not to a mapped image.
    std::vector<Region> regions = { { 0, 0x400 } };
    for (uint32_t d : { pe::kDirectoryExport, pe::kDirectoryImport, pe::kDirectoryBaseReloc }) {
        uint32_t rva = l.word(l.directory(d)), length = l.word(l.directory(d) + 4);
        regions.push_back({ l.file_of(rva), l.file_of(rva) + length });
    }
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a mutant
    // number in a failure names the same bytes on each run. Adding, removing or reordering a draw
    // changes all later mutants.
    std::mt19937 random(20261215);
    int loaded = 0;
    for (int mutant = 0; mutant < 3000; ++mutant) {
        Bytes dll = m_probe;
        // One to four bytes are hit in each mutant, few enough that a good part of the file still
        // makes sense and the deeper checks are reached.
        int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i) {
            // The region is drawn first and the byte within it second, so a short table is hit as
            // often as the larger header area.
            Region const& r = regions[random() % regions.size()];
            uint32_t at = r.begin + random() % (r.end - r.begin);
            // Two times in three the byte is replaced by a random one, otherwise a single bit is
            // turned over. A single bit makes small changes to a size or a flag that a random byte
            // would seldom hit.
            dll[at] = random() % 3 ? uint8_t(random()) : uint8_t(dll[at] ^ (1u << (random() % 8)));
        }
        // A quarter of the mutants are cut to a random length, from nothing to one byte short of
        // the whole. The cut comes after the flips because their offsets are those of the full
        // file.
        if (random() % 4 == 0)
            dll.resize(random() % dll.size());
        // The preferred base stays as linked (a base the image's addresses
        // do not match is damage no check can see): under the emulator the sanitizer does not know every address the
        // emulator hands out, and would take a mapping there for a fault.
        if (dll.size() >= l.optional + 32)
            std::memcpy(dll.data() + l.optional + 28, m_probe.data() + l.optional + 28, 4);
        BaseHolder holder;
        // Odd mutants find the preferred base free; even ones find it held and have to go through
        // the relocation blocks, so both ways of loading meet the damage.
        if (mutant % 2) {
            VirtualFree(holder.address, 0, MEM_RELEASE);
            holder.address = nullptr;
        }
        ImageModuleRecord* record = LoadImageWithoutEntryForTesting(dll.data(), uint32_t(dll.size()));
        if (!record) {
            // A refusal has to say why: an empty message would leave the caller with nothing to
            // report.
            EXPECT_STRNE(ImageLoaderLastError(), "") << "mutant " << mutant;
            continue;
        }
        ++loaded;
        // The results don't matter. The lookups walk export tables that may be damaged, with two
        // names the intact probe has and one it lacks, and must not read outside the image.
        for (char const* name : { "ProbeIncrement", "probemessage", "nothing" })
            FindImageExport(record, name);
        FreeImageFromMemory(record);
    }
    // Keeps the test from passing emptily: a loader that refused every mutant would never reach
    // the lookups above.
    EXPECT_GT(loaded, 0) << "some mutants only change what does not matter";
}

} // namespace
