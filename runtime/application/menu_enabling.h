// runtime/application/menu_enabling.h
//
// The menu-enabling state that EnableMenuItems reads, through a hook that
// the program installs as the process starts. Without one the state is 0:
// nothing to enable, as in a console program, which has no menus.
#pragma once

#include <cstdint>

using MenuEnablingState = int32_t (*)();
void RuntimeSetMenuEnablingState(MenuEnablingState state);
// The installed state, or 0.
int32_t RuntimeMenuEnablingState();
