// services/system/localized_strings.cpp: message catalogues and lookups.
#include "services/system/localized_strings.h"

#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/modules.h"
#include "platform/system/environment.h"
#include "platform/text/nls.h"
#include "runtime/error_reporter.h"
#include "runtime/windows_helpers.h"

#include <vector>

namespace {

// Looks up translations of program strings in a GNU gettext catalogue chosen by the user's
// language and country. The first lookup builds the process-wide catalogue: it asks the system for
// the locale's names, finds the Resources folder, picks a file, reads it and parses it into hash
// buckets. Later lookups only search those buckets, and a key without an entry gives the caller's
// default text. A build that fails leaves the catalogue empty and is not tried again until the
// test reset clears the state.
constexpr char kModule[] = "RunSystem";
// A little-endian file starts with the bytes DE 12 04 95. Read big-endian they give 0xDE120495,
// and swapping them gives this value, which is how the parser learns the byte order.
constexpr uint32_t kMagic = 0x950412DE;

struct Process {
    bool built = false;
    std::string folderOverride;
    LocalizedCatalogue catalogue;
};

Process& process()
{
    static Process s_process;
    return s_process;
}

TALVstring utf8_text(std::string_view bytes) { return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingUTF8); }

// Asks for the item's size first, then fetches the text into a buffer of that size. The size
// counts the terminating zero: "en" reports 3, and cutting at the first zero leaves 2 characters.
// Should the second call fail, the buffer is still all zeros and the result is empty.
std::string locale_item(LCTYPE item, int32_t wideLine, int32_t ansiLine)
{
    if (SystemIsWindowsNT()) {
        int size = GetLocaleInfoW(0x400, item, nullptr, 0);
        if (size <= 0) {
            ReportFailedAssertion(kModule, wideLine, "length");
            return {};
        }
        std::u16string text(size_t(size), u'\0');
        GetLocaleInfoW(0x400, item, text.data(), size);
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        TALVstring units;
        units.SetUTF16(text.data(), uint32_t(text.size()));
        TALVstring utf8 = units.ToUTF8();
        return std::string(utf8.IsNil() ? "" : utf8.CString(), utf8.Length());
    }
    int size = GetLocaleInfoA(0x400, item, nullptr, 0);
    if (size <= 0) {
        ReportFailedAssertion(kModule, ansiLine, "length");
        return {};
    }
    std::string text(size_t(size), '\0');
    GetLocaleInfoA(0x400, item, text.data(), size);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

bool file_exists(std::string const& host)
{
    std::u16string path = PlatformWindowsPathFromHost(host);
    DWORD attributes = GetFileAttributesW(path.c_str());
    // 0xFFFFFFFF is the call's failure value and bit 0x10 marks a directory, so a folder named
    // like a catalogue does not count as one.
    return attributes != 0xFFFFFFFF && !(attributes & 0x10);
}

bool read_file(std::string const& host, std::string& bytes)
{
    std::u16string path = PlatformWindowsPathFromHost(host);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> chunk(65536);
    DWORD got = 0;
    bool ok = true;
    // Ends on a failed read, at the end of the file (success with 0 bytes) or once 64 MiB are
    // held, which bounds the memory used. Only a failed read makes the result false.
    while ((ok = ReadFile(file, chunk.data(), DWORD(chunk.size()), &got, nullptr)) && got > 0
           && bytes.size() < (64u << 20))
        bytes.append(chunk.data(), got);
    CloseHandle(file);
    return ok;
}

std::string resources_folder()
{
    Process& p = process();
    if (!p.folderOverride.empty())
        return p.folderOverride;
    std::string const& executable = PlatformExecutablePath();
    // "/opt/app/run" gives "/opt/app/Resources".
    size_t slash = executable.rfind('/');
    if (slash == std::string::npos) {
        ReportFailedAssertion(kModule, 2546, "resourcesFolder");
        return {};
    }
    return executable.substr(0, slash) + "/Resources";
}

void build_catalogue(Process& p)
{
    // Set before the work, not after it succeeds, so a missing or rejected file costs one attempt
    // instead of one per lookup.
    p.built = true;
    std::string language = locale_item(LOCALE_SISO639LANGNAME, 2502, 2520);
    std::string country = locale_item(LOCALE_SISO3166CTRYNAME, 2502, 2520);
    std::string folder = resources_folder();
    // An empty country is acceptable, since the search can go by language alone, but without a
    // folder or a language there is no path to form.
    if (folder.empty() || language.empty())
        return;
    std::string path = FindMessageCatalogue(folder, language, country);
    std::string bytes;
    if (!path.empty() && read_file(path, bytes))
        ParseMessageCatalogue(bytes, p.catalogue);
}

} // namespace

// Raising a to z puts keys that differ only in ASCII case into one bucket, which Add and Find need
// because they search a single bucket. "ab" and "AB" both give 65 * 31 + 66 = 2081, and 2081 % 256
// = 33.
uint32_t LocalizedKeyHash(std::string_view utf8)
{
    uint32_t h = 0;
    for (char c : utf8) {
        auto byte = uint8_t(c);
        if (byte >= 'a' && byte <= 'z')
            byte = uint8_t(byte - 32);
        h = h * 31 + byte;
    }
    return h % 256;
}

void LocalizedCatalogue::Add(TALVstring key, TALVstring translation)
{
    auto& bucket = m_buckets[LocalizedKeyHash(std::string_view(key.IsNil() ? "" : key.CString(), key.Length()))];
    // A key already present keeps its first spelling and takes the new translation, so the last of
    // two duplicates wins and the count stays as it was.
    for (auto& entry : bucket)
        if (TALVstring::CompareText(entry.first, key) == 0) {
            entry.second = std::move(translation);
            return;
        }
    bucket.emplace_back(std::move(key), std::move(translation));
    ++m_count;
}

TALVstring LocalizedCatalogue::Find(TALVstring const& key) const
{
    auto it = m_buckets.find(LocalizedKeyHash(std::string_view(key.IsNil() ? "" : key.CString(), key.Length())));
    if (it != m_buckets.end())
        for (auto const& entry : it->second)
            if (TALVstring::CompareText(entry.first, key) == 0)
                return entry.second;
    return TALVstring();
}

bool ParseMessageCatalogue(std::string_view bytes, LocalizedCatalogue& catalogue)
{
    // The last header word read below occupies bytes 16 to 19.
    if (bytes.size() < 20)
        return false;
    auto u32_big = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16
            | uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    uint32_t magic = u32_big(0);
    bool little = __builtin_bswap32(magic) == kMagic;
    auto u32 = [&](uint64_t at) { return little ? __builtin_bswap32(u32_big(size_t(at))) : u32_big(size_t(at)); };
    uint64_t count = u32(8), originals = u32(12), translations = u32(16);
    uint64_t size = bytes.size();
    // Each table has 8 bytes per string: a length, then an offset. The sums are done in 64 bits,
    // so a huge count cannot wrap past the test. With 2 strings and tables at 28 and 44, the file
    // needs at least 44 + 16 = 60 bytes. This also keeps the reserve below in proportion to the
    // file.
    if (originals + count * 8 > size || translations + count * 8 > size)
        return false;
    // Pairs are gathered first and added only once all of them fit, so a bad entry late in the
    // file leaves the catalogue untouched.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    pairs.reserve(size_t(count));
    auto string_at = [&](uint64_t entry, std::string_view& out) {
        uint64_t length = u32(entry), offset = u32(entry + 4);
        // The offset is tested first so that size - offset cannot wrap below zero.
        if (offset > size || length > size - offset)
            return false;
        out = bytes.substr(size_t(offset), size_t(length));
        return true;
    };
    for (uint64_t i = 0; i < count; ++i) {
        std::string_view key, translation;
        if (!string_at(originals + 8 * i, key) || !string_at(translations + 8 * i, translation))
            return false;
        pairs.emplace_back(key, translation);
    }
    for (auto const& [key, translation] : pairs) {
        // The views are not zero-terminated, as the debug output call requires, hence the copies.
        // Text after an embedded zero byte is not printed.
        std::string key_text(key), translation_text(translation);
        OutputDebugStringA(key_text.c_str());
        OutputDebugStringA(translation_text.c_str());
        catalogue.Add(utf8_text(key), utf8_text(translation));
    }
    return true;
}

std::string FindMessageCatalogue(std::string const& resourcesFolder, std::string const& language,
                                 std::string const& country)
{
    // The locale's names come from the system, but stay names: no separator.
    auto plain = [](std::string const& name) { return name.find('/') == std::string::npos && name != ".."; };
    if (!plain(language) || !plain(country))
        return {};
    std::string both = resourcesFolder + "/" + language + "_" + country + ".mo";
    // Without a country the name would come out as "en_.mo", so this step is skipped and only
    // "en.mo" is tried.
    if (!country.empty() && file_exists(both))
        return both;
    std::string alone = resourcesFolder + "/" + language + ".mo";
    return file_exists(alone) ? alone : std::string();
}

extern "C" StringRecord* SystemGetLocalizedString(RuntimeObject*, StringRecord* name, StringRecord* defaultValue)
{
    Process& p = process();
    if (!p.built)
        build_catalogue(p);
    // The key is converted because the catalogue hashes and stores UTF-8.
    TALVstring found = p.catalogue.Find(TALVstring::share(name).ToUTF8());
    if (!found.IsNil())
        return found.Retain();
    return TALVstring::share(defaultValue).Retain();
}

void SystemLocalizedStringsResetForTesting(std::string const& resourcesFolder)
{
    Process& p = process();
    p.built = false;
    p.folderOverride = resourcesFolder;
    // Entries from the earlier folder must go, as the next build adds to whatever the catalogue
    // holds.
    p.catalogue = LocalizedCatalogue();
}
