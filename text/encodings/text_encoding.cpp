// text/encodings/text_encoding.cpp
//
// Encoding values and their Windows code pages, the conversion core over the
// system's code-page conversion, the one-entry conversion cache in front of
// it, the system encoding, and the common encoding in which two strings of
// different encodings are joined or compared. Reports go out as module
// "TextEncodingUtil". Nothing here raises: a conversion that cannot be done
// gives nil, the empty string.
//
// Process-wide state (the cache, the system encoding and code page, the
// encoding remembered for an empty font name, the single-byte tables, the
// buffer of the iconv pages) is made on first use and kept until exit. It
// takes no lock: application threads run one at a time.
#include "text/encodings/text_encoding.h"

#include "platform/process/last_error.h"
#include "platform/text/nls.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_encodings.h"
#include "runtime/strings/utf16_scratch.h"
#include "text/encodings/japanese_encodings.h"

#include <cstring>
#include <vector>

namespace {

char const kModule[] = "TextEncodingUtil";

// Code pages that the conversion core knows without asking the system: the
// two pseudo pages stand for the own Japanese converters.
constexpr uint32_t kCodePageUtf16 = 1200;
constexpr uint32_t kCodePageUtf7 = 65000;
constexpr uint32_t kCodePageUtf8 = 65001;
constexpr uint32_t kCodePageUsAscii = 20127;
constexpr uint32_t kCodePageEucJp = 900000;
constexpr uint32_t kCodePageIso2022Jp = 900001;
constexpr uint32_t kCodePageFallback = 1252;
constexpr uint32_t kCodePageShiftJis = 932;
constexpr uint32_t kCodePageEbcdic = 37;

// The most that the conversion buffer of the iconv pages keeps between calls.
constexpr size_t kKeptConversionBytes = 4u << 20;

struct CodePageEntry {
    uint16_t encoding;
    uint32_t codePage;
};

// Base encoding values to Windows code pages. The UTF-16 family (0x100,
// 0x101, 0x103), ASCII (0x600) and 0xFFFF are decided in code.
constexpr CodePageEntry kCodePages[] = {
    { 0x0000, 10000 },   // MacRoman
    { 0x0001, 10001 },   // MacJapanese
    { 0x0002, 10002 },   // MacChineseTrad
    { 0x0003, 10003 },   // MacKorean
    { 0x0004, 10004 },   // MacArabic
    { 0x0005, 10005 },   // MacHebrew
    { 0x0006, 10006 },   // MacGreek
    { 0x0007, 10007 },   // MacCyrillic
    { 0x0015, 10021 },   // MacThai
    { 0x0019, 10008 },   // MacChineseSimp
    { 0x001D, 10029 },   // MacCentralEurRoman
    { 0x0023, 10081 },   // MacTurkish
    { 0x0024, 10082 },   // MacCroatian
    { 0x0025, 10079 },   // MacIcelandic
    { 0x0026, 10010 },   // MacRomanian
    { 0x0201, 28591 },   // ISOLatin1
    { 0x0202, 28592 },   // ISOLatin2
    { 0x0203, 28593 },   // ISOLatin3
    { 0x0204, 28594 },   // ISOLatin4
    { 0x0205, 28595 },   // ISOLatinCyrillic
    { 0x0206, 708 },     // ISOLatinArabic
    { 0x0207, 28597 },   // ISOLatinGreek
    { 0x0208, 28598 },   // ISOLatinHebrew
    { 0x0209, 28599 },   // ISOLatin5
    { 0x020F, 28605 },   // ISOLatin9
    { 0x0400, 437 },     // DOSLatinUS
    { 0x0405, 737 },     // DOSGreek
    { 0x0406, 775 },     // DOSBalticRim
    { 0x0410, 850 },     // DOSLatin1
    { 0x0411, 851 },     // DOSGreek1
    { 0x0412, 852 },     // DOSLatin2
    { 0x0413, 855 },     // DOSCyrillic
    { 0x0414, 857 },     // DOSTurkish
    { 0x0415, 860 },     // DOSPortuguese
    { 0x0416, 861 },     // DOSIcelandic
    { 0x0417, 862 },     // DOSHebrew
    { 0x0418, 863 },     // DOSCanadianFrench
    { 0x0419, 864 },     // DOSArabic
    { 0x041A, 865 },     // DOSNordic
    { 0x041B, 866 },     // DOSRussian
    { 0x041C, 869 },     // DOSGreek2
    { 0x041D, 874 },     // DOSThai
    { 0x0420, 932 },     // DOSJapanese
    { 0x0421, 936 },     // DOSChineseSimplif
    { 0x0422, 949 },     // DOSKorean
    { 0x0423, 950 },     // DOSChineseTrad
    { 0x0500, 1252 },    // WindowsLatin1, WindowsANSI
    { 0x0501, 1250 },    // WindowsLatin2
    { 0x0502, 1251 },    // WindowsCyrillic
    { 0x0503, 1253 },    // WindowsGreek
    { 0x0504, 1254 },    // WindowsLatin5
    { 0x0505, 1255 },    // WindowsHebrew
    { 0x0506, 1256 },    // WindowsArabic
    { 0x0507, 1257 },    // WindowsBalticRim
    { 0x0508, 1258 },    // WindowsVietnamese
    { 0x0510, 1361 },    // WindowsKoreanJohab
    { 0x0631, 936 },
    { 0x0820, kCodePageIso2022Jp },
    { 0x0920, kCodePageEucJp },
    { 0x0A01, 932 },     // ShiftJIS
    { 0x0C01, 37 },
    { 0x0C02, 37 },
};

// The one-entry cache: the last input record, its encoding when it was
// converted, and the result. Both strings keep a reference until the next
// miss; they are released at exit.
struct ConversionCache {
    TALVstring input;
    uint32_t inputEncoding = kEncodingUnknown;
    TALVstring result;
};
ConversionCache g_cache;

uint32_t g_font_name_encoding = kEncodingASCII;

bool code_page_available(uint32_t codePage)
{
    switch (codePage) {
    case kCodePageUtf16:
    case kCodePageUtf7:
    case kCodePageUtf8:
    case kCodePageEucJp:
    case kCodePageIso2022Jp:
        return true;
    default:
        return IsValidCodePage(codePage) != FALSE;
    }
}

uint32_t system_code_page();

// The code page of a value before the availability test; 0 for none.
uint32_t code_page_of(uint32_t value, uint32_t format)
{
    if (value != 0xFFFFFFFF && (value >> 16) == 0xFFFF)
        return value & 0xFFFF;
    uint32_t base = value & 0xFFFF;
    switch (base) {
    case 0x0100:
    case 0x0101:
    case 0x0103:
        if (value == kEncodingUTF8 || format == 2)
            return kCodePageUtf8;
        if (format == 0)
            return kCodePageUtf16;
        if (format == 1)
            return kCodePageUtf7;
        return 0;
    case 0x0600:
        return IsValidCodePage(kCodePageUsAscii) ? kCodePageUsAscii : GetACP();
    case 0xFFFF:
        return system_code_page();
    default:
        for (auto const& entry : kCodePages)
            if (entry.encoding == base)
                return entry.codePage;
        return 0;
    }
}

uint32_t system_code_page()
{
    static uint32_t const page = [] {
        uint32_t system = GetSystemEncoding();
        uint32_t codePage = 0;
        if ((system & 0xFFFF) == 0xFFFF || !EncodingToCodePage(system, 0, 0, &codePage))
            return kCodePageFallback;
        return codePage;
    }();
    return page;
}

// A new record of `count` bytes tagged `encoding`, filled from the units by
// the system conversion to `codePage`; nil when it converts nothing.
TALVstring bytes_from_units(Utf16Scratch& wide, uint32_t codePage, uint32_t encoding)
{
    if (wide.count() == 0)
        return TALVstring();
    int measured = WideCharToMultiByte(codePage, 0, wide.units(), int(wide.count()), nullptr, 0,
                                       nullptr, nullptr);
    if (measured <= 0)
        return TALVstring();
    TALVstring result;
    result.Allocate(uint32_t(measured));
    char* bytes = reinterpret_cast<char*>(result.record()->data + 1);
    int written = WideCharToMultiByte(codePage, 0, wide.units(), int(wide.count()), bytes,
                                      measured, nullptr, nullptr);
    if (written <= 0)
        return TALVstring();
    result.Shorten(uint32_t(written));   // fewer bytes than measured: ends at what was written
    result.SetEncoding(encoding);
    return result;
}

// The UTF-8 form of every byte of a stateless single-byte page, made once
// per page from the system conversion: a text in such a page goes to UTF-8
// in one pass, without the units between. An entry holds the UTF-8 bytes in
// its low three bytes (first byte lowest) and their count in the top one.
struct ByteToUTF8 {
    uint32_t entry[256];
};

uint32_t entry_length(uint32_t entry) { return entry >> 24; }

ByteToUTF8 const* single_byte_to_utf8(uint32_t codePage)
{
    if (codePage == kCodePageUtf7 || codePage == kCodePageUtf8 || codePage == kCodePageUtf16
        || codePage == kCodePageEucJp || codePage == kCodePageIso2022Jp)
        return nullptr;
    static IntKeyHash* tables = new IntKeyHash();   // kept until exit, with the tables
    uint32_t address = 0;
    if (tables->Lookup(codePage, &address))
        return reinterpret_cast<ByteToUTF8 const*>(uintptr_t(address));
    for (int b = 0; b < 256; ++b)
        if (IsDBCSLeadByteEx(codePage, BYTE(b)))
            return nullptr;
    auto* table = static_cast<ByteToUTF8*>(RuntimeAllocateBlock(sizeof(ByteToUTF8)));
    for (int b = 0; b < 256; ++b) {
        char byte = char(b);
        char16_t unit = 0xFFFD;
        if (MultiByteToWideChar(codePage, 0, &byte, 1, &unit, 1) != 1) {
            RuntimeFreeBlock(table);
            return nullptr;
        }
        uint8_t utf8[4] = {};
        int n = WideCharToMultiByte(kCodePageUtf8, 0, &unit, 1, reinterpret_cast<char*>(utf8), 4, nullptr,
                                    nullptr);
        if (n < 1 || n > 3) {
            RuntimeFreeBlock(table);
            return nullptr;
        }
        table->entry[b] = uint32_t(utf8[0]) | uint32_t(utf8[1]) << 8 | uint32_t(utf8[2]) << 16
                        | uint32_t(n) << 24;
    }
    tables->Set(codePage, uint32_t(reinterpret_cast<uintptr_t>(table)));
    return table;
}

// A single-byte text straight to UTF-8; nil when the page is not such a page.
TALVstring single_byte_text_to_utf8(TALVstring const& text, uint32_t sourcePage, uint32_t target,
                                    bool* done)
{
    *done = false;
    ByteToUTF8 const* table = single_byte_to_utf8(sourcePage);
    if (!table)
        return TALVstring();
    *done = true;
    uint8_t const* bytes = text.Bytes();
    uint32_t const length = text.Length();
    uint32_t size = 0;
    for (uint32_t i = 0; i < length; ++i)
        size += entry_length(table->entry[bytes[i]]);
    if (size == 0)
        return TALVstring();
    TALVstring result;
    result.Allocate(size);
    uint8_t* out = result.record()->data + 1;
    // Each entry is stored whole, four bytes, and the output moves on by its
    // length; the bytes past it are overwritten by the next ones. Every byte
    // gives at least one, so while four input bytes are left there is room
    // for the whole entry; the last three are stored byte by byte.
    uint32_t i = 0;
    for (; i + 3 < length; ++i) {
        uint32_t const entry = table->entry[bytes[i]];
        std::memcpy(out, &entry, 4);
        out += entry_length(entry);
    }
    for (; i < length; ++i) {
        uint32_t const entry = table->entry[bytes[i]];
        for (uint32_t k = 0; k < entry_length(entry); ++k)
            *out++ = uint8_t(entry >> (8 * k));
    }
    result.SetEncoding(target);
    return result;
}

TALVstring units_to_target(Utf16Scratch& wide, uint32_t targetPage, uint32_t target);

// The text's bytes from `sourcePage` straight into a new UTF-16 record of
// one unit per byte, which no page exceeds; a record that comes out less
// than half used is copied to one of its size. Nil when the conversion
// gives nothing, so that the caller's way decides.
TALVstring bytes_to_utf16_record(TALVstring const& text, uint32_t sourcePage, uint32_t target)
{
    int const capacity = int(text.Length());
    TALVstring result;
    result.SetUTF16(nullptr, uint32_t(capacity));
    auto* units = reinterpret_cast<char16_t*>(result.record()->data + 1);
    int const written = MultiByteToWideChar(sourcePage, 0, text.CString(), capacity, units, capacity);
    if (written <= 0)
        return TALVstring();
    if (written < capacity / 2) {
        TALVstring fitted;
        fitted.SetUTF16(units, uint32_t(written));
        fitted.SetEncoding(target);
        return fitted;
    }
    result.Shorten(uint32_t(written) * 2);
    result.SetEncoding(target);
    return result;
}

// The system conversion: the text's bytes from `sourcePage` to units (a
// UTF-16 record's bytes are its units already, whatever the source page
// says), then the units to `targetPage`, in a new record tagged `target`.
TALVstring convert_through_system(TALVstring const& text, uint32_t sourcePage, uint32_t targetPage,
                                  uint32_t target)
{
    uint32_t length = text.Length();
    if (text.Encoding() == kEncodingUTF16) {
        Utf16Scratch wide(length / 2);
        std::memcpy(wide.units(), text.Bytes(), wide.count() * 2);
        return units_to_target(wide, targetPage, target);
    }
    if (targetPage == kCodePageUtf8) {
        bool done = false;
        TALVstring direct = single_byte_text_to_utf8(text, sourcePage, target, &done);
        if (done)
            return direct;
        // The pages converted through iconv go to UTF-8 in one pass too,
        // without the units between.
        // The buffer is kept between conversions, so that a long text does
        // not take fresh pages from the system every time; one that grew
        // past a few megabytes is given back.
        static std::vector<char>* const s_utf8 = new std::vector<char>();
        std::vector<char>& utf8 = *s_utf8;
        utf8.clear();
        bool const converted = PlatformIconvPageToUtf8(sourcePage, text.CString(), length, utf8);
        TALVstring result;
        if (converted && !utf8.empty()) {
            result.SetBytes(utf8.data(), uint32_t(utf8.size()));
            result.SetEncoding(target);
        }
        if (utf8.capacity() > kKeptConversionBytes)
            std::vector<char>().swap(utf8);
        if (converted)
            return result;
    }
    // Every page gives at most one unit per byte, so one pass into a buffer
    // of `length` units does; measuring first is only the fallback.
    int capacity = int(length);
    if (targetPage == kCodePageUtf16) {
        TALVstring direct = bytes_to_utf16_record(text, sourcePage, target);
        if (!direct.IsNil())
            return direct;
    }
    Utf16Scratch first(length);
    int written = MultiByteToWideChar(sourcePage, 0, text.CString(), capacity, first.units(), capacity);
    if (written > 0) {
        first.shorten(uint32_t(written));
        return units_to_target(first, targetPage, target);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return TALVstring();
    int measured = MultiByteToWideChar(sourcePage, 0, text.CString(), capacity, nullptr, 0);
    if (measured <= 0)
        return TALVstring();
    Utf16Scratch wide { uint32_t(measured) };
    written = MultiByteToWideChar(sourcePage, 0, text.CString(), capacity, wide.units(), measured);
    if (written <= 0)
        return TALVstring();
    wide.shorten(uint32_t(written));
    return units_to_target(wide, targetPage, target);
}

// The units as a new record tagged `target`: UTF-16 as they are, else
// through the system conversion to `targetPage`.
TALVstring units_to_target(Utf16Scratch& wide, uint32_t targetPage, uint32_t target)
{
    if (targetPage == kCodePageUtf16) {
        // A new record of the units; the source record is never changed.
        TALVstring result;
        result.SetUTF16(wide.units(), wide.count());
        result.SetEncoding(target);
        return result;
    }
    return bytes_from_units(wide, targetPage, target);
}

// Whether the encoding's 7-bit bytes are ASCII, so that all-ASCII text is
// the same text in it: not for UTF-16, UTF-7, EBCDIC and ISO-2022-JP (whose
// escape sequences are 7-bit). An encoding without a code page counts as
// ASCII-compatible.
bool ascii_compatible(uint32_t encoding)
{
    uint32_t page = code_page_of(encoding, 0);
    return page != kCodePageUtf16 && page != kCodePageUtf7 && page != kCodePageEbcdic
        && page != kCodePageIso2022Jp;
}

} // namespace

// ---- Values and code pages ----

bool EncodingToCodePage(uint32_t value, uint32_t /*variant*/, uint32_t format, uint32_t* codePage)
{
    uint32_t page = code_page_of(value, format);
    bool ok = page != 0 && code_page_available(page);
    if (codePage)
        *codePage = ok ? page : 0;
    return ok;
}

EncodingTriple SplitEncodingValue(uint32_t value)
{
    if (value == kEncodingUTF8)
        return { 0x100, 0, 2 };
    return { value, 0, 0 };
}

// ---- Conversion ----

TALVstring StringConvertBetweenEncodings(TALVstring const& text, uint32_t source, uint32_t target)
{
    if (source == target)
        return text;
    uint32_t sourcePage = 0;
    uint32_t targetPage = 0;
    if (!EncodingToCodePage(source, 0, 0, &sourcePage) || !EncodingToCodePage(target, 0, 0, &targetPage))
        return TALVstring();
    if (text.IsNil())
        return TALVstring();

    // The own Japanese converters go by way of Shift_JIS.
    TALVstring input = text;
    if (sourcePage == kCodePageEucJp || sourcePage == kCodePageIso2022Jp) {
        input = sourcePage == kCodePageEucJp ? EUCJPToShiftJIS(text) : ISO2022JPToShiftJIS(text);
        sourcePage = kCodePageShiftJis;
        if (input.IsNil())
            return TALVstring();
    }
    if (targetPage == kCodePageEucJp || targetPage == kCodePageIso2022Jp) {
        // Text in any other encoding is brought to Shift_JIS first, so that
        // the result is in the encoding the caller asked for.
        if (sourcePage != kCodePageShiftJis) {
            input = convert_through_system(input, sourcePage, kCodePageShiftJis,
                                           kEncodingCodePageBase + kCodePageShiftJis);
            if (input.IsNil())
                return TALVstring();
        }
        TALVstring result = targetPage == kCodePageEucJp ? ShiftJISToEUCJP(input)
                                                              : ShiftJISToISO2022JP(input);
        result.SetEncoding(target);
        return result;
    }
    return convert_through_system(input, sourcePage, targetPage, target);
}

// The conversion of a text whose bytes are read in `encoding`, whatever its
// record is tagged with; the record is not written. The wide conversion of
// a text of no particular encoding reads it so in the system encoding.
TALVstring RuntimeConvertStringEncodingFrom(TALVstring const& text, uint32_t encoding, uint32_t target);

TALVstring RuntimeConvertStringEncoding(TALVstring const& text, uint32_t target)
{
    return RuntimeConvertStringEncodingFrom(text, text.Encoding(), target);
}

TALVstring RuntimeConvertStringEncodingFrom(TALVstring const& text, uint32_t encoding, uint32_t target)
{
    if (target == kEncodingUnknown || text.IsNil() || encoding == kEncodingUnknown || encoding == target)
        return text;
    // A hit needs the very record, read in the same encoding.
    if (g_cache.input.record() == text.record() && g_cache.inputEncoding == encoding
        && !g_cache.result.IsNil() && g_cache.result.Encoding() == target)
        return g_cache.result;

    g_cache.input = text;
    g_cache.inputEncoding = encoding;
    TALVstring result;
    // The 7-bit shortcut re-tags without converting, only where the bytes
    // read the same in both encodings.
    bool wideTarget = target != kEncodingUTF8 && target >= 0x100 && target <= 0x200;
    if (!wideTarget && ascii_compatible(encoding) && ascii_compatible(target)
        && (encoding == kEncodingASCII || text.IsASCII())) {
        result.SetBytes(text.Bytes(), text.Length());
        result.SetEncoding(target);
    } else {
        result = StringConvertBetweenEncodings(text, encoding, target);
    }
    g_cache.result = result;
    return result;
}

// ---- The system encoding ----

uint32_t GetEncodingFromFontName(TALVstring const& fontName)
{
    if (fontName.Length() == 0)
        return g_font_name_encoding;
    g_font_name_encoding = kEncodingCodePageBase + GetACP();
    return g_font_name_encoding;
}

uint32_t GetSystemEncoding()
{
    static uint32_t const encoding = GetEncodingFromFontName(TALVstring::FromCString("System"));
    return encoding;
}

TALVstring StringConvertToSystemEncoding(TALVstring const& text)
{
    return RuntimeConvertStringEncoding(text, GetSystemEncoding());
}

// ---- Common encodings ----

uint32_t CommonStringEncoding(uint32_t a, uint32_t b, bool widen)
{
    auto narrow_or_multibyte = [](uint32_t e) { return e < 0x100 || e >= 0x200; };
    auto ascii_or_utf8 = [](uint32_t e) { return e == kEncodingASCII || e == kEncodingUTF8; };
    if (a == b)
        return a;
    if (ascii_or_utf8(a) && ascii_or_utf8(b))
        return kEncodingUTF8;
    if (a == kEncodingASCII && narrow_or_multibyte(b))
        return b;
    if (b == kEncodingASCII && narrow_or_multibyte(a))
        return a;
    if (!widen)
        return kEncodingUnknown;
    if ((a == kEncodingUTF16 || b == kEncodingUTF16) && a != kEncodingUTF8 && b != kEncodingUTF8)
        return kEncodingUTF16;
    return kEncodingUTF8;
}

uint32_t StringsToCommonEncoding(TALVstring* first, TALVstring* second)
{
    if (!first || !second) {
        ReportFailedAssertion(kModule, 1239, "s1 and s2");
        return kEncodingUnknown;
    }
    if (first->IsNil())
        return second->Encoding();   // kEncodingASCII when both are nil
    if (second->IsNil())
        return first->Encoding();

    uint32_t e1 = first->Encoding();
    uint32_t e2 = second->Encoding();
    if (e1 == e2)
        return e1;
    if (e1 == kEncodingUnknown || e2 == kEncodingUnknown)
        return kEncodingUnknown;
    uint32_t common = CommonStringEncoding(e1, e2, false);
    if (common != kEncodingUnknown)
        return common;   // ASCII bytes are valid unchanged in `common`

    uint32_t target = (e1 == kEncodingUTF16 || e2 == kEncodingUTF16) && e1 != kEncodingUTF8
                              && e2 != kEncodingUTF8
                          ? kEncodingUTF16
                          : kEncodingUTF8;
    if (e1 != target) {
        TALVstring converted = RuntimeConvertStringEncoding(*first, target);
        if (converted.IsNil())
            return kEncodingUnknown;
        *first = converted;
    }
    if (e2 != target) {
        TALVstring converted = RuntimeConvertStringEncoding(*second, target);
        if (converted.IsNil())
            return kEncodingUnknown;
        *second = converted;
    }
    return target;
}

// ---- The runtime's converter ----

StringEncodingConverter TextEncodingConverter()
{
    return StringEncodingConverter { RuntimeConvertStringEncoding, RuntimeConvertStringEncodingFrom,
                                     GetSystemEncoding, CommonStringEncoding, StringsToCommonEncoding };
}
