// text/numbers/locale_separators.cpp
//
// The separators are asked of the locale, in its wide form on the Windows NT
// family and in the ANSI code page otherwise, each into a buffer of four
// units (three and the terminator), and written in UTF-8. Format's two are
// kept until the locale changes; the others are asked on every call.
#include "text/numbers/locale_separators.h"

#include "platform/text/nls.h"
#include "runtime/windows_helpers.h"
#include "text/encodings/unicode_case.h"

#include <cstring>

namespace {

// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
size_t utf8_of(WCHAR const* units, int count, char* out)
{
    size_t length = 0;
    for (int k = 0; k < count; ++k) {
        uint32_t c = units[k];
        if (c >= 0xD800 && c < 0xDC00 && k + 1 < count && units[k + 1] >= 0xDC00
            && units[k + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[k + 1] - 0xDC00);
            ++k;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // The encoder ends its bytes with a zero, which may not fit at the
        // end of the caller's buffer: encode apart, copy what it wrote.
        uint8_t encoded[5];
        uint32_t const n = UTF8EncodeChar(c, encoded);
        std::memcpy(out + length, encoded, n);
        length += n;
    }
    return length;
}

TALVstring record_of(LCTYPE item)
{
    LocaleSeparator const separator(item);
    std::string_view const text = separator.text();
    if (text.empty())
        return TALVstring();
    return TALVstring::FromBytes(text.data(), uint32_t(text.size()), kEncodingUTF8);
}

} // namespace

LocaleSeparator::LocaleSeparator(LCTYPE item)
{
    WCHAR units[4];
    int count = 0;
    if (SystemIsWindowsNT()) {
        count = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, units, 4) - 1;
    } else {
        // Three bytes of the ANSI code page are at most three characters.
        char bytes[4];
        int const length = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, bytes, 4) - 1;
        if (length > 0)
            count = MultiByteToWideChar(CP_ACP, 0, bytes, length, units, 4);
    }
    if (count > 0)
        m_length = utf8_of(units, count, m_bytes);
}

FormatSeparators const& LocaleFormatSeparators()
{
    // What the separators depend on, read before the locale is asked.
    struct Kept {
        uint32_t generation;
        UINT codePage;
        bool windowsNT;
        FormatSeparators separators;
    };
    auto const asked = [] {
        return Kept { PlatformUserLocaleGeneration(), GetACP(), SystemIsWindowsNT(),
                      { LocaleSeparator(LOCALE_STHOUSAND), LocaleSeparator(LOCALE_SDECIMAL) } };
    };
    static Kept s_kept = asked();
    if (s_kept.generation != PlatformUserLocaleGeneration() || s_kept.codePage != GetACP()
        || s_kept.windowsNT != SystemIsWindowsNT())
        s_kept = asked();
    return s_kept.separators;
}

void LocaleNumberSeparators(TALVstring* thousands, TALVstring* decimal, TALVstring* date,
                            TALVstring* time)
{
    if (thousands)
        *thousands = record_of(LOCALE_STHOUSAND);
    if (decimal)
        *decimal = record_of(LOCALE_SDECIMAL);
    if (date)
        *date = record_of(LOCALE_SDATE);
    if (time)
        *time = record_of(LOCALE_STIME);
}
