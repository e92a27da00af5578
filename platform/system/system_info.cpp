// platform/system/system_info.cpp: version, language and process end.
#include "platform/system/system_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {

// Read by GetVersionExA on each call and switched by PlatformReportWindows9xForTesting. There is
// no lock, so set it before other threads ask for the version.
bool g_report_windows9x = false;

struct LanguageId {
    char const* code;   // ISO 639 language code of a locale name
    // The low 10 bits hold the primary language, the bits above them the sublanguage: 0x0409 is
    // language 0x09 with sublanguage 1, 0x0809 the same language with sublanguage 2.
    LANGID id;          // primary language with its default sublanguage
};

// Languages whose locale names are common on Linux hosts; any other language
// counts as unknown.
constexpr LanguageId kLanguages[] = {
    { "ar", 0x0401 }, { "bg", 0x0402 }, { "ca", 0x0403 }, { "zh", 0x0804 },
    { "cs", 0x0405 }, { "da", 0x0406 }, { "de", 0x0407 }, { "el", 0x0408 },
    { "en", 0x0409 }, { "es", 0x0C0A }, { "fi", 0x040B }, { "fr", 0x040C },
    { "he", 0x040D }, { "hu", 0x040E }, { "is", 0x040F }, { "it", 0x0410 },
    { "ja", 0x0411 }, { "ko", 0x0412 }, { "nl", 0x0413 }, { "nb", 0x0414 },
    { "no", 0x0414 }, { "pl", 0x0415 }, { "pt", 0x0416 }, { "ro", 0x0418 },
    { "ru", 0x0419 }, { "hr", 0x041A }, { "sk", 0x041B }, { "sv", 0x041D },
    { "th", 0x041E }, { "tr", 0x041F }, { "uk", 0x0422 }, { "sl", 0x0424 },
    { "et", 0x0425 }, { "lv", 0x0426 }, { "lt", 0x0427 }, { "vi", 0x042A },
};

// Region-specific ids where the region changes the Windows sublanguage.
struct RegionId {
    // Exactly five characters, since GetUserDefaultLangID compares that many; a longer name would
    // be matched on its first five alone.
    char const* name;
    LANGID id;
};
constexpr RegionId kRegions[] = {
    { "en_GB", 0x0809 }, { "en_AU", 0x0C09 }, { "en_CA", 0x1009 },
    { "pt_BR", 0x0416 }, { "pt_PT", 0x0816 }, { "zh_TW", 0x0404 },
    { "zh_HK", 0x0C04 }, { "fr_CA", 0x0C0C }, { "de_AT", 0x0C07 },
    { "de_CH", 0x0807 }, { "es_MX", 0x080A },
};

char const* locale_name()
{
    // In the order of precedence that POSIX gives these variables; an empty value counts as unset.
    // The pointer returned belongs to the environment and is valid only until that changes.
    for (char const* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        char const* value = getenv(variable);
        if (value && *value)
            return value;
    }
    return nullptr;
}

} // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    // A larger structure is accepted as well, but only the fields of this one are filled in.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA))
        return FALSE;
    info->dwMajorVersion = g_report_windows9x ? 4 : 5;
    info->dwMinorVersion = g_report_windows9x ? 10 : 1;
    info->dwBuildNumber = g_report_windows9x ? 2222 : 2600;
    info->dwPlatformId = g_report_windows9x ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

void PlatformReportWindows9xForTesting(bool windows9x) { g_report_windows9x = windows9x; }

LANGID GetUserDefaultLangID()
{
    char const* name = locale_name();
    if (!name || !strcmp(name, "C") || !strcmp(name, "POSIX"))
        return 0x0409;
    // Regions come first, because the language table would also match them: "de_AT.UTF-8" gives
    // 0x0C07 here, while "de_DE.UTF-8" falls through to "de" and 0x0407.
    for (auto const& region : kRegions)
        if (!strncmp(name, region.name, 5))
            return region.id;
    for (auto const& language : kLanguages) {
        size_t n = strlen(language.code);
        // The character after the code must end the language part. Without this test "fil_PH"
        // would match "fi" and be reported as Finnish; as it is, it gets the default.
        if (!strncmp(name, language.code, n) && (name[n] == 0 || name[n] == '_' || name[n] == '.' || name[n] == '@'))
            return language.id;
    }
    return 0x0409;
}

void ExitProcess(UINT exitCode)
{
    // _exit does not flush stdio, so buffered output would be lost without this call. The host
    // passes on only the low 8 bits of the code to a waiting parent: 256 arrives as 0.
    fflush(nullptr);
    _exit(int(exitCode));
}
