// plugins/current_pane.cpp
//
// Nothing sets a current pane in a console program, so ending its hold has
// nothing to do. A fatal exit for want of memory ends the hold first, through
// the hook that start-up installs before any pane can exist.
#include "plugins/current_pane.h"


void ReleaseCurrentPane() { }
