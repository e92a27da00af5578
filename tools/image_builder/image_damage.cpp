// tools/image_builder/image_damage.cpp
//
// The damages, each applied where its fault lives.
#include "tools/image_builder/image_damage.h"

#include <initializer_list>
#include <iterator>

namespace imagetool {

namespace {

// Applies requested faults to an image at three stages: linked code and data, encoded parts, and
// the finished file. ParseDamage turns an option's text into a Damage, and the stage functions
// change their argument in place. Each of them skips kinds that belong to another stage, so one
// list can be given to all three. Within a stage, damages act in list order on what earlier ones
// left, except that truncation waits until the end. Where a fault needs something the image lacks,
// such as a string literal, a BuildError is thrown instead of writing an undamaged image.
constexpr uint32_t kHugePartSize = 0xFFFFFFF0;
// Two more than this, as literal-overflow writes it, still fits a signed 32-bit number.
constexpr uint32_t kHugeLiteralLength = 0x7FFFFFF0;

[[noreturn]] void fail(Damage const& damage, std::string const& why)
{
    throw BuildError("--damage " + damage.text + ": " + why);
}

// The fix-ups form the outer loop, so the earliest match in the image's list wins and the order of
// `kinds` does not matter. The reference points into image.fixups and dies when that vector grows.
AddressFixup const& first_fixup(LinkedImage const& image, Damage const& damage,
                                std::initializer_list<ImportKind> kinds)
{
    for (AddressFixup const& fixup : image.fixups) {
        for (ImportKind kind : kinds) {
            if (fixup.kind == kind)
                return fixup;
        }
    }
    fail(damage, "the image has no fix-up of that kind");
}

// Returns a reference into image.chains. Callers use front() and back() of its sites, so the chain
// must have at least one site.
FixupChain& first_runtime_chain(LinkedImage& image, Damage const& damage)
{
    for (FixupChain& chain : image.chains) {
        if (chain.kind == ImportKind::RuntimeFunction)
            return chain;
    }
    fail(damage, "the image calls no runtime function");
}

uint32_t parse_count(Damage const& damage, std::string const& digits)
{
    // Allowing digits only shuts out signs and spaces that stoul would accept, and nine digits at
    // most (999999999) always fit 32 bits, so the conversion below cannot throw or lose bits.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos
        || digits.size() > 9)
        fail(damage, "needs a byte count");
    return uint32_t(std::stoul(digits));
}

} // namespace

Damage ParseDamage(std::string const& text)
{
    Damage damage { DamageKind::BadMagic, 0, PartName::Code, text };
    // Without a '=', find returns npos and substr takes the whole text. "truncate=16" splits into
    // "truncate" and "16"; only the first '=' counts.
    std::string name = text.substr(0, text.find('='));
    std::string value = text.find('=') == std::string::npos ? "" : text.substr(text.find('=') + 1);
    static struct { char const* name; DamageKind kind; bool takesValue; } const kinds[] = {
        { "bad-magic", DamageKind::BadMagic, false },
        { "stale-offset", DamageKind::StaleOffset, false },
        { "truncate", DamageKind::Truncate, true },
        { "huge-part", DamageKind::HugePart, true },
        { "cyclic-chain", DamageKind::CyclicChain, false },
        { "chain-out-of-range", DamageKind::ChainOutOfRange, false },
        { "fixup-out-of-range", DamageKind::FixupOutOfRange, false },
        { "literal-overflow", DamageKind::LiteralOverflow, false },
        { "unknown-import-kinds", DamageKind::UnknownImportKinds, false },
        { "repeat-chain", DamageKind::RepeatChain, false },
        { "repeat-literal", DamageKind::RepeatLiteral, false },
        { "literal-on-chain-site", DamageKind::LiteralOnChainSite, false },
        { "fixup-overlap", DamageKind::FixupOverlap, true },
        { "held-offset", DamageKind::HeldOffset, true },
        { "literal-pointer", DamageKind::LiteralPointer, false },
        { "cut-data", DamageKind::CutData, true },
        { "data-size-short", DamageKind::DataSizeShort, true },
        { "directory-magic", DamageKind::DirectoryMagic, false },
        { "locator-type", DamageKind::LocatorType, false },
        { "locator-size", DamageKind::LocatorSize, true },
        { "unbound-name", DamageKind::UnboundName, false },
    };
    for (auto const& k : kinds) {
        if (name != k.name)
            continue;
        // Tests for the '=' itself and not for an empty value: "bad-magic=" is refused here, while
        // "truncate=" passes and is refused by parse_count.
        if (k.takesValue != (text.find('=') != std::string::npos))
            fail(damage, k.takesValue ? "needs a value (" + name + "=...)" : "takes no value");
        damage.kind = k.kind;
        switch (k.kind) {
        case DamageKind::Truncate:
        case DamageKind::CutData:
        case DamageKind::DataSizeShort:
            damage.amount = parse_count(damage, value);
            if (damage.amount == 0)
                fail(damage, "needs at least one byte");
            break;
        case DamageKind::FixupOverlap:
            damage.amount = parse_count(damage, value);
            // A word is 4 bytes long, so a shift of 1 to 3 makes the two words share bytes; 0
            // would coincide and 4 would only touch.
            if (damage.amount < 1 || damage.amount > 3)
                fail(damage, "needs 1, 2 or 3 bytes");
            break;
        // Zero is accepted here, unlike for the cuts above, since it is written as a claimed size
        // and not used as a distance.
        case DamageKind::LocatorSize:
            damage.amount = parse_count(damage, value);
            break;
        case DamageKind::HeldOffset:
            if (value != "data" && value != "code")
                fail(damage, "names data or code");
            damage.part = value == "data" ? PartName::Data : PartName::Code;
            break;
        default:
            break;
        }
        // huge-part passes through the switch's default and has its value matched against the part
        // names here.
        if (k.kind == DamageKind::HugePart) {
            bool known = false;
            for (PartName part : kPartOrder) {
                if (value == PartText(part)) {
                    damage.part = part;
                    known = true;
                }
            }
            if (!known)
                fail(damage, "names no part (code, data, import, symbols, resources, options)");
        }
        return damage;
    }
    fail(damage, "unknown damage");
}

// A kind that DamageAppendedFile handles must be listed here, because the default answers that no
// appended file is needed.
bool NeedsAppendedFile(Damage const& damage)
{
    switch (damage.kind) {
    case DamageKind::BadMagic:
    case DamageKind::StaleOffset:
    case DamageKind::Truncate:
    case DamageKind::HugePart:
    case DamageKind::DataSizeShort:
    case DamageKind::DirectoryMagic:
    case DamageKind::LocatorType:
    case DamageKind::LocatorSize:
        return true;
    default:
        return false;
    }
}

void DamageLinkedImage(LinkedImage& image, std::vector<Damage> const& damages)
{
    for (Damage const& damage : damages) {
        switch (damage.kind) {
        case DamageKind::CyclicChain: {
            FixupChain& chain = first_runtime_chain(image, damage);
            // The word at a chain site holds the offset of the next site, so this closes the loop.
            // With a single site, the word links to itself.
            WriteLE32(image.code.data() + chain.sites.back(), chain.sites.front());
            break;
        }
        case DamageKind::ChainOutOfRange: {
            FixupChain& chain = first_runtime_chain(image, damage);
            // Code offsets run from 0 to size - 1, so for 0x40 bytes of code the link reads 0x40,
            // the first offset outside.
            WriteLE32(image.code.data() + chain.sites.back(), uint32_t(image.code.size()));
            break;
        }
        case DamageKind::FixupOutOfRange:
            if (image.fixups.empty())
                fail(damage, "the image has no data, code or literal reference");
            image.fixups.front().site = uint32_t(image.code.size());
            break;
        case DamageKind::LiteralOverflow: {
            if (image.literals.empty())
                fail(damage, "the image has no string literal");
            // The entries of image.literals are offsets into the data, where the literal's record
            // starts.
            uint8_t* record = image.data.data() + image.literals.front();
            WriteLE32(record + 8, kHugeLiteralLength + 2);
            WriteLE32(record + 12, kHugeLiteralLength);
            break;
        }
        case DamageKind::RepeatChain:
            image.chains.push_back(first_runtime_chain(image, damage));
            break;
        case DamageKind::RepeatLiteral:
            image.fixups.push_back(first_fixup(image, damage, { ImportKind::StringLiteral }));
            break;
        case DamageKind::LiteralOnChainSite:
            image.fixups.push_back(
                AddressFixup { ImportKind::StringLiteral, first_runtime_chain(image, damage).sites.front() });
            break;
        case DamageKind::FixupOverlap: {
            AddressFixup const& fixup = first_fixup(
                image, damage, { ImportKind::DataAddress, ImportKind::CodeAddress, ImportKind::StringLiteral });
            // The new record is built from fixup.site before the vector grows; afterwards `fixup`
            // may dangle and must not be used.
            image.fixups.push_back(AddressFixup { ImportKind::CodeAddress, fixup.site + damage.amount });
            break;
        }
        case DamageKind::HeldOffset: {
            bool data = damage.part == PartName::Data;
            AddressFixup const& fixup
                = first_fixup(image, damage, { data ? ImportKind::DataAddress : ImportKind::CodeAddress });
            // Changes the word stored in the code and leaves the fix-up record alone. For a data
            // part of 0x100 bytes the word becomes 0x101.
            WriteLE32(image.code.data() + fixup.site, uint32_t((data ? image.data : image.code).size()) + 1);
            break;
        }
        case DamageKind::LiteralPointer:
            if (image.literals.empty())
                fail(damage, "the image has no string literal");
            WriteLE32(image.data.data() + image.literals.front() + 4, 0x12345678);
            break;
        default:
            break;
        }
    }
}

void DamageParts(ImageParts& parts, std::vector<Damage> const& damages)
{
    for (Damage const& damage : damages) {
        // Both insertions go to the front, so when both kinds are asked for, the later one in the
        // list ends up first in the import part.
        if (damage.kind == DamageKind::UnknownImportKinds)
            parts.imports.insert(parts.imports.begin(), { 0x00, 0x06, 0xFF });
        if (damage.kind == DamageKind::UnboundName) {
            // A hex escape takes in every hex digit that follows it. Here '[' and 'N' end the
            // first two; a letter from A to F in their place would become part of the number.
            Bytes record = EncodeRuntimeImport(true, 0, "Missing\x1b[2J\x07Name\x7f");
            parts.imports.insert(parts.imports.begin(), record.begin(), record.end());
        }
        if (damage.kind == DamageKind::CutData) {
            // Cutting exactly the whole part is allowed and leaves it empty. Repeated cuts add up,
            // each checked against what is left.
            if (damage.amount > parts.data.size())
                fail(damage, "the data part has only " + std::to_string(parts.data.size()) + " bytes");
            parts.data.resize(parts.data.size() - damage.amount);
        }
    }
}

void DamageAppendedFile(AppendedImage& appended, std::vector<Damage> const& damages)
{
    Bytes& file = appended.file;
    // The size words' positions, read before any of them is damaged.
    uint32_t sizeWords[std::size(kPartOrder)];
    // Each part is a size word followed by that many bytes, so a size of 100 puts the next size
    // word 104 bytes further on. The walk trusts these words and needs an intact image.
    uint32_t position = appended.imageOffset + kImageMagicSize;
    for (size_t i = 0; i < std::size(kPartOrder); ++i) {
        sizeWords[i] = position;
        position += 4 + ReadLE32(file.data() + position);
    }
    for (Damage const& damage : damages) {
        switch (damage.kind) {
        case DamageKind::BadMagic:
            file[appended.imageOffset + kImageMagicSize - 1] = '7';
            break;
        case DamageKind::StaleOffset:
            // Only the stored offset changes; no byte of the image moves.
            WriteLE32(file.data() + appended.locatorOffset, appended.imageOffset - 1);
            break;
        case DamageKind::HugePart:
            for (size_t i = 0; i < std::size(kPartOrder); ++i) {
                if (kPartOrder[i] == damage.part)
                    WriteLE32(file.data() + sizeWords[i], kHugePartSize);
            }
            break;
        case DamageKind::DataSizeShort: {
            // Read from the file again, so a second shortening starts from the already reduced
            // size, and one after huge-part=data starts from the huge value.
            uint32_t size = ReadLE32(file.data() + sizeWords[1]);   // kPartOrder[1] is the data
            if (damage.amount > size)
                fail(damage, "the data part has only " + std::to_string(size) + " bytes");
            WriteLE32(file.data() + sizeWords[1], size - damage.amount);
            break;
        }
        case DamageKind::DirectoryMagic:
            // Flipping a bit changes the byte whatever it held, which writing a fixed value would
            // not ensure.
            file[appended.locator.directory] ^= 0x20;
            break;
        case DamageKind::LocatorType:
            file[appended.locator.entry + 5] = 'F';
            break;
        case DamageKind::LocatorSize:
            WriteLE32(file.data() + appended.locator.entry + 24, damage.amount);
            break;
        default:
            break;
        }
    }
    // Cutting comes last, so that the damages above still find their bytes.
    for (Damage const& damage : damages) {
        if (damage.kind != DamageKind::Truncate)
            continue;
        // The limit is the image and not the file, so the bytes in front of the image survive.
        // Cutting the whole image is allowed. As no cut passes imageOffset, the subtraction stays
        // at zero or above for repeated cuts too.
        if (damage.amount > file.size() - appended.imageOffset)
            fail(damage, "the image has only " + std::to_string(file.size() - appended.imageOffset)
                         + " bytes");
        file.resize(file.size() - damage.amount);
    }
}

} // namespace imagetool
