// plugins/current_pane.cpp
//
// Nothing sets a current pane in a console program, so ending its hold has
// nothing to do.
#include "plugins/current_pane.h"

void ReleaseCurrentPane() { }
