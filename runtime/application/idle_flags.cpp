// runtime/application/idle_flags.cpp
//
// The flags of the idle pass: user-cancel (sampled from the Escape key),
// the auto wait cursor's counter, the contextual click and the debug mode.
#include "runtime/application/idle_flags.h"

#include "platform/system/keyboard.h"

namespace {

constexpr int kVirtualKeyEscape = 27;

bool g_user_cancelled = false;
int32_t g_auto_wait_cursor = 0;
bool g_debug_mode = false;
bool g_contextual_click = false;

bool key_down(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

} // namespace

int32_t AutoWaitCursorCounter() { return g_auto_wait_cursor; }
bool RuntimeContextualClick() { return g_contextual_click; }
void RuntimeSetContextualClick(bool value) { g_contextual_click = value; }
void RuntimeSetDebugMode(bool on) { g_debug_mode = on; }
bool RuntimeDebugMode() { return g_debug_mode; }

extern "C" {

void PollEscapeKey() { g_user_cancelled = key_down(kVirtualKeyEscape); }
void ClearUserCancelled() { g_user_cancelled = false; }
bool UserCancelledFlag() { return g_user_cancelled; }
void DisableAutoWaitCursor() { ++g_auto_wait_cursor; }
void EnableAutoWaitCursor() { --g_auto_wait_cursor; }

} // extern "C"
