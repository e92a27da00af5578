// platform/text/iconv_code_pages.cpp
//
// Conversions of the double-byte pages, UTF-7 and EBCDIC 37 through glibc's
// iconv. Opening a descriptor costs far more than converting a short text, so
// each page keeps one descriptor per direction, opened on first use and kept
// until exit; a conversion resets it to the initial shift state first. A
// mutex per page keeps two threads off one descriptor.
#include "platform/text/iconv_code_pages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace {

struct IconvPage {
    IconvPage(uint32_t page, char const* name, bool pairs)
        : codePage(page), charset(name), doubleByte(pairs)
    {
    }
    uint32_t codePage;
    char const* charset;   // glibc's name
    bool doubleByte;
    std::mutex lock;
    bool probed = false;
    bool available = false;
    iconv_t decoder = iconv_t(-1);   // page -> UTF-16LE
    iconv_t encoder = iconv_t(-1);   // UTF-16LE -> page
    iconv_t utf8Decoder = iconv_t(-1);   // page -> UTF-8, opened on first use
};

IconvPage g_pages[] = {
    { 37, "IBM037", false },
    { 932, "CP932", true },
    { 936, "CP936", true },
    { 949, "CP949", true },
    { 950, "CP950", true },
    { 1361, "JOHAB", true },
    { 65000, "UTF-7", false },
};

IconvPage* find_page(uint32_t codePage)
{
    for (auto& page : g_pages)
        if (page.codePage == codePage)
            return &page;
    return nullptr;
}

// Opens both descriptors once; the caller holds the page's lock.
bool open_page(IconvPage& page)
{
    if (!page.probed) {
        page.probed = true;
        page.decoder = iconv_open("UTF-16LE", page.charset);
        page.encoder = iconv_open(page.charset, "UTF-16LE");
        page.available = page.decoder != iconv_t(-1) && page.encoder != iconv_t(-1);
    }
    return page.available;
}

// The page with its lock taken and its descriptors open; nil when the page is
// not converted here or its module is missing.
IconvPage* locked_page(uint32_t codePage, std::unique_lock<std::mutex>& guard)
{
    IconvPage* page = find_page(codePage);
    if (!page)
        return nullptr;
    guard = std::unique_lock<std::mutex>(page->lock);
    return open_page(*page) ? page : nullptr;
}

constexpr char16_t kReplacement = 0xFFFD;

// Runs iconv into the free room at the end of `out`, which keeps what was
// produced. The vector only grows (doubling), so that many short steps, as
// after ill-formed bytes, cost no more than one. `out` holds `produced`
// elements; the caller trims it at the end. Returns iconv's result; errno
// tells why it stopped.
template <typename T>
size_t convert_step(iconv_t cd, char** in, size_t* left, std::vector<T>& out, size_t& produced,
                    size_t room)
{
    if (out.size() - produced < room)
        out.resize(std::max(produced + room, out.size() * 2));
    char* start = reinterpret_cast<char*>(out.data() + produced);
    char* to = start;
    size_t free = (out.size() - produced) * sizeof(T);
    size_t result = iconv(cd, in, left, &to, &free);
    int saved = errno;
    produced += size_t(to - start) / sizeof(T);
    errno = saved;
    return result;
}

// Flushes the shift state (UTF-7 closes an open base64 run).
template <typename T>
void flush(iconv_t cd, std::vector<T>& out, size_t& produced)
{
    if (out.size() - produced < 16)
        out.resize(produced + 16);
    char* start = reinterpret_cast<char*>(out.data() + produced);
    char* to = start;
    size_t free = (out.size() - produced) * sizeof(T);
    iconv(cd, nullptr, nullptr, &to, &free);
    produced += size_t(to - start) / sizeof(T);
}

} // namespace

bool IconvCodePageAvailable(uint32_t codePage)
{
    std::unique_lock<std::mutex> guard;
    return locked_page(codePage, guard) != nullptr;
}

namespace {

// Runs `decoder` over the bytes into `out`. An ill-formed sequence (EILSEQ)
// skips one byte, or in a double-byte page an unassigned pair both of its
// bytes; a truncated one at the end (EINVAL) ends the text. Each reads as
// one U+FFFD, given in the output's form by `replacement`. The room made
// for the output is `percent` of the bytes left, grown as needed.
template <typename T, size_t N>
void decode_with(IconvPage const& page, iconv_t decoder, uint8_t const* bytes, size_t count,
                 std::vector<T>& out, bool* illFormed, T const (&replacement)[N], size_t percent)
{
    *illFormed = false;
    iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<char const*>(bytes));
    size_t left = count;
    size_t produced = out.size();
    while (left > 0) {
        size_t room = left / 100 * percent + left % 100 * percent / 100 + 16;
        if (convert_step(decoder, &in, &left, out, produced, room) != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        if (out.size() - produced < N)
            out.resize(produced * 2 + 16);
        for (T unit : replacement)
            out[produced++] = unit;
        *illFormed = true;
        if (errno != EILSEQ)
            break;
        size_t skip = 1;
        auto lead = uint8_t(in[0]);
        if (page.doubleByte && lead >= 0x81 && left >= 2 && uint8_t(in[1]) >= 0x40)
            skip = 2;
        in += skip;
        left -= skip;
        iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    }
    flush(decoder, out, produced);
    out.resize(produced);
}

} // namespace

bool IconvDecode(uint32_t codePage, uint8_t const* bytes, size_t count, std::vector<char16_t>& out,
                 bool* illFormed)
{
    std::unique_lock<std::mutex> guard;
    IconvPage* page = locked_page(codePage, guard);
    if (!page)
        return false;
    static constexpr char16_t replacement[] = { kReplacement };
    decode_with(*page, page->decoder, bytes, count, out, illFormed, replacement, 100);
    return true;
}

bool IconvDecodeToUtf8(uint32_t codePage, uint8_t const* bytes, size_t count, std::vector<char>& out,
                       bool* illFormed)
{
    std::unique_lock<std::mutex> guard;
    IconvPage* page = locked_page(codePage, guard);
    if (!page)
        return false;
    if (page->utf8Decoder == iconv_t(-1)) {
        page->utf8Decoder = iconv_open("UTF-8", page->charset);
        if (page->utf8Decoder == iconv_t(-1))
            return false;
    }
    static constexpr char replacement[] = { char(0xEF), char(0xBF), char(0xBD) };
    // Room for the common case, a pair giving three bytes; a text of
    // half-width katakana (one byte giving three) grows the room once more.
    decode_with(*page, page->utf8Decoder, bytes, count, out, illFormed, replacement, 150);
    return true;
}

bool IconvEncode(uint32_t codePage, char16_t const* units, size_t count, char const* defaultChar,
                 bool* usedDefault, std::vector<char>& out)
{
    std::unique_lock<std::mutex> guard;
    IconvPage* page = locked_page(codePage, guard);
    if (!page)
        return false;
    *usedDefault = false;

    // The page's own default character: its encoding of "?".
    std::vector<char> fallback;
    if (defaultChar) {
        fallback.push_back(*defaultChar);
    } else {
        char16_t question = u'?';
        char* in = reinterpret_cast<char*>(&question);
        size_t left = 2;
        size_t made = 0;
        iconv(page->encoder, nullptr, nullptr, nullptr, nullptr);
        convert_step(page->encoder, &in, &left, fallback, made, 8);
        fallback.resize(made);
    }

    iconv(page->encoder, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<char const*>(units));
    size_t left = count * 2;
    size_t produced = out.size();
    while (left > 0) {
        if (convert_step(page->encoder, &in, &left, out, produced, left + 16) != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // A character that the page lacks, or a lone surrogate: the default
        // character in its place (after closing any shift state).
        int reason = errno;
        flush(page->encoder, out, produced);
        if (out.size() - produced < fallback.size())
            out.resize(out.size() * 2 + fallback.size());
        std::memcpy(out.data() + produced, fallback.data(), fallback.size());
        produced += fallback.size();
        *usedDefault = true;
        errno = reason;
        size_t skip = 2;
        char16_t unit;
        std::memcpy(&unit, in, 2);
        if (errno == EILSEQ && unit >= 0xD800 && unit <= 0xDBFF && left >= 4) {
            char16_t next;
            std::memcpy(&next, in + 2, 2);
            if (next >= 0xDC00 && next <= 0xDFFF)
                skip = 4;   // a whole pair the page lacks
        }
        if (errno != EILSEQ)
            skip = left;   // truncated pair at the end
        in += skip;
        left -= skip;
    }
    flush(page->encoder, out, produced);
    out.resize(produced);
    return true;
}
