// tools/image_builder/tests/fuzz/builder_fuzz.cpp
//
// The image builder against damaged objects: each case mutates one object
// of a group of application objects (bytes and words anywhere, and the
// fields that the builder reads: section sizes and alignments, symbol
// values, sizes, bindings and sections, relocation sites, types and
// symbols, the addends held at the sites), picks odd but valid flags, and
// runs the builder in this process. A case passes when the builder either
// wrote an image that the runtime's own image checks accept, with its
// inputs unchanged, or failed with a message and left every file in its
// folder as it was, with no temporary file beside them.
//
// The mutations come from a fixed seed and the case number alone, so a
// failing case is made again by its number (--only N). It is a build
// machine program: it runs natively, under the sanitizers in a sanitizer
// tree.
//
//   talvex_image_builder_fuzz --runtime EXE --work DIR --cases N --seed S
//                             [--only N] --group A.o,B.o [--group ...]
#include "runtime/image/image_format.h"
#include "runtime/memory/memory.h"
#include "tools/image_builder/builder_command.h"
#include "tools/image_builder/elf_object.h"
#include "tools/image_builder/runtime_appender.h"
#include "tools/image_builder/staged_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// The image checks allocate through the runtime's memory; here the C
// library's stands in for it.
extern "C" {
void* RuntimeNewPtr(uint32_t size, MayFail) { return std::calloc(1, size ? size : 1); }
void RuntimeDisposePtr(void* block) { std::free(block); }
void RuntimeFillZero(void* destination, uint32_t count) { std::memset(destination, 0, count); }
}

namespace {

namespace fs = std::filesystem;
using imagetool::Bytes;

constexpr uint32_t kPartBound = 256u << 20;
// A size or alignment between these two is one that the builder may
// rightly accept and that would make a part of many megabytes: the
// mutations stay below or go past the bound.
constexpr uint32_t kLargestQuickSize = 1u << 20;

class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) { }
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);   // splitmix64
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n ? uint32_t(next() % n) : 0; }
    bool chance(uint32_t percent) { return below(100) < percent; }

private:
    uint64_t m_state;
};

uint32_t interesting_word(Random& random, uint32_t near)
{
    static constexpr uint32_t words[] = { 0, 1, 2, 3, 4, 7, 8, 0xFF, 0x100, 0xFFFF, 0x7FFFFFFF, 0x80000000,
                                          0xFFFFFFFF, 0xFFFFFFFC, 0xFFFFFFF0, 0x10000001, 0x20000000,
                                          0x40000000, 0x10000000 + 4 };
    switch (random.below(4)) {
    case 0: return words[random.below(std::size(words))];
    case 1: return near + random.below(16) - 8;
    case 2: return 1u << random.below(32);
    default: return uint32_t(random.next());
    }
}

struct Table {
    uint32_t offset { 0 };
    uint32_t count { 0 };
    uint32_t entrySize { 0 };
};

// Where the section headers, symbols and relocations of an object lie.
struct Layout {
    Table sections;
    Table symbols;
    std::vector<Table> relocations;
    std::vector<uint32_t> relocationTargets;   // section header offset of each table's section
};

bool fits(Bytes const& bytes, uint64_t offset, uint64_t size) { return offset + size <= bytes.size(); }

Layout layout_of(Bytes const& bytes)
{
    Layout layout;
    if (bytes.size() < 52)
        return layout;
    uint32_t table = ReadLE32(bytes.data() + 32);
    uint32_t count = ReadLE16(bytes.data() + 48);
    if (ReadLE16(bytes.data() + 46) != 40 || !fits(bytes, table, uint64_t(count) * 40))
        return layout;
    layout.sections = { table, count, 40 };
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t const* h = bytes.data() + table + i * 40;
        uint32_t type = ReadLE32(h + 4), offset = ReadLE32(h + 16), size = ReadLE32(h + 20);
        if (!fits(bytes, offset, size))
            continue;
        if (type == 2)
            layout.symbols = { offset, size / 16, 16 };
        uint32_t info = ReadLE32(h + 28);
        if (type == 9 && info < count) {
            layout.relocations.push_back({ offset, size / 8, 8 });
            layout.relocationTargets.push_back(table + info * 40);
        }
    }
    return layout;
}

void put_word(Bytes& bytes, uint32_t at, uint32_t value)
{
    if (fits(bytes, at, 4))
        WriteLE32(bytes.data() + at, value);
}

// One mutation of the object's bytes, chosen by `random`.
void mutate(Random& random, Bytes& bytes)
{
    Layout const layout = layout_of(bytes);
    auto entry = [&](Table const& t) { return t.offset + random.below(t.count) * t.entrySize; };
    switch (random.below(8)) {
    case 0: {   // a few bytes anywhere
        for (uint32_t n = 1 + random.below(4); n > 0 && !bytes.empty(); --n)
            bytes[random.below(uint32_t(bytes.size()))] ^= uint8_t(1u << random.below(8));
        return;
    }
    case 1:     // a word anywhere
        if (bytes.size() >= 4)
            put_word(bytes, random.below(uint32_t(bytes.size() - 3)), interesting_word(random, 0));
        return;
    case 2: {   // a section's size, alignment, offset, type or flags
        if (!layout.sections.count)
            return;
        uint32_t h = entry(layout.sections);
        static constexpr uint32_t fields[] = { 20, 32, 32, 16, 4, 8 };
        uint32_t field = fields[random.below(std::size(fields))];
        put_word(bytes, h + field, interesting_word(random, fits(bytes, h + field, 4)
                                                                ? ReadLE32(bytes.data() + h + field) : 0));
        return;
    }
    case 3:
    case 4: {   // a symbol's value, size, binding and type, or section
        if (!layout.symbols.count)
            return;
        uint32_t s = entry(layout.symbols);
        if (!fits(bytes, s, 16))
            return;
        switch (random.below(4)) {
        case 0: put_word(bytes, s + 4, interesting_word(random, ReadLE32(bytes.data() + s + 4))); return;
        case 1: put_word(bytes, s + 8, interesting_word(random, ReadLE32(bytes.data() + s + 8))); return;
        case 2: bytes[s + 12] = uint8_t(random.below(3) << 4 | random.below(5)); return;
        default: {
            static constexpr uint16_t sections[] = { 0, 1, 2, 3, 4, 5, 0xFFF1, 0xFFF2, 0xFF00 };
            uint16_t section = sections[random.below(std::size(sections))];
            bytes[s + 14] = uint8_t(section);
            bytes[s + 15] = uint8_t(section >> 8);
            return;
        }
        }
    }
    default: {  // a relocation's site, type or symbol, or the addend at its site
        if (layout.relocations.empty())
            return;
        uint32_t k = random.below(uint32_t(layout.relocations.size()));
        Table const& t = layout.relocations[k];
        if (!t.count)
            return;
        uint32_t r = entry(t);
        if (!fits(bytes, r, 8))
            return;
        uint32_t site = ReadLE32(bytes.data() + r);
        switch (random.below(4)) {
        case 0: put_word(bytes, r, interesting_word(random, site)); return;
        case 1: bytes[r + 4] = uint8_t(random.below(12)); return;
        case 2: put_word(bytes, r + 4, (ReadLE32(bytes.data() + r + 4) & 0xFF)
                                           | random.below(layout.symbols.count + 2) << 8); return;
        default: {
            uint32_t header = layout.relocationTargets[k];
            uint32_t sectionOffset = fits(bytes, header + 16, 4) ? ReadLE32(bytes.data() + header + 16) : 0;
            put_word(bytes, sectionOffset + site, interesting_word(random, 0));
            return;
        }
        }
    }
    }
}

// True when the object asks for a part of many megabytes that the builder
// may rightly make: such a case would only be slow.
bool asks_for_a_large_part(Bytes const& bytes)
{
    auto large = [](uint32_t value) { return value > kLargestQuickSize && value <= kPartBound; };
    Layout const layout = layout_of(bytes);
    for (uint32_t i = 0; i < layout.sections.count; ++i) {
        uint8_t const* h = bytes.data() + layout.sections.offset + i * 40;
        if ((ReadLE32(h + 8) & 2) && (large(ReadLE32(h + 20)) || large(ReadLE32(h + 32))))
            return true;
    }
    for (uint32_t i = 0; i < layout.symbols.count; ++i) {
        uint8_t const* s = bytes.data() + layout.symbols.offset + i * 16;
        if (fits(bytes, layout.symbols.offset + i * 16, 16) && ReadLE16(s + 14) == 0xFFF2
            && (large(ReadLE32(s + 4)) || large(ReadLE32(s + 8))))
            return true;
    }
    return false;
}

std::map<std::string, Bytes> snapshot(fs::path const& folder)
{
    std::map<std::string, Bytes> files;
    for (auto const& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file())
            files[item.path().string()] = imagetool::ReadFileBytes(item.path().string());
    }
    return files;
}

// Runs the builder in this process with its standard error in `log`.
int run_builder(std::vector<std::string> arguments, fs::path const& log, std::string& errors)
{
    arguments.insert(arguments.begin(), "talvex_image_builder");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(stderr);
    int saved = ::dup(2);
    int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
    int status = imagetool::ImageBuilderMain(int(argv.size() - 1), argv.data());
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    Bytes text = imagetool::ReadFileBytes(log.string());
    errors.assign(text.begin(), text.end());
    fs::remove(log);
    return status;
}

// What the runtime's loader would say of an image's parts, and the
// symbols part's offsets, which the loader does not check but the stack
// texts trust to lie in the code. "" when the image is sound.
std::string check_parts(ImageParts const& parts)
{
    ImageFault fault = ValidateImageParts(parts);
    if (fault != ImageFault::None)
        return "the runtime refuses the image (fault " + std::to_string(int(fault)) + ")";
    if (parts.codeSize > kPartBound || parts.dataSize > kPartBound)
        return "a part is larger than the bound";
    if (parts.symbolsSize) {
        uint32_t count = ReadLE32(parts.symbols);
        for (uint32_t i = 0; i < count; ++i) {
            if (ReadLE32(parts.symbols + 4 + i * 8) >= parts.codeSize)
                return "a symbol lies outside the code";
        }
    }
    return "";
}

std::string check_appended(std::string const& path)
{
    Bytes file = imagetool::ReadFileBytes(path);
    uint32_t locator = imagetool::FindImageLocator(file, path);
    uint32_t offset = ReadLE32(file.data() + locator);
    uint32_t length = ReadLE32(file.data() + locator + 4);
    if (uint64_t(offset) + 6 + length != file.size() || std::memcmp(file.data() + offset, "112358", 6) != 0)
        return "the locator does not lead to the image";
    ImageParts parts {};
    if (SplitImageParts(file.data() + offset + 6, length, parts) != ImageFault::None)
        return "the image's parts do not fill it";
    return check_parts(parts);
}

std::string check_development(fs::path const& folder)
{
    std::vector<Bytes> files;
    for (char const* name : { "code.dat", "data.dat", "import.dat", "symbols.dat", "rsrc.dat", "options.dat" })
        files.push_back(imagetool::ReadFileBytes((folder / name).string()));
    auto size = [&](int i) { return uint32_t(files[size_t(i)].size()); };
    ImageParts parts { files[0].data(), size(0), files[1].data(), size(1), files[2].data(), size(2),
                       files[3].data(), size(3), files[4].data(), size(4), files[5].data(), size(5) };
    return check_parts(parts);
}

struct Outcome {
    bool built { false };
    std::string failure;   // "" when the case passed
};

Outcome run_case(uint32_t number, uint64_t seed, std::vector<std::vector<std::string>> const& groups,
                 std::string const& runtime, fs::path const& work)
{
    Random random(seed * 1000003u + number);
    std::vector<std::string> const& group = groups[number % groups.size()];
    fs::path const folder = work / ("case_" + std::to_string(number));
    fs::remove_all(folder);
    fs::create_directories(folder);

    uint32_t victim = random.below(uint32_t(group.size()));
    std::vector<std::string> objects;
    std::vector<std::string> names;   // symbol names of the group, for --entry
    for (uint32_t k = 0; k < group.size(); ++k) {
        Bytes bytes = imagetool::ReadFileBytes(group[k]);
        for (imagetool::ElfSymbol const& symbol : imagetool::ParseElfObject(group[k], bytes).symbols) {
            if (!symbol.name.empty())
                names.push_back(symbol.name);
        }
        if (k == victim) {
            Bytes original = bytes;
            for (int attempt = 0; attempt < 20; ++attempt) {
                bytes = original;
                for (uint32_t n = 1 + random.below(3); n > 0; --n)
                    mutate(random, bytes);
                if (!asks_for_a_large_part(bytes))
                    break;
                bytes = original;
            }
        }
        std::string path = (folder / ("object" + std::to_string(k) + ".o")).string();
        imagetool::WriteFileBytes(path, bytes);
        objects.push_back(path);
    }

    bool const appended = random.chance(50);
    std::vector<std::string> arguments;
    std::string const output = (folder / "app").string();
    fs::path const datFolder = folder / "app.dat";
    if (appended) {
        imagetool::WriteFileBytes(output, { 'o', 'l', 'd' });   // a build before this one
        arguments = { "--output", output, "--runtime", runtime };
    } else {
        arguments = { "--dat-folder", datFolder.string() };
        if (random.chance(50)) {
            fs::create_directories(datFolder);
            imagetool::WriteFileBytes((datFolder / "code.dat").string(), { 'o', 'l', 'd' });
        }
    }
    if (random.chance(40)) {
        std::string const map = (folder / "app.map").string();
        imagetool::WriteFileBytes(map, { 'o', 'l', 'd' });
        arguments.insert(arguments.end(), { "--map", map });
    }
    if (random.chance(20))
        arguments.push_back("--no-symbols");
    if (random.chance(20) && !names.empty())
        arguments.insert(arguments.end(), { "--entry", names[random.below(uint32_t(names.size()))] });
    arguments.insert(arguments.end(), objects.begin(), objects.end());

    std::map<std::string, Bytes> const before = snapshot(folder);
    Bytes const runtimeBefore = imagetool::ReadFileBytes(runtime);
    std::string errors;
    int status = run_builder(arguments, work / ("case_" + std::to_string(number) + ".log"), errors);

    Outcome outcome;
    if (imagetool::ReadFileBytes(runtime) != runtimeBefore)
        outcome.failure = "the runtime changed";
    std::map<std::string, Bytes> const after = snapshot(folder);
    for (std::string const& object : objects) {
        if (after.count(object) == 0 || after.at(object) != before.at(object))
            outcome.failure = object + " changed";
    }
    for (auto const& [path, bytes] : after) {
        if (fs::path(path).filename().string().rfind(".", 0) == 0)
            outcome.failure = "a temporary file was left: " + path;
    }
    if (status == 0) {
        outcome.built = true;
        try {
            std::string verdict = appended ? check_appended(output) : check_development(datFolder);
            if (!verdict.empty())
                outcome.failure = "built, but " + verdict;
        } catch (std::exception const& error) {
            outcome.failure = std::string("built, but its output cannot be read: ") + error.what();
        }
    } else if (status != 1) {
        outcome.failure = "exit status " + std::to_string(status);
    } else if (errors.rfind("talvex_image_builder: error: ", 0) != 0
               || errors.size() <= std::strlen("talvex_image_builder: error: \n")) {
        outcome.failure = "failed without a message: " + errors;
    } else if (after != before) {
        outcome.failure = "failed (" + errors.substr(0, errors.find('\n')) + ") and changed its folder";
    }
    if (outcome.failure.empty())
        fs::remove_all(folder);
    else
        outcome.failure += "\n    builder said: " + errors.substr(0, 400) + "    arguments:";
    if (!outcome.failure.empty()) {
        for (std::string const& argument : arguments)
            outcome.failure += " " + argument;
    }
    return outcome;
}

[[noreturn]] void usage()
{
    std::fputs("usage: talvex_image_builder_fuzz --runtime EXE --work DIR --cases N --seed S [--only N]"
               " --group A.o,B.o [--group ...]\n", stderr);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    std::string runtime;
    fs::path work;
    uint32_t cases = 0;
    uint64_t seed = 0;
    long only = -1;
    std::vector<std::vector<std::string>> groups;
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (i + 1 >= argc)
            usage();
        std::string const value = argv[++i];
        if (option == "--runtime") {
            runtime = value;
        } else if (option == "--work") {
            work = value;
        } else if (option == "--cases") {
            cases = uint32_t(std::stoul(value));
        } else if (option == "--seed") {
            seed = std::stoull(value);
        } else if (option == "--only") {
            only = std::stol(value);
        } else if (option == "--group") {
            std::vector<std::string> group;
            size_t start = 0;
            for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
                group.push_back(value.substr(start, comma - start));
            group.push_back(value.substr(start));
            groups.push_back(group);
        } else {
            usage();
        }
    }
    if (runtime.empty() || work.empty() || cases == 0 || groups.empty())
        usage();
    fs::remove_all(work);
    fs::create_directories(work);
    imagetool::StagedFilesFlushForTesting(false);   // the work folder goes when the run ends

    uint32_t built = 0, refused = 0, failed = 0;
    for (uint32_t number = 0; number < cases; ++number) {
        if (only >= 0 && number != uint32_t(only))
            continue;
        Outcome outcome = run_case(number, seed, groups, runtime, work);
        if (!outcome.failure.empty()) {
            ++failed;
            std::printf("case %u: %s\n", number, outcome.failure.c_str());
        } else {
            ++(outcome.built ? built : refused);
        }
    }
    std::printf("%u cases: %u built and accepted, %u refused with a message, %u failed\n",
                built + refused + failed, built, refused, failed);
    if (failed == 0)
        fs::remove_all(work);
    // Both roads must be taken, or the mutations test nothing.
    bool const bothRoads = only >= 0 || (built > 0 && refused > 0);
    if (!bothRoads)
        std::printf("the cases did not reach both a built and a refused image\n");
    return failed == 0 && bothRoads ? 0 : 1;
}
