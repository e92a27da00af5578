// plugins/loader/pe_image_format.h
//
// The parts of the 32-bit Windows executable format (PE32) that a simple DLL
// has and that the in-memory loader reads: the DOS header with the offset of
// the NT headers, the file header, the optional header with its data
// directories, section headers, and the import, export and base-relocation
// tables. All fields are little-endian, as on the host; the records are read
// from byte buffers with memcpy, so no alignment is assumed. The DLL builder
// of tools/pe_dll_builder writes the same records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

inline constexpr uint16_t kDosMagic = 0x5A4D;            // "MZ"
inline constexpr uint32_t kNtSignature = 0x00004550;     // "PE\0\0"
inline constexpr uint16_t kMachineI386 = 0x014C;
inline constexpr uint16_t kOptionalMagicPE32 = 0x010B;

// File header characteristics.
inline constexpr uint16_t kFileRelocsStripped = 0x0001;
inline constexpr uint16_t kFileExecutable = 0x0002;
inline constexpr uint16_t kFile32BitMachine = 0x0100;
inline constexpr uint16_t kFileDll = 0x2000;

// Section characteristics.
inline constexpr uint32_t kSectionCode = 0x00000020;
inline constexpr uint32_t kSectionInitializedData = 0x00000040;
inline constexpr uint32_t kSectionUninitializedData = 0x00000080;
inline constexpr uint32_t kSectionDiscardable = 0x02000000;
inline constexpr uint32_t kSectionNotCached = 0x04000000;
inline constexpr uint32_t kSectionExecute = 0x20000000;
inline constexpr uint32_t kSectionRead = 0x40000000;
inline constexpr uint32_t kSectionWrite = 0x80000000;

// Data directory indexes.
inline constexpr uint32_t kDirectoryExport = 0;
inline constexpr uint32_t kDirectoryImport = 1;
inline constexpr uint32_t kDirectoryBaseReloc = 5;
inline constexpr uint32_t kDirectoryTls = 9;
inline constexpr uint32_t kDirectoryCount = 16;

// Base relocation types (top four bits of an entry).
inline constexpr uint16_t kRelocAbsolute = 0;
inline constexpr uint16_t kRelocHighLow = 3;

inline constexpr uint32_t kImportByOrdinal = 0x80000000;

// DllMain reasons.
inline constexpr uint32_t kDllProcessDetach = 0;
inline constexpr uint32_t kDllProcessAttach = 1;

struct DosHeader {
    uint16_t magic;
    uint16_t unused[29];
    int32_t ntHeadersOffset;   // e_lfanew
};
static_assert(sizeof(DosHeader) == 64);
static_assert(offsetof(DosHeader, ntHeadersOffset) == 60);

struct FileHeader {
    uint16_t machine;
    uint16_t numberOfSections;
    uint32_t timeDateStamp;
    uint32_t pointerToSymbolTable;
    uint32_t numberOfSymbols;
    uint16_t sizeOfOptionalHeader;
    uint16_t characteristics;
};
static_assert(sizeof(FileHeader) == 20);

struct DataDirectory {
    uint32_t virtualAddress;
    uint32_t size;
};

struct OptionalHeader32 {
    uint16_t magic;
    uint8_t majorLinkerVersion;
    uint8_t minorLinkerVersion;
    uint32_t sizeOfCode;
    uint32_t sizeOfInitializedData;
    uint32_t sizeOfUninitializedData;
    uint32_t addressOfEntryPoint;
    uint32_t baseOfCode;
    uint32_t baseOfData;
    uint32_t imageBase;
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    uint16_t majorOperatingSystemVersion;
    uint16_t minorOperatingSystemVersion;
    uint16_t majorImageVersion;
    uint16_t minorImageVersion;
    uint16_t majorSubsystemVersion;
    uint16_t minorSubsystemVersion;
    uint32_t win32VersionValue;
    uint32_t sizeOfImage;
    uint32_t sizeOfHeaders;
    uint32_t checkSum;
    uint16_t subsystem;
    uint16_t dllCharacteristics;
    uint32_t sizeOfStackReserve;
    uint32_t sizeOfStackCommit;
    uint32_t sizeOfHeapReserve;
    uint32_t sizeOfHeapCommit;
    uint32_t loaderFlags;
    uint32_t numberOfRvaAndSizes;
    DataDirectory dataDirectory[kDirectoryCount];
};
static_assert(sizeof(OptionalHeader32) == 224);
static_assert(offsetof(OptionalHeader32, imageBase) == 28);
static_assert(offsetof(OptionalHeader32, numberOfRvaAndSizes) == 92);
// The optional header without its directories.
inline constexpr uint32_t kOptionalHeaderFixedSize = offsetof(OptionalHeader32, dataDirectory);

struct NtHeaders32 {
    uint32_t signature;
    FileHeader fileHeader;
    OptionalHeader32 optionalHeader;
};
static_assert(sizeof(NtHeaders32) == 248);
static_assert(offsetof(NtHeaders32, optionalHeader) == 24);

struct SectionHeader {
    char name[8];
    uint32_t misc;            // virtual size in the file; the placed address once mapped
    uint32_t virtualAddress;
    uint32_t sizeOfRawData;
    uint32_t pointerToRawData;
    uint32_t pointerToRelocations;
    uint32_t pointerToLinenumbers;
    uint16_t numberOfRelocations;
    uint16_t numberOfLinenumbers;
    uint32_t characteristics;
};
static_assert(sizeof(SectionHeader) == 40);

struct ImportDescriptor {
    uint32_t originalFirstThunk;   // the name table
    uint32_t timeDateStamp;
    uint32_t forwarderChain;
    uint32_t name;
    uint32_t firstThunk;           // the address table
};
static_assert(sizeof(ImportDescriptor) == 20);

struct ExportDirectory {
    uint32_t characteristics;
    uint32_t timeDateStamp;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t name;
    uint32_t base;
    uint32_t numberOfFunctions;
    uint32_t numberOfNames;
    uint32_t addressOfFunctions;
    uint32_t addressOfNames;
    uint32_t addressOfNameOrdinals;
};
static_assert(sizeof(ExportDirectory) == 40);

struct BaseRelocationBlock {
    uint32_t virtualAddress;
    uint32_t sizeOfBlock;   // with this 8-byte head
};
static_assert(sizeof(BaseRelocationBlock) == 8);

} // namespace pe
