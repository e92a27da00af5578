// platform/text/nls.h: code pages, character types, collation and locale items of
// the stand-in.
//
// Conversions know UTF-8 (65001), the single-byte pages of the generated
// tables (platform/text/code_page_tables.cpp), and through glibc's iconv the
// double-byte pages 932, 936, 949, 950 and 1361, UTF-7 (65000) and EBCDIC 37.
// Every other page is refused by IsValidCodePage and its conversions fail.
// The ANSI code page is 1252 unless a test sets another before first use.
#pragma once

#include "platform/win_types.h"

#include <string>
#include <vector>
#include <string_view>

typedef DWORD LCID;
typedef DWORD LCTYPE;

enum : UINT {
    CP_ACP = 0,
    CP_WINDOWS_1252 = 1252,
    CP_UTF7 = 65000,
    CP_UTF8 = 65001,
};

enum : DWORD {
    MB_ERR_INVALID_CHARS = 0x00000008,
    WC_ERR_INVALID_CHARS = 0x00000080,
};

// Locales: every locale argument stands for the user's locale.
enum : LCID {
    LOCALE_USER_DEFAULT = 0x0400,
    LOCALE_SYSTEM_DEFAULT = 0x0800,
};

// GetStringTypeExA, first character-type class.
enum : DWORD {
    CT_CTYPE1 = 0x0001,
};
enum : WORD {
    C1_UPPER = 0x0001,
    C1_LOWER = 0x0002,
    C1_DIGIT = 0x0004,
    C1_SPACE = 0x0008,
    C1_PUNCT = 0x0010,
    C1_CNTRL = 0x0020,
    C1_BLANK = 0x0040,
    C1_XDIGIT = 0x0080,
    C1_ALPHA = 0x0100,
    C1_DEFINED = 0x0200,
};

// CompareStringW/A: flags and results.
enum : DWORD {
    NORM_IGNORECASE = 0x00000001,
};
enum : int {
    CSTR_LESS_THAN = 1,
    CSTR_EQUAL = 2,
    CSTR_GREATER_THAN = 3,
};

// GetLocaleInfoA/W items.
enum : LCTYPE {
    LOCALE_SDECIMAL = 0x0000000E,
    LOCALE_STHOUSAND = 0x0000000F,
    LOCALE_SDATE = 0x0000001D,
    LOCALE_STIME = 0x0000001E,
    LOCALE_SSHORTDATE = 0x0000001F,
    LOCALE_SLONGDATE = 0x00000020,
    LOCALE_S1159 = 0x00000028,
    LOCALE_S2359 = 0x00000029,
    LOCALE_SDAYNAME1 = 0x0000002A,          // Monday; to SDAYNAME7, Sunday
    LOCALE_SABBREVDAYNAME1 = 0x00000031,
    LOCALE_SMONTHNAME1 = 0x00000038,        // to SMONTHNAME12
    LOCALE_SABBREVMONTHNAME1 = 0x00000044,
    LOCALE_SISO639LANGNAME = 0x00000059,
    LOCALE_SISO3166CTRYNAME = 0x0000005A,
    LOCALE_STIMEFORMAT = 0x00001003,
    LOCALE_USE_CP_ACP = 0x40000000,
    LOCALE_NOUSEROVERRIDE = 0x80000000,
};

UINT GetACP();
BOOL IsValidCodePage(UINT codePage);
// True when `byte` opens a two-byte character of the page (CP_ACP: the ANSI
// page); false for every single-byte page.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);

// Both follow the Win32 contract: a source length of -1 converts up to and
// including the terminating zero; a destination size of 0 only measures; the
// result is the number of units or bytes written (or needed), 0 on failure
// with the reason in GetLastError. An ill-formed sequence reads as U+FFFD; a
// character that the page lacks is written as the default character.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes,
                        LPWSTR destination, int destinationUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits,
                        LPSTR destination, int destinationBytes, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);

// In-place case conversion of ANSI text by the ANSI code page; with a
// double-byte page, lead and trail bytes are left alone. Returns the length.
DWORD CharUpperBuffA(LPSTR text, DWORD length);
DWORD CharLowerBuffA(LPSTR text, DWORD length);
// One type word per byte of ANSI text; a double-byte character gives its
// type to both of its bytes. Only CT_CTYPE1 is answered.
BOOL GetStringTypeExA(LCID locale, DWORD infoType, LPCSTR text, int length, WORD* types);

// Compares by the Unicode collation algorithm's root order: case decides
// last, lowercase first; NORM_IGNORECASE leaves case out. A length of -1
// means up to the terminating zero. 0 on failure (bad flags or arguments).
int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength);
// The same after converting both texts from the ANSI code page.
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength);

// The item's text of the user's locale, with its terminating zero: the
// result counts characters (W) or bytes (A, in the ANSI code page), a size of
// 0 only measures, 0 on failure.
int GetLocaleInfoW(LCID locale, LCTYPE item, LPWSTR data, int size);
int GetLocaleInfoA(LCID locale, LCTYPE item, LPSTR data, int size);

// A text in the ANSI code page, delivered as the A forms of the locale
// functions deliver theirs: with its terminating zero, a size of 0 only
// measures, 0 (ERROR_INSUFFICIENT_BUFFER) when it does not fit.
int PlatformDeliverAnsiText(std::u16string const& text, LPSTR data, int size);

// Test seams, each to be used before the value is first read: the ANSI code
// page (the runtime keeps the system encoding for the life of the process),
// and the name of the locale that stands for the user's (nil: from the
// environment).
void PlatformSetAnsiCodePageForTesting(UINT codePage);
void PlatformSetUserLocaleForTesting(char const* name);
// A number that changes whenever the user locale does, so that a caller can
// keep what it asked of the locale until then.
uint32_t PlatformUserLocaleGeneration();

// A text in one of the pages converted through iconv (the double-byte pages,
// UTF-7, EBCDIC 37) straight to UTF-8, as MultiByteToWideChar with flags 0
// and then WideCharToMultiByte to UTF-8 would give it, in one pass. False,
// with `out` untouched, for any other page.
bool PlatformIconvPageToUtf8(UINT codePage, char const* bytes, size_t count, std::vector<char>& out);

// Strict UTF-16 to UTF-8 for the layer's own names and paths: false, and an
// empty result, for ill-formed text (a lone surrogate).
bool PlatformUtf16ToUtf8(std::u16string_view units, std::string& out);
