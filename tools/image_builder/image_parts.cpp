// tools/image_builder/image_parts.cpp
//
// Encoders of the image parts and of the two output forms.
#include "tools/image_builder/image_parts.h"

#include "runtime/image/incomplete_build_mark.h"
#include "tools/image_builder/staged_files.h"

#include <filesystem>
#include <system_error>

namespace imagetool {

namespace {

// Turns a linked image, its resources and its options into the byte forms of the six parts, then
// puts the parts out either as one byte string or as six staged files. Both outputs walk
// kPartOrder and fetch the bytes through PartBytes, so the order is set in one place. Names pass
// check_name before they reach an import record, and a name that breaks its limits ends the build
// with a BuildError.
void check_name(std::string const& name)
{
    // A std::string can hold zero bytes, hence the search for one. The message quotes at most 40
    // bytes of the name.
    if (name.empty() || name.size() > kImportNameMaxLength || name.find('\0') != std::string::npos)
        throw BuildError("the name \"" + name.substr(0, 40)
                         + "\" needs 1 to 255 bytes, none of them zero, in an import record");
}

Bytes encode(ImportRecord const& record)
{
    // EncodeImportRecord returns how many bytes it wrote, and only those leave the buffer.
    uint8_t bytes[kImportRecordMaxSize];
    return Bytes(bytes, bytes + EncodeImportRecord(record, bytes));
}

} // namespace

char const* DevelopmentFileName(PartName part)
{
    switch (part) {
    case PartName::Code: return "code.dat";
    case PartName::Data: return "data.dat";
    case PartName::Imports: return "import.dat";
    case PartName::Symbols: return "symbols.dat";
    case PartName::Resources: return "rsrc.dat";
    case PartName::Options: return "options.dat";
    }
    return "";
}

char const* PartText(PartName part)
{
    switch (part) {
    case PartName::Code: return "code";
    case PartName::Data: return "data";
    case PartName::Imports: return "import";
    case PartName::Symbols: return "symbols";
    case PartName::Resources: return "resources";
    case PartName::Options: return "options";
    }
    return "";
}

Bytes& PartBytes(ImageParts& parts, PartName part)
{
    switch (part) {
    case PartName::Code: return parts.code;
    case PartName::Data: return parts.data;
    case PartName::Imports: return parts.imports;
    case PartName::Symbols: return parts.symbols;
    case PartName::Resources: return parts.resources;
    case PartName::Options: return parts.options;
    }
    return parts.code;
}

Bytes const& PartBytes(ImageParts const& parts, PartName part)
{
    // The cast lets one switch serve both overloads: the other one only picks a member and writes
    // nothing, and the result is const again.
    return PartBytes(const_cast<ImageParts&>(parts), part);
}

Bytes EncodeRuntimeImport(bool relative, uint32_t firstSite, std::string const& name)
{
    check_name(name);
    return encode(ImportRecord { ImportKind::RuntimeFunction, relative, firstSite, name, { } });
}

Bytes EncodeLibraryImport(uint32_t firstSite, std::string const& function, std::string const& library)
{
    check_name(function);
    check_name(library);
    return encode(ImportRecord { ImportKind::LibraryFunction, true, firstSite, function, library });
}

// Address fix-ups carry no name, so check_name, which refuses an empty one, is not called here.
Bytes EncodeAddressImport(ImportKind kind, uint32_t site)
{
    return encode(ImportRecord { kind, false, site, { }, { } });
}

Bytes EncodeImportRecords(LinkedImage const& image)
{
    Bytes out;
    for (FixupChain const& chain : image.chains) {
        // Only the first site enters the record; the words in the code lead to the others. With
        // sites 0x10 and 0x40 the record holds 0x10, the word there 0x40 and the word at 0x40
        // zero. A chain must have at least one site, since front() needs one.
        Bytes record = chain.kind == ImportKind::LibraryFunction
                     ? EncodeLibraryImport(chain.sites.front(), chain.name, chain.library)
                     : EncodeRuntimeImport(chain.relative, chain.sites.front(), chain.name);
        out.insert(out.end(), record.begin(), record.end());
    }
    for (AddressFixup const& fixup : image.fixups) {
        Bytes record = EncodeAddressImport(fixup.kind, fixup.site);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Name offsets count from the start of the names, not of the part. For "ab" and "c" they are 0 and
// 3; the names begin at 4 + 2 * 8 = 20 and the part has 25 bytes.
Bytes EncodeSymbols(std::vector<SymbolEntry> const& symbols)
{
    Bytes out;
    Bytes names;
    AppendLE32(out, uint32_t(symbols.size()));
    for (SymbolEntry const& symbol : symbols) {
        AppendLE32(out, symbol.codeOffset);
        AppendLE32(out, uint32_t(names.size()));
        names.insert(names.end(), symbol.name.begin(), symbol.name.end());
        names.push_back(0);
    }
    out.insert(out.end(), names.begin(), names.end());
    return out;
}

uint32_t FourCharCode(std::string const& text)
{
    if (text.size() != 4)
        throw BuildError("a resource type needs exactly four characters, not \"" + text + "\"");
    // Each char goes through uint8_t first: where char is signed, a byte from 0x80 up would
    // otherwise spread ones over the higher bytes.
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16
         | uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

// Records follow each other without count or padding: 14 bytes of header, then the data, so 3
// bytes of data put the next record at 17.
Bytes EncodeResources(std::vector<ResourceInput> const& resources)
{
    Bytes out;
    for (ResourceInput const& resource : resources) {
        AppendLE32(out, resource.type);
        AppendLE16(out, resource.id);
        AppendLE32(out, 0);   // reserved
        AppendLE32(out, uint32_t(resource.data.size()));
        out.insert(out.end(), resource.data.begin(), resource.data.end());
    }
    return out;
}

Bytes EncodeOptionText(std::string const& text, uint32_t encoding)
{
    // This is one byte of value 0, the record's kind. "abc" gives 1 + 4 + 3 + 4 = 12 bytes, an
    // empty text 5.
    Bytes out { 0 };
    AppendLE32(out, uint32_t(text.size()));
    if (!text.empty()) {
        out.insert(out.end(), text.begin(), text.end());
        AppendLE32(out, encoding);
    }
    return out;
}

Bytes SerializeImage(ImageParts const& parts)
{
    Bytes out(kImageMagic, kImageMagic + kImageMagicSize);
    // An empty part still writes its size of 0, as parts are told apart by position alone.
    for (PartName part : kPartOrder) {
        Bytes const& bytes = PartBytes(parts, part);
        AppendLE32(out, uint32_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

void StageDevelopmentFiles(StagedFiles& files, std::string const& folder, ImageParts const& parts)
{
    files.MakeFolder(folder, "--dat-folder");
    // The runtime refuses a folder that holds the mark: a build stopped
    // between two renames may leave the code of one build with the data of
    // another. The lock keeps a second build, and a start, out meanwhile.
    files.MarkWhileReplacing((std::filesystem::path(folder) / kIncompleteBuildMark).string(),
                             (std::filesystem::path(folder) / kBuildLockFile).string());
    // Each file holds the bare bytes of its part, without the size that SerializeImage puts before
    // them.
    for (PartName part : kPartOrder)
        files.Add((std::filesystem::path(folder) / DevelopmentFileName(part)).string(), PartBytes(parts, part));
}

} // namespace imagetool
