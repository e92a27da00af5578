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
//   repeat-chain         the first kind-1 record is listed twice
//   repeat-literal       the first kind-5 record is listed twice
//   literal-on-chain-site a kind-5 record names the first site of the
//                        first kind-1 chain
//   fixup-overlap=N      a kind-3 record N (1 to 3) bytes after the first
//                        kind-2, -3 or -5 word
//   held-offset=PART     the first kind-2 (data) or kind-3 (code) word holds
//                        the part's size plus one
//   literal-pointer      the first string literal's buffer pointer is
//                        0x12345678 instead of 0
//   cut-data=N           the data part loses its last N bytes
//   data-size-short=N    the data part's size word is N too small, so that
//                        the parts no longer fill the image
//   directory-magic      the runtime's resource directory has a wrong magic
//   locator-type         the locator entry's type reads "PICKLF"
//   locator-size=N       the locator entry claims N data bytes
//   unbound-name         an import record (with an empty chain) names a
//                        function that is not exported, with an escape
//                        sequence, a bell and a DEL in its name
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
    RepeatChain,
    RepeatLiteral,
    LiteralOnChainSite,
    FixupOverlap,
    HeldOffset,
    LiteralPointer,
    CutData,
    DataSizeShort,
    DirectoryMagic,
    LocatorType,
    LocatorSize,
    UnboundName,
};

struct Damage {
    DamageKind kind;
    uint32_t amount { 0 };             // truncate, fixup-overlap, cut-data, data-size-short, locator-size
    PartName part { PartName::Code };  // huge-part, held-offset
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
