// platform/text/date_formats.cpp: the picture interpreters behind GetDateFormatA
// and GetTimeFormatA, over the locale items of platform/text/locale_info.cpp.
//
// The work is done in UTF-16: the picture comes in from the ANSI code page,
// names and markers are read with GetLocaleInfoW, and the text goes out to
// the ANSI code page again.
#include "platform/text/date_formats.h"
#include "platform/process/last_error.h"

#include <iterator>
#include <string>

namespace {

// The text of one item for the user's locale. GetLocaleInfoW returns the length with the
// terminating zero, hence n - 1 below. A failed call, including a text longer than the 127 units
// the buffer holds beside the zero, gives an empty string, so the field is written as nothing and
// no error reaches the caller.
std::u16string locale_item(LCTYPE item)
{
    char16_t buffer[128] {};
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, int(std::size(buffer)));
    return n > 0 ? std::u16string(buffer, size_t(n - 1)) : std::u16string();
}

// Measures first, then converts. A length of -1 makes both counts include the terminating zero, so
// 1 means an empty picture and 0 a failed conversion, and both give an empty string. The zero is
// converted into the string too and then trimmed off, as it would otherwise end up in the
// formatted text.
std::u16string from_ansi(LPCSTR text)
{
    std::u16string out;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1)
        return out;
    out.resize(size_t(n));
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    out.resize(size_t(n - 1));
    return out;
}

// `width` is a minimum: 5 at width 2 gives "05", while the year 30827 at width 4 keeps its five
// digits.
void append_number(std::u16string& out, int64_t value, int width)
{
    if (value < 0) {
        out += u'-';
        value = -value;
    }
    std::u16string digits;
    // The test comes last so that zero still gives one digit.
    do {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value);
    if (int(digits.size()) < width)
        out.append(size_t(width) - digits.size(), u'0');
    out += digits;
}

// Walks a picture: a run of one picture letter goes to `field` with its
// length; quoted text (with '' for a quote) and all other characters to
// `literal`.
template <typename Field, typename Literal>
void walk_picture(std::u16string const& picture, char16_t const* letters, Field field, Literal literal)
{
    for (size_t i = 0; i < picture.size();) {
        char16_t c = picture[i];
        // Tested before quoted text, which would take the pair for an empty quotation and write
        // nothing.
        if (c == u'\'' && i + 1 < picture.size() && picture[i + 1] == u'\'') {
            literal(std::u16string(1, c));   // '' is a quote, inside quotes or out
            i += 2;
            continue;
        }
        if (c == u'\'') {
            size_t j = i + 1;
            std::u16string text;
            while (j < picture.size()) {
                if (picture[j] == u'\'') {
                    if (j + 1 < picture.size() && picture[j + 1] == u'\'') {
                        text += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += picture[j++];
            }
            // Without a closing quote the text runs to the end of the picture; i then lies one
            // past the size, which ends the loop.
            literal(text);
            i = j + 1;
            continue;
        }
        // The match is case-sensitive: "m" in a date picture and "M" in a time picture are literal
        // text.
        if (std::u16string_view(letters).find(c) != std::u16string_view::npos) {
            size_t j = i;
            while (j < picture.size() && picture[j] == c)
                ++j;
            field(c, int(j - i));
            i = j;
            continue;
        }
        literal(std::u16string(1, c));
        ++i;
    }
}

// Expects a date that GetDateFormatA has already checked, since the month and day select name
// items by offset.
std::u16string format_date(SYSTEMTIME const& date, std::u16string const& picture)
{
    int32_t weekday = PlatformDateFromDays(PlatformDaysFrom1601(date.wYear, date.wMonth, date.wDay)).weekday;
    // Sunday, 0, becomes 6 and Monday, 1, becomes 0.
    int32_t mondayFirst = (weekday + 6) % 7;   // the day-name items count from Monday
    std::u16string out;
    walk_picture(
        picture, u"dMyg",
        [&](char16_t letter, int count) {
            switch (letter) {
            case u'd':
                if (count <= 2)
                    append_number(out, date.wDay, count);
                else
                    out += locale_item((count == 3 ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1) + mondayFirst);
                break;
            case u'M':
                if (count <= 2)
                    append_number(out, date.wMonth, count);
                else
                    out += locale_item((count == 3 ? LOCALE_SABBREVMONTHNAME1 : LOCALE_SMONTHNAME1) + date.wMonth - 1);
                break;
            case u'y':
                // 2007 gives "7" for y and "07" for yy; three or more letters give the whole year,
                // padded to four digits.
                if (count <= 2)
                    append_number(out, date.wYear % 100, count);
                else
                    append_number(out, date.wYear, 4);
                break;
            default:
                break;   // the era of the Gregorian calendar is not written
            }
        },
        [&](std::u16string const& text) { out += text; });
    return out;
}

// Literal text is held in `pending` until the next field shows whether it stays. "h:mm:ss tt" at
// 15:07 with TIME_NOSECONDS: the ":" before ss is cleared with it, the space before tt is kept,
// and the result is "3:07 PM" with English markers.
std::u16string format_time(SYSTEMTIME const& time, DWORD flags, std::u16string const& picture)
{
    std::u16string out, pending;   // pending: literal text since the last field
    bool written = false, dropFollowing = false;
    walk_picture(
        picture, u"hHmst",
        [&](char16_t letter, int count) {
            bool drop = (letter == u't' && (flags & TIME_NOTIMEMARKER))
                        || (letter == u's' && (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)))
                        || (letter == u'm' && (flags & TIME_NOMINUTESORSECONDS));
            if (drop) {
                // The separator before a left-out field goes with it; at the
                // start, the one after it.
                dropFollowing = !written;
                pending.clear();
                return;
            }
            if (!dropFollowing)
                out += pending;
            pending.clear();
            dropFollowing = false;
            written = true;
            // Longer runs count as two letters: hhh is written like hh.
            int width = count >= 2 ? 2 : 1;
            switch (letter) {
            case u'h':
                if (flags & TIME_FORCE24HOURFORMAT)
                    append_number(out, time.wHour, width);
                else
                    append_number(out, time.wHour % 12 == 0 ? 12 : time.wHour % 12, width);
                break;
            case u'H': append_number(out, time.wHour, width); break;
            case u'm': append_number(out, time.wMinute, width); break;
            case u's': append_number(out, time.wSecond, width); break;
            default: {
                // Noon already takes the PM text. A locale without markers gives an empty string,
                // which substr(0, 1) accepts.
                std::u16string marker = locale_item(time.wHour < 12 ? LOCALE_S1159 : LOCALE_S2359);
                out += count == 1 ? marker.substr(0, 1) : marker;
                break;
            }
            }
        },
        [&](std::u16string const& text) { pending += text; });
    // Text after the last field. It is dropped when fields were left out and none was written.
    if (!dropFollowing)
        out += pending;
    return out;
}

// Zero can stand for failure because a delivered text counts its terminating zero and so returns
// at least 1.
int fail(DWORD code)
{
    SetLastError(code);
    return 0;
}

} // namespace

int GetDateFormatA(LCID /*locale*/, DWORD flags, SYSTEMTIME const* date, LPCSTR picture, LPSTR out, int size)
{
    // Size 0 asks for the needed length, so `out` may be nil only then.
    if (size < 0 || (size > 0 && !out))
        return fail(ERROR_INVALID_PARAMETER);
    // The two date flags exclude each other.
    if ((flags & ~DWORD(DATE_SHORTDATE | DATE_LONGDATE)) || (flags == (DATE_SHORTDATE | DATE_LONGDATE))
        || (picture && flags))
        return fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME now {};
    if (!date) {
        GetLocalTime(&now);
        date = &now;
    }
    // Runs after a nil date is replaced, so the current date passes the same check.
    if (date->wYear < 1 || date->wYear > 30827 || date->wDay < 1
        || date->wDay > PlatformDaysInMonth(date->wYear, date->wMonth))
        return fail(ERROR_INVALID_PARAMETER);
    std::u16string pattern = picture ? from_ansi(picture)
                                     : locale_item(flags & DATE_LONGDATE ? LOCALE_SLONGDATE : LOCALE_SSHORTDATE);
    return PlatformDeliverAnsiText(format_date(*date, pattern), out, size);
}

int GetTimeFormatA(LCID /*locale*/, DWORD flags, SYSTEMTIME const* time, LPCSTR picture, LPSTR out, int size)
{
    if (size < 0 || (size > 0 && !out))
        return fail(ERROR_INVALID_PARAMETER);
    // Unlike the date flags, these may accompany a caller's picture, as they act on its fields.
    if (flags & ~DWORD(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT))
        return fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME now {};
    if (!time) {
        GetLocalTime(&now);
        time = &now;
    }
    // A leap second, 60, is refused. Milliseconds are checked although no picture letter writes
    // them.
    if (time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999)
        return fail(ERROR_INVALID_PARAMETER);
    std::u16string pattern = picture ? from_ansi(picture) : locale_item(LOCALE_STIMEFORMAT);
    return PlatformDeliverAnsiText(format_time(*time, flags, pattern), out, size);
}
