// platform/system/shell_execute.h: opening a file "with the program registered for
// it" in the stand-in.
//
// An executable file (a regular file we may execute) is started itself with
// fork and exec: its parameters are split by the Windows command-line rules
// into its arguments and handed over as they are, never through a shell.
// Anything else (a document, a folder) goes to the desktop's opener,
// xdg-open, found on $PATH; without it there is no program for the file and
// the call fails with SE_ERR_NOASSOC. The started program runs on by itself
// in a session of its own; no child is left behind to be waited for (the
// program is started from a short-lived intermediate process, so it is the
// system's to reap). The show command has no meaning here and is accepted
// as it is.
#pragma once

#include "platform/win_types.h"

typedef void* HINSTANCE;

enum : int32_t {
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
};

// The failure values (32 or less) that the call returns.
enum : uint32_t {
    SE_ERR_OOM = 0,
    SE_ERR_FNF = 2,
    SE_ERR_PNF = 3,
    SE_ERR_ACCESSDENIED = 5,
    SE_ERR_NOMEMORY = 8,
    SE_ERR_BADFORMAT = 11,
    SE_ERR_NOASSOC = 31,
};

// `operation` null or "open" (others have no program: SE_ERR_NOASSOC);
// `file` a Windows path, relative ones to the current folder (a bare name is
// not looked up on $PATH); `parameters` null or the argument line of an
// executable; `directory` null or the started program's working folder.
// Returns a value above 32 when the program has started, else the failure:
// SE_ERR_FNF or SE_ERR_PNF for a missing file or folder, SE_ERR_ACCESSDENIED,
// SE_ERR_BADFORMAT for a file the system cannot execute, SE_ERR_NOMEMORY,
// SE_ERR_NOASSOC.
HINSTANCE ShellExecuteW(void* window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int32_t show);
