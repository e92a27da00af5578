// plugins/loader/memory_image_loader.cpp
//
// The in-memory DLL loader. Loading runs in two halves: the file image is
// checked as a whole first (headers, the section table and every section
// against the file and the image size), then it is mapped and each table
// that is read from the mapped copy (imports, relocations, exports) is
// checked entry by entry against the image size as it is walked. Invariant:
// no read or write of the loader leaves [image, image + size) or
// [codeBase, codeBase + imageSize).
#include "plugins/loader/memory_image_loader.h"

#include "platform/process/heap.h"
#include "platform/process/last_error.h"
#include "platform/process/virtual_memory.h"
#include "platform/windows/user_interface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Larger images are refused before any address space is asked for.
constexpr uint32_t kMaximumImageSize = 256u << 20;
// Also the length of the fixed arrays in CheckedImage and check_section_pages. check_headers
// refuses a larger count, which is what keeps their indexes in range.
constexpr uint32_t kMaximumSections = 96;
// Since check_headers accepts only multiples of 64 KiB as a base, the one accepted base below this
// value is 0.
constexpr uint32_t kLowestImageAddress = 0x10000;
constexpr uint32_t kImageBaseAlignment = 0x10000;
// Length of the message box text, terminator included; snprintf cuts a longer one.
constexpr size_t kLibraryMessageSize = 1024;

using DllEntry = BOOL(WINAPI*)(void* instance, DWORD reason, void* reserved);

// One text and one code for the whole loader. A load that starts while another is binding its
// imports overwrites both, so a caller has to read them before the next load.
char g_last_error[256];
DWORD g_last_code = ERROR_SUCCESS;

// Sets the reason; the error code is ERROR_BAD_EXE_FORMAT unless set_code
// follows.
void set_error(char const* format, ...) __attribute__((format(printf, 1, 2)));
// Puts the reason into the shared buffer, cutting it to 255 characters and a terminator.
void set_error(char const* format, ...)
{
    // Resets the code on each call, which is why set_code has to come after set_error and not
    // before it.
    g_last_code = ERROR_BAD_EXE_FORMAT;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(g_last_error, sizeof g_last_error, format, arguments);
    va_end(arguments);
}

// For failures that are not a malformed image, such as a missing library or a lack of memory.
void set_code(DWORD code) { g_last_code = code; }

// [offset, offset + length) lies in [0, limit).
bool fits(uint32_t offset, uint32_t length, uint32_t limit)
{
    // The subtraction avoids a sum that could wrap. With limit 0x1000, offset 0xFF0 and length
    // 0x20, the test is 0x20 <= 0x10 and fails. Offset 0xFFFFFFF0 with the same length would wrap
    // to 0x10 if added, but the first comparison already refuses it.
    return offset <= limit && length <= limit - offset;
}

// A zero-terminated text starts at offset and ends before limit.
bool text_fits(uint8_t const* base, uint32_t offset, uint32_t limit)
{
    return offset < limit && std::memchr(base + offset, 0, limit - offset) != nullptr;
}

// Copies the bytes out because offsets taken from a file need not be aligned for the record. It
// checks no bounds: callers establish them first, usually with fits.
template <typename Record>
Record read_at(uint8_t const* base, uint32_t offset)
{
    Record record;
    std::memcpy(&record, base + offset, sizeof record);
    return record;
}

uint32_t word_at(uint8_t const* base, uint32_t offset) { return read_at<uint32_t>(base, offset); }

// Writes without a bounds check, like read_at; the caller has to have checked that four bytes fit
// at the offset.
void store_word(uint8_t* base, uint32_t offset, uint32_t value)
{
    std::memcpy(base + offset, &value, sizeof value);
}

// What the checks of the file image found, for the mapping half.
struct CheckedImage {
    // Borrowed from the caller of the load, whose buffer must stay unchanged until the load
    // returns, because sections are copied from it after the checks.
    uint8_t const* bytes;
    uint32_t size;
    uint32_t ntOffset;
    uint32_t sectionTableOffset;
    pe::NtHeaders32 nt;   // directories beyond numberOfRvaAndSizes are zeroed
    pe::SectionHeader sections[kMaximumSections];
    // Entries of sections below this count are filled in by check_sections; those above it are not
    // set.
    uint32_t sectionCount;
};

// A size of 0 means that the directory is absent, and its address is then ignored.
bool check_directory(pe::OptionalHeader32 const& optional, uint32_t index, char const* what)
{
    pe::DataDirectory d = optional.dataDirectory[index];
    if (d.size && !fits(d.virtualAddress, d.size, optional.sizeOfImage)) {
        set_error("the %s directory lies outside the image", what);
        return false;
    }
    return true;
}

// Works inward from the DOS header, testing that each structure fits before reading it, since its
// position or length comes from the one before. The header results are stored in out at the very
// end, so after a failure out holds nothing but the bytes and the size.
bool check_headers(uint8_t const* bytes, uint32_t size, CheckedImage& out)
{
    out.bytes = bytes;
    out.size = size;
    if (!bytes || size < sizeof(pe::DosHeader)) {
        set_error("the image is smaller than a DOS header");
        return false;
    }
    auto dos = read_at<pe::DosHeader>(bytes, 0);
    if (dos.magic != pe::kDosMagic) {
        set_error("the image does not begin with \"MZ\"");
        return false;
    }
    // The field is signed, so negative values are tested apart from the range. The least that must
    // follow is the signature, the file header and the fixed part of the optional header: 4 + 20 +
    // 96 = 120 bytes.
    uint32_t const ntOffset = uint32_t(dos.ntHeadersOffset);
    uint32_t const fixedNt = 4 + sizeof(pe::FileHeader) + pe::kOptionalHeaderFixedSize;
    if (dos.ntHeadersOffset < 0 || !fits(ntOffset, fixedNt, size)) {
        set_error("the NT headers offset %d lies outside the image", dos.ntHeadersOffset);
        return false;
    }
    if (word_at(bytes, ntOffset) != pe::kNtSignature) {
        set_error("no \"PE\" signature at the NT headers offset");
        return false;
    }
    auto file = read_at<pe::FileHeader>(bytes, ntOffset + 4);
    if (file.machine != pe::kMachineI386) {
        set_error("the machine type 0x%04X is not i386", file.machine);
        return false;
    }
    if (file.sizeOfOptionalHeader < pe::kOptionalHeaderFixedSize) {
        set_error("the optional header of %u bytes is too small", file.sizeOfOptionalHeader);
        return false;
    }
    uint32_t const optionalOffset = ntOffset + 4 + sizeof(pe::FileHeader);
    // A second test is needed because the header may declare more than the fixed part tested
    // above, and both the directories and the section table are placed by the declared size.
    if (!fits(optionalOffset, file.sizeOfOptionalHeader, size)) {
        set_error("the optional header runs past the end of the image");
        return false;
    }
    // Zeroed first, so directories that the file does not have read as size 0, which later steps
    // take as absent.
    pe::OptionalHeader32 optional {};
    std::memcpy(&optional, bytes + optionalOffset, pe::kOptionalHeaderFixedSize);
    if (optional.magic != pe::kOptionalMagicPE32) {
        set_error("the optional header magic 0x%04X is not PE32", optional.magic);
        return false;
    }
    uint32_t const directories = optional.numberOfRvaAndSizes;
    // The count is tested first so that the product cannot wrap: 0x20000000 directories of 8 bytes
    // would come to 0 in 32 bits. The full 16 need 96 + 128 = 224 bytes.
    if (directories > pe::kDirectoryCount
        || pe::kOptionalHeaderFixedSize + directories * sizeof(pe::DataDirectory)
            > file.sizeOfOptionalHeader) {
        set_error("%u data directories do not fit in the optional header", directories);
        return false;
    }
    std::memcpy(&optional.dataDirectory, bytes + optionalOffset + pe::kOptionalHeaderFixedSize,
                directories * sizeof(pe::DataDirectory));
    // An upper bound of 256 MiB also keeps later sums of two offsets inside the image from
    // wrapping in 32 bits.
    if (optional.sizeOfImage == 0 || optional.sizeOfImage > kMaximumImageSize) {
        set_error("the image size %u is out of range", optional.sizeOfImage);
        return false;
    }
    // The table follows the optional header at its declared size, not at the size of the structure
    // used here.
    uint32_t const sectionTableOffset = optionalOffset + file.sizeOfOptionalHeader;
    if (file.numberOfSections > kMaximumSections) {
        set_error("%u sections are too many", file.numberOfSections);
        return false;
    }
    uint32_t const tableSize = file.numberOfSections * uint32_t(sizeof(pe::SectionHeader));
    // The headers are copied from the file into the image, so they must fit in both. The section
    // table must lie within them because copy_image_sections writes to its mapped copy; as the
    // table follows the NT headers, this also keeps those inside the mapped part.
    if (optional.sizeOfHeaders > size || optional.sizeOfHeaders > optional.sizeOfImage
        || !fits(sectionTableOffset, tableSize, optional.sizeOfHeaders)) {
        set_error("the headers (%u bytes) do not fit in the file or the image, or do not hold "
                  "the section table",
                  optional.sizeOfHeaders);
        return false;
    }
    // Images are placed on 64 KiB boundaries; code linked for any other base
    // would run at addresses its relocations cannot reach.
    if (optional.imageBase % kImageBaseAlignment) {
        set_error("the image base 0x%X is not a multiple of 64 KiB", optional.imageBase);
        return false;
    }
    // Base 0 is not used by reserve_image, so such an image would always have to be moved, which
    // needs relocations.
    if ((file.characteristics & pe::kFileRelocsStripped) && optional.imageBase == 0) {
        set_error("the image has no relocations and no base");
        return false;
    }
    // Nothing here would run its callbacks or give threads their copies.
    if (optional.dataDirectory[pe::kDirectoryTls].size) {
        set_error("the image needs thread-local storage, which is not supported");
        return false;
    }
    // These are the directories the loader later walks in the mapped copy. The check covers their
    // extent; the entries inside are checked during the walk.
    if (!check_directory(optional, pe::kDirectoryExport, "export")
        || !check_directory(optional, pe::kDirectoryImport, "import")
        || !check_directory(optional, pe::kDirectoryBaseReloc, "base relocation"))
        return false;

    // From here on the mapping half works with these copies, so changes to the mapped headers do
    // not affect it.
    out.ntOffset = ntOffset;
    out.sectionTableOffset = sectionTableOffset;
    out.nt.signature = pe::kNtSignature;
    out.nt.fileHeader = file;
    out.nt.optionalHeader = optional;
    out.sectionCount = file.numberOfSections;
    return true;
}

// Declared early because the page check compares the protections that will be applied after
// mapping.
DWORD section_protection(uint32_t characteristics);

// The bytes that copying a section writes: its data, or one alignment unit
// of zeros for a section without data.
uint32_t copied_size(pe::SectionHeader const& section, pe::OptionalHeader32 const& optional)
{
    return section.sizeOfRawData ? section.sizeOfRawData : optional.sectionAlignment;
}

// The bytes whose protection is set for a section: its data, or for a
// section without data the optional header's total of its kind. A total
// stops at the next section above it (or the end of the image), so that it
// never changes a neighbour's protection.
uint32_t protected_size(CheckedImage const& image, uint32_t index)
{
    // For example, a section without data at 0x3000, with a total of 0x5000 for its kind and the
    // next section at 0x6000, gets 0x3000 bytes: the smaller of the total and the gap.
    pe::OptionalHeader32 const& optional = image.nt.optionalHeader;
    pe::SectionHeader const& section = image.sections[index];
    if (section.sizeOfRawData)
        return section.sizeOfRawData;
    uint32_t size = 0;
    // Initialized data wins when both flags are set. With neither flag the size stays 0, and
    // protect_image_sections then leaves the section as it is.
    if (section.characteristics & pe::kSectionInitializedData)
        size = optional.sizeOfInitializedData;
    else if (section.characteristics & pe::kSectionUninitializedData)
        size = optional.sizeOfUninitializedData;
    // Finds the nearest section start above this one; the table need not be sorted by address. The
    // subtraction below cannot wrap, because check_sections has shown that the section starts
    // within the image.
    uint32_t end = optional.sizeOfImage;
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        uint32_t const start = image.sections[i].virtualAddress;
        if (start > section.virtualAddress && start < end)
            end = start;
    }
    return size < end - section.virtualAddress ? size : end - section.virtualAddress;
}

// Protections and decommits apply to whole pages: two sections on one page
// must ask for the same treatment, and no two sections may overlap. A
// section alignment below the page size puts sections on shared pages by
// design; it is taken only when it equals the file alignment.
bool check_section_pages(CheckedImage const& image)
{
    // Needs all section headers in place, because protected_size looks at the neighbours. It
    // computes one span per section and then compares the spans in pairs.
    pe::OptionalHeader32 const& optional = image.nt.optionalHeader;
    uint32_t const page = PlatformPageSize();
    // With 4 KiB pages, 0x200 for both alignments is accepted, and 0x800 with a file alignment of
    // 0x200 is refused. An accepted small alignment still has to pass the shared-page test below.
    if (optional.sectionAlignment < page && optional.sectionAlignment != optional.fileAlignment) {
        set_error("the section alignment 0x%X is below the page size and differs from the file "
                  "alignment 0x%X",
                  optional.sectionAlignment, optional.fileAlignment);
        return false;
    }
    // What the loader will do to one section, in bytes for the overlap test and in pages for the
    // protection test.
    struct Span {
        uint32_t start, end;   // bytes the loader writes or protects
        uint32_t firstPage, lastPage;
        uint32_t treatment;    // the protection, or ~0 for a decommit
    };
    Span spans[kMaximumSections];
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        pe::SectionHeader const& s = image.sections[i];
        // Copying and protecting may cover different lengths, as for a section without data, so
        // the span takes the larger of the two.
        uint32_t const copied = copied_size(s, optional);
        uint32_t const guarded = protected_size(image, i);
        uint32_t const size = copied > guarded ? copied : guarded;   // both fit in the image
        spans[i].start = s.virtualAddress;
        spans[i].end = s.virtualAddress + size;
        spans[i].firstPage = s.virtualAddress / page;
        // The last page is inclusive, hence the - 1: with 4 KiB pages, a span from 0x1000 to
        // 0x2001 covers pages 1 and 2. An empty span gets 0 here and is skipped in the comparison.
        spans[i].lastPage = size ? (spans[i].end - 1) / page : 0;
        // ~0 matches no protection value, so a discardable section on the same page as a kept one
        // is refused by the comparison below.
        spans[i].treatment = (s.characteristics & pe::kSectionDiscardable)
            ? ~0u
            : section_protection(s.characteristics);
        // Decommitting such a page would take the headers with it, and the module record keeps a
        // pointer to them. The test for headers of size 0 keeps the - 1 from wrapping.
        if (size && spans[i].treatment == ~0u && optional.sizeOfHeaders
            && spans[i].firstPage <= (optional.sizeOfHeaders - 1) / page) {
            set_error("the discardable section %u shares a page with the headers", i);
            return false;
        }
    }
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        for (uint32_t j = i + 1; j < image.sectionCount; ++j) {
            Span const& a = spans[i];
            Span const& b = spans[j];
            if (a.start == a.end || b.start == b.end)
                continue;
            // The ends are exclusive, so neighbours that touch pass: for 0x1000 to 0x2000 and
            // 0x2000 to 0x3000 the comparison 0x2000 < 0x2000 is false.
            if (a.start < b.end && b.start < a.end) {
                set_error("sections %u and %u overlap", i, j);
                return false;
            }
            // Protection is set per page, so the section handled last would decide for both.
            // Sections at 0x400 and 0x600 share page 0 and pass when they ask for the same
            // protection.
            if (a.firstPage <= b.lastPage && b.firstPage <= a.lastPage && a.treatment != b.treatment) {
                set_error("sections %u and %u share a page but not its protection", i, j);
                return false;
            }
        }
    }
    return true;
}

// Copies each section header into the image record once its own ranges hold, then checks the
// sections against each other and finally the entry point against them.
bool check_sections(CheckedImage& image)
{
    pe::OptionalHeader32 const& optional = image.nt.optionalHeader;
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        auto section = read_at<pe::SectionHeader>(
            image.bytes, image.sectionTableOffset + i * uint32_t(sizeof(pe::SectionHeader)));
        // Sections lie above the headers, so that mapping them never
        // overwrites the headers that later steps read.
        uint32_t const virtualSize = section.sizeOfRawData ? section.sizeOfRawData
                                                            : optional.sectionAlignment;
        // The size tested is what copy_image_sections will write, not the virtual size that the
        // header declares.
        if (section.virtualAddress < optional.sizeOfHeaders
            || !fits(section.virtualAddress, virtualSize, optional.sizeOfImage)) {
            set_error("section %u (RVA 0x%X, %u bytes) lies outside the image", i,
                      section.virtualAddress, virtualSize);
            return false;
        }
        // A section without data has nothing to read from the file, so its file offset is not
        // looked at.
        if (section.sizeOfRawData
            && !fits(section.pointerToRawData, section.sizeOfRawData, image.size)) {
            set_error("the data of section %u (offset 0x%X, %u bytes) lies outside the file", i,
                      section.pointerToRawData, section.sizeOfRawData);
            return false;
        }
        image.sections[i] = section;
    }
    // After the loop, because comparing sections needs all of them stored.
    if (!check_section_pages(image))
        return false;
    uint32_t const entry = optional.addressOfEntryPoint;
    // Zero means that the library has no entry function. Otherwise the address must fall on bytes
    // copied from the file into an executable section that stays mapped, because load_image calls
    // it after the protections are set and the discardable sections are gone.
    if (entry) {
        bool inCode = false;
        for (uint32_t i = 0; i < image.sectionCount && !inCode; ++i) {
            pe::SectionHeader const& s = image.sections[i];
            inCode = (s.characteristics & pe::kSectionExecute)
                && !(s.characteristics & pe::kSectionDiscardable) && entry >= s.virtualAddress
                && entry - s.virtualAddress < s.sizeOfRawData;
        }
        if (!inCode) {
            set_error("the entry point 0x%X is not in a code section", entry);
            return false;
        }
    }
    return true;
}

// Reserves address space without committing memory. The result may differ from the preferred base,
// and load_image then relocates; nil means that no range was free.
uint8_t* reserve_image(uint32_t preferredBase, uint32_t size)
{
    void* base = nullptr;
    // The lowest 64 KiB are never mapped on Windows, and callers tell a
    // pointer there from a small number (an ordinal, a resource id): an
    // image based there is placed elsewhere.
    if (preferredBase >= kLowestImageAddress)
        base = VirtualAlloc(reinterpret_cast<void*>(uintptr_t(preferredBase)), size, MEM_RESERVE,
                            PAGE_READWRITE);
    // Reached when the preferred range is taken as well as when it was not tried.
    if (!base)
        base = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE);
    return static_cast<uint8_t*>(base);
}

// Copies each section to its address in the image and notes that address in the mapped section
// header. It depends on the range checks of check_sections and on the headers having been copied
// already, because copying them later would undo the notes.
void copy_image_sections(CheckedImage const& image, ImageModuleRecord& record)
{
    pe::OptionalHeader32 const& optional = image.nt.optionalHeader;
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        pe::SectionHeader const& section = image.sections[i];
        uint8_t* placed = record.codeBase + section.virtualAddress;
        // No file data: the section gets one alignment unit of zeros, the same length that the
        // checks assumed. With an alignment of 0 there is nothing to clear.
        if (section.sizeOfRawData == 0) {
            if (optional.sectionAlignment == 0)
                continue;
            VirtualAlloc(placed, optional.sectionAlignment, MEM_COMMIT, PAGE_READWRITE);
            std::memset(placed, 0, optional.sectionAlignment);
        } else {
            VirtualAlloc(placed, section.sizeOfRawData, MEM_COMMIT, PAGE_READWRITE);
            std::memcpy(placed, image.bytes + section.pointerToRawData, section.sizeOfRawData);
        }
        // The mapped header records where the section was placed.
        store_word(record.codeBase,
                   image.sectionTableOffset + i * uint32_t(sizeof(pe::SectionHeader))
                       + offsetof(pe::SectionHeader, misc),
                   uint32_t(reinterpret_cast<uintptr_t>(placed)));
    }
}

// Takes over the module handle. On success the record holds it until FreeImageFromMemory; on
// failure it is released here, so the caller has nothing to undo.
bool add_module(ImageModuleRecord& record, HMODULE module)
{
    // The list grows by one slot per library. If growing fails, the old list stays in the record
    // and is released along with it.
    size_t const bytes = (size_t(record.moduleCount) + 1) * sizeof(HMODULE);
    void* grown = record.modules ? HeapReAlloc(GetProcessHeap(), 0, record.modules, bytes)
                                 : HeapAlloc(GetProcessHeap(), 0, bytes);
    if (!grown) {
        FreeLibrary(module);
        set_error("no memory for the list of imported libraries");
        return false;
    }
    record.modules = static_cast<HMODULE*>(grown);
    record.modules[record.moduleCount++] = module;
    return true;
}

// Walks two tables in step, reading what to import from one and writing the function's address to
// the other. Without a separate name table both are the same, which works because an entry is read
// before it is overwritten.
bool bind_descriptor(ImageModuleRecord& record, pe::ImportDescriptor const& descriptor,
                     HMODULE module, char const* library)
{
    uint8_t* const base = record.codeBase;
    uint32_t const limit = record.imageSize;
    uint32_t names = descriptor.originalFirstThunk ? descriptor.originalFirstThunk
                                                   : descriptor.firstThunk;
    uint32_t addresses = descriptor.firstThunk;
    for (;; names += 4, addresses += 4) {
        if (!fits(names, 4, limit) || !fits(addresses, 4, limit)) {
            set_error("the import tables of %s run past the end of the image", library);
            return false;
        }
        uint32_t const entry = word_at(base, names);
        // The zero entry ends the list and is the single way to succeed; a table without one fails
        // at the range test above.
        if (entry == 0)
            return true;
        FARPROC function = nullptr;
        // The top bit marks an import by ordinal, held in the low 16 bits: 0x80000010 asks for
        // ordinal 16, passed to GetProcAddress in place of a name pointer.
        if (entry & pe::kImportByOrdinal) {
            function = GetProcAddress(module, reinterpret_cast<LPCSTR>(uintptr_t(entry & 0xFFFF)));
            if (!function) {
                set_error("%s has no function of ordinal %u", library, entry & 0xFFFF);
                set_code(ERROR_PROC_NOT_FOUND);
                return false;
            }
        } else {
            // The entry points at a 2-byte hint with the name behind it, so for 0x2040 the name
            // starts at 0x2042. Testing entry against the limit first keeps entry + 2 from
            // wrapping.
            if (entry > limit || !text_fits(base, entry + 2, limit)) {
                set_error("an imported name of %s lies outside the image", library);
                return false;
            }
            char const* name = reinterpret_cast<char const*>(base + entry + 2);
            function = GetProcAddress(module, name);
            if (!function) {
                set_error("%s has no function %.64s", library, name);
                set_code(ERROR_PROC_NOT_FOUND);
                return false;
            }
        }
        store_word(base, addresses, uint32_t(reinterpret_cast<uintptr_t>(function)));
    }
}

// Loads the libraries named by the import descriptors in order and binds each before the next. On
// failure, libraries loaded so far stay in the record for FreeImageFromMemory to release.
bool resolve_image_imports(ImageModuleRecord& record, bool showMessages)
{
    pe::DataDirectory const imports = record.directories[pe::kDirectoryImport];
    if (imports.size == 0)
        return true;
    uint8_t* const base = record.codeBase;
    uint32_t const limit = record.imageSize;
    // The walk ends at a zero name or at the end of the image.
    for (uint32_t at = imports.virtualAddress; fits(at, sizeof(pe::ImportDescriptor), limit);
         at += sizeof(pe::ImportDescriptor)) {
        auto descriptor = read_at<pe::ImportDescriptor>(base, at);
        if (descriptor.name == 0)
            return true;
        if (!text_fits(base, descriptor.name, limit)) {
            set_error("an imported library's name lies outside the image");
            return false;
        }
        char const* library = reinterpret_cast<char const*>(base + descriptor.name);
        // May come back into this loader when the library is a file mapped by it. The reason is
        // therefore set after this call, where it replaces whatever the inner load left.
        HMODULE module = LoadLibraryA(library);
        if (!module) {
            // A name too long for the message is cut, never overrun.
            if (showMessages) {
                char message[kLibraryMessageSize];
                std::snprintf(message, sizeof message, "Can't load library %s", library);
                MessageBoxA(nullptr, message, nullptr, 0);
            }
            set_error("Can't load library %.200s", library);
            set_code(ERROR_MOD_NOT_FOUND);
            return false;
        }
        // Recorded before binding, so that a failed binding still gets the library released with
        // the record.
        if (!add_module(record, module))
            return false;
        if (!bind_descriptor(record, descriptor, module, library))
            return false;
    }
    return true;
}

// Adds delta to each 32-bit address that the relocation blocks list. It runs while the whole image
// is still writable, and running it twice would move the addresses twice.
bool relocate_image(ImageModuleRecord& record, uint32_t delta)
{
    pe::DataDirectory const relocations = record.directories[pe::kDirectoryBaseReloc];
    // An image without a relocation directory is taken as having no addresses to adjust.
    if (relocations.size == 0)
        return true;
    uint8_t* const base = record.codeBase;
    uint32_t const limit = record.imageSize;
    uint32_t const end = relocations.virtualAddress + relocations.size;   // checked to fit
    uint32_t at = relocations.virtualAddress;
    while (fits(at, sizeof(pe::BaseRelocationBlock), end)) {
        auto block = read_at<pe::BaseRelocationBlock>(base, at);
        if (block.virtualAddress == 0)
            break;
        // A block at least as long as its own header keeps the count below from wrapping and makes
        // sure that the walk moves forward; a size of 0 would otherwise loop for good.
        if (block.sizeOfBlock < sizeof block || !fits(at, block.sizeOfBlock, end)) {
            set_error("a relocation block of %u bytes at RVA 0x%X does not fit its directory",
                      block.sizeOfBlock, at);
            return false;
        }
        // The entries are 2 bytes each after the 8-byte block header: a block of 12 bytes holds
        // (12 - 8) / 2 = 2.
        uint32_t const count = (block.sizeOfBlock - sizeof block) / 2;
        for (uint32_t i = 0; i < count; ++i) {
            auto entry = read_at<uint16_t>(base, at + sizeof block + 2 * i);
            // The top 4 bits are the kind and the low 12 the offset in the block's page. In a
            // block at 0x2000, entry 0x3124 is of kind 3 and changes the word at 0x2124. Other
            // kinds are passed over.
            if ((entry >> 12) != pe::kRelocHighLow)
                continue;
            uint32_t const site = block.virtualAddress + (entry & 0xFFFu);
            // The first comparison catches a sum that wrapped past 32 bits, which the range test
            // alone could accept.
            if (site < block.virtualAddress || !fits(site, 4, limit)) {
                set_error("a relocation site at RVA 0x%X lies outside the image", site);
                return false;
            }
            // Unsigned arithmetic also moves addresses downward: linked at 0x10000000 and placed
            // at 0x00500000, delta is 0xF0500000, and 0x10001234 becomes 0x00501234.
            store_word(base, site, word_at(base, site) + delta);
        }
        at += block.sizeOfBlock;
    }
    return true;
}

DWORD section_protection(uint32_t characteristics)
{
    // Indexed by execute, read, write.
    static constexpr DWORD kProtections[2][2][2] = {
        { { PAGE_NOACCESS, PAGE_WRITECOPY }, { PAGE_READONLY, PAGE_READWRITE } },
        { { PAGE_EXECUTE, PAGE_EXECUTE_WRITECOPY }, { PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE } },
    };
    // Conversion to bool turns each flag bit into 0 or 1, which the table indexes below depend on.
    bool const execute = characteristics & pe::kSectionExecute;
    bool const read = characteristics & pe::kSectionRead;
    bool const write = characteristics & pe::kSectionWrite;
    // Execute and read without write, for example, picks PAGE_EXECUTE_READ; none of the three
    // picks PAGE_NOACCESS.
    DWORD protection = kProtections[execute][read][write];
    if (characteristics & pe::kSectionNotCached)
        protection |= PAGE_NOCACHE;
    return protection;
}

// Marks the pages that [rva, rva + size) touches, as the platform rounds a
// protection or decommit outward to whole pages.
void mark_pages(ImageModuleRecord& record, uint32_t rva, uint32_t size, bool readable)
{
    uint32_t const page = PlatformPageSize();
    // A size of 0 has to stop here, since the - 1 below would wrap at address 0. With 4 KiB pages,
    // 0x1000 bytes at 0x1800 mark pages 1 and 2.
    if (!record.readablePages || size == 0)
        return;
    uint32_t const last = (rva + size - 1) / page;   // rva + size stays within the image
    for (uint32_t p = rva / page; p <= last; ++p)
        record.readablePages[p] = readable;
}

// Runs after imports and relocations, which write into sections that may become read-only here. It
// keeps readablePages in step with the mapping, because export lookups consult that map before
// they touch memory.
void protect_image_sections(CheckedImage const& image, ImageModuleRecord& record)
{
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        pe::SectionHeader const& section = image.sections[i];
        uint8_t* placed = record.codeBase + section.virtualAddress;
        if (section.characteristics & pe::kSectionDiscardable) {
            // A discardable section without file data keeps its zeroed, writable pages and its
            // readable marks.
            if (section.sizeOfRawData) {
                VirtualFree(placed, section.sizeOfRawData, MEM_DECOMMIT);
                mark_pages(record, section.virtualAddress, section.sizeOfRawData, false);
            }
            continue;
        }
        uint32_t const size = protected_size(image, i);
        if (size) {
            DWORD old = 0;
            DWORD const protection = section_protection(section.characteristics);
            VirtualProtect(placed, size, protection, &old);
            // The no-cache bit is removed before comparing, since it may be combined with any
            // protection.
            mark_pages(record, section.virtualAddress, size,
                       (protection & ~DWORD(PAGE_NOCACHE)) != PAGE_NOACCESS);
        }
    }
}

// Runs the checks, then reserves, copies, binds, relocates, protects and calls the entry, in that
// order. The caller owns the returned record and gives it back to FreeImageFromMemory; nil means
// failure, with the reason in the shared error text. Once the record exists, failures are undone
// through FreeImageFromMemory.
ImageModuleRecord* load_image(void const* image, uint32_t size, bool callEntry, bool showMessages)
{
    g_last_error[0] = 0;
    g_last_code = ERROR_SUCCESS;
    // Large, and one per load: binding an import may map another image
    // while this one is half done.
    std::unique_ptr<CheckedImage> held(new (std::nothrow) CheckedImage);
    if (!held) {
        set_error("no memory for the image's headers");
        set_code(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    CheckedImage& checked = *held;
    // Both checks finish before any address space is taken, so a refusal here has nothing to undo.
    if (!check_headers(static_cast<uint8_t const*>(image), size, checked) || !check_sections(checked))
        return nullptr;
    pe::OptionalHeader32 const& optional = checked.nt.optionalHeader;

    uint8_t* codeBase = reserve_image(optional.imageBase, optional.sizeOfImage);
    if (!codeBase) {
        set_error("no address space for %u bytes", optional.sizeOfImage);
        set_code(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Zeroed, because FreeImageFromMemory may get it half filled and tells by nil pointers and
    // zero counts what there is to release.
    auto* record = static_cast<ImageModuleRecord*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ImageModuleRecord)));
    if (!record) {
        VirtualFree(codeBase, 0, MEM_RELEASE);
        set_error("no memory for the module record");
        return nullptr;
    }
    record->codeBase = codeBase;
    record->imageSize = optional.sizeOfImage;
    // Rounded up to whole pages: 0x4200 bytes with 4 KiB pages give 5, one byte of the map for
    // each.
    uint32_t const pages = (optional.sizeOfImage + PlatformPageSize() - 1) / PlatformPageSize();
    record->readablePages = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, pages));
    if (!record->readablePages) {
        set_error("no memory for the module record");
        FreeImageFromMemory(record);
        return nullptr;
    }
    // The whole image is committed readable and writable below, so each page starts as readable;
    // protect_image_sections changes the marks.
    std::memset(record->readablePages, 1, pages);

    record->entryPoint = optional.addressOfEntryPoint;
    // Copied into the record because the checked headers are released on return, while export
    // lookups go on using the directories.
    std::memcpy(record->directories, optional.dataDirectory, sizeof record->directories);

    // Commits everything at once, so the gaps between sections read as zeros until protections are
    // set.
    VirtualAlloc(codeBase, optional.sizeOfImage, MEM_COMMIT, PAGE_READWRITE);
    std::memcpy(codeBase, checked.bytes, optional.sizeOfHeaders);
    record->headers = reinterpret_cast<pe::NtHeaders32*>(codeBase + checked.ntOffset);
    // The mapped header now gives the actual base. The checked copy keeps the linked one, from
    // which delta is computed below.
    store_word(codeBase,
               checked.ntOffset + offsetof(pe::NtHeaders32, optionalHeader)
                   + offsetof(pe::OptionalHeader32, imageBase),
               uint32_t(reinterpret_cast<uintptr_t>(codeBase)));
    copy_image_sections(checked, *record);

    bool ok = resolve_image_imports(*record, showMessages);
    // The distance from the linked base, modulo 2^32; 0 when the image got the base it asked for,
    // and then no relocation is needed.
    uint32_t const delta = uint32_t(reinterpret_cast<uintptr_t>(codeBase)) - optional.imageBase;
    if (ok && delta != 0) {
        if (checked.nt.fileHeader.characteristics & pe::kFileRelocsStripped) {
            set_error("the image cannot be moved from its base 0x%08X: it has no relocations",
                      optional.imageBase);
            ok = false;
        } else {
            ok = relocate_image(*record, delta);
        }
    }
    // The entry has not run and initialized is still 0, so releasing the record does not call it
    // for detaching.
    if (!ok) {
        FreeImageFromMemory(record);
        return nullptr;
    }
    // Before the entry is called, so that library code runs under the protections its sections ask
    // for.
    protect_image_sections(checked, *record);
    if (optional.addressOfEntryPoint == 0 || !callEntry)
        return record;
    auto entry = reinterpret_cast<DllEntry>(codeBase + optional.addressOfEntryPoint);
    // Initialized is set after the entry accepts, and it is what makes FreeImageFromMemory call
    // the entry again to detach. A library that refuses gets no detach call.
    if (entry(codeBase, pe::kDllProcessAttach, nullptr)) {
        record->initialized = 1;
        return record;
    }
    set_error("the library's entry refused to attach");
    set_code(ERROR_DLL_INIT_FAILED);
    FreeImageFromMemory(record);
    return nullptr;
}

// [rva, rva + length) lies in the image, on pages that can be read.
bool readable(ImageModuleRecord const& image, uint32_t rva, uint32_t length)
{
    if (!fits(rva, length, image.imageSize))
        return false;
    // Handled apart because the - 1 below would wrap for an empty range at address 0.
    if (length == 0)
        return true;
    uint32_t const page = PlatformPageSize();
    for (uint32_t p = rva / page; p <= (rva + length - 1) / page; ++p)
        if (!image.readablePages[p])
            return false;
    return true;
}

// The readable, zero-terminated text at rva equals `name`, ASCII case
// ignored. Reads one byte past the name's length at most.
bool readable_text_matches(ImageModuleRecord const& image, uint32_t rva, char const* name,
                           bool ignoreCase)
{
    size_t const length = std::strlen(name);
    // Length plus one takes in the terminator. Comparing with the image size first keeps the
    // conversion to 32 bits exact.
    if (length >= image.imageSize || !readable(image, rva, uint32_t(length) + 1))
        return false;
    uint8_t const* text = image.codeBase + rva;
    // Moves a to z onto A to Z, 97 - 32 = 65, and leaves other bytes alone, so the result does not
    // depend on a locale.
    auto fold = [ignoreCase](uint8_t c) {
        return ignoreCase && c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c;
    };
    // The comparison includes the terminator, so looking for "Foo" does not match "FooBar": at
    // index 3 it compares 0 with 'B'.
    for (size_t i = 0; i <= length; ++i)
        if (fold(text[i]) != fold(uint8_t(name[i])))
            return false;
    return true;
}

// The function of an export table entry; nil for a forwarder (an address
// inside the export directory, where its text lies) or one outside the image.
void* export_address(ImageModuleRecord const& image, pe::DataDirectory const& exports, uint32_t function)
{
    // With an export directory of 0x200 bytes at 0x5000, an entry of 0x5123 is a forwarder and
    // gives nil, while 0x5200 lies just past it and gives an address.
    if (function == 0 || function >= image.imageSize
        || (function >= exports.virtualAddress && function - exports.virtualAddress < exports.size))
        return nullptr;
    return image.codeBase + function;
}

// The export table, when it and its three arrays lie on readable pages.
bool export_table(ImageModuleRecord const& image, pe::ExportDirectory& table)
{
    // Checks against the readable pages and not just the image size, because the table may lie in
    // a section that was decommitted after loading.
    pe::DataDirectory const exports = image.directories[pe::kDirectoryExport];
    if (exports.size == 0 || !readable(image, exports.virtualAddress, sizeof(pe::ExportDirectory)))
        return false;
    table = read_at<pe::ExportDirectory>(image.codeBase, exports.virtualAddress);
    if (table.numberOfNames == 0 || table.numberOfFunctions == 0)
        return false;
    uint32_t const limit = image.imageSize;
    // Limiting the counts to a quarter of the image size keeps the products from wrapping:
    // 0x40000001 entries of 4 bytes would come to 4.
    return table.numberOfNames <= limit / 4 && table.numberOfFunctions <= limit / 4
        && readable(image, table.addressOfNames, table.numberOfNames * 4)
        && readable(image, table.addressOfNameOrdinals, table.numberOfNames * 2)
        && readable(image, table.addressOfFunctions, table.numberOfFunctions * 4);
}

// Searches the names from the first to the last, without relying on their order, and lets the
// first match decide. A name that lies on unreadable pages counts as no match.
void* find_export(ImageModuleRecord* record, char const* name, bool ignoreCase)
{
    if (!record || !name)
        return nullptr;
    ImageModuleRecord const& image = *record;
    uint8_t const* const base = image.codeBase;
    pe::ExportDirectory table;
    if (!export_table(image, table))
        return nullptr;
    for (uint32_t i = 0; i < table.numberOfNames; ++i) {
        uint32_t const nameRva = word_at(base, table.addressOfNames + 4 * i);
        if (!readable_text_matches(image, nameRva, name, ignoreCase))
            continue;
        // The position of the name selects an index into the function table: if name 2 has the
        // value 5, the function is entry 5. The export base plays no part here.
        auto const index = read_at<uint16_t>(base, table.addressOfNameOrdinals + 2 * i);
        if (index >= table.numberOfFunctions)
            return nullptr;
        return export_address(image, image.directories[pe::kDirectoryExport],
                              word_at(base, table.addressOfFunctions + 4 * index));
    }
    return nullptr;
}

} // namespace

// Points at the shared buffer, so the pointer stays valid but the text changes with the next load.
char const* ImageLoaderLastError() { return g_last_error; }

DWORD ImageLoaderLastErrorCode() { return g_last_code; }

// Calls the entry but shows no message box when an imported library is missing; the file mapper
// uses this form and passes the error on.
ImageModuleRecord* LoadImageAsLibrary(void const* image, uint32_t size)
{
    return load_image(image, size, true, false);
}

// Maps, binds and protects without calling the entry, so freeing the record does not call it
// either.
ImageModuleRecord* LoadImageWithoutEntryForTesting(void const* image, uint32_t size)
{
    return load_image(image, size, false, true);
}

extern "C" {

// Unlike LoadImageAsLibrary, it shows a message box when an imported library cannot be loaded.
ImageModuleRecord* LoadImageFromMemory(void const* image, uint32_t size)
{
    return load_image(image, size, true, true);
}

// The address points into the mapped image and is valid until the record is freed.
void* FindImageExport(ImageModuleRecord* record, char const* name)
{
    return find_export(record, name, true);
}

// Undoes a load in reverse, whether complete or broken off partway. The entry is called first
// because its code may still use the image and the imported libraries; the record goes last
// because it holds all the handles.
void FreeImageFromMemory(ImageModuleRecord* record)
{
    if (!record)
        return;
    if (record->initialized) {
        auto entry = reinterpret_cast<DllEntry>(record->codeBase + record->entryPoint);
        entry(record->codeBase, pe::kDllProcessDetach, nullptr);
        record->initialized = 0;
    }
    if (record->modules) {
        for (int32_t i = 0; i < record->moduleCount; ++i) {
            // A slot holding -1 is passed over, not given to FreeLibrary.
            if (record->modules[i] != reinterpret_cast<HMODULE>(intptr_t(-1)))
                FreeLibrary(record->modules[i]);
        }
        HeapFree(GetProcessHeap(), 0, record->modules);
    }
    // Size 0 with MEM_RELEASE gives back the whole reservation, including pages already
    // decommitted.
    if (record->codeBase)
        VirtualFree(record->codeBase, 0, MEM_RELEASE);
    if (record->readablePages)
        HeapFree(GetProcessHeap(), 0, record->readablePages);
    HeapFree(GetProcessHeap(), 0, record);
}

} // extern "C"

// Tells a name from an ordinal by the pointer's value, as GetProcAddress does: below 0x10000 it is
// an ordinal. Names are compared with their case, unlike in FindImageExport.
void* FindImageExportExactly(ImageModuleRecord* record, char const* name)
{
    // A nil record also takes this way, since find_export answers nil for it.
    if (!record || uintptr_t(name) >= 0x10000)
        return find_export(record, name, false);
    pe::ExportDirectory table;
    if (!export_table(*record, table))
        return nullptr;
    // With base 5, ordinal 7 is entry 2. Ordinal 3 wraps to 0xFFFFFFFE, which the next test
    // refuses along with ordinals past the end.
    uint32_t const index = uint32_t(uintptr_t(name)) - table.base;   // wraps below the base
    if (index >= table.numberOfFunctions)
        return nullptr;
    return export_address(*record, record->directories[pe::kDirectoryExport],
                          word_at(record->codeBase, table.addressOfFunctions + 4 * index));
}
