// tests/runtime/image_mutation_test.cpp
//
// Damaged images made by mutating sound ones, run through everything the
// loader does before the entry code: splitting the located image, the check
// of the whole image, linking, resources, options and a symbol lookup. Each
// mutant must either be refused or link without touching memory outside the
// image's blocks, and an image that passes the check must link. The parts
// are copied to blocks of their exact size, so that AddressSanitizer sees
// every stray access; without it, guard bytes around each block catch stray
// writes. Seeded and bounded: the same mutants on every run.
#include "runtime/image/image_format.h"
#include "runtime/image/image_loader.h"
#include "runtime/image/resource_manager.h"
#include "tests/support/image_bytes.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kGuard = 0;    // exact blocks: the sanitizer checks every access
#else
constexpr uint32_t kGuard = 16;   // guard bytes before and after each block
#endif
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint32_t kSeeds = 10;
constexpr uint32_t kMutantsPerSeed = 3000;

using Random = std::mt19937;

uint32_t pick(Random& random, uint32_t bound) { return bound ? uint32_t(random() % bound) : 0; }

struct Record {
    ImportKind kind;
    bool relative;
    uint32_t offset;
    std::string name, library;
};

// An image as structure, so that records can be duplicated, moved and
// retargeted before it is encoded.
struct SeedImage {
    Bytes code, data, symbols, resources, options;
    std::vector<Record> records;
    std::vector<std::vector<uint32_t>> chains;   // sites of each chain, for chain damage
    std::vector<uint32_t> words;                 // every fix-up word and chain site

    Bytes imports() const
    {
        Bytes out;
        for (Record const& r : records) {
            uint8_t bytes[kImportRecordMaxSize];
            ImportRecord record { r.kind, r.relative, r.offset, r.name, r.library };
            out.insert(out.end(), bytes, bytes + EncodeImportRecord(record, bytes));
        }
        return out;
    }

    Bytes serialize() const
    {
        Bytes out;
        Bytes const importBytes = imports();
        for (Bytes const* part : { &code, &data, &importBytes, &symbols, &resources, &options }) {
            put32(out, uint32_t(part->size()));
            out.insert(out.end(), part->begin(), part->end());
        }
        return out;
    }
};

void put_literal(Bytes& data, uint32_t w, std::string const& text)
{
    uint8_t* p = data.data() + w;
    WriteLE32(p, 1);
    WriteLE32(p + 4, 0);
    WriteLE32(p + 8, uint32_t(text.size()) + 2);
    WriteLE32(p + 12, uint32_t(text.size()));
    WriteLE32(p + 16, 0x08000100);
    p[20] = uint8_t(std::min<size_t>(text.size(), 255));   // the length byte
    memcpy(p + 21, text.data(), text.size());
    p[21 + text.size()] = 0;
}

// A sound image of random shape: chains for bound and unbound runtime names
// and for one library function, data, code and literal words, literals,
// symbols, resources and an option text.
SeedImage make_seed(Random& random)
{
    SeedImage image;
    uint32_t const codeWords = 48 + pick(random, 200);
    image.code.resize(codeWords * 4);
    for (uint8_t& byte : image.code)
        byte = uint8_t(random());
    std::vector<uint32_t> free;   // word offsets not yet used by a fix-up
    for (uint32_t w = 1; w < codeWords; ++w)
        free.push_back(w * 4);
    std::shuffle(free.begin(), free.end(), random);
    auto take = [&] {
        uint32_t offset = free.back();
        free.pop_back();
        image.words.push_back(offset);
        return offset;
    };

    // Literals, 4-byte aligned and apart, then plain data.
    std::vector<uint32_t> literals;
    std::string const texts[] = { "abc", "hello, world", std::string(300, 'L') };
    for (std::string const& text : texts) {
        if (pick(random, 3) == 0)
            continue;
        literals.push_back(uint32_t(image.data.size()));
        image.data.resize(image.data.size() + ((20 + text.size() + 2 + 3) & ~size_t(3)), 0);
        put_literal(image.data, literals.back(), text);
    }
    image.data.resize(image.data.size() + 16 + pick(random, 64), 0x11);
    uint32_t const dataSize = uint32_t(image.data.size());

    char const* const names[] = { "RuntimeLockString", "RUNTIMEADDSTRING", "NoSuchFunction" };
    for (char const* name : names) {
        std::vector<uint32_t> sites(1 + pick(random, 6));
        for (uint32_t& site : sites)
            site = take();
        for (size_t i = 0; i < sites.size(); ++i)
            WriteLE32(image.code.data() + sites[i], i + 1 < sites.size() ? sites[i + 1] : 0);
        image.records.push_back({ ImportKind::RuntimeFunction, pick(random, 2) == 0, sites[0], name, { } });
        image.chains.push_back(sites);
    }
    uint32_t site = take();
    WriteLE32(image.code.data() + site, 0);
    image.records.push_back({ ImportKind::LibraryFunction, true, site, "strlen", "libc.so.6" });
    image.chains.push_back({ site });
    for (int i = 0; i < 3; ++i) {
        uint32_t word = take();
        WriteLE32(image.code.data() + word, pick(random, dataSize + 1));
        image.records.push_back({ ImportKind::DataAddress, false, word, { }, { } });
        word = take();
        WriteLE32(image.code.data() + word, pick(random, codeWords * 4 + 1));
        image.records.push_back({ ImportKind::CodeAddress, false, word, { }, { } });
    }
    for (uint32_t w : literals) {
        for (uint32_t n = 1 + pick(random, 2); n > 0; --n) {
            uint32_t word = take();
            WriteLE32(image.code.data() + word, w);
            image.records.push_back({ ImportKind::StringLiteral, false, word, { }, { } });
        }
    }
    std::shuffle(image.records.begin(), image.records.end(), random);

    put32(image.symbols, 2);
    put32(image.symbols, 8); put32(image.symbols, 0);
    put32(image.symbols, 64); put32(image.symbols, 6);
    for (char c : std::string("first\0second", 12))
        image.symbols.push_back(uint8_t(c));
    image.symbols.push_back(0);
    for (uint16_t id : { 128, 300 }) {
        put32(image.resources, 0x54455854);
        image.resources.push_back(uint8_t(id)); image.resources.push_back(uint8_t(id >> 8));
        put32(image.resources, 0); put32(image.resources, 3);
        for (char c : std::string("txt"))
            image.resources.push_back(uint8_t(c));
    }
    image.options = { 0 };
    put32(image.options, 3);
    for (char c : std::string("opt"))
        image.options.push_back(uint8_t(c));
    put32(image.options, 0x08000100);
    return image;
}

uint32_t boundary_value(Random& random, uint32_t size)
{
    uint32_t const values[] = { 0, 1, 3, 4, size - 4, size - 3, size - 1, size, size + 1, size + 4,
                                0x7FFFFFFF, 0x80000000, 0xFFFFFFFC, 0xFFFFFFFF };
    return values[pick(random, std::size(values))];
}

// Damage on the structure: records duplicated, moved and retargeted, chains
// that loop or run into each other, words that hold boundary values, long
// names, parts cut short.
void mutate_structure(SeedImage& image, Random& random)
{
    auto& records = image.records;
    uint32_t const codeSize = uint32_t(image.code.size());   // may have been cut by an earlier damage
    Record& r = records[pick(random, uint32_t(records.size()))];
    switch (pick(random, 9)) {
    case 0:
        records.insert(records.begin() + pick(random, uint32_t(records.size()) + 1), r);
        break;
    case 1: {
        Record moved = r;
        records.erase(records.begin() + (&r - records.data()));
        records.insert(records.begin() + pick(random, uint32_t(records.size()) + 1), moved);
        break;
    }
    case 2:   // onto another fix-up word, or 1 to 3 bytes beside one
        r.offset = image.words[pick(random, uint32_t(image.words.size()))] + pick(random, 2) * (1 + pick(random, 3));
        break;
    case 3:
        r.offset = boundary_value(random, codeSize);
        break;
    case 4: {   // the last site of a chain links back into it, or into another chain
        auto const& chain = image.chains[pick(random, uint32_t(image.chains.size()))];
        auto const& target = image.chains[pick(random, uint32_t(image.chains.size()))];
        if (chain.back() + 4 <= codeSize)
            WriteLE32(image.code.data() + chain.back(), target[pick(random, uint32_t(target.size()))]);
        break;
    }
    case 5: {   // a fix-up word holds a boundary value
        uint32_t word = image.words[pick(random, uint32_t(image.words.size()))];
        uint32_t size = pick(random, 2) ? uint32_t(image.data.size()) : codeSize;
        if (word + 4 <= codeSize)
            WriteLE32(image.code.data() + word, boundary_value(random, size));
        break;
    }
    case 6:
        if (r.kind == ImportKind::RuntimeFunction || r.kind == ImportKind::LibraryFunction) {
            r.name = std::string(kImportNameMaxLength, char('A' + pick(random, 26)));
            r.name[pick(random, kImportNameMaxLength)] = char(1 + pick(random, 31));
        }
        break;
    case 7: {   // a literal header field holds a boundary value
        uint32_t offset = pick(random, uint32_t(image.data.size()) / 4) * 4;
        if (offset + 4 <= image.data.size())
            WriteLE32(image.data.data() + offset, boundary_value(random, uint32_t(image.data.size())));
        break;
    }
    case 8: {   // a part cut short
        Bytes* parts[] = { &image.code, &image.data, &image.symbols, &image.resources, &image.options };
        Bytes& part = *parts[pick(random, std::size(parts))];
        part.resize(pick(random, uint32_t(part.size()) + 1));
        break;
    }
    }
}

// Damage on the bytes: bit flips, size words with boundary values, and the
// located length cut at or near every part boundary. Returns the length
// that the locator claims.
uint32_t mutate_bytes(Bytes& bytes, Random& random)
{
    uint32_t length = uint32_t(bytes.size());
    switch (pick(random, 3)) {
    case 0:
        for (uint32_t n = 1 + pick(random, 8); n > 0; --n)
            bytes[pick(random, length)] ^= uint8_t(1u << pick(random, 8));
        break;
    case 1:
    case 2: {
        std::vector<uint32_t> sizeWords;
        for (uint32_t pos = 0; sizeWords.size() < 6 && length - pos >= 4; pos += 4 + ReadLE32(bytes.data() + pos))
            sizeWords.push_back(pos);
        uint32_t word = sizeWords[pick(random, uint32_t(sizeWords.size()))];
        if (pick(random, 2) == 0) {
            WriteLE32(bytes.data() + word, boundary_value(random, ReadLE32(bytes.data() + word)));
        } else {
            uint32_t cut = word + pick(random, 8);   // at the boundary and up to 7 bytes past it
            length = cut < length ? cut : length;
        }
        break;
    }
    }
    return length;
}

// A copy of a part in a block of its own; guard bytes around it, when the
// sanitizer does not check the block's bounds itself.
class Block {
public:
    Block(uint8_t const* bytes, uint32_t size) : m_size(size), m_storage(kGuard + size + kGuard, kGuardByte)
    {
        if (size)
            memcpy(this->bytes(), bytes, size);
    }
    uint8_t* bytes() { return m_storage.data() + kGuard; }
    uint32_t size() const { return m_size; }
    bool guards_intact() const
    {
        return std::all_of(m_storage.begin(), m_storage.begin() + kGuard, [](uint8_t b) { return b == kGuardByte; })
            && std::all_of(m_storage.end() - kGuard, m_storage.end(), [](uint8_t b) { return b == kGuardByte; });
    }

private:
    uint32_t m_size;
    std::vector<uint8_t> m_storage;
};

bool printable(std::string const& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F; });
}

// Everything the loader does with a located image before its entry code.
ImageFault load(uint8_t const* image, uint32_t length)
{
    ImageParts located;
    ImageFault fault = SplitImageParts(image, length, located);
    if (fault != ImageFault::None)
        return fault;
    Block code(located.code, located.codeSize), data(located.data, located.dataSize),
        imports(located.imports, located.importsSize), symbols(located.symbols, located.symbolsSize),
        resources(located.resources, located.resourcesSize), options(located.options, located.optionsSize);
    ImageParts parts { code.bytes(), code.size(), data.bytes(), data.size(), imports.bytes(), imports.size(),
                       symbols.bytes(), symbols.size(), resources.bytes(), resources.size(),
                       options.bytes(), options.size() };
    fault = ValidateImageParts(parts);
    if (fault != ImageFault::None)
        return fault;

    LoaderSetImageForTesting(code.bytes(), code.size(), data.bytes(), data.size(),
                             symbols.size() ? symbols.bytes() : nullptr, symbols.size());
    ReportRecorder recorder;
    EXPECT_TRUE(LinkImageImports(imports.bytes(), imports.size())) << "an image that passed the check must link";
    RegisterImageResources(resources.bytes(), resources.size(), 1000);
    ApplyImageOptions(options.bytes(), options.size());
    TALVstring name;
    uint32_t within = 0;
    LoaderLookupSymbol(code.bytes() + code.size() - 1, &name, &within);
    for (CapturedReport const& report : recorder.take())
        EXPECT_TRUE(!report.message || printable(*report.message)) << *report.message;
    for (Block const* block : { &code, &data, &imports, &symbols, &resources, &options })
        EXPECT_TRUE(block->guards_intact()) << "a write outside the image's blocks";
    LoaderSetImageForTesting(nullptr, 0, nullptr, 0, nullptr, 0);
    ResourceManagerClearForTesting();
    return ImageFault::None;
}

} // namespace

TEST(ImageMutation, EveryMutantIsRefusedOrLinksInsideItsBlocks)
{
    std::map<ImageFault, uint32_t> outcomes;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        Random random(seed);
        SeedImage const sound = make_seed(random);
        Bytes const soundBytes = sound.serialize();
        ASSERT_EQ(load(soundBytes.data(), uint32_t(soundBytes.size())), ImageFault::None) << "seed " << seed;
        for (uint32_t m = 0; m < kMutantsPerSeed; ++m) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", mutant " + std::to_string(m));
            SeedImage image = sound;
            Bytes bytes;
            uint32_t length = 0;
            if (pick(random, 2) == 0) {
                for (uint32_t n = 1 + pick(random, 2); n > 0; --n)
                    mutate_structure(image, random);
                bytes = image.serialize();
                length = uint32_t(bytes.size());
            } else {
                bytes = soundBytes;
                length = mutate_bytes(bytes, random);
            }
            Block located(bytes.data(), length);
            ++outcomes[load(located.bytes(), length)];
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // The mutants reach both sides and the checks that matter most.
    EXPECT_GT(outcomes[ImageFault::None], 0u);
    for (ImageFault fault : { ImageFault::PartsDoNotFill, ImageFault::FixupsOverlap, ImageFault::ChainSiteOutOfRange,
                              ImageFault::HeldOffsetOutOfRange, ImageFault::LiteralMalformed })
        EXPECT_GT(outcomes[fault], 0u) << "no mutant refused with fault " << int(fault);
}
