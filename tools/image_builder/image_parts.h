// tools/image_builder/image_parts.h
//
// The byte forms of the six parts of an image and of the image itself:
// import records, the symbols part, resource and option records, the magic
// followed by the six sized parts, and the six files of development mode.
#pragma once

#include "tools/image_builder/linked_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetool {

inline constexpr char kImageMagic[] = "112358";   // six bytes in the image, no terminator
inline constexpr uint32_t kImageMagicSize = 6;
inline constexpr uint32_t kEncodingUTF8 = 0x08000100;

struct ImageParts {
    Bytes code;
    Bytes data;
    Bytes imports;
    Bytes symbols;
    Bytes resources;
    Bytes options;
};

// The parts in image order, and the development-mode file of each.
enum class PartName { Code, Data, Imports, Symbols, Resources, Options };
inline constexpr PartName kPartOrder[] = { PartName::Code, PartName::Data, PartName::Imports,
                                           PartName::Symbols, PartName::Resources,
                                           PartName::Options };
char const* DevelopmentFileName(PartName part);
char const* PartText(PartName part);   // "code", "data", "import", ... as --damage names them
Bytes& PartBytes(ImageParts& parts, PartName part);
Bytes const& PartBytes(ImageParts const& parts, PartName part);

// One import record each, in the loader's format (EncodeImportRecord); a
// name must have 1 to 255 bytes, none of them zero.
Bytes EncodeRuntimeImport(bool relative, uint32_t firstSite, std::string const& name);
Bytes EncodeLibraryImport(uint32_t firstSite, std::string const& function,
                          std::string const& library);
Bytes EncodeAddressImport(ImportKind kind, uint32_t site);
// All records of an image: the chains in order, then the address fix-ups.
Bytes EncodeImportRecords(LinkedImage const& image);

// Count, {code offset, name offset} pairs, zero-terminated names.
Bytes EncodeSymbols(std::vector<SymbolEntry> const& symbols);

struct ResourceInput {
    uint32_t type;    // four-character code, first character most significant
    uint16_t id;
    Bytes data;
};
// "DBAS" -> 0x44424153; anything but four bytes is a BuildError.
uint32_t FourCharCode(std::string const& text);
Bytes EncodeResources(std::vector<ResourceInput> const& resources);

// One kind-0 option record: the text's length, the text and its encoding
// (only the length for an empty text).
Bytes EncodeOptionText(std::string const& text, uint32_t encoding = kEncodingUTF8);

// The magic, then each part as its size and its bytes.
Bytes SerializeImage(ImageParts const& parts);
// Stages the six development-mode files in `folder`, which is made when it
// is missing (a missing parent folder is a BuildError), with the folder's
// incomplete-build mark and lock for the renames.
class StagedFiles;
void StageDevelopmentFiles(StagedFiles& files, std::string const& folder, ImageParts const& parts);

} // namespace imagetool
