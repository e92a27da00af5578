// platform/system/system_info.h: version, language and process end of the stand-in.
#pragma once

#include "platform/win_types.h"

enum : DWORD {
    VER_PLATFORM_WIN32_WINDOWS = 1,   // the 95/98/Me family
    VER_PLATFORM_WIN32_NT = 2,
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

// Always the NT family (5.1), unless a test asked for the other one.
BOOL GetVersionExA(OSVERSIONINFOA* info);
void PlatformReportWindows9xForTesting(bool windows9x);

// The language of the user's locale environment (LC_ALL, LC_MESSAGES, LANG),
// as a Windows language id; 0x0409 (US English) when unknown.
LANGID GetUserDefaultLangID();

// Ends the process with the code after flushing the standard streams; exit
// handlers and static destructors do not run.
[[noreturn]] void ExitProcess(UINT exitCode);
