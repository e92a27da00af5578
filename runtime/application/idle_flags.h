// runtime/application/idle_flags.h
//
// The flags that the idle pass keeps and the subsystems read: the
// user-cancel (Escape) flag, the auto wait cursor's counter, the
// contextual-click flag and the debug mode. Used by the main thread only:
// plain values.
#pragma once

#include <cstdint>

extern "C" {
// Samples the Escape key into the user-cancel flag.
void PollEscapeKey();
void ClearUserCancelled();
bool UserCancelledFlag();
void DisableAutoWaitCursor();
void EnableAutoWaitCursor();
}
int32_t AutoWaitCursorCounter();
// The contextual-click flag that IsCMMClick reads; a pass clears it while it
// runs and restores it afterwards.
bool RuntimeContextualClick();
void RuntimeSetContextualClick(bool value);
// Set when the remote debugger is attached: the background step then polls
// sockets and pollables and watches Ctrl+Break.
void RuntimeSetDebugMode(bool on);
bool RuntimeDebugMode();
