// tools/image_builder/image_damage.h
//
// Deliberately damaged images, for the loader's tests. Each damage names one
// fault that a loader must survive; the builder applies it at the stage
// where the fault lives (linked code, encoded parts, or the appended file)
// and otherwise writes a sound image.
//
//   bad-magic            the magic reads "112357"
//   stale-offset         the locator's offset points one byte before the
//                        magic; the image still ends at the end of the file
//   truncate=N           the last N bytes of the file are cut off
//   huge-part=PART       the size word of PART (code, data, import, symbols,
//                        resources, options) reads 0xFFFFFFF0
//   cyclic-chain         the last site of the first kind-1 chain links back
//                        to its first site
//   chain-out-of-range   the last site of the first kind-1 chain links to
//                        the code size, past the last word
//   fixup-out-of-range   the first kind-2, -3 or -5 record names the code
//                        size as its offset
//   literal-overflow     the first string literal claims 0x7FFFFFF0 bytes
//   unknown-import-kinds the import part starts with the bytes 00 06 FF,
//                        kinds that a loader skips one byte at a time
#pragma once

#include "tools/image_builder/image_parts.h"
#include "tools/image_builder/runtime_appender.h"

#include <string>
#include <vector>

namespace imagetool {

enum class DamageKind {
    BadMagic,
    StaleOffset,
    Truncate,
    HugePart,
    CyclicChain,
    ChainOutOfRange,
    FixupOutOfRange,
    LiteralOverflow,
    UnknownImportKinds,
};

struct Damage {
    DamageKind kind;
    uint32_t amount { 0 };             // truncate
    PartName part { PartName::Code };  // huge-part
    std::string text;                  // as given, for messages
};

Damage ParseDamage(std::string const& text);

// Damages that exist only in an appended file (there is no magic, locator
// or size word in development mode).
bool NeedsAppendedFile(Damage const& damage);

void DamageLinkedImage(LinkedImage& image, std::vector<Damage> const& damages);
void DamageParts(ImageParts& parts, std::vector<Damage> const& damages);
void DamageAppendedFile(AppendedImage& appended, std::vector<Damage> const& damages);

} // namespace imagetool
