// plugins/current_pane.h
//
// The hold of the current pane, which a fatal exit ends first. A console
// program has no panes to hold.
#pragma once

void ReleaseCurrentPane();
