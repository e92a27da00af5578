// platform/text/locale_info.cpp: GetLocaleInfoW and GetLocaleInfoA.
//
// The user's locale is the one the environment names (LC_ALL, then each
// category's variable, then LANG), or the one a test sets. Where glibc has
// that locale installed its data answers: separators, names of months and
// days, AM and PM, and the date and time pictures, translated from strftime
// form to the Windows picture letters (d, M, y, H, h, m, s, t, literal text
// in single quotes). glibc keeps no long-date picture; it is built from the
// order of the short one. The C and POSIX locales, and a locale that is not
// installed, answer the values of US English.
//
// The answers are read once and kept; the test seam drops them.
#include "platform/text/nls.h"
#include "platform/process/last_error.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct LocaleData {
    std::u16string decimal, thousands, dateSeparator, timeSeparator;
    std::u16string shortDate, longDate, timeFormat, am, pm;
    std::u16string days[7];         // Monday first
    std::u16string shortDays[7];
    std::u16string months[12];
    std::u16string shortMonths[12];
    std::u16string language, country;
};

std::mutex g_lock;
bool g_loaded = false;
// Moves on each time the user locale is changed.
std::atomic<uint32_t> g_generation { 0 };
LocaleData g_data;
std::string g_test_locale;
bool g_test_locale_set = false;

std::u16string ascii(char const* text) { return std::u16string(text, text + std::strlen(text)); }

// Writes every field of `d`. The answers are filled in place, and each
// reader is kept out of line, so that no frame holds a whole record and its
// many short-lived strings at once: a sanitized build gives each of those a
// slot of its own, and a frame must stay small enough for a raise to cross.
[[gnu::noinline]] void fill_us_english(LocaleData& d)
{
    static char const* const days[7] = { "Monday", "Tuesday", "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday" };
    static char const* const months[12] = { "January", "February", "March", "April",
                                            "May", "June", "July", "August",
                                            "September", "October", "November", "December" };
    d.decimal = u".";
    d.thousands = u",";
    d.dateSeparator = u"/";
    d.timeSeparator = u":";
    d.shortDate = u"M/d/yyyy";
    d.longDate = u"dddd, MMMM d, yyyy";
    d.timeFormat = u"h:mm:ss tt";
    d.am = u"AM";
    d.pm = u"PM";
    for (int i = 0; i < 7; ++i) {
        d.days[i] = ascii(days[i]);
        d.shortDays[i] = d.days[i].substr(0, 3);
    }
    for (int i = 0; i < 12; ++i) {
        d.months[i] = ascii(months[i]);
        d.shortMonths[i] = d.months[i].substr(0, 3);
    }
    d.language = u"en";
    d.country = u"US";
}

// The locale's text in UTF-16, from its own character set.
std::u16string to_units(char const* text, char const* codeset)
{
    std::u16string out;
    if (!text || !*text)
        return out;
    iconv_t cd = iconv_open("UTF-16LE", codeset);
    if (cd == iconv_t(-1))
        return ascii(text);
    size_t left = std::strlen(text);
    std::vector<char> buffer(left * 4 + 4);
    char* in = const_cast<char*>(text);
    char* to = buffer.data();
    size_t room = buffer.size();
    iconv(cd, &in, &left, &to, &room);
    iconv_close(cd);
    size_t units = size_t(to - buffer.data()) / 2;
    out.resize(units);
    std::memcpy(out.data(), buffer.data(), units * 2);
    return out;
}

// Appends literal text to a Windows picture, quoting letters.
void append_literal(std::u16string& picture, char16_t c)
{
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter) {
        picture += c;
        return;
    }
    picture += u'\'';
    picture += c;
    picture += u'\'';
}

// A strftime picture in Windows picture letters; `ampm` is the locale's
// 12-hour time picture, for %r.
std::u16string translate_picture(std::u16string const& format, std::u16string const& ampm)
{
    std::u16string out;
    for (size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (c != u'%' || i + 1 == format.size()) {
            append_literal(out, c);
            continue;
        }
        char16_t d = format[++i];
        bool unpadded = false;
        while ((d == u'-' || d == u'_' || d == u'0' || d == u'^' || d == u'#' || d == u'E' || d == u'O')
               && i + 1 < format.size()) {
            unpadded = unpadded || d == u'-';
            d = format[++i];
        }
        switch (d) {
        case u'd': out += unpadded ? u"d" : u"dd"; break;
        case u'e': out += u"d"; break;
        case u'm': out += unpadded ? u"M" : u"MM"; break;
        case u'y': out += u"yy"; break;
        case u'Y': out += u"yyyy"; break;
        case u'b': case u'h': out += u"MMM"; break;
        case u'B': out += u"MMMM"; break;
        case u'a': out += u"ddd"; break;
        case u'A': out += u"dddd"; break;
        case u'H': out += unpadded ? u"H" : u"HH"; break;
        case u'k': out += u"H"; break;
        case u'I': out += unpadded ? u"h" : u"hh"; break;
        case u'l': out += u"h"; break;
        case u'M': out += u"mm"; break;
        case u'S': out += u"ss"; break;
        case u'p': case u'P': out += u"tt"; break;
        case u'T': out += u"HH:mm:ss"; break;
        case u'R': out += u"HH:mm"; break;
        case u'D': out += u"MM/dd/yy"; break;
        case u'F': out += u"yyyy-MM-dd"; break;
        case u'r': out += translate_picture(ampm, u""); break;
        case u'n': case u't': out += u' '; break;
        case u'%': out += u'%'; break;
        default: break;   // a field Windows pictures cannot show
        }
    }
    return out;
}

// The first character of a picture that is no picture letter, quote or
// space: the separator of its fields.
std::u16string separator_of(std::u16string const& picture, std::u16string const& fallback)
{
    for (char16_t c : picture) {
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && c != u'\'' && c != u' ')
            return std::u16string(1, c);
    }
    return fallback;
}

// The long-date picture from the order of the short one's fields.
std::u16string long_date_from(std::u16string const& shortDate, std::u16string const& separator)
{
    size_t day = shortDate.find(u'd'), month = shortDate.find(u'M'), year = shortDate.find(u'y');
    if (year < day && year < month)
        return u"dddd, yyyy MMMM d";
    if (day < month)
        return separator == u"." ? u"dddd, d. MMMM yyyy" : u"dddd, d MMMM yyyy";
    return u"dddd, MMMM d, yyyy";
}

std::string user_locale_name()
{
    if (g_test_locale_set)
        return g_test_locale;
    for (char const* variable : { "LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG" }) {
        char const* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

// One item of the locale in UTF-16, into `field`.
[[gnu::noinline]] void read_item(std::u16string& field, locale_t locale, char const* codeset, nl_item which)
{
    field = to_units(nl_langinfo_l(which, locale), codeset);
}

// The date and time pictures of `d` and their separators.
[[gnu::noinline]] void fill_pictures(LocaleData& d, locale_t locale, char const* codeset)
{
    std::u16string ampm, time;
    read_item(ampm, locale, codeset, T_FMT_AMPM);
    read_item(time, locale, codeset, D_FMT);
    d.shortDate = translate_picture(time, ampm);
    read_item(time, locale, codeset, T_FMT);
    d.timeFormat = translate_picture(time.empty() ? ampm : time, ampm);
    d.dateSeparator = separator_of(d.shortDate, u"/");
    d.timeSeparator = separator_of(d.timeFormat, u":");
    d.longDate = long_date_from(d.shortDate, d.dateSeparator);
}

// The language and country of `d`, from the locale's name:
// "de_DE.UTF-8@euro" has language before "_", country up to "." or "@".
[[gnu::noinline]] void fill_names(LocaleData& d, std::string const& name)
{
    size_t underscore = name.find('_');
    size_t end = name.find_first_of(".@");
    std::string language = name.substr(0, std::min(underscore, end));
    std::string country = underscore == std::string::npos
                              ? std::string()
                              : name.substr(underscore + 1, end == std::string::npos ? end : end - underscore - 1);
    d.language = ascii(language.c_str());
    d.country = ascii(country.c_str());
}

// Writes every field of `d`, from the user's locale.
[[gnu::noinline]] void fill_from_user_locale(LocaleData& d)
{
    std::string name = user_locale_name();
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) {
        fill_us_english(d);
        return;
    }
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), locale_t(0));
    if (!locale) {
        fill_us_english(d);
        return;
    }
    char const* codeset = nl_langinfo_l(CODESET, locale);
    auto item = [&](std::u16string& field, nl_item which) { read_item(field, locale, codeset, which); };

    item(d.decimal, RADIXCHAR);
    item(d.thousands, THOUSEP);
    fill_pictures(d, locale, codeset);
    item(d.am, AM_STR);
    item(d.pm, PM_STR);
    for (int i = 0; i < 7; ++i) {
        int glibcDay = (i + 1) % 7;   // glibc counts from Sunday
        item(d.days[i], nl_item(DAY_1 + glibcDay));
        item(d.shortDays[i], nl_item(ABDAY_1 + glibcDay));
    }
    for (int i = 0; i < 12; ++i) {
        item(d.months[i], nl_item(MON_1 + i));
        item(d.shortMonths[i], nl_item(ABMON_1 + i));
    }
    freelocale(locale);
    fill_names(d, name);
}

// The item's text, or false for an item this layer does not answer.
bool lookup(LCTYPE item, std::u16string& out)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_loaded) {
        fill_from_user_locale(g_data);
        g_loaded = true;
    }
    LocaleData const& d = g_data;
    item &= ~(LOCALE_USE_CP_ACP | LOCALE_NOUSEROVERRIDE);
    switch (item) {
    case LOCALE_SDECIMAL: out = d.decimal; return true;
    case LOCALE_STHOUSAND: out = d.thousands; return true;
    case LOCALE_SDATE: out = d.dateSeparator; return true;
    case LOCALE_STIME: out = d.timeSeparator; return true;
    case LOCALE_SSHORTDATE: out = d.shortDate; return true;
    case LOCALE_SLONGDATE: out = d.longDate; return true;
    case LOCALE_STIMEFORMAT: out = d.timeFormat; return true;
    case LOCALE_S1159: out = d.am; return true;
    case LOCALE_S2359: out = d.pm; return true;
    case LOCALE_SISO639LANGNAME: out = d.language; return true;
    case LOCALE_SISO3166CTRYNAME: out = d.country; return true;
    default: break;
    }
    if (item >= LOCALE_SDAYNAME1 && item < LOCALE_SDAYNAME1 + 7) {
        out = d.days[item - LOCALE_SDAYNAME1];
        return true;
    }
    if (item >= LOCALE_SABBREVDAYNAME1 && item < LOCALE_SABBREVDAYNAME1 + 7) {
        out = d.shortDays[item - LOCALE_SABBREVDAYNAME1];
        return true;
    }
    if (item >= LOCALE_SMONTHNAME1 && item < LOCALE_SMONTHNAME1 + 12) {
        out = d.months[item - LOCALE_SMONTHNAME1];
        return true;
    }
    if (item >= LOCALE_SABBREVMONTHNAME1 && item < LOCALE_SABBREVMONTHNAME1 + 12) {
        out = d.shortMonths[item - LOCALE_SABBREVMONTHNAME1];
        return true;
    }
    return false;
}

template <typename T>
int deliver(std::basic_string<T> const& text, T* data, int size)
{
    int needed = int(text.size()) + 1;
    if (size == 0)
        return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, text.c_str(), size_t(needed) * sizeof(T));
    return needed;
}

// The checks both forms make: false, with the reason set, for bad arguments
// or an item this layer does not answer.
bool item_text(LCTYPE item, void const* data, int size, std::u16string& text)
{
    if (size < 0 || (size > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!lookup(item, text)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return false;
    }
    return true;
}

} // namespace

int GetLocaleInfoW(LCID /*locale*/, LCTYPE item, LPWSTR data, int size)
{
    std::u16string text;
    if (!item_text(item, data, size, text))
        return 0;
    return deliver(text, data, size);
}

int GetLocaleInfoA(LCID /*locale*/, LCTYPE item, LPSTR data, int size)
{
    std::u16string text;
    if (!item_text(item, data, size, text))
        return 0;
    return PlatformDeliverAnsiText(text, data, size);
}

int PlatformDeliverAnsiText(std::u16string const& text, LPSTR data, int size)
{
    std::string bytes;
    if (!text.empty()) {
        int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                    nullptr);
        bytes.resize(size_t(n > 0 ? n : 0));
        if (n > 0)
            WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), bytes.data(), n, nullptr,
                                nullptr);
    }
    return deliver(bytes, data, size);
}

void PlatformSetUserLocaleForTesting(char const* name)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_test_locale_set = name != nullptr;
    g_test_locale = name ? name : "";
    g_loaded = false;
    ++g_generation;
}

uint32_t PlatformUserLocaleGeneration() { return g_generation.load(std::memory_order_relaxed); }
