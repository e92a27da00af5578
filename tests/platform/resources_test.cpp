// tests/platform/resources_test.cpp
#include "platform/process/embedded_resources.h"
#include "platform/process/last_error.h"
#include "platform/process/resources.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the embedded resource lookup from two sides: through the calls that find, size, load and
// lock an entry, and through the ELF section headers of the running executable. find_locator asks
// for the entry that the tests share, id 101 of type PICKLE. The last test reads the program's own
// file, finds the section by name and compares its bytes with what LockResource points to, using
// the load bias to turn a section address into a process address.
HRSRC find_locator(HMODULE module = nullptr)
{
    return FindResourceA(module, MAKEINTRESOURCEA(101), "PICKLE");
}

// Opening at the end makes tellg give the file's size, which sizes the buffer; the position must
// then go back to 0 or the read would get nothing.
std::vector<char> executable_file()
{
    // Read whole, not a byte at a time: a sanitized test program has tens
    // of megabytes.
    std::ifstream in("/proc/self/exe", std::ios::binary | std::ios::ate);
    std::vector<char> file(size_t(in.tellg()));
    in.seekg(0);
    in.read(file.data(), std::streamsize(file.size()));
    return file;
}

uintptr_t load_bias()
{
    uintptr_t bias = 0;
    // A nonzero return stops dl_iterate_phdr, so later shared objects cannot overwrite the value.
    // The lambda captures nothing because it must convert to a plain function pointer; the result
    // travels through the out pointer.
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
        *static_cast<uintptr_t*>(out) = info->dlpi_addr;
        return 1;   // the first object is the program
    }, &bias);
    return bias;
}

} // namespace

TEST(EmbeddedResources, HoldTheImageLocatorPlaceholder)
{
    for (HMODULE module : { HMODULE(nullptr), GetModuleHandleA(nullptr) }) {
        HRSRC resource = find_locator(module);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(SizeofResource(module, resource), 8u);
        auto const* data = static_cast<char const*>(LockResource(LoadResource(module, resource)));
        ASSERT_NE(data, nullptr);
        // The explicit length keeps the zero bytes in the comparison: built from the literal
        // alone, the expected string would end after PICK and have 4 characters, not 8.
        EXPECT_EQ(std::string(data, 8), std::string("PICK\0\0\0\0", 8));
    }
    HRSRC resource = find_locator();
    EXPECT_EQ(FindResourceA(nullptr, "#101", "pickle"), resource) << "\"#101\" is the id; types ignore case";
}

TEST(EmbeddedResources, LookupsThatFindNothingSayWhy)
{
    int local = 0;
    struct Case { HMODULE module; LPCSTR name; LPCSTR type; DWORD error; char const* why; };
    Case const cases[] = {
        { nullptr, MAKEINTRESOURCEA(102), "PICKLE", ERROR_RESOURCE_NAME_NOT_FOUND, "another id" },
        { nullptr, "PICK", "PICKLE", ERROR_RESOURCE_NAME_NOT_FOUND, "a name where the entry has an id" },
        { nullptr, "#1010", "PICKLE", ERROR_RESOURCE_NAME_NOT_FOUND, "a longer number" },
        { nullptr, MAKEINTRESOURCEA(101), "PICKLES", ERROR_RESOURCE_TYPE_NOT_FOUND, "another type" },
        { nullptr, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(10), ERROR_RESOURCE_TYPE_NOT_FOUND, "a numbered type" },
        { GetModuleHandleA("kernel32"), MAKEINTRESOURCEA(101), "PICKLE", ERROR_RESOURCE_DATA_NOT_FOUND, "a module without resources" },
        { reinterpret_cast<HMODULE>(&local), MAKEINTRESOURCEA(101), "PICKLE", ERROR_INVALID_HANDLE, "no module" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(FindResourceA(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Four bytes past a genuine handle is close to a valid address but is no entry, so a handle
    // must match an entry exactly to be accepted.
    auto* inside = reinterpret_cast<HRSRC>(reinterpret_cast<char*>(find_locator()) + 4);
    for (HRSRC bogus : { HRSRC(nullptr), inside, HRSRC(&local) }) {
        EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
    }
    // The handle is genuine but belongs to the program, so pairing it with another module has to
    // fail too.
    EXPECT_EQ(LoadResource(GetModuleHandleA("kernel32"), find_locator()), nullptr);
}

// What the appending tool relies on: the section is in the executable under
// its name, and the runtime reads the locator from the file's mapped bytes.
TEST(EmbeddedResources, ComeFromTheExecutablesOwnSection)
{
    std::vector<char> file = executable_file();
    ASSERT_GT(file.size(), sizeof(Elf32_Ehdr));
    Elf32_Ehdr header;
    memcpy(&header, file.data(), sizeof header);
    ASSERT_EQ(memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    // Header i starts at e_shoff + i * e_shentsize, with the stride taken from the file. It is
    // copied out with memcpy because a position in a byte buffer need not be aligned for an
    // Elf32_Shdr.
    auto section = [&](unsigned i) {
        Elf32_Shdr s;
        memcpy(&s, file.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
        return s;
    };
    Elf32_Shdr names = section(header.e_shstrndx);
    // Zeroed so that a size of 0 after the loop means that no section had the name.
    Elf32_Shdr found {};
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr s = section(i);
        if (strcmp(file.data() + names.sh_offset + s.sh_name, TALVEX_RESOURCE_SECTION) == 0)
            found = s;
    }
    ASSERT_NE(found.sh_size, 0u) << "the section is in the executable";
    EXPECT_TRUE(found.sh_flags & SHF_ALLOC);
    EXPECT_FALSE(found.sh_flags & SHF_WRITE);

    char const* in_file = file.data() + found.sh_offset;
    EXPECT_EQ(memcmp(in_file, TALVEX_RESOURCE_MAGIC, 8), 0);
    EmbeddedResourceEntry entry;
    memcpy(&entry, in_file + sizeof(EmbeddedResourceDirectory), sizeof entry);
    EXPECT_STREQ(entry.type, "PICKLE");
    EXPECT_EQ(entry.id, 101u);
    EXPECT_EQ(entry.size, 8u);
    auto const* data = static_cast<char const*>(LockResource(LoadResource(nullptr, find_locator())));
    // sh_addr is the section's address before loading and entry.offset counts from the section's
    // start, so adding the bias gives the address in this process. The same offset added to
    // sh_offset gives the file position compared next.
    EXPECT_EQ(uintptr_t(data), load_bias() + found.sh_addr + entry.offset)
        << "the data is read where the file's section is mapped";
    EXPECT_EQ(memcmp(data, in_file + entry.offset, 8), 0);
}
