// runtime/image/image_format.h
//
// The parts of an application image and the check of a whole image before
// anything of it is linked or run. Everything here works on byte buffers and
// checks every size word, offset, chain and record against the part it
// points into, so that a damaged image is refused with the fault it has.
//
// Invariant of an image that passes ValidateImageParts: every fix-up word
// (kinds 2, 3 and 5) and every chain site (kinds 1 and 4) lies inside the
// code, and no two of them share a byte, so that the link pass never reads a
// word that another fix-up has already changed; every held offset lies in
// the part it names; every string literal lies inside the data, apart from
// every other literal, as the compiler writes it. Checking costs one pass
// over each part and one bit for each byte of code and of data.
#pragma once

#include "runtime/image/import_record_format.h"

#include <cstdint>

struct ImageParts {
    uint8_t const* code;
    uint32_t codeSize;
    uint8_t const* data;
    uint32_t dataSize;
    uint8_t const* imports;
    uint32_t importsSize;
    uint8_t const* symbols;
    uint32_t symbolsSize;
    uint8_t const* resources;
    uint32_t resourcesSize;
    uint8_t const* options;
    uint32_t optionsSize;
};

// Why an image is refused. Every fault is reported to the user as the same
// corrupt executable; the kind tells the tests which check refused it.
enum class ImageFault {
    None,
    PartsDoNotFill,          // the six sized parts run past, or stop short of, the image
    NoCode,                  // an empty code part: there is no entry code
    ImportRecordDamaged,     // a record cut short by the part's end, or a name with a zero byte
    ChainSiteOutOfRange,     // a chain site whose word does not lie inside the code
    FixupOutOfRange,         // a kind-2, -3 or -5 word that does not lie inside the code
    FixupsOverlap,           // two fix-up words or chain sites share a byte (a chain that loops,
                             // a site listed twice, words 1 to 3 bytes apart)
    HeldOffsetOutOfRange,    // a kind-2 word past the data, a kind-3 word past the code
    LiteralOutOfRange,       // a string literal that does not lie inside the data
    LiteralMalformed,        // not as the compiler writes it: reference count 1, buffer
                             // pointer 0, length byte and zero byte in place, 4-byte aligned
    LiteralsOverlap,         // two string literals share bytes of the data
    ResourceRecordDamaged,   // a resource record cut short by the part's end
    OptionRecordDamaged,     // an option record cut short by the part's end
    SymbolsDamaged,          // pairs past the part, or a name that is not inside the names
};

// Splits the bytes of an image after its magic (`length` of them, as the
// locator gives) into the six parts, each a size word and its bytes. The
// parts must fill the image exactly.
ImageFault SplitImageParts(uint8_t const* image, uint32_t length, ImageParts& parts);

// Checks every record of every part against the part it points into.
// Nothing is changed.
ImageFault ValidateImageParts(ImageParts const& parts);

// Calls `visit(siteOffset)` for each site of a fix-up chain, in order. False
// when a site lies outside the code or the chain has more sites than the
// code has words (a cycle). In a validated image no chain fails and no site
// is visited twice.
template <typename Visit>
bool WalkFixupChain(uint8_t const* code, uint32_t codeSize, uint32_t first, Visit&& visit)
{
    uint32_t limit = codeSize / 4;
    uint32_t site = first;
    for (uint32_t steps = 0; site != 0; ++steps) {
        if (steps >= limit || codeSize < 4 || site > codeSize - 4)
            return false;
        uint32_t next = ReadLE32(code + site);
        visit(site);
        site = next;
    }
    return true;
}

constexpr uint32_t kResourceHeaderSize = 14;

// A string literal in the data part: a string record as compiled code reads
// it, its buffer (length byte, the bytes, a zero byte) right after.
constexpr uint32_t kLiteralHeaderSize = 20;
constexpr uint32_t kLiteralBufferPointer = 4;   // offset of the buffer pointer word
constexpr uint32_t kLiteralBufferSize = 8;
constexpr uint32_t kLiteralLength = 12;
