// tests/support/settings_scopes.h
//
// Fixed time and locale for a test: a ZoneScope sets TZ (a zone name or a
// POSIX rule) for its lifetime, a ClockScope fixes the platform clock at a
// UTC moment, a LocaleScope names the locale that stands for the user's.
// Each puts back what was there before.
#pragma once

#include "platform/process/time.h"
#include "platform/text/nls.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <time.h>

class ZoneScope {
public:
    explicit ZoneScope(char const* zone)
    {
        if (char const* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneScope(ZoneScope const&) = delete;
    ZoneScope& operator=(ZoneScope const&) = delete;

private:
    std::optional<std::string> m_old;
};

// The FILETIME of a UTC calendar moment.
inline FILETIME FileTimeOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                           int milliseconds = 0)
{
    SYSTEMTIME fields { WORD(year), WORD(month), 0, WORD(day), WORD(hour), WORD(minute), WORD(second),
                        WORD(milliseconds) };
    FILETIME out {};
    SystemTimeToFileTime(&fields, &out);
    return out;
}

class ClockScope {
public:
    explicit ClockScope(FILETIME utcNow) { PlatformSetClockForTesting(&utcNow); }
    ~ClockScope() { PlatformSetClockForTesting(nullptr); }
    ClockScope(ClockScope const&) = delete;
    ClockScope& operator=(ClockScope const&) = delete;
};

class LocaleScope {
public:
    explicit LocaleScope(char const* name) { PlatformSetUserLocaleForTesting(name); }
    ~LocaleScope() { PlatformSetUserLocaleForTesting(nullptr); }
    LocaleScope(LocaleScope const&) = delete;
    LocaleScope& operator=(LocaleScope const&) = delete;
};
