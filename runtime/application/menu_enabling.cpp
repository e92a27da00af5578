// runtime/application/menu_enabling.cpp
//
// The hook through which the subsystems read the program's menu-enabling
// state.
#include "runtime/application/menu_enabling.h"

namespace {

MenuEnablingState g_state = nullptr;

} // namespace

void RuntimeSetMenuEnablingState(MenuEnablingState state) { g_state = state; }

int32_t RuntimeMenuEnablingState() { return g_state ? g_state() : 0; }
