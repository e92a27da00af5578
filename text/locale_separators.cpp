// text/locale_separators.cpp
//
// The separators are asked of the locale on every call, in its wide form on
// the Windows NT family and in the ANSI code page otherwise, each into a
// buffer of four units (three and the terminator).
#include "text/locale_separators.h"

#include "platform/nls.h"
#include "runtime/windows_helpers.h"
#include "text/text_encoding.h"

namespace {

TALVstring separator(LCTYPE item)
{
    TALVstring text;
    if (SystemIsWindowsNT()) {
        WCHAR units[4];
        int const count = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, units, 4);
        if (count < 1)
            return TALVstring();
        text.SetUTF16(reinterpret_cast<char16_t const*>(units), uint32_t(count - 1));
    } else {
        char bytes[4];
        int const count = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, bytes, 4);
        if (count < 1)
            return TALVstring();
        text = TALVstring::FromBytes(bytes, uint32_t(count - 1), GetSystemEncoding());
    }
    return text.ToUTF8();
}

} // namespace

void LocaleNumberSeparators(TALVstring* thousands, TALVstring* decimal, TALVstring* date,
                            TALVstring* time)
{
    if (thousands)
        *thousands = separator(LOCALE_STHOUSAND);
    if (decimal)
        *decimal = separator(LOCALE_SDECIMAL);
    if (date)
        *date = separator(LOCALE_SDATE);
    if (time)
        *time = separator(LOCALE_STIME);
}
