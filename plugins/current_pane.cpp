// plugins/current_pane.cpp
//
// Nothing sets a current pane in a console program, so ending its hold has
// nothing to do. A fatal exit for want of memory ends the hold first: the
// hook is set while the process's static objects are built, before any pane
// can exist.
#include "plugins/current_pane.h"

#include "runtime/memory/memory.h"

void ReleaseCurrentPane() { }

namespace {

[[maybe_unused]] bool const g_release_on_out_of_memory = (RuntimeSetOutOfMemoryHook(ReleaseCurrentPane), true);

} // namespace
