// platform/windows/user_interface.h: the stand-in's few user-interface services
// that a console program may call.
#pragma once

#include "platform/win_types.h"

inline constexpr int kColorHighlight = 13;
inline constexpr int kColorGrayText = 17;

// The default colour of a system colour index: red in the low byte, blue in
// the third; 0 for an index without one.
DWORD GetSysColor(int index);
// A console program has no sound device of its own: nothing is played.
BOOL MessageBeep(UINT type);

// A console program has no windows: the message box writes its caption (when
// it has one) and its text as one line to standard error and answers as if
// its first button had been pressed (IDOK, 1). The owner and the style do
// not change what is written.
inline constexpr UINT kMessageBoxIconError = 0x10;
int MessageBoxA(HANDLE owner, LPCSTR text, LPCSTR caption, UINT style);
