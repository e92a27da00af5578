// platform/text/date_formats.h: dates and times as text by the pictures of the
// user's locale (GetDateFormatA, GetTimeFormatA).
//
// Date pictures: d dd (day), ddd dddd (day name, short and full), M MM
// (month), MMM MMMM (month name), y yy (year in the century), yyyy (the whole
// year), g gg (era: nothing is written). Time pictures: h hh (12-hour), H HH
// (24-hour), m mm, s ss, t tt (the first letter of the AM or PM text, and
// all of it). Text in single quotes is written as it stands ('' is one
// quote); every other character too. The results follow the A contract of
// the locale functions (platform/text/nls.h).
#pragma once

#include "platform/process/time.h"
#include "platform/text/nls.h"

enum : DWORD {
    DATE_SHORTDATE = 0x1,
    DATE_LONGDATE = 0x2,
};

enum : DWORD {
    TIME_NOMINUTESORSECONDS = 0x1,
    TIME_NOSECONDS = 0x2,
    TIME_NOTIMEMARKER = 0x4,
    TIME_FORCE24HOURFORMAT = 0x8,
};

// A nil date is now, local time. Without a picture the flags choose the
// locale's short (the default) or long date picture; a picture together with
// either flag fails with ERROR_INVALID_FLAGS. A date outside the years 1 to
// 30827, or with a month or day out of range, fails with
// ERROR_INVALID_PARAMETER; the weekday is computed, not read.
int GetDateFormatA(LCID locale, DWORD flags, SYSTEMTIME const* date, LPCSTR picture, LPSTR out, int size);
// A nil time is now, local time; without a picture the locale's time picture.
// The flags leave out minutes and seconds, seconds, or the AM/PM text, each
// with the separator before it, or show 12-hour fields in 24 hours. A time
// field out of range fails with ERROR_INVALID_PARAMETER.
int GetTimeFormatA(LCID locale, DWORD flags, SYSTEMTIME const* time, LPCSTR picture, LPSTR out, int size);
